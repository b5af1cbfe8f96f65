/*
 * Serves customer groups and the memberships that link members to them, through the services
 * MemberGroup and MemberGroupRelation. Each method resolves the caller's shop before its first
 * service call, and a write then runs its checks ahead of the change. Group values from a request
 * are joined with the shop id in one helper, which creation and update share. Lists of members by
 * group are streamed, and the other lists are returned.
 */
#include "app/controller/adminController/member_group.h"

#include "app/com/stream_list.h"
#include "app/controller/adminController/base.h"
#include "app/service/admin/member_group.h"
#include "app/service/admin/member_tag.h"
#include "xerror/xerror.h"

namespace adminController {
namespace {

using service::admin::MemberGroup;
using service::admin::MemberGroupRelation;

// The group's values, in the caller's shop.
input::MemberGroupInp Values(const adminForm::MemberGroupValues& v, int64_t shopId) {
    // Filled by position with the shop id last; it is a separate argument because the request's
    // values do not supply it.
    return {v.GroupName, v.GroupType, v.GroupCondition, shopId};
}

// Turns the service's yes-or-no answer into an exception, so callers can go straight on to their
// write.
void RequireGroup(model::Context& ctx, int64_t groupId) {
    if (!MemberGroup().CheckMemberGroupById(ctx, groupId)) throw xerror::REQUEST_PARAMETER_WRONG;
}

}  // namespace

input::MemberGroupModel memberGroupController::Add(model::Context& ctx, const adminForm::MemberGroupAddReq& req) {
    // Kept in a variable because it is needed after the name check, when the values are assembled.
    int64_t shopId = GetShopId(ctx);
    if (MemberGroup().CheckMemberGroupByName(ctx, req.Values.GroupName)) throw xerror::DATA_REPEAT;
    return MemberGroup().CreateMemberGroup(ctx, Values(req.Values, shopId));
}

input::MemberGroupIdModel memberGroupController::Delete(model::Context& ctx,
                                                        const adminForm::MemberGroupDeleteReq& req) {
    GetShopId(ctx);
    RequireGroup(ctx, req.Id);
    return MemberGroup().DeleteMemberGroup(ctx, req.Id);
}

input::MemberGroupUpdateModel memberGroupController::Update(model::Context& ctx,
                                                            const adminForm::MemberGroupUpdateReq& req) {
    int64_t shopId = GetShopId(ctx);
    // An unknown id ends here as a wrong parameter, so the update is not attempted for it.
    RequireGroup(ctx, req.Id);
    return MemberGroup().UpdateMemberGroup(ctx, req.Id, Values(req.Values, shopId));
}

std::vector<input::MemberGroupModel> memberGroupController::List(model::Context& ctx,
                                                                 const adminForm::MemberGroupListReq&) {
    return MemberGroup().MemberGroupList(ctx, GetShopId(ctx));
}

std::vector<input::MemberGroupModel> memberGroupController::ListByIds(model::Context& ctx,
                                                                      const adminForm::MemberGroupListByIdsReq& req) {
    GetShopId(ctx);
    return MemberGroup().GetMemberGroupListByIds(ctx, req.Ids);
}

std::vector<input::MemberGroupNameModel> memberGroupController::ListByShop(
    model::Context& ctx, const adminForm::MemberGroupListByShopReq&) {
    return MemberGroup().GetMemberGroupListByShopId(ctx, GetShopId(ctx));
}

input::MemberGroupRelationModel MemberGroupRelationController::Add(model::Context& ctx,
                                                                   const adminForm::MemberGroupRelationAddReq& req) {
    GetShopId(ctx);
    // The member is checked before the group, and the pair last: joining member 5 to group 3 a
    // second time passes the first two checks and ends in DATA_REPEAT.
    service::admin::MemberTag().CheckMemberById(ctx, req.Pair.MemberId);
    RequireGroup(ctx, req.Pair.GroupId);
    if (MemberGroupRelation().CheckMemberGroupRelation(ctx, req.Pair.GroupId, req.Pair.MemberId))
        throw xerror::DATA_REPEAT;
    // The relation service takes the group id first and the member id second, the opposite of the
    // grade service's order.
    return MemberGroupRelation().AddMemberGroupRelation(ctx, req.Pair.GroupId, req.Pair.MemberId);
}

input::MemberGroupPairModel MemberGroupRelationController::Delete(model::Context& ctx,
                                                                  const adminForm::MemberGroupRelationDeleteReq& req) {
    GetShopId(ctx);
    // No look-up comes first, unlike unbinding a grade, so the outcome for a pair that does not
    // exist is the service's to decide.
    return MemberGroupRelation().DeleteMemberGroupRelation(ctx, req.Pair.GroupId, req.Pair.MemberId);
}

input::MemberGroupRelationUpdateModel MemberGroupRelationController::Update(
    model::Context& ctx, const adminForm::MemberGroupRelationUpdateReq& req) {
    GetShopId(ctx);
    // The relation to change is found by its own id before the new member and group are checked,
    // so a wrong relation id is reported first.
    if (!MemberGroupRelation().CheckMemberGroupRelationById(ctx, req.Id)) throw xerror::REQUEST_PARAMETER_WRONG;
    service::admin::MemberTag().CheckMemberById(ctx, req.Pair.MemberId);
    RequireGroup(ctx, req.Pair.GroupId);
    // Both halves of the pair are handed over, so a caller changing only the group must still send
    // the member.
    return MemberGroupRelation().UpdateMemberGroupRelation(ctx, req.Id, req.Pair.GroupId, req.Pair.MemberId);
}

std::vector<input::MemberGroupRelationModel> MemberGroupRelationController::GetByIds(
    model::Context& ctx, const adminForm::MemberGroupRelationByIdsReq& req) {
    GetShopId(ctx);
    return MemberGroupRelation().GetMemberGroupRelationByIds(ctx, req.Ids);
}

std::vector<input::MemberGroupRelationModel> MemberGroupRelationController::GetList(
    model::Context& ctx, const adminForm::MemberGroupRelationListReq& req) {
    GetShopId(ctx);
    return MemberGroupRelation().GetMemberGroupRelationList(ctx, req.Page.page, req.Page.limit);
}

std::vector<input::MemberInfoModel> MemberGroupRelationController::GetListByGroupId(
    model::Context& ctx, const adminForm::MemberGroupRelationByGroupReq& req) {
    GetShopId(ctx);
    // Nothing is returned after this call, so StreamList must not come back normally; the vector
    // in the signature is never filled here.
    response::StreamList(ctx,
                         MemberGroupRelation().GetMemberGroupRelationListByGroupId(ctx, req.Group.GroupId));
}

std::vector<input::MemberInfoModel> MemberGroupRelationController::GetListByGroupIdNotBind(
    model::Context& ctx, const adminForm::MemberGroupRelationNotBindReq& req) {
    // Unlike the list of a group's members, this query is also given the shop id, resolved before
    // streaming starts.
    response::StreamList(ctx, MemberGroupRelation().GetMemberGroupRelationListByGroupIdNotBind(
                                  ctx, req.Group.GroupId, GetShopId(ctx)));
}

}  // namespace adminController
