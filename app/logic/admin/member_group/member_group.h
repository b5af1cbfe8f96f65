// sMemberGroup and sMemberGroupRelation: customer groups over mall_member_groups and their
// memberships over mall_member_group_relations.
#pragma once

#include "app/service/admin/member_group.h"

namespace logic::admin {

// Serves customer groups as rows of a shop, with lists of groups and of a group's customers. It
// has no data members, so calls share only the database and the context they are given. Lookups,
// changes and deletes by group id work within the shop found in the context, and list methods with
// a shopId use that shop for their groups or customers. Names are tested for blanks before a group
// is created or updated.
class sMemberGroup : public service::admin::IMemberGroup {
public:
    input::MemberGroupModel CreateMemberGroup(model::Context& ctx, const input::MemberGroupInp& in) override;
    // A database failure here is thrown as UNKNOWN_ERROR. The id comes back as given, whether or
    // not a row matched.
    input::MemberGroupIdModel DeleteMemberGroup(model::Context& ctx, int64_t groupId) override;
    bool CheckMemberGroupByName(model::Context& ctx, const std::string& name) override;
    bool CheckMemberGroupById(model::Context& ctx, int64_t groupId) override;
    input::MemberGroupUpdateModel UpdateMemberGroup(model::Context& ctx, int64_t groupId,
                                                    const input::MemberGroupInp& in) override;
    std::vector<input::MemberGroupModel> MemberGroupList(model::Context& ctx, int64_t shopId) override;
    // Empty ids give an empty list without a query, and the result need not follow the order of
    // ids.
    std::vector<input::MemberGroupModel> GetMemberGroupListByIds(model::Context& ctx,
                                                                 const std::vector<int64_t>& ids) override;
    std::vector<input::MemberGroupNameModel> GetMemberGroupListByShopId(model::Context& ctx,
                                                                        int64_t shopId) override;
    model::Slices<input::MemberInfoBoundModel> GetMemberListByGroupId(model::Context& ctx, int64_t groupId,
                                                                      int64_t shopId) override;
};

// Ties members to groups, one row for each membership. A row can be addressed by its own relation
// id or by its group and member, and both ways reach only groups of the caller's shop.
class sMemberGroupRelation : public service::admin::IMemberGroupRelation {
public:
    input::MemberGroupRelationModel AddMemberGroupRelation(model::Context& ctx, int64_t groupId,
                                                           int64_t memberId) override;
    input::MemberGroupPairModel DeleteMemberGroupRelation(model::Context& ctx, int64_t groupId,
                                                          int64_t memberId) override;
    bool CheckMemberGroupRelation(model::Context& ctx, int64_t groupId, int64_t memberId) override;
    bool CheckMemberGroupRelationById(model::Context& ctx, int64_t relationId) override;
    // relationId picks the row; groupId and memberId are the new values written to it.
    input::MemberGroupRelationUpdateModel UpdateMemberGroupRelation(model::Context& ctx, int64_t relationId,
                                                                    int64_t groupId, int64_t memberId) override;
    std::vector<input::MemberGroupRelationModel> GetMemberGroupRelationByIds(model::Context& ctx,
                                                                             const std::vector<int64_t>& ids) override;
    std::vector<input::MemberGroupRelationModel> GetMemberGroupRelationList(model::Context& ctx, int64_t page,
                                                                            int64_t limit) override;
    model::Slices<input::MemberInfoModel> GetMemberGroupRelationListByGroupId(model::Context& ctx,
                                                                              int64_t groupId) override;
    // The counterpart of the list above: the group's members are the ones left out, and shopId
    // says whose customers are considered.
    model::Slices<input::MemberInfoModel> GetMemberGroupRelationListByGroupIdNotBind(model::Context& ctx,
                                                                                     int64_t groupId,
                                                                                     int64_t shopId) override;
};

}  // namespace logic::admin
