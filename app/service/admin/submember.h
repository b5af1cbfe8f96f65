// ISubmember: staff sub-accounts of a merchant (admin_submember). ISubmembershop: the shops a
// sub-account works in (admin_submember_shop), read side.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/form/input/admin_submember.h"
#include "app/model/context.h"
#include "app/model/entity/admin_submember.h"
#include "app/model/entity/admin_submember_shop.h"

namespace service::admin {

class ISubmember {
public:
    virtual ~ISubmember() = default;
    // The merchant's sub-accounts matching the filters (a page, newest first, each with its
    // department's name) and the number of all matches.
    virtual std::pair<std::vector<input::AdminSubmemberListModel>, int64_t> List(
        model::Context& ctx, const input::AdminSubmemberListInp& in) = 0;
    // Creates (id 0 or less) or updates a sub-account of in.Pmemberid with its post links.
    // Taken user name, mobile or e-mail and posts of another owner are refused; so is the id
    // of another merchant's sub-account (NO_DATA). The password counts only on creation.
    virtual void Edit(model::Context& ctx, const input::AdminSubmemberEditInp& in) = 0;
    // Whether no other sub-account has the value (`id` > 0 leaves that row out).
    virtual input::UniqueModel EmailUnique(model::Context& ctx, std::string_view email, int64_t id) = 0;
    virtual input::UniqueModel MobileUnique(model::Context& ctx, std::string_view mobile, int64_t id) = 0;
    virtual input::UniqueModel NameUnique(model::Context& ctx, std::string_view username, int64_t id) = 0;
    // The sub-account with that id, none when there is none.
    virtual std::optional<input::AdminSubmemberViewModel> View(model::Context& ctx, int64_t id) = 0;
    // Sets a new password of a sub-account of the caller's merchant (NO_DATA for any other id).
    virtual void ResetPwd(model::Context& ctx, std::string_view password, int64_t id) = 0;
    // Signs a sub-account in: its token names its merchant as the caller, its first bound shop
    // as the shop, role 0. device, cid and code are not used (the endpoint checks the captcha).
    virtual input::AdminSubmemberLoginSignModel Login(model::Context& ctx, std::string_view username,
                                                      std::string_view password, std::string_view device,
                                                      std::string_view cid, std::string_view code) = 0;
    // The row of the sub-account; the data layer's error unchanged (also for no row).
    virtual entity::AdminSubmember Get(model::Context& ctx, int64_t id) = 0;
    // The sub-account's own profile, avatar and password (NO_DATA without the row;
    // OLD_PASSWORD_ERROR for a wrong old password).
    virtual void UpdateProfile(model::Context& ctx, int64_t id,
                               const input::AdminMemberUpdateProfileInp& in) = 0;
    virtual void UpdateAvatar(model::Context& ctx, int64_t id, std::string_view avatar) = 0;
    virtual void UpdatePwd(model::Context& ctx, int64_t id, std::string_view oldPassword,
                           std::string_view newPassword) = 0;
};

ISubmember& Submember();
void RegisterSubmember(std::shared_ptr<ISubmember> impl);

class ISubmembershop {
public:
    virtual ~ISubmembershop() = default;
    // Every shop row of the sub-account, in the order the database returns them.
    virtual std::vector<entity::AdminSubmemberShop> GetAllBindShop(model::Context& ctx, int64_t subId) = 0;
    // The first of them; the data layer's no-row error when it has none.
    virtual entity::AdminSubmemberShop Get(model::Context& ctx, int64_t subId) = 0;
};

ISubmembershop& Submembershop();
void RegisterSubmembershop(std::shared_ptr<ISubmembershop> impl);

}  // namespace service::admin
