// IEmail: the shop mail logs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/model/context.h"
#include "db/value.h"

namespace service::admin {

class IEmail {
public:
    virtual ~IEmail() = default;
    // Updates the `mall_email_log` row `id` with the column values; database errors as coded
    // errors.
    virtual void UpdateSendLog(model::Context& ctx, uint64_t id, const std::map<std::string, db::Value>& values) = 0;
    // The same on `mall_email_reply_log`.
    virtual void UpdateReplyLog(model::Context& ctx, uint64_t id, const std::map<std::string, db::Value>& values) = 0;
};

IEmail& Email();
void RegisterEmail(std::shared_ptr<IEmail> impl);

}  // namespace service::admin
