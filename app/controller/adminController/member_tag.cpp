/*
 * Handles customer tags and their bindings to members, all through the MemberTag service. The
 * service's checks are called as plain statements whose results are not tested, so they stop a
 * request only by throwing, and this code raises no errors of its own. Methods that do not pass a
 * shop id on still call GetShopId first. Lists of member details are streamed, and the others are
 * returned.
 */
#include "app/controller/adminController/member_tag.h"

#include "app/com/stream_list.h"
#include "app/controller/adminController/base.h"
#include "app/service/admin/member_tag.h"

namespace adminController {

using service::admin::MemberTag;

input::MemberTagCreateModel memberTag::Add(model::Context& ctx, const adminForm::MemberTagAddReq& req) {
    int64_t shopId = GetShopId(ctx);
    // Must come before the creation, since an exception from this check is what keeps the tag from
    // being written.
    MemberTag().CheckMemberTag(ctx, req.TagName);
    return MemberTag().CreateMemberTag(ctx, req.TagName, shopId);
}

input::MemberTagIdModel memberTag::Delete(model::Context& ctx, const adminForm::MemberTagDeleteReq& req) {
    GetShopId(ctx);
    return MemberTag().DeleteMemberTag(ctx, req.TagId);
}

std::vector<input::MemberTagListModel> memberTag::List(model::Context& ctx, const adminForm::MemberTagListReq&) {
    return MemberTag().GetMemberTagList(ctx, GetShopId(ctx));
}

input::MemberTagBindModel memberTag::Bind(model::Context& ctx, const adminForm::MemberTagBindReq& req) {
    GetShopId(ctx);
    MemberTag().CheckMemberTagById(ctx, req.TagId);
    MemberTag().CheckMemberById(ctx, req.MemberId);
    // Runs after the tag and the member have each been checked, so an unknown id is reported
    // before the state of the pair is examined.
    MemberTag().CheckBindMemberTag(ctx, req.TagId, req.MemberId);
    return MemberTag().BindMemberTag(ctx, req.TagId, req.MemberId);
}

std::vector<input::MemberTagBoundModel> memberTag::BoundList(model::Context& ctx,
                                                             const adminForm::MemberTagBoundListReq& req) {
    GetShopId(ctx);
    // Looks up by tag, while the method below looks up by member; page and limit are passed on
    // unchanged in both.
    return MemberTag().GetMemberTagBoundList(ctx, req.TagId, req.Page.page, req.Page.limit);
}

std::vector<input::MemberBoundTagModel> memberTag::BoundMemberList(model::Context& ctx,
                                                                   const adminForm::MemberTagBoundMemberListReq& req) {
    GetShopId(ctx);
    return MemberTag().GetMemberBoundTagList(ctx, req.MemberId, req.Page.page, req.Page.limit);
}

input::MemberTagUnboundModel memberTag::Unbound(model::Context& ctx, const adminForm::MemberTagUnboundReq& req) {
    GetShopId(ctx);
    // The member id goes first here, whereas BindMemberTag takes the tag id first.
    return MemberTag().UnBoundMemberTag(ctx, req.MemberId, req.TagId);
}

std::vector<input::MemberTagShopModel> memberTag::ListShop(model::Context& ctx,
                                                           const adminForm::MemberTagListShopReq&) {
    return MemberTag().GetMemberTagListByShopId(ctx, GetShopId(ctx));
}

std::vector<input::MemberInfoModel> memberTag::BoundListTag(model::Context& ctx,
                                                            const adminForm::MemberTagBoundListTagReq& req) {
    GetShopId(ctx);
    // Ends the method without a return, so StreamList must leave by some way other than a normal
    // return.
    response::StreamList(ctx, MemberTag().GetMemberTagBoundListByTagId(ctx, req.TagId));
}

std::vector<input::MemberInfoModel> memberTag::UnboundListTag(model::Context& ctx,
                                                              const adminForm::MemberTagUnboundListTagReq& req) {
    // The shop id joins the tag id here because the query is given both; it is resolved before any
    // row is streamed.
    response::StreamList(ctx, MemberTag().GetMemberTagUnBoundListByTagId(ctx, req.In.TagId, GetShopId(ctx)));
}

std::vector<input::MemberInfoBoundModel> memberTag::BoundListTagMember(
    model::Context& ctx, const adminForm::MemberTagBoundListTagMemberReq& req) {
    response::StreamList(
        ctx, MemberTag().GetMemberTagBoundListByTagIdWithMemberInfo(ctx, req.In.TagId, GetShopId(ctx)));
}

input::MemberTagIdModel memberTag::UpdateName(model::Context& ctx, const adminForm::MemberTagUpdateNameReq& req) {
    // The shop id is the last argument, after the new name, so the service receives the tag, the
    // name and the shop together.
    return MemberTag().UpdateMemberTagName(ctx, req.TagId, req.Name, GetShopId(ctx));
}

}  // namespace adminController
