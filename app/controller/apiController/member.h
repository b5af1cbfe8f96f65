// The console user's profile in /api. The group runs no login check, so no request here has a
// console identity and every one is answered "获取用户信息失败！".
#pragma once

#include "app/form/apiForm/member.h"
#include "app/model/context.h"

namespace apiController {

struct member {
    // For a context with a console identity (id above 0): the account without its secrets, its
    // department, its role (as a list and by name) and the name of its first post.
    apiForm::MemberProfileRes Profile(model::Context& ctx, const apiForm::MemberProfileReq& req);
};

}  // namespace apiController
