/*
 * Stores and lists remarks about customers, with the caller's shop id passed to each service call
 * that writes or reads them. Adding a remark checks the member first; the lists go directly to the
 * service.
 */
#include "app/controller/adminController/member_remark.h"

#include "app/controller/adminController/base.h"
#include "app/service/admin/member_remark.h"
#include "app/service/admin/member_tag.h"

namespace adminController {

input::MemberRemarkModel memberRemarkController::Add(model::Context& ctx, const adminForm::MemberRemarkAddReq& req) {
    int64_t shopId = GetShopId(ctx);
    // The result is not looked at, so an unknown member can stop the remark only by an exception
    // from this call.
    service::admin::MemberTag().CheckMemberById(ctx, req.MemberId);
    return service::admin::MemberRemark().CreateMemberRemark(ctx, req.Remark, req.MemberId, shopId);
}

std::vector<input::MemberRemarkListModel> memberRemarkController::List(model::Context& ctx,
                                                                       const adminForm::MemberRemarkListReq&) {
    return service::admin::MemberRemark().GetMemberRemarkList(ctx, GetShopId(ctx));
}

std::vector<input::MemberRemarkItemModel> memberRemarkController::MemberList(
    model::Context& ctx, const adminForm::MemberRemarkMemberListReq& req) {
    // The member id comes before the shop id.
    return service::admin::MemberRemark().GetMemberRemarkByShopIdAndMemberId(ctx, req.MemberId, GetShopId(ctx));
}

}  // namespace adminController
