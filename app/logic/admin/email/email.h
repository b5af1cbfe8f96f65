// sEmail: the shop mail logs.
#pragma once

#include "app/service/admin/email.h"

namespace logic::admin {

class sEmail : public service::admin::IEmail {
public:
    void UpdateSendLog(model::Context& ctx, uint64_t id, const std::map<std::string, db::Value>& values) override;
    void UpdateReplyLog(model::Context& ctx, uint64_t id, const std::map<std::string, db::Value>& values) override;
};

}  // namespace logic::admin
