// The console's customer groups (/admin/member_group/...) and memberships
// (/admin/member_group_relation/...). Every call acts in the caller's shop.
#pragma once

#include <vector>

#include "app/form/adminForm/member_group.h"
#include "app/form/input/member_group.h"
#include "app/form/input/member_tag.h"
#include "app/model/context.h"

namespace adminController {

// Upkeep of the groups themselves; who belongs to them is handled by the second struct. Neither
// struct has fields, so calls share nothing but what ctx carries. A group has to be created here
// before a membership can name it, and an update or a deletion is refused for an id that is not
// found.
struct memberGroupController {
    input::MemberGroupModel Add(model::Context& ctx, const adminForm::MemberGroupAddReq& req);
    input::MemberGroupIdModel Delete(model::Context& ctx, const adminForm::MemberGroupDeleteReq& req);
    input::MemberGroupUpdateModel Update(model::Context& ctx, const adminForm::MemberGroupUpdateReq& req);
    std::vector<input::MemberGroupModel> List(model::Context& ctx, const adminForm::MemberGroupListReq& req);
    std::vector<input::MemberGroupModel> ListByIds(model::Context& ctx, const adminForm::MemberGroupListByIdsReq& req);
    std::vector<input::MemberGroupNameModel> ListByShop(model::Context& ctx,
                                                        const adminForm::MemberGroupListByShopReq& req);
};

// Works on memberships, which are addressed in two ways: removal names the pair of group and
// member, while an update names the relation's own id. Adding a pair that is already present is
// refused.
struct MemberGroupRelationController {
    input::MemberGroupRelationModel Add(model::Context& ctx, const adminForm::MemberGroupRelationAddReq& req);
    input::MemberGroupPairModel Delete(model::Context& ctx, const adminForm::MemberGroupRelationDeleteReq& req);
    // Takes the relation's id plus the complete new pair, both halves of which must exist.
    input::MemberGroupRelationUpdateModel Update(model::Context& ctx,
                                                 const adminForm::MemberGroupRelationUpdateReq& req);
    std::vector<input::MemberGroupRelationModel> GetByIds(model::Context& ctx,
                                                          const adminForm::MemberGroupRelationByIdsReq& req);
    std::vector<input::MemberGroupRelationModel> GetList(model::Context& ctx,
                                                         const adminForm::MemberGroupRelationListReq& req);
    // Streams its rows through ctx, so the vector only states what the elements are; the method
    // below works the same way.
    std::vector<input::MemberInfoModel> GetListByGroupId(model::Context& ctx,
                                                         const adminForm::MemberGroupRelationByGroupReq& req);
    std::vector<input::MemberInfoModel> GetListByGroupIdNotBind(model::Context& ctx,
                                                                const adminForm::MemberGroupRelationNotBindReq& req);
};

}  // namespace adminController
