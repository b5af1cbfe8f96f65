// IMember: merchant console accounts.
#pragma once

#include <memory>
#include <string_view>

#include "app/form/input/admin_member.h"
#include "app/model/context.h"

namespace service::admin {

class IMember {
public:
    virtual ~IMember() = default;
    // Signs a merchant in: checks the password and the account, issues a console token and
    // records the login. device, cid and code are not used (the endpoint checks the captcha).
    virtual input::AdminMemberLoginSignModel Login(model::Context& ctx, std::string_view username,
                                                   std::string_view password, std::string_view device,
                                                   std::string_view cid, std::string_view code) = 0;
};

IMember& Member();
void RegisterMember(std::shared_ptr<IMember> impl);

}  // namespace service::admin
