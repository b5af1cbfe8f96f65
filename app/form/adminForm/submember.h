// Requests and replies of the staff sub-account endpoints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/form/common.h"
#include "app/form/input/admin_submember.h"
#include "utility/record/record.h"

namespace adminForm {

// The account list filters shared by the merchant and sub-account lists.
struct AccountListFilter {
    // Page, Range and Status are embedded without a wire name of their own, unlike the fields
    // below, which each state one.
    form::PageReq Page;
    form::RangeDateReq Range;
    form::StatusReq Status;
    // 0 is also what a request without dept_id leaves here, so the filter cannot tell "not given"
    // from 0; the same goes for mobile, and for the texts when empty.
    int64_t dept_id = 0;
    int64_t mobile = 0;
    std::string username;
    std::string realname;
    std::string name;
    std::string code;
    static constexpr auto fields = std::tuple{
        rec::Embed{&AccountListFilter::Page},
        rec::Embed{&AccountListFilter::Range},
        rec::Embed{&AccountListFilter::Status},
        rec::Field{"dept_id", &AccountListFilter::dept_id, "", "部门ID"},
        rec::Field{"mobile", &AccountListFilter::mobile, "", "手机号"},
        rec::Field{"username", &AccountListFilter::username, "", "账号"},
        rec::Field{"realname", &AccountListFilter::realname, "", "真实姓名"},
        rec::Field{"name", &AccountListFilter::name, "", "名称（未使用）"},
        rec::Field{"code", &AccountListFilter::code, "", "编码（未使用）"},
    };
    // Translates the wire form into the input type the service layer takes, copying values
    // unchanged and checking nothing. A new filter needs three edits: the member, its entry in the
    // tuple and a line here. Without the last, the request still binds but the value never reaches
    // the list query.
    input::AdminMemberListInp Inp() const {
        input::AdminMemberListInp in;
        in.Page = Page.page;
        in.Limit = Page.limit;
        in.Name = name;
        in.Code = code;
        in.DeptId = dept_id;
        in.Mobile = mobile;
        in.Username = username;
        in.Realname = realname;
        in.StartTime = Range.start_time;
        in.EndTime = Range.end_time;
        in.Status = Status.status;
        return in;
    }
};

// The reply is the same for every account list except for the row type, which each list supplies,
// as SubmemberListRes does below.
template <class Row>
struct AccountListRes {
    std::vector<Row> list;
    form::PageRes Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &AccountListRes::list, "", "列表"},
        rec::Embed{&AccountListRes::Page},
    };
};

// The uniqueness requests: the value and the id of the row being edited (0 for a new one).
struct EmailUniqueInp {
    std::string email;
    int64_t id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"email", &EmailUniqueInp::email, "required#邮箱不能为空", "邮箱"},
        rec::Field{"id", &EmailUniqueInp::id, "", "编辑中的ID"},
    };
};
// Holds the number as text, so a leading zero or plus sign stays as sent. The id has the same part
// as in EmailUniqueInp: when account 5 is edited, sending id 5 lets its own number be told apart
// from someone else's.
struct MobileUniqueInp {
    std::string mobile;
    int64_t id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"mobile", &MobileUniqueInp::mobile, "required#手机号不能为空", "手机号"},
        rec::Field{"id", &MobileUniqueInp::id, "", "编辑中的ID"},
    };
};
// The value checked is the login name, under "username"; the real name is a separate field in
// AccountListFilter.
struct NameUniqueInp {
    std::string username;
    int64_t id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"username", &NameUniqueInp::username, "required#会员名称不能为空", "账号"},
        rec::Field{"id", &NameUniqueInp::id, "", "编辑中的ID"},
    };
};
// Only the password has a rule; an id left out arrives as 0.
struct ResetPwdInp {
    std::string password;
    int64_t id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"password", &ResetPwdInp::password, "required#密码不能为空", "新密码"},
        rec::Field{"id", &ResetPwdInp::id, "", "账号ID"},
    };
};
// Leaves the id optional. SubmemberDeleteReq does not reuse it and declares its own id, because
// there the id is required and has its own message.
struct IdInp {
    int64_t id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"id", &IdInp::id, "", "ID"}};
};

// Each request below adds little more than a route to a reusable input, so the same input can
// serve under another path. Reading calls use GET, and those that change an account use POST.
struct SubmemberListReq {
    static constexpr rec::Route route{"/submember/list", "GET", "submember", "子账户列表"};
    AccountListFilter Filter;
    static constexpr auto fields = std::tuple{rec::Embed{&SubmemberListReq::Filter}};
};
using SubmemberListRes = AccountListRes<input::AdminSubmemberListModel>;

// Serves both creation and change. Its fields and their rules come from AdminSubmemberEditInp, so
// a rule for this form has to be edited there.
struct SubmemberEditReq {
    static constexpr rec::Route route{"/submember/edit", "POST", "submember", "新建或修改子账户"};
    input::AdminSubmemberEditInp Inp;
    static constexpr auto fields = std::tuple{rec::Embed{&SubmemberEditReq::Inp}};
};

struct SubmemberEmailUniqueReq {
    static constexpr rec::Route route{"/submember/email_unique", "GET", "submember", "子账户邮箱是否唯一"};
    EmailUniqueInp Inp;
    static constexpr auto fields = std::tuple{rec::Embed{&SubmemberEmailUniqueReq::Inp}};
};
struct SubmemberMobileUniqueReq {
    static constexpr rec::Route route{"/submember/mobile_unique", "GET", "submember", "子账户手机号是否唯一"};
    MobileUniqueInp Inp;
    static constexpr auto fields = std::tuple{rec::Embed{&SubmemberMobileUniqueReq::Inp}};
};
struct SubmemberNameUniqueReq {
    static constexpr rec::Route route{"/submember/name_unique", "GET", "submember", "子账户账号是否唯一"};
    NameUniqueInp Inp;
    static constexpr auto fields = std::tuple{rec::Embed{&SubmemberNameUniqueReq::Inp}};
};

struct SubmemberViewReq {
    static constexpr rec::Route route{"/submember/view", "GET", "submember", "子账户详情"};
    IdInp Inp;
    static constexpr auto fields = std::tuple{rec::Embed{&SubmemberViewReq::Inp}};
};

// A POST although it carries nothing but an id, in keeping with the other calls that change data.
struct SubmemberDeleteReq {
    static constexpr rec::Route route{"/submember/delete", "POST", "submember", "删除子账户"};
    int64_t id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &SubmemberDeleteReq::id, "required#子账户ID不能为空", "子账户ID"},
    };
};

// Needs no route-specific fields: the target account and the new password both come from
// ResetPwdInp.
struct SubmemberResetPwdReq {
    static constexpr rec::Route route{"/submember/reset_pwd", "POST", "submember", "重置子账户密码"};
    ResetPwdInp Inp;
    static constexpr auto fields = std::tuple{rec::Embed{&SubmemberResetPwdReq::Inp}};
};

}  // namespace adminForm
