// The console's customer tags (/admin/member_tag/...). Every call acts in the caller's shop.
#pragma once

#include <vector>

#include "app/form/adminForm/member_tag.h"
#include "app/form/input/member_tag.h"
#include "app/model/context.h"

namespace adminController {

// Declares the operations the console offers on customer tags: creating, renaming, deleting and
// listing them, and binding members to them or releasing them. The struct has no data members, so
// nothing is kept between calls: the request context and a form go in, a model or a vector of rows
// comes out. The lists are plain vectors without a total beside them, so a caller that wants a
// count has the vector's size to go by.
struct memberTag {
    input::MemberTagCreateModel Add(model::Context& ctx, const adminForm::MemberTagAddReq& req);
    input::MemberTagIdModel Delete(model::Context& ctx, const adminForm::MemberTagDeleteReq& req);
    std::vector<input::MemberTagListModel> List(model::Context& ctx, const adminForm::MemberTagListReq& req);
    input::MemberTagBindModel Bind(model::Context& ctx, const adminForm::MemberTagBindReq& req);
    std::vector<input::MemberTagBoundModel> BoundList(model::Context& ctx, const adminForm::MemberTagBoundListReq& req);
    std::vector<input::MemberBoundTagModel> BoundMemberList(model::Context& ctx,
                                                            const adminForm::MemberTagBoundMemberListReq& req);
    input::MemberTagUnboundModel Unbound(model::Context& ctx, const adminForm::MemberTagUnboundReq& req);
    std::vector<input::MemberTagShopModel> ListShop(model::Context& ctx, const adminForm::MemberTagListShopReq& req);
    std::vector<input::MemberInfoModel> BoundListTag(model::Context& ctx, const adminForm::MemberTagBoundListTagReq& req);
    // Gives the same row type as BoundListTag, so one piece of code can handle both answers.
    std::vector<input::MemberInfoModel> UnboundListTag(model::Context& ctx,
                                                       const adminForm::MemberTagUnboundListTagReq& req);
    std::vector<input::MemberInfoBoundModel> BoundListTagMember(model::Context& ctx,
                                                                const adminForm::MemberTagBoundListTagMemberReq& req);
    input::MemberTagIdModel UpdateName(model::Context& ctx, const adminForm::MemberTagUpdateNameReq& req);
};

}  // namespace adminController
