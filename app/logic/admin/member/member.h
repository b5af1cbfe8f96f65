// sMember: merchant console accounts over admin_member.
#pragma once

#include "app/service/admin/member.h"

namespace logic::admin {

class sMember : public service::admin::IMember {
public:
    input::AdminMemberLoginSignModel Login(model::Context& ctx, std::string_view username,
                                           std::string_view password, std::string_view device,
                                           std::string_view cid, std::string_view code) override;
    void EmailVerify(model::Context& ctx, std::string_view email) override;
    void Register(model::Context& ctx, const input::AdminMemberNewEditInp& in) override;
    void Edit(model::Context& ctx, const input::AdminMemberEditInp& in) override;
};

}  // namespace logic::admin
