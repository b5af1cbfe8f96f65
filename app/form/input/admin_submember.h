// Inputs and results of the staff sub-account operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/form/input/admin_member.h"
#include "app/model/entity/admin_dept.h"
#include "app/model/identity.h"
#include "utility/datetime.h"
#include "utility/record/record.h"

namespace input {

// A sub-account created (id 0 or less) or updated by its merchant. `Pmemberid` is always the
// caller's account; `Password` counts only on creation.
struct AdminSubmemberEditInp {
    // Stays 0 for a new account, and a negative id counts as new too. Test for `Id > 0` before
    // updating, not for `Id != 0`.
    int64_t Id = 0;
    // Has a key in the table but is labelled there as set by the system. Assign it after a request
    // has been read into the record, since a value set earlier could be replaced.
    int64_t Pmemberid = 0;
    // One account can have several posts. The required rule applies to the list as a whole and
    // does not check the ids in it.
    std::vector<int64_t> PostIds;
    // The default 0 means no department and fails min:1, so 1 is the lowest id accepted. The text
    // after each "#" is the message of one rule, in the order of the rules, which is why the same
    // message is written twice.
    int64_t DeptId = 0;
    std::string Username;
    // May be empty as far as the table goes, because an update has no use for it. Whether a
    // creation needs one has to be decided where `Id` is known.
    std::string Password;
    std::string Realname;
    std::string Avatar;
    // A code kept as text: "0" unknown, "1" male, "2" female. Empty means nothing was given, which
    // is not the same as "0".
    std::string Sex;
    std::string Qq;
    std::string Email;
    std::optional<utility::DateTime> Birthday;
    int32_t ProvinceId = 0;
    int32_t CityId = 0;
    int32_t AreaId = 0;
    std::string Address;
    std::string Mobile;
    std::string HomePhone;
    std::string DingtalkRobotToken;
    std::string Remark;
    // Text as well, so compare with "2", not with a number, to find a disabled account.
    std::string Status;
    // Ties each key to a member, its rules and its description. The table must stay below the
    // members, because the initializer of a static member sees just the names declared before it.
    // It is a tuple because the members differ in type, and so do their Field entries.
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &AdminSubmemberEditInp::Id, "", "子账户ID（0为新建）"},
        rec::Field{"pmemberid", &AdminSubmemberEditInp::Pmemberid, "", "所属商户（由系统设置）"},
        rec::Field{"postIds", &AdminSubmemberEditInp::PostIds, "required#岗位不能为空", "岗位ID列表"},
        rec::Field{"dept_id", &AdminSubmemberEditInp::DeptId, "required|min:1#部门不能为空#部门不能为空",
                   "部门ID"},
        rec::Field{"username", &AdminSubmemberEditInp::Username, "required#账号不能为空", "账号"},
        rec::Field{"password", &AdminSubmemberEditInp::Password, "", "密码（仅新建时使用）"},
        rec::Field{"realname", &AdminSubmemberEditInp::Realname, "", "真实姓名"},
        rec::Field{"avatar", &AdminSubmemberEditInp::Avatar, "", "头像"},
        rec::Field{"sex", &AdminSubmemberEditInp::Sex, "", "性别[0:未知;1:男;2:女]"},
        rec::Field{"qq", &AdminSubmemberEditInp::Qq, "", "QQ"},
        rec::Field{"email", &AdminSubmemberEditInp::Email, "", "邮箱"},
        rec::Field{"birthday", &AdminSubmemberEditInp::Birthday, "", "生日"},
        rec::Field{"province_id", &AdminSubmemberEditInp::ProvinceId, "", "省"},
        rec::Field{"city_id", &AdminSubmemberEditInp::CityId, "", "市"},
        rec::Field{"area_id", &AdminSubmemberEditInp::AreaId, "", "区"},
        rec::Field{"address", &AdminSubmemberEditInp::Address, "", "地址"},
        rec::Field{"mobile", &AdminSubmemberEditInp::Mobile, "", "手机号"},
        rec::Field{"home_phone", &AdminSubmemberEditInp::HomePhone, "", "家庭电话"},
        rec::Field{"dingtalk_robot_token", &AdminSubmemberEditInp::DingtalkRobotToken, "", "钉钉机器人token"},
        rec::Field{"remark", &AdminSubmemberEditInp::Remark, "", "备注"},
        rec::Field{"status", &AdminSubmemberEditInp::Status, "", "状态（2为禁用）"},
    };
};

// The list filters of the merchant's accounts, and the merchant whose sub-accounts are listed.
struct AdminSubmemberListInp : AdminMemberListInp {
    // Gets no table entry in this struct, so the calling code has to set it.
    int64_t Pmemberid = 0;
};

// A sub-account row as replies show it (never its password hash, salt, auth key or reset token).
struct AdminSubmemberViewModel {
    int64_t Id = 0;
    int64_t Pmemberid = 0;
    // Joined through rec::Embed, which takes no key: the account's columns belong to this row
    // instead of sitting under a name of their own.
    AdminAccountPublic Account;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &AdminSubmemberViewModel::Id, "", "子账户ID"},
        rec::Field{"pmemberid", &AdminSubmemberViewModel::Pmemberid, "", "所属商户"},
        rec::Embed{&AdminSubmemberViewModel::Account},
    };
};

// Wraps the plain view instead of repeating its columns, so a column added to
// `AdminSubmemberViewModel` reaches the list as well. The two names are for display and have to be
// filled in separately from the row.
struct AdminSubmemberListModel {
    AdminSubmemberViewModel Row;
    std::string DeptName;
    std::string RoleName;
    static constexpr auto fields = std::tuple{
        rec::Embed{&AdminSubmemberListModel::Row},
        rec::Field{"dept_name", &AdminSubmemberListModel::DeptName, "", "部门名称"},
        rec::Field{"role_name", &AdminSubmemberListModel::RoleName, "", "角色名称"},
    };
};

// The own profile of a console user: a merchant's account with its department, role and first
// post, or a staff member's own sub-account row alone.
struct AdminMemberProfileModel {
    std::string PostGroup;
    std::string RoleGroup;
    // Set for a merchant, with `SubUser` absent; for a staff member it is the other way round, and
    // the members on department, role and post keep their defaults.
    std::optional<AdminMemberViewModel> User;
    std::optional<AdminSubmemberViewModel> SubUser;
    std::optional<entity::AdminDept> SysDept;
    // Absent and empty are different states: no list at all, or a list without roles.
    std::optional<std::vector<entity::AdminRole>> SysRoles;
    // A single id despite the plural, 0 when there is none. `AdminSubmemberEditInp` uses the same
    // key "postIds" for a list, so a client cannot treat the two alike.
    int64_t PostIds = 0;
    int64_t RoleIds = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"postGroup", &AdminMemberProfileModel::PostGroup, "", "岗位名称"},
        rec::Field{"roleGroup", &AdminMemberProfileModel::RoleGroup, "", "角色名称"},
        rec::Field{"user", &AdminMemberProfileModel::User, "", "商户账号"},
        rec::Field{"subUser", &AdminMemberProfileModel::SubUser, "", "子账户"},
        rec::Field{"sysDept", &AdminMemberProfileModel::SysDept, "", "部门"},
        rec::Field{"sysRoles", &AdminMemberProfileModel::SysRoles, "", "角色"},
        rec::Field{"postIds", &AdminMemberProfileModel::PostIds},
        rec::Field{"roleIds", &AdminMemberProfileModel::RoleIds},
    };
};

using AdminSubmemberLoginSignInp = AdminMemberLoginSignInp;
using AdminSubmemberLoginSignModel = AdminMemberLoginSignModel;

}  // namespace input
