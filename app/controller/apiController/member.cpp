/*
 * Assembles a console user's profile from the admin services: the account is read first, because
 * its department id, role and own id are the keys of the look-ups that follow.
 */
#include "app/controller/apiController/member.h"

#include <stdexcept>

#include "app/service/admin/dept.h"
#include "app/service/admin/member.h"
#include "app/service/admin/post.h"
#include "app/service/admin/role.h"

namespace apiController {

apiForm::MemberProfileRes member::Profile(model::Context& ctx, const apiForm::MemberProfileReq&) {
    constexpr const char* kNoUser = "获取用户信息失败！";
    if (!ctx.User || ctx.User->Id <= 0) throw std::runtime_error(kNoUser);
    auto account = service::admin::Member().View(ctx, ctx.User->Id);
    if (!account) throw std::runtime_error(kNoUser);

    apiForm::MemberProfileRes res;
    res.user = rec::ToJson(*account);
    // res.user is a separate JSON value, so the erase keeps this field out of the reply while
    // account stays whole for the look-ups below.
    res.user.erase("dingtalk_robot_token");
    res.sysDept = service::admin::Dept().View(ctx, account->Account.DeptId);
    res.sysRoles = service::admin::Role().GetMemberList(ctx, account->Role);
    res.roleGroup = service::admin::Role().GetName(ctx, account->Role);
    res.postGroup = service::admin::Post().GetMemberByStartName(ctx, account->Id);
    return res;
}

}  // namespace apiController
