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
    // Sends a registration code to the address through shop 1's mail settings:
    // SHOP_DOES_NOT_EXIST without shop 1, EMAIL_SETTER_WRONG without its mail settings.
    virtual void EmailVerify(model::Context& ctx, std::string_view email) = 0;
    // Creates a merchant account with the e-mail code and its first shop, in one transaction.
    virtual void Register(model::Context& ctx, const input::AdminMemberNewEditInp& in) = 0;
    // Creates (id 0 or less) or updates an account with its post links. Only the administrator
    // (role 1, or a call without request such as the installer) may act on other accounts or set
    // the role; anyone else acts on the own account and keeps its role and post links.
    virtual void Edit(model::Context& ctx, const input::AdminMemberEditInp& in) = 0;
};

IMember& Member();
void RegisterMember(std::shared_ptr<IMember> impl);

}  // namespace service::admin
