// The console's customer grades and their bindings (/admin/member_grade/...). Every call acts in
// the caller's shop.
#pragma once

#include <vector>

#include "app/form/adminForm/member_grade.h"
#include "app/form/input/member_grade.h"
#include "app/form/input/member_tag.h"
#include "app/model/context.h"

namespace adminController {

// Groups the grade endpoints into two sets: upkeep of the grades themselves, and the pairs that
// tie a member to a grade. The struct has no fields, so an instance keeps nothing between calls
// and everything about the caller travels in ctx. A grade must exist before it can be bound, and a
// pair must be bound before it can be moved or removed.
struct memberGradeController {
    input::MemberGradeModel Add(model::Context& ctx, const adminForm::MemberGradeAddReq& req);
    input::MemberGradeIdModel Delete(model::Context& ctx, const adminForm::MemberGradeDeleteReq& req);
    input::MemberGradeUpdateModel Update(model::Context& ctx, const adminForm::MemberGradeUpdateReq& req);
    std::vector<input::MemberGradeListModel> List(model::Context& ctx, const adminForm::MemberGradeListReq& req);
    input::MemberGradeBindModel Bind(model::Context& ctx, const adminForm::MemberGradeBindReq& req);
    input::MemberGradePairModel Unbind(model::Context& ctx, const adminForm::MemberGradeUnbindReq& req);
    // Replaces one bound pair with another in a single call; the new member and the new grade must
    // both exist.
    input::MemberGradeRebindModel UpdateBind(model::Context& ctx, const adminForm::MemberGradeUpdateBindReq& req);
    std::vector<input::MemberGradeBindingModel> BindListByMember(model::Context& ctx,
                                                                 const adminForm::MemberGradeBindListByMemberReq& req);
    // An unknown grade raises NO_DATA here, where the writes raise REQUEST_PARAMETER_WRONG.
    std::vector<input::MemberGradeBindingModel> BindListByGrade(model::Context& ctx,
                                                                const adminForm::MemberGradeBindListByGradeReq& req);
    std::vector<input::MemberGradeNameModel> ListByShop(model::Context& ctx,
                                                        const adminForm::MemberGradeListByShopReq& req);
    input::MemberGradeExistModel CheckBind(model::Context& ctx, const adminForm::MemberGradeCheckBindReq& req);
    // The vector names the element type of the reply; the rows themselves are streamed through
    // ctx, as in the two methods that end this struct.
    std::vector<input::MemberGradeMemberModel> MemberList(model::Context& ctx,
                                                          const adminForm::MemberGradeMemberListReq& req);
    std::vector<input::MemberInfoModel> UnboundMembers(model::Context& ctx,
                                                       const adminForm::MemberGradeUnboundMembersReq& req);
    std::vector<input::MemberInfoBoundModel> MembersWithBind(model::Context& ctx,
                                                             const adminForm::MemberGradeMembersWithBindReq& req);
};

}  // namespace adminController
