// Merchant accounts: the registration code, self-registration, the account edit, the own
// profile and password, the console start information and (administrator only) the
// administration of every merchant's account; the shop's customers (storefront members) and the
// blacklists (customer.cpp).
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "app/form/adminForm/customer.h"
#include "app/form/adminForm/member.h"
#include "app/model/context.h"

namespace adminController {

// Members read per statement of the platform's member list, which is written as it is read
// (tests make it small).
inline int64_t memberListSlice = 2000;

struct member {
    void EmailVerify(model::Context& ctx, const adminForm::MemberEmailVerifyReq& req);
    void Register(model::Context& ctx, const adminForm::MemberRegisterReq& req);
    void Edit(model::Context& ctx, const adminForm::MemberEditReq& req);

    input::AdminMemberProfileModel Profile(model::Context& ctx, const adminForm::MemberProfileReq& req);
    // Profile, avatar and password act on the caller's own row: a staff member's sub-account.
    void UpdateProfile(model::Context& ctx, const adminForm::MemberUpdateProfileReq& req);
    void UpdateAvatar(model::Context& ctx, const adminForm::MemberUpdateAvatarReq& req);
    void UpdatePwd(model::Context& ctx, const adminForm::MemberUpdatePwdReq& req);
    void ResetPwd(model::Context& ctx, const adminForm::MemberResetPwdReq& req);
    input::UniqueModel EmailUnique(model::Context& ctx, const adminForm::MemberEmailUniqueReq& req);
    input::UniqueModel MobileUnique(model::Context& ctx, const adminForm::MemberMobileUniqueReq& req);
    input::UniqueModel NameUnique(model::Context& ctx, const adminForm::MemberNameUniqueReq& req);
    // The account's fields (for an id > 0) beside every post and role.
    nlohmann::ordered_json View(model::Context& ctx, const adminForm::MemberViewReq& req);
    adminForm::MemberListRes List(model::Context& ctx, const adminForm::MemberListReq& req);
    input::MaxSortModel MaxSort(model::Context& ctx, const adminForm::MemberMaxSortReq& req);
    adminForm::MemberInfoRes Info(model::Context& ctx, const adminForm::MemberInfoReq& req);
    // Always refused: an account is switched off (status "2"), never deleted.
    void Delete(model::Context& ctx, const adminForm::MemberDeleteReq& req);

    // Customers act in the caller's shop, whatever shop id the request names. The platform-wide
    // blacklist and the whole member list are the administrator's (others: 1102 NO_PERMISSION).
    adminForm::MemberShopMemberListRes ShopMemberList(model::Context& ctx,
                                                      const adminForm::MemberShopMemberListReq& req);
    adminForm::MemberBlacklistRes Blacklist(model::Context& ctx, const adminForm::MemberBlacklistReq& req);
    adminForm::MemberDoneRes BlacklistAdd(model::Context& ctx, const adminForm::MemberBlacklistAddReq& req);
    adminForm::MemberDoneRes BlacklistRemove(model::Context& ctx,
                                             const adminForm::MemberBlacklistRemoveReq& req);
    adminForm::MemberDoneRes ShopBlacklistAdd(model::Context& ctx,
                                              const adminForm::MemberShopBlacklistAddReq& req);
    adminForm::MemberDoneRes ShopBlacklistRemove(model::Context& ctx,
                                                 const adminForm::MemberShopBlacklistRemoveReq& req);
    adminForm::MemberShopBlacklistRes ShopBlacklist(model::Context& ctx,
                                                    const adminForm::MemberShopBlacklistReq& req);
    adminForm::MemberIsShopBlacklistRes IsShopBlacklist(model::Context& ctx,
                                                        const adminForm::MemberIsShopBlacklistReq& req);
    // Anyone but the administrator binds only a member that belongs to the caller's shop already.
    adminForm::MemberShopPairRes BindToShop(model::Context& ctx, const adminForm::MemberBindToShopReq& req);
    adminForm::MemberShopPairRes UnbindFromShop(model::Context& ctx,
                                                const adminForm::MemberUnbindFromShopReq& req);
    std::vector<input::MemberSummaryModel> ByTag(model::Context& ctx, const adminForm::MemberByTagReq& req);
    std::vector<input::MemberSummaryModel> ByGroup(model::Context& ctx,
                                                   const adminForm::MemberByGroupReq& req);
    std::vector<input::MemberSummaryModel> ByLevel(model::Context& ctx,
                                                   const adminForm::MemberByLevelReq& req);
    adminForm::MemberGetMemberListRes MemberList(model::Context& ctx,
                                                 const adminForm::MemberGetMemberListReq& req);
};

}  // namespace adminController
