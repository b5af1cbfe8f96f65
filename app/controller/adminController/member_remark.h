// The console's remarks on customers (/admin/member/remark/..., /admin/member/remark_list).
#pragma once

#include <vector>

#include "app/form/adminForm/member_remark.h"
#include "app/form/input/member_remark.h"
#include "app/model/context.h"

namespace adminController {

// Holds no state, so each call stands alone and takes its shop from ctx. A remark belongs to one
// member and one shop; List covers the whole shop, and MemberList narrows it to a single member.
struct memberRemarkController {
    input::MemberRemarkModel Add(model::Context& ctx, const adminForm::MemberRemarkAddReq& req);
    std::vector<input::MemberRemarkListModel> List(model::Context& ctx, const adminForm::MemberRemarkListReq& req);
    std::vector<input::MemberRemarkItemModel> MemberList(model::Context& ctx,
                                                         const adminForm::MemberRemarkMemberListReq& req);
};

}  // namespace adminController
