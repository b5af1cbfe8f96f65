// sMember: merchant console accounts over admin_member.
#pragma once

#include "app/service/admin/member.h"

namespace logic::admin {

// Declares no fields of its own: a call works on its arguments, the database and the signed-in
// caller in ctx.User. UpdateProfile, UpdateAvatar and Profile take no id because they find the
// account through ctx.User.
class sMember : public service::admin::IMember {
public:
    input::AdminMemberLoginSignModel Login(model::Context& ctx, std::string_view username,
                                           std::string_view password, std::string_view device,
                                           std::string_view cid, std::string_view code) override;
    void EmailVerify(model::Context& ctx, std::string_view email) override;
    void Register(model::Context& ctx, const input::AdminMemberNewEditInp& in) override;
    void Edit(model::Context& ctx, const input::AdminMemberEditInp& in) override;
    // NO_DATA when nobody is signed in, the caller's id is not positive or the account row is
    // gone.
    void UpdateProfile(model::Context& ctx, const input::AdminMemberUpdateProfileInp& in) override;
    void UpdateAvatar(model::Context& ctx, std::string_view avatar) override;
    // A wrong old password ends in OLD_PASSWORD_ERROR before the new one is examined.
    void UpdatePwd(model::Context& ctx, int64_t id, std::string_view oldPassword,
                   std::string_view newPassword) override;
    // Asks for no old password. The password comes before the id here, the other way round from
    // UpdatePwd, so take care when changing a call from one to the other.
    void ResetPwd(model::Context& ctx, std::string_view password, int64_t id) override;
    input::UniqueModel EmailUnique(model::Context& ctx, std::string_view email, int64_t id) override;
    input::UniqueModel MobileUnique(model::Context& ctx, std::string_view mobile, int64_t id) override;
    input::UniqueModel NameUnique(model::Context& ctx, std::string_view username, int64_t id) override;
    // Answers 10 for whatever id is passed, without reading the table.
    input::MaxSortModel MaxSort(model::Context& ctx, int64_t id) override;
    // An empty result means no such account; it is left to the caller to make an error of it, as
    // Profile does with NO_DATA.
    std::optional<input::AdminMemberViewModel> View(model::Context& ctx, int64_t id) override;
    // The second value counts all rows that match the filter, not those of the returned page.
    std::pair<std::vector<input::AdminMemberListModel>, int64_t> List(
        model::Context& ctx, const input::AdminMemberListInp& in) override;
    // Gives the full entity with PasswordHash and Salt, which UpdatePwd needs; View gives the view
    // model instead.
    entity::AdminMember Get(model::Context& ctx, int64_t id) override;
    // shopId selects the notices and has no effect on the rest of the answer.
    adminForm::MemberInfoRes LoginMemberInfo(model::Context& ctx, int64_t shopId) override;
    // Fills either SubUser alone or User with its department, roles and post, so a reader has to
    // look which of the two is set.
    input::AdminMemberProfileModel Profile(model::Context& ctx) override;
    // postOwner also decides how holderId is read: as a sub-account when it is above 0, as a
    // merchant otherwise.
    input::AdminAccountLinks Links(model::Context& ctx, int64_t postOwner, int64_t holderId,
                                   std::optional<int64_t> role) override;
    int64_t GetMemberOrderCount(model::Context& ctx, int64_t memberId, int64_t shopId) override;
    double GetMemberOrderTotalAmount(model::Context& ctx, int64_t memberId, int64_t shopId) override;
    void AddBlackList(model::Context& ctx, int64_t memberId) override;
    void AddShopBlackList(model::Context& ctx, int64_t memberId, int64_t shopId) override;
    void BindMemberToShop(model::Context& ctx, int64_t memberId, int64_t shopId) override;
    std::pair<std::vector<input::CustomerRowModel>, int64_t> GetBlackList(model::Context& ctx, int page,
                                                                          int limit) override;
    model::Slices<input::MemberSummaryModel> GetMemberByGroupIdAndShopId(model::Context& ctx, int64_t groupId,
                                                                         int64_t shopId) override;
    model::Slices<input::MemberSummaryModel> GetMemberByLevelIdAndShopId(model::Context& ctx, int64_t gradeId,
                                                                         int64_t shopId) override;
    model::Slices<input::MemberSummaryModel> GetMemberByTagIdAndShopId(model::Context& ctx, int64_t tagId,
                                                                       int64_t shopId) override;
    std::vector<input::CustomerRowModel> GetMemberList(model::Context& ctx, uint64_t afterId,
                                                       int64_t limit) override;
    std::pair<std::vector<int64_t>, int64_t> GetShopBlackList(model::Context& ctx, int64_t shopId, int page,
                                                              int limit) override;
    bool IsShopBlackList(model::Context& ctx, int64_t memberId, int64_t shopId) override;
    void RemoveBlackList(model::Context& ctx, int64_t memberId) override;
    void RemoveShopBlackList(model::Context& ctx, int64_t memberId, int64_t shopId) override;
    void UnBindMemberToShop(model::Context& ctx, int64_t memberId, int64_t shopId) override;
};

}  // namespace logic::admin
