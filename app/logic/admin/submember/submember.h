// sSubmember: staff sub-accounts over admin_submember; sSubmembershop: their shops.
#pragma once

#include "app/service/admin/submember.h"

namespace logic::admin {

// Declares the sub-account operations: listing, editing, uniqueness checks, sign-in and changes to
// profile and password. The class has no data members. Edit serves both for creating and changing,
// decided by the Id of its input. ResetPwd needs a signed-in merchant in the context, while
// UpdatePwd needs the old password instead.
class sSubmember : public service::admin::ISubmember {
public:
    std::pair<std::vector<input::AdminSubmemberListModel>, int64_t> List(
        model::Context& ctx, const input::AdminSubmemberListInp& in) override;
    void Edit(model::Context& ctx, const input::AdminSubmemberEditInp& in) override;
    input::UniqueModel EmailUnique(model::Context& ctx, std::string_view email, int64_t id) override;
    input::UniqueModel MobileUnique(model::Context& ctx, std::string_view mobile, int64_t id) override;
    input::UniqueModel NameUnique(model::Context& ctx, std::string_view username, int64_t id) override;
    std::optional<input::AdminSubmemberViewModel> View(model::Context& ctx, int64_t id) override;
    void ResetPwd(model::Context& ctx, std::string_view password, int64_t id) override;
    // The implementation uses only username and password; device, cid and code are accepted and
    // ignored.
    input::AdminSubmemberLoginSignModel Login(model::Context& ctx, std::string_view username,
                                              std::string_view password, std::string_view device,
                                              std::string_view cid, std::string_view code) override;
    entity::AdminSubmember Get(model::Context& ctx, int64_t id) override;
    void UpdateProfile(model::Context& ctx, int64_t id,
                       const input::AdminMemberUpdateProfileInp& in) override;
    void UpdateAvatar(model::Context& ctx, int64_t id, std::string_view avatar) override;
    void UpdatePwd(model::Context& ctx, int64_t id, std::string_view oldPassword,
                   std::string_view newPassword) override;
};

// Reads the shops bound to a sub-account from admin_submember_shop and writes nothing. Get serves
// callers that need one shop, such as Login, and GetAllBindShop those that need the whole list.
class sSubmembershop : public service::admin::ISubmembershop {
public:
    std::vector<entity::AdminSubmemberShop> GetAllBindShop(model::Context& ctx, int64_t subId) override;
    entity::AdminSubmemberShop Get(model::Context& ctx, int64_t subId) override;
};

}  // namespace logic::admin
