// The console's customers and blacklists: methods of the controller `member`.
#include "app/com/admission/admission.h"
#include "app/com/stream_list.h"
#include "app/controller/adminController/base.h"
#include "app/controller/adminController/member.h"
#include "app/service/admin/member.h"
#include "app/service/admin/member_tag.h"
#include "app/service/mall/member.h"
#include "xerror/xerror.h"

namespace adminController {
namespace {

using service::admin::Member;

// The administrator, for the platform-wide records.
void Administrator(model::Context& ctx) {
    // Comes before the role check so that a caller without an account is answered with code 61
    // rather than NO_PERMISSION.
    GetUserId(ctx);
    RequireAdmin(ctx);
}

}  // namespace

adminForm::MemberShopMemberListRes member::ShopMemberList(model::Context& ctx,
                                                          const adminForm::MemberShopMemberListReq& req) {
    // The variable has to stay alive to the end of the method: it holds the turn while the rows
    // are read and the reply is built. Dropping the name would release it at once.
    auto turn = admission::ListRead();  // a long list: one of the process's few at once
    input::MallShopMemberListInp in{req.Page.page, req.Page.limit, GetShopId(ctx)};
    auto [rows, total] = service::mall::MallShopMember().List(ctx, in);
    return {std::move(rows), {req.Page.page, req.Page.limit, total}};
}

adminForm::MemberBlacklistRes member::Blacklist(model::Context& ctx,
                                                const adminForm::MemberBlacklistReq& req) {
    // The platform's blacklist belongs to no shop, hence the administrator check and no shop id in
    // the call.
    Administrator(ctx);
    auto [rows, total] = Member().GetBlackList(ctx, req.Page.page, req.Page.limit);
    return {{req.Page.page, req.Page.limit, total}, std::move(rows)};
}

adminForm::MemberDoneRes member::BlacklistAdd(model::Context& ctx,
                                              const adminForm::MemberBlacklistAddReq& req) {
    Administrator(ctx);
    Member().AddBlackList(ctx, req.Inp.id);
    return {};
}

adminForm::MemberDoneRes member::BlacklistRemove(model::Context& ctx,
                                                 const adminForm::MemberBlacklistRemoveReq& req) {
    Administrator(ctx);
    Member().RemoveBlackList(ctx, req.Inp.id);
    return {};
}

adminForm::MemberDoneRes member::ShopBlacklistAdd(model::Context& ctx,
                                                  const adminForm::MemberShopBlacklistAddReq& req) {
    // The shop's own blacklist needs no administrator: the entry is tied to the caller's shop id,
    // so it cannot land in another shop's list.
    Member().AddShopBlackList(ctx, req.Inp.id, GetShopId(ctx));
    return {};
}

adminForm::MemberDoneRes member::ShopBlacklistRemove(model::Context& ctx,
                                                     const adminForm::MemberShopBlacklistRemoveReq& req) {
    Member().RemoveShopBlackList(ctx, req.Inp.id, GetShopId(ctx));
    return {};
}

adminForm::MemberShopBlacklistRes member::ShopBlacklist(model::Context& ctx,
                                                        const adminForm::MemberShopBlacklistReq& req) {
    // Yields ids rather than member rows, unlike the platform's blacklist above.
    auto [ids, total] = Member().GetShopBlackList(ctx, GetShopId(ctx), req.Page.page, req.Page.limit);
    return {{req.Page.page, req.Page.limit, total}, std::move(ids)};
}

adminForm::MemberIsShopBlacklistRes member::IsShopBlacklist(model::Context& ctx,
                                                            const adminForm::MemberIsShopBlacklistReq& req) {
    return {Member().IsShopBlackList(ctx, req.Inp.id, GetShopId(ctx))};
}

adminForm::MemberShopPairRes member::BindToShop(model::Context& ctx,
                                                const adminForm::MemberBindToShopReq& req) {
    int64_t shopId = GetShopId(ctx);
    // The two branches differ in how the member is verified. The administrator may bind a member
    // the platform knows; everyone else goes through CheckMemberById. Either must finish without
    // throwing before the binding is written.
    if (IsAdmin(ctx)) {
        // Must precede the cast to unsigned below, where -1 would become 18446744073709551615 and
        // be looked up as a huge id.
        if (req.Inp.id <= 0) throw xerror::USER_INFO_ERROR;
        try {
            // The result is dropped: the call serves only to throw when there is no such member.
            service::mall::MallMember().GetMemberByMemberId(ctx, static_cast<uint64_t>(req.Inp.id));
        } catch (const xerror::Error& e) {
            // An unknown member gets the same error as an invalid id. Any other error is rethrown
            // as it was, so a database failure is not reported as a wrong member.
            if (e == xerror::NO_DATA) throw xerror::USER_INFO_ERROR;
            throw;
        }
    } else {
        service::admin::MemberTag().CheckMemberById(ctx, req.Inp.id);
    }
    Member().BindMemberToShop(ctx, req.Inp.id, shopId);
    return {req.Inp.id, shopId};
}

adminForm::MemberShopPairRes member::UnbindFromShop(model::Context& ctx,
                                                    const adminForm::MemberUnbindFromShopReq& req) {
    int64_t shopId = GetShopId(ctx);
    // No lookup of the member comes first, as binding has; the pair of ids alone names what to
    // remove.
    Member().UnBindMemberToShop(ctx, req.Inp.id, shopId);
    return {req.Inp.id, shopId};
}

std::vector<input::MemberSummaryModel> member::ByTag(model::Context& ctx,
                                                     const adminForm::MemberByTagReq& req) {
    // The shop check and the query run as arguments, before StreamList starts, so their errors can
    // still become a normal error reply. StreamList has to end the call itself: no return follows,
    // though the method has a return type. ByGroup and ByLevel work the same way.
    response::StreamList(ctx, Member().GetMemberByTagIdAndShopId(ctx, req.tag_id, GetShopId(ctx)));
}

std::vector<input::MemberSummaryModel> member::ByGroup(model::Context& ctx,
                                                       const adminForm::MemberByGroupReq& req) {
    response::StreamList(ctx, Member().GetMemberByGroupIdAndShopId(ctx, req.group_id, GetShopId(ctx)));
}

std::vector<input::MemberSummaryModel> member::ByLevel(model::Context& ctx,
                                                       const adminForm::MemberByLevelReq& req) {
    response::StreamList(ctx, Member().GetMemberByLevelIdAndShopId(ctx, req.grade_id, GetShopId(ctx)));
}

adminForm::MemberGetMemberListRes member::MemberList(model::Context& ctx,
                                                     const adminForm::MemberGetMemberListReq&) {
    // Has to come before the stream opens, since a refusal cannot replace output already begun.
    Administrator(ctx);
    // Every member of the platform: written as it is read, a slice at a time.
    uint64_t after = 0;
    // The prefix and suffix form the JSON around the rows, so they must stay a matching pair.
    response::StreamRows<input::CustomerRowModel>(
        ctx, "{\"member_list\":[",
        [&ctx, after]() mutable {
            // Resumes by id, not by page number. If one slice ends with MemberId 40, the next call
            // asks for members after 40. The lambda is mutable because it keeps this position in
            // its own copy between calls.
            auto rows = Member().GetMemberList(ctx, after, memberListSlice);
            // The guard is needed because back() on an empty vector is undefined; an empty slice
            // leaves the position where it was.
            if (!rows.empty()) after = rows.back().MemberId;
            return rows;
        },
        "]}");
}

}  // namespace adminController
