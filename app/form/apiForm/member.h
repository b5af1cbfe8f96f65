// Requests and replies of the open profile read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/form/adminForm/member.h"
#include "app/model/entity/admin_dept.h"
#include "app/model/entity/admin_role.h"
#include "utility/record/record.h"
#include "utility/record/record_json.h"

namespace apiForm {

using MemberProfileReq = adminForm::MemberProfileReq;

// `user` is the console account without its secrets (password hash, salt, keys, reset token,
// robot token).
struct MemberProfileRes {
    std::string postGroup;
    std::string roleGroup;
    rec::Json user;
    std::optional<entity::AdminDept> sysDept;
    std::vector<entity::AdminRole> sysRoles;
    int64_t postIds = 0;
    int64_t roleIds = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"postGroup", &MemberProfileRes::postGroup, "", "岗位名称"},
        rec::Field{"roleGroup", &MemberProfileRes::roleGroup, "", "角色名称"},
        rec::Field{"user", &MemberProfileRes::user, "", "账号"},
        rec::Field{"sysDept", &MemberProfileRes::sysDept, "", "部门"},
        rec::Field{"sysRoles", &MemberProfileRes::sysRoles, "", "角色"},
        rec::Field{"postIds", &MemberProfileRes::postIds},
        rec::Field{"roleIds", &MemberProfileRes::roleIds},
    };
};

}  // namespace apiForm
