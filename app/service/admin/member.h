// IMember: merchant console accounts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "app/form/adminForm/portal.h"
#include "app/form/input/admin_member.h"
#include "app/form/input/admin_submember.h"
#include "app/form/input/customer.h"
#include "app/model/context.h"
#include "app/model/entity/admin_member.h"
#include "app/model/slices.h"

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

    // The caller's own merchant account (identity id): profile fields the input carries,
    // avatar. NO_DATA without the account.
    virtual void UpdateProfile(model::Context& ctx, const input::AdminMemberUpdateProfileInp& in) = 0;
    virtual void UpdateAvatar(model::Context& ctx, std::string_view avatar) = 0;
    // Changes the account's password: OLD_PASSWORD_ERROR when the old one is wrong.
    virtual void UpdatePwd(model::Context& ctx, int64_t id, std::string_view oldPassword,
                           std::string_view newPassword) = 0;
    // Sets a new password of the account (NO_DATA without it).
    virtual void ResetPwd(model::Context& ctx, std::string_view password, int64_t id) = 0;
    // Whether no other merchant account has the value (`id` > 0 leaves that row out).
    virtual input::UniqueModel EmailUnique(model::Context& ctx, std::string_view email, int64_t id) = 0;
    virtual input::UniqueModel MobileUnique(model::Context& ctx, std::string_view mobile, int64_t id) = 0;
    virtual input::UniqueModel NameUnique(model::Context& ctx, std::string_view username, int64_t id) = 0;
    // Accounts keep no sort order of their own: always 10.
    virtual input::MaxSortModel MaxSort(model::Context& ctx, int64_t id) = 0;
    // The account with that id, none when there is none.
    virtual std::optional<input::AdminMemberViewModel> View(model::Context& ctx, int64_t id) = 0;
    // Accounts matching the filters (a page, newest first, with department and role names) and
    // the number of all matches.
    virtual std::pair<std::vector<input::AdminMemberListModel>, int64_t> List(
        model::Context& ctx, const input::AdminMemberListInp& in) = 0;
    // The account's row (NO_DATA without it).
    virtual entity::AdminMember Get(model::Context& ctx, int64_t id) = 0;
    // The console's start information for the shop: the fixed portal layout, permissions and
    // roles, the notices of status "1" of the shop and of the whole system, and the caller.
    virtual adminForm::MemberInfoRes LoginMemberInfo(model::Context& ctx, int64_t shopId) = 0;
    // The caller's own profile: its sub-account row for a staff member, else its merchant
    // account with department, role and first post (NO_DATA without the account).
    virtual input::AdminMemberProfileModel Profile(model::Context& ctx) = 0;
    // What the account views add: the posts (of `postOwner`; every owner's for 0) and all roles
    // to choose from; for a holder id > 0 the posts it holds, and the role when given.
    virtual input::AdminAccountLinks Links(model::Context& ctx, int64_t postOwner, int64_t holderId,
                                           std::optional<int64_t> role) = 0;
    // The customer's orders in the shop, whatever their status: how many, and the sum of their
    // payments (0 without orders). Database failures are mapped.
    virtual int64_t GetMemberOrderCount(model::Context& ctx, int64_t memberId, int64_t shopId) = 0;
    virtual double GetMemberOrderTotalAmount(model::Context& ctx, int64_t memberId, int64_t shopId) = 0;

    // Customers (storefront members) and blacklists. Rows never carry the password or its salt;
    // a member or relation row that does not exist changes nothing and is no failure; database
    // failures are mapped unless said otherwise.
    //
    // The platform-wide ban (mall_members.is_banned).
    virtual void AddBlackList(model::Context& ctx, int64_t memberId) = 0;
    // The shop's ban of one of its members (its mall_shop_member row; create_time set to now).
    virtual void AddShopBlackList(model::Context& ctx, int64_t memberId, int64_t shopId) = 0;
    // Adds the member to the shop unless it belongs to it: SHOP_DOES_NOT_EXIST (3500) without the
    // shop. One row per pair, also when two binds run at once.
    virtual void BindMemberToShop(model::Context& ctx, int64_t memberId, int64_t shopId) = 0;
    // One page of the members banned on the platform, and how many they are in all.
    virtual std::pair<std::vector<input::CustomerRowModel>, int64_t> GetBlackList(model::Context& ctx,
                                                                                  int page, int limit) = 0;
    // The members of the shop in the group (grade, tag) of the shop, in the order of the
    // bindings; a member bound twice is listed twice.
    virtual model::Slices<input::MemberSummaryModel> GetMemberByGroupIdAndShopId(model::Context& ctx,
                                                                                 int64_t groupId,
                                                                                 int64_t shopId) = 0;
    virtual model::Slices<input::MemberSummaryModel> GetMemberByLevelIdAndShopId(model::Context& ctx,
                                                                                 int64_t gradeId,
                                                                                 int64_t shopId) = 0;
    virtual model::Slices<input::MemberSummaryModel> GetMemberByTagIdAndShopId(model::Context& ctx,
                                                                               int64_t tagId,
                                                                               int64_t shopId) = 0;
    // The members of the platform after the id `afterId`, in id order, at most `limit`: the whole
    // list (unpaged to the caller) is read in such slices. A database failure is answered as it is.
    virtual std::vector<input::CustomerRowModel> GetMemberList(model::Context& ctx, uint64_t afterId,
                                                               int64_t limit) = 0;
    // One page of the ids of the members the shop banned, and how many they are in all.
    virtual std::pair<std::vector<int64_t>, int64_t> GetShopBlackList(model::Context& ctx, int64_t shopId,
                                                                      int page, int limit) = 0;
    virtual bool IsShopBlackList(model::Context& ctx, int64_t memberId, int64_t shopId) = 0;
    virtual void RemoveBlackList(model::Context& ctx, int64_t memberId) = 0;
    virtual void RemoveShopBlackList(model::Context& ctx, int64_t memberId, int64_t shopId) = 0;
    // Removes the member's row of the shop.
    virtual void UnBindMemberToShop(model::Context& ctx, int64_t memberId, int64_t shopId) = 0;
};

IMember& Member();
void RegisterMember(std::shared_ptr<IMember> impl);

}  // namespace service::admin
