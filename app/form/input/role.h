// Results of the role operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "utility/datetime.h"
#include "utility/record/record.h"

namespace input {

// A merchant account of the role member list: its columns without the password hash, salt,
// authorisation key, password-reset token and robot token, with its department and role names.
struct RoleMemberListModel {
    // The members down to UpdatedAt follow the order of the column list below, and the two names
    // after them come from outside that list.
    int64_t Id = 0;
    int64_t DeptId = 0;
    std::string Username;
    std::string Type;
    std::string Realname;
    std::string Avatar;
    std::string Sex;
    std::string Qq;
    std::string Email;
    // Optional, as are the two timestamps further down, so an account without a birthday differs
    // from one with a real date. Test it before reading.
    std::optional<utility::DateTime> Birthday;
    int32_t ProvinceId = 0;
    int32_t CityId = 0;
    int32_t AreaId = 0;
    std::string Address;
    std::string Mobile;
    std::string HomePhone;
    uint32_t VisitCount = 0;
    // A plain 32-bit integer, unlike the timestamps below, which are DateTime values. Code that
    // shows or compares the two kinds has to convert first.
    int32_t LastTime = 0;
    std::string LastIp;
    // The role's id; the readable name is kept apart in RoleName.
    int64_t Role = 0;
    std::string Remark;
    std::string Status;
    std::optional<utility::DateTime> CreatedAt;
    std::optional<utility::DateTime> UpdatedAt;
    // Neither this nor RoleName appears in the column list, so a select of those columns leaves
    // both empty. They have to be filled in a separate step, from DeptId and Role.
    std::string DeptName;
    std::string RoleName;

    // The columns the list reads.
    static constexpr std::string_view columns =
        "id, dept_id, username, type, realname, avatar, sex, qq, email, birthday, province_id, city_id, "
        "area_id, address, mobile, home_phone, visit_count, last_time, last_ip, role, remark, status, "
        "created_at, updated_at";

    // The first 24 entries match the 24 names in the column list, in the same order, and the last
    // two are the looked-up names. A new column therefore takes three edits: a member, a name in
    // the list and an entry here. With the list edited alone, the value has no member to land in;
    // with the entry alone, the column is not among those read.
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &RoleMemberListModel::Id, "", "账号ID"},
        rec::Field{"dept_id", &RoleMemberListModel::DeptId, "", "部门ID"},
        rec::Field{"username", &RoleMemberListModel::Username, "", "账号"},
        rec::Field{"type", &RoleMemberListModel::Type, "", "账号类型"},
        rec::Field{"realname", &RoleMemberListModel::Realname, "", "真实姓名"},
        rec::Field{"avatar", &RoleMemberListModel::Avatar, "", "头像"},
        rec::Field{"sex", &RoleMemberListModel::Sex, "", "性别"},
        rec::Field{"qq", &RoleMemberListModel::Qq, "", "QQ"},
        rec::Field{"email", &RoleMemberListModel::Email, "", "邮箱"},
        rec::Field{"birthday", &RoleMemberListModel::Birthday, "", "生日"},
        rec::Field{"province_id", &RoleMemberListModel::ProvinceId, "", "省"},
        rec::Field{"city_id", &RoleMemberListModel::CityId, "", "市"},
        rec::Field{"area_id", &RoleMemberListModel::AreaId, "", "区"},
        rec::Field{"address", &RoleMemberListModel::Address, "", "地址"},
        rec::Field{"mobile", &RoleMemberListModel::Mobile, "", "手机号"},
        rec::Field{"home_phone", &RoleMemberListModel::HomePhone, "", "家庭电话"},
        rec::Field{"visit_count", &RoleMemberListModel::VisitCount, "", "访问次数"},
        rec::Field{"last_time", &RoleMemberListModel::LastTime, "", "最后登录时间"},
        rec::Field{"last_ip", &RoleMemberListModel::LastIp, "", "最后登录IP"},
        rec::Field{"role", &RoleMemberListModel::Role, "", "角色"},
        rec::Field{"remark", &RoleMemberListModel::Remark, "", "备注"},
        rec::Field{"status", &RoleMemberListModel::Status, "", "状态"},
        rec::Field{"created_at", &RoleMemberListModel::CreatedAt, "", "创建时间"},
        rec::Field{"updated_at", &RoleMemberListModel::UpdatedAt, "", "更新时间"},
        rec::Field{"dept_name", &RoleMemberListModel::DeptName, "", "部门名称"},
        rec::Field{"role_name", &RoleMemberListModel::RoleName, "", "角色名称"},
    };
};

}  // namespace input
