// IMemberGroup and IMemberGroupRelation: the shop's customer groups and who belongs to them
// (console). Group type and condition are free texts; members join only by hand.
//
// Every operation works in the caller's shop: a group of another shop is treated as no group,
// and a membership is visible only while its group is one of the shop's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/form/input/member_group.h"
#include "app/form/input/member_tag.h"
#include "app/model/context.h"
#include "app/model/slices.h"

namespace service::admin {

class IMemberGroup {
public:
    virtual ~IMemberGroup() = default;
    // GROUP_NAME_CANNOT_BE_EMPTY for a name blank after trimming; the values are stored as sent.
    virtual input::MemberGroupModel CreateMemberGroup(model::Context& ctx, const input::MemberGroupInp& in) = 0;
    // UNKNOWN_ERROR when the delete fails; memberships stay.
    virtual input::MemberGroupIdModel DeleteMemberGroup(model::Context& ctx, int64_t groupId) = 0;
    // Whether a group of any shop has exactly this name.
    virtual bool CheckMemberGroupByName(model::Context& ctx, const std::string& name) = 0;
    // Whether the group is one of the caller's shop.
    virtual bool CheckMemberGroupById(model::Context& ctx, int64_t groupId) = 0;
    virtual input::MemberGroupUpdateModel UpdateMemberGroup(model::Context& ctx, int64_t groupId,
                                                            const input::MemberGroupInp& in) = 0;
    virtual std::vector<input::MemberGroupModel> MemberGroupList(model::Context& ctx, int64_t shopId) = 0;
    // The caller's groups among the ids.
    virtual std::vector<input::MemberGroupModel> GetMemberGroupListByIds(model::Context& ctx,
                                                                         const std::vector<int64_t>& ids) = 0;
    virtual std::vector<input::MemberGroupNameModel> GetMemberGroupListByShopId(model::Context& ctx,
                                                                                int64_t shopId) = 0;
    // Every customer of the shop, with whether it belongs to the group.
    virtual model::Slices<input::MemberInfoBoundModel> GetMemberListByGroupId(model::Context& ctx,
                                                                              int64_t groupId,
                                                                              int64_t shopId) = 0;
};

class IMemberGroupRelation {
public:
    virtual ~IMemberGroupRelation() = default;
    // DATA_REPEAT when the pair is a membership already.
    virtual input::MemberGroupRelationModel AddMemberGroupRelation(model::Context& ctx, int64_t groupId,
                                                                   int64_t memberId) = 0;
    // Removes the pair's membership, if any; echoes the pair.
    virtual input::MemberGroupPairModel DeleteMemberGroupRelation(model::Context& ctx, int64_t groupId,
                                                                  int64_t memberId) = 0;
    virtual bool CheckMemberGroupRelation(model::Context& ctx, int64_t groupId, int64_t memberId) = 0;
    // Whether the membership exists and its group is one of the caller's shop.
    virtual bool CheckMemberGroupRelationById(model::Context& ctx, int64_t relationId) = 0;
    // DATA_REPEAT, changing nothing, when another membership holds the new pair.
    virtual input::MemberGroupRelationUpdateModel UpdateMemberGroupRelation(model::Context& ctx,
                                                                            int64_t relationId, int64_t groupId,
                                                                            int64_t memberId) = 0;
    virtual std::vector<input::MemberGroupRelationModel> GetMemberGroupRelationByIds(
        model::Context& ctx, const std::vector<int64_t>& ids) = 0;
    virtual std::vector<input::MemberGroupRelationModel> GetMemberGroupRelationList(model::Context& ctx,
                                                                                    int64_t page, int64_t limit) = 0;
    // The shop's customers in the group.
    virtual model::Slices<input::MemberInfoModel> GetMemberGroupRelationListByGroupId(model::Context& ctx,
                                                                                      int64_t groupId) = 0;
    // The shop's customers not in the group.
    virtual model::Slices<input::MemberInfoModel> GetMemberGroupRelationListByGroupIdNotBind(
        model::Context& ctx, int64_t groupId, int64_t shopId) = 0;
};

IMemberGroup& MemberGroup();
void RegisterMemberGroup(std::shared_ptr<IMemberGroup> impl);
IMemberGroupRelation& MemberGroupRelation();
void RegisterMemberGroupRelation(std::shared_ptr<IMemberGroupRelation> impl);

}  // namespace service::admin
