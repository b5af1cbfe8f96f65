// Inputs and results of the merchant account operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/model/entity/admin_post.h"
#include "app/model/entity/admin_role.h"
#include "app/model/identity.h"
#include "utility/datetime.h"
#include "utility/record/record.h"

namespace input {

// The fields have neither rules nor descriptions, so this record refuses nothing by itself: empty
// credentials reach the login code, which has to deal with them.
struct AdminMemberLoginSignInp {
    std::string Username;
    std::string Password;
    std::string Device;
    std::string Cid;
    std::string Code;
    static constexpr auto fields = std::tuple{
        rec::Field{"username", &AdminMemberLoginSignInp::Username},
        rec::Field{"password", &AdminMemberLoginSignInp::Password},
        rec::Field{"device", &AdminMemberLoginSignInp::Device},
        rec::Field{"cid", &AdminMemberLoginSignInp::Cid},
        rec::Field{"code", &AdminMemberLoginSignInp::Code},
    };
};

// The identity of a login (its statistics those of the previous login) and the token.
struct AdminMemberLoginSignModel {
    // Embedded, so the identity's keys stand at the top level beside "token". A key of that name
    // added to model::Identity would collide with the one below.
    model::Identity Identity;
    std::string Token;
    static constexpr auto fields = std::tuple{
        rec::Embed{&AdminMemberLoginSignModel::Identity},
        rec::Field{"token", &AdminMemberLoginSignModel::Token},
    };
};

// A self-registration (its shape shared with the account edit). Role and status are set by
// the server, not taken from the request.
struct AdminMemberNewEditInp {
    // Stays 0 for a registration, since the account has no id yet; the edit that shares this shape
    // uses it to name the account.
    int64_t Id = 0;
    std::string Username;
    // Username is the one field here with a rule. A missing password, e-mail or code passes the
    // record's own rules and must be judged by the registration itself.
    std::string Password;
    std::string Realname;
    std::string Avatar;
    std::string Email;
    std::string Code;  // the code sent to the e-mail address
    std::string Mobile;
    // Role and Status have keys in the tuple like the other fields, and AdminMemberNewAddInp
    // embeds this record. The server's values must therefore be assigned before the row is
    // written, replacing whatever was bound.
    int64_t Role = 0;
    std::string Status;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &AdminMemberNewEditInp::Id, "", "账号ID（注册时为0）"},
        rec::Field{"username", &AdminMemberNewEditInp::Username, "required#账号不能为空", "账号"},
        rec::Field{"password", &AdminMemberNewEditInp::Password, "", "密码"},
        rec::Field{"realname", &AdminMemberNewEditInp::Realname, "", "真实姓名"},
        rec::Field{"avatar", &AdminMemberNewEditInp::Avatar, "", "头像"},
        rec::Field{"email", &AdminMemberNewEditInp::Email, "", "邮箱"},
        rec::Field{"code", &AdminMemberNewEditInp::Code, "", "邮箱验证码"},
        rec::Field{"mobile", &AdminMemberNewEditInp::Mobile, "", "手机号"},
        rec::Field{"role", &AdminMemberNewEditInp::Role, "", "角色（由系统设置）"},
        rec::Field{"status", &AdminMemberNewEditInp::Status, "", "状态（由系统设置）"},
    };
};

// The row a registration writes.
struct AdminMemberNewAddInp {
    // Embedded to put the form's keys on the same level as password_hash, salt and created_at, so
    // that one flat record describes the row.
    AdminMemberNewEditInp Inp;
    // Belongs with Salt: a password can be checked against the hash only with the salt it was made
    // with, so the two must be written together.
    std::string PasswordHash;
    std::string Salt;
    std::optional<utility::DateTime> CreatedAt;
    static constexpr auto fields = std::tuple{
        rec::Embed{&AdminMemberNewAddInp::Inp},
        rec::Field{"password_hash", &AdminMemberNewAddInp::PasswordHash},
        rec::Field{"salt", &AdminMemberNewAddInp::Salt},
        rec::Field{"created_at", &AdminMemberNewAddInp::CreatedAt},
    };
};

// An account created (id 0) or updated through the console, or by the installer.
struct AdminMemberEditInp {
    // Chooses the operation: 0 creates an account, another value updates the account with that id.
    int64_t Id = 0;
    // An account can hold several posts but has a single DeptId and Role. The key is "postIds" in
    // camel case, unlike dept_id and its neighbours; AdminAccountLinks returns the held posts
    // under the same key.
    std::vector<int64_t> PostIds;
    int64_t DeptId = 0;
    std::string Username;
    // Empty on an update means the password stays. That is why the field cannot simply be marked
    // required: the need for a password depends on Id, which a rule on this field alone does not
    // express.
    std::string Password;
    std::string Realname;
    std::string Avatar;
    std::string Sex;
    std::string Qq;
    std::string Email;
    // Optional, so that an unknown birthday differs from a date; code must test it before reading
    // the value.
    std::optional<utility::DateTime> Birthday;
    int32_t ProvinceId = 0;
    int32_t CityId = 0;
    int32_t AreaId = 0;
    std::string Address;
    std::string Mobile;
    std::string HomePhone;
    std::string DingtalkRobotToken;
    // Required along with Username. Unlike in AdminMemberNewEditInp, the role is taken from the
    // input here, so the caller's right to grant it is a question for the code that uses this
    // record.
    int64_t Role = 0;
    std::string Remark;
    std::string Status;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &AdminMemberEditInp::Id, "", "账号ID（0为新建）"},
        rec::Field{"postIds", &AdminMemberEditInp::PostIds, "", "岗位ID列表"},
        rec::Field{"dept_id", &AdminMemberEditInp::DeptId, "", "部门ID"},
        rec::Field{"username", &AdminMemberEditInp::Username, "required#账号不能为空", "账号"},
        rec::Field{"password", &AdminMemberEditInp::Password, "", "密码（更新时留空则不修改）"},
        rec::Field{"realname", &AdminMemberEditInp::Realname, "", "真实姓名"},
        rec::Field{"avatar", &AdminMemberEditInp::Avatar, "", "头像"},
        rec::Field{"sex", &AdminMemberEditInp::Sex, "", "性别[0:未知;1:男;2:女]"},
        rec::Field{"qq", &AdminMemberEditInp::Qq, "", "QQ"},
        rec::Field{"email", &AdminMemberEditInp::Email, "", "邮箱"},
        rec::Field{"birthday", &AdminMemberEditInp::Birthday, "", "生日"},
        rec::Field{"province_id", &AdminMemberEditInp::ProvinceId, "", "省"},
        rec::Field{"city_id", &AdminMemberEditInp::CityId, "", "市"},
        rec::Field{"area_id", &AdminMemberEditInp::AreaId, "", "区"},
        rec::Field{"address", &AdminMemberEditInp::Address, "", "地址"},
        rec::Field{"mobile", &AdminMemberEditInp::Mobile, "", "手机号"},
        rec::Field{"home_phone", &AdminMemberEditInp::HomePhone, "", "家庭电话"},
        rec::Field{"dingtalk_robot_token", &AdminMemberEditInp::DingtalkRobotToken, "", "钉钉机器人token"},
        rec::Field{"role", &AdminMemberEditInp::Role, "required#角色不能为空", "角色"},
        rec::Field{"remark", &AdminMemberEditInp::Remark, "", "备注"},
        rec::Field{"status", &AdminMemberEditInp::Status, "", "状态"},
    };
};

// The columns of a console account (merchant or staff) that replies may show, between the id
// (and the merchant of a sub-account) and the role. The password hash, salt, auth key and reset
// token never leave the server.
struct AdminAccountPublic {
    // The tuple below works as a list of what may be shown: a column of the account table that is
    // missing from it does not appear through this record, and one added to it shows up in each
    // reply that embeds the record. Check a new column against the secrets named above before
    // adding it.
    int64_t DeptId = 0;
    std::string Username;
    std::string Type;
    std::string Realname;
    std::string Avatar;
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
    // Shown here, although the `user` of the open profile reply (apiForm::MemberProfileRes) leaves
    // the robot token out; the two records do not hide the same set.
    std::string DingtalkRobotToken;
    uint32_t VisitCount = 0;
    // A plain 32-bit integer that starts at 0, unlike CreatedAt and UpdatedAt, which are optional
    // DateTime values; it cannot be formatted in the same way as those.
    int32_t LastTime = 0;
    std::string LastIp;
    std::string Remark;
    std::string Status;
    std::optional<utility::DateTime> CreatedAt;
    std::optional<utility::DateTime> UpdatedAt;
    static constexpr auto fields = std::tuple{
        rec::Field{"dept_id", &AdminAccountPublic::DeptId, "", "部门ID"},
        rec::Field{"username", &AdminAccountPublic::Username, "", "账号"},
        rec::Field{"type", &AdminAccountPublic::Type, "", "账号类型"},
        rec::Field{"realname", &AdminAccountPublic::Realname, "", "真实姓名"},
        rec::Field{"avatar", &AdminAccountPublic::Avatar, "", "头像"},
        rec::Field{"sex", &AdminAccountPublic::Sex, "", "性别"},
        rec::Field{"qq", &AdminAccountPublic::Qq, "", "QQ"},
        rec::Field{"email", &AdminAccountPublic::Email, "", "邮箱"},
        rec::Field{"birthday", &AdminAccountPublic::Birthday, "", "生日"},
        rec::Field{"province_id", &AdminAccountPublic::ProvinceId, "", "省"},
        rec::Field{"city_id", &AdminAccountPublic::CityId, "", "市"},
        rec::Field{"area_id", &AdminAccountPublic::AreaId, "", "区"},
        rec::Field{"address", &AdminAccountPublic::Address, "", "地址"},
        rec::Field{"mobile", &AdminAccountPublic::Mobile, "", "手机号"},
        rec::Field{"home_phone", &AdminAccountPublic::HomePhone, "", "家庭电话"},
        rec::Field{"dingtalk_robot_token", &AdminAccountPublic::DingtalkRobotToken, "", "钉钉机器人token"},
        rec::Field{"visit_count", &AdminAccountPublic::VisitCount, "", "登录次数"},
        rec::Field{"last_time", &AdminAccountPublic::LastTime, "", "最后登录时间"},
        rec::Field{"last_ip", &AdminAccountPublic::LastIp, "", "最后登录IP"},
        rec::Field{"remark", &AdminAccountPublic::Remark, "", "备注"},
        rec::Field{"status", &AdminAccountPublic::Status, "", "状态"},
        rec::Field{"created_at", &AdminAccountPublic::CreatedAt, "", "创建时间"},
        rec::Field{"updated_at", &AdminAccountPublic::UpdatedAt, "", "更新时间"},
    };
};

// A merchant account as replies show it.
struct AdminMemberViewModel {
    int64_t Id = 0;
    // Embedded between id and role, so the tuple runs id, dept_id, username and so on, then role.
    // Staff views can use the same shared columns with other keys around them.
    AdminAccountPublic Account;
    int64_t Role = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &AdminMemberViewModel::Id, "", "账号ID"},
        rec::Embed{&AdminMemberViewModel::Account},
        rec::Field{"role", &AdminMemberViewModel::Role, "", "角色"},
    };
};

struct AdminMemberListModel {
    // Two levels of embedding flatten into one: the account's columns go into
    // AdminMemberViewModel, and that goes into this row. A client therefore reads username, role
    // and dept_name side by side, with no nested object.
    AdminMemberViewModel Row;
    // The names accompany dept_id and role and do not replace them, so a list can show the text
    // and still send back the ids.
    std::string DeptName;
    std::string RoleName;
    static constexpr auto fields = std::tuple{
        rec::Embed{&AdminMemberListModel::Row},
        rec::Field{"dept_name", &AdminMemberListModel::DeptName, "", "部门名称"},
        rec::Field{"role_name", &AdminMemberListModel::RoleName, "", "角色名称"},
    };
};

// The account list filters; empty texts and values of 0 or less set no condition.
struct AdminMemberListInp {
    // This record has no fields tuple, so it is not bound from a request by itself; the calling
    // code fills it member by member. The defaults repeat those of form::PageReq, page 1 with 10
    // rows.
    int Page = 1;
    int Limit = 10;
    std::string Name;
    std::string Code;
    int64_t DeptId = 0;
    // A number, while the account records keep Mobile as text. A leading zero or a plus sign
    // cannot be expressed in it.
    int64_t Mobile = 0;
    std::string Username;
    std::string Realname;
    // Both ends are plain texts without a rule here; form::RangeDateReq has the date rule for its
    // own start_time and end_time.
    std::string StartTime;
    std::string EndTime;
    // An int, although the account records hold Status as text. As 0 sets no condition, accounts
    // whose status is 0 cannot be asked for through this filter.
    int Status = 0;
};

// The own-profile change of a console user: only the fields the request carried are written.
struct AdminMemberUpdateProfileInp {
    // An unset optional and an empty value differ: Email without a value leaves the column alone,
    // while Email holding "" writes an empty text. Test has_value() and not the content, or a user
    // could no longer clear a field. Code that fills this record must likewise leave absent fields
    // unset instead of assigning defaults.
    std::optional<int64_t> Mobile;
    std::optional<std::string> Email;
    std::optional<std::string> Realname;
    std::optional<std::string> Sex;
};

// Result of the uniqueness tests.
struct UniqueModel {
    // Starts as false, so a result that was not filled in reads as "taken" and not as "free".
    bool IsUnique = false;
    static constexpr auto fields = std::tuple{
        rec::Field{"is_unique", &UniqueModel::IsUnique, "", "是否唯一"},
    };
};

// What the account views add to the account: the posts and roles to choose from and the ones
// the account holds.
struct AdminAccountLinks {
    // The choices are full records and the current selection is ids only: a form draws its options
    // from Posts and marks those whose id is in PostIds. Roles and RoleIds work the same way.
    std::vector<entity::AdminPost> Posts;
    std::vector<int64_t> PostIds;
    std::vector<entity::AdminRole> Roles;
    // A list, although the account record itself has a single Role, so clients must read it as an
    // array.
    std::vector<int64_t> RoleIds;
    std::string DeptName;
    static constexpr auto fields = std::tuple{
        rec::Field{"posts", &AdminAccountLinks::Posts, "", "可选岗位"},
        rec::Field{"postIds", &AdminAccountLinks::PostIds, "", "所属岗位ID"},
        rec::Field{"roles", &AdminAccountLinks::Roles, "", "可选角色"},
        rec::Field{"roleIds", &AdminAccountLinks::RoleIds, "", "所属角色ID"},
        rec::Field{"dept_name", &AdminAccountLinks::DeptName, "", "部门名称"},
    };
};

struct MaxSortModel {
    // Described as the largest sort value in use, while form::SortRes has the same key "sort" for
    // the next free one. The two look alike in JSON, so one must not be passed off as the other.
    int64_t Sort = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"sort", &MaxSortModel::Sort, "", "最大排序"},
    };
};

}  // namespace input
