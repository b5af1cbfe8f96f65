/*
 * Runs the console's grade and binding requests by checking first and then delegating to the
 * MemberGrade service. A write starts from the caller's shop id, goes through the existence or
 * duplicate checks it needs, and calls the service last, so a failed check leaves nothing written.
 * Two local helpers turn an unknown member or grade into an exception. Plain lists are returned as
 * values, while lists of a grade's members go out through StreamList.
 */
#include "app/controller/adminController/member_grade.h"

#include "app/com/stream_list.h"
#include "app/controller/adminController/base.h"
#include "app/service/admin/member_tag.h"
#include "app/service/admin/membergrade.h"
#include "xerror/xerror.h"

namespace adminController {
namespace {

using service::admin::MemberGrade;

// The check is borrowed from the tag service. No result is tested here, so a refusal can only
// arrive as an exception from CheckMemberById.
void RequireMember(model::Context& ctx, int64_t memberId) {
    service::admin::MemberTag().CheckMemberById(ctx, memberId);
}

// The caller picks the error because the same miss is reported in two ways:
// REQUEST_PARAMETER_WRONG for writes and NO_DATA for the list of a grade's bindings. The throw
// copies the object as an xerror::Error, so handlers must catch that type.
void RequireGrade(model::Context& ctx, int64_t gradeId, const xerror::Error& missing) {
    if (!MemberGrade().CheckMemberGradeExistById(ctx, gradeId)) throw missing;
}

}  // namespace

input::MemberGradeModel memberGradeController::Add(model::Context& ctx, const adminForm::MemberGradeAddReq& req) {
    // Filled by position: name, condition, shop, then the two thresholds. The shop comes from the
    // context, not from the request.
    input::MemberGradeInp in{req.GradeName, req.Condition, GetShopId(ctx), req.Thresholds.ConsAmt,
                             req.Thresholds.TotOrd};
    // The check sees the very values that would be stored, and a hit stops the request before a
    // row is created.
    if (MemberGrade().CheckMemberGradeExist(ctx, in)) throw xerror::DATA_REPEAT;
    return MemberGrade().CreateMemberGrade(ctx, in);
}

input::MemberGradeIdModel memberGradeController::Delete(model::Context& ctx,
                                                        const adminForm::MemberGradeDeleteReq& req) {
    GetShopId(ctx);
    RequireGrade(ctx, req.Id, xerror::REQUEST_PARAMETER_WRONG);
    return MemberGrade().DeleteMemberGrade(ctx, req.Id);
}

input::MemberGradeUpdateModel memberGradeController::Update(model::Context& ctx,
                                                            const adminForm::MemberGradeUpdateReq& req) {
    input::MemberGradeInp in{req.GradeName, req.Condition, GetShopId(ctx), req.Thresholds.ConsAmt,
                             req.Thresholds.TotOrd};
    // Building the input above has already resolved the shop, so that step comes before the grade
    // look-up.
    RequireGrade(ctx, req.Id, xerror::REQUEST_PARAMETER_WRONG);
    return MemberGrade().UpdateMemberGrade(ctx, req.Id, in);
}

std::vector<input::MemberGradeListModel> memberGradeController::List(model::Context& ctx,
                                                                     const adminForm::MemberGradeListReq&) {
    return MemberGrade().GetMemberGradeList(ctx, GetShopId(ctx));
}

input::MemberGradeBindModel memberGradeController::Bind(model::Context& ctx, const adminForm::MemberGradeBindReq& req) {
    GetShopId(ctx);
    // Member, grade and existing pair are checked in this order, so when both ids are unknown the
    // member's error is the one reported.
    RequireMember(ctx, req.Pair.MemberId);
    RequireGrade(ctx, req.Pair.GradeId, xerror::REQUEST_PARAMETER_WRONG);
    if (MemberGrade().CheckBindMemberGradeExist(ctx, req.Pair.MemberId, req.Pair.GradeId)) throw xerror::DATA_REPEAT;
    return MemberGrade().BindMemberGrade(ctx, req.Pair.MemberId, req.Pair.GradeId, req.IsAuto);
}

input::MemberGradePairModel memberGradeController::Unbind(model::Context& ctx,
                                                          const adminForm::MemberGradeUnbindReq& req) {
    GetShopId(ctx);
    // The pair itself is looked up, so there are no separate member and grade checks; a pair that
    // is not bound counts as a wrong parameter.
    if (!MemberGrade().CheckBindMemberGradeExist(ctx, req.Pair.MemberId, req.Pair.GradeId))
        throw xerror::REQUEST_PARAMETER_WRONG;
    return MemberGrade().UnBindMemberGrade(ctx, req.Pair.MemberId, req.Pair.GradeId);
}

input::MemberGradeRebindModel memberGradeController::UpdateBind(model::Context& ctx,
                                                                const adminForm::MemberGradeUpdateBindReq& req) {
    GetShopId(ctx);
    RequireMember(ctx, req.NewMemberId);
    RequireGrade(ctx, req.NewGradeId, xerror::REQUEST_PARAMETER_WRONG);
    // The target is checked before the source. Moving member 5 from grade 2 to grade 3 checks
    // member 5, then grade 3, and then that the pair 5 and 2 is bound.
    if (!MemberGrade().CheckBindMemberGradeExist(ctx, req.Pair.MemberId, req.Pair.GradeId))
        throw xerror::REQUEST_PARAMETER_WRONG;
    // The old pair goes first and the new pair second, each as member then grade. Keep this order,
    // since swapped ids would still compile.
    return MemberGrade().UpdateBindMemberGrade(ctx, req.Pair.MemberId, req.Pair.GradeId, req.NewMemberId,
                                               req.NewGradeId);
}

std::vector<input::MemberGradeBindingModel> memberGradeController::BindListByMember(
    model::Context& ctx, const adminForm::MemberGradeBindListByMemberReq& req) {
    GetShopId(ctx);
    // An unknown member is refused here instead of being passed on to the paged query.
    RequireMember(ctx, req.MemberId);
    return MemberGrade().GetBindMemberGradeListByMember(ctx, req.MemberId, req.Page.page, req.Page.limit);
}

std::vector<input::MemberGradeBindingModel> memberGradeController::BindListByGrade(
    model::Context& ctx, const adminForm::MemberGradeBindListByGradeReq& req) {
    GetShopId(ctx);
    RequireGrade(ctx, req.GradeId, xerror::NO_DATA);
    return MemberGrade().GetBindMemberGradeListByGrade(ctx, req.GradeId, req.Page.page, req.Page.limit);
}

std::vector<input::MemberGradeNameModel> memberGradeController::ListByShop(model::Context& ctx,
                                                                           const adminForm::MemberGradeListByShopReq&) {
    return MemberGrade().GetMemberGradeListByShopId(ctx, GetShopId(ctx));
}

input::MemberGradeExistModel memberGradeController::CheckBind(model::Context& ctx,
                                                              const adminForm::MemberGradeCheckBindReq& req) {
    GetShopId(ctx);
    // A missing binding is an answer here, carried in the returned model, so nothing is thrown for
    // it as Unbind does.
    return MemberGrade().CheckBindMemberGradeExistByMemberId(ctx, req.Pair.MemberId, req.Pair.GradeId);
}

std::vector<input::MemberGradeMemberModel> memberGradeController::MemberList(
    model::Context& ctx, const adminForm::MemberGradeMemberListReq& req) {
    GetShopId(ctx);
    // No return statement follows, so the method relies on StreamList not coming back normally.
    // The declared vector is never built here.
    response::StreamList(ctx, MemberGrade().GetMemberListByGradeId(ctx, req.GradeId));
}

std::vector<input::MemberInfoModel> memberGradeController::UnboundMembers(
    model::Context& ctx, const adminForm::MemberGradeUnboundMembersReq& req) {
    // The shop id is resolved while the arguments are evaluated, so this happens before the query
    // is made and before any output starts.
    response::StreamList(ctx,
                         MemberGrade().GetUnBindMemberListByGradeId(ctx, req.Grade.GradeId, GetShopId(ctx)));
}

std::vector<input::MemberInfoBoundModel> memberGradeController::MembersWithBind(
    model::Context& ctx, const adminForm::MemberGradeMembersWithBindReq& req) {
    response::StreamList(
        ctx, MemberGrade().GetMemberListByGradeIdWithBind(ctx, req.Grade.GradeId, GetShopId(ctx)));
}

}  // namespace adminController
