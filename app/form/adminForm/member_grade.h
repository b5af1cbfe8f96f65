// Requests of the console's customer grades and their bindings. Fields are matched by name
// ignoring case and "_", "-", "." and blanks ("grade_name" fills GradeName); ShopId is required
// but the caller's shop is used.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "app/form/common.h"
#include "utility/record/record.h"

namespace adminForm {

// The thresholds of a grade (also sent, unused, with two of the member lists).
struct MemberGradeThresholds {
    // Embedded by the add and update requests and by MemberGradeOfShop, so a changed rule or key
    // here also changes what the two member lists demand.
    int64_t ConsAmt = 0;
    int64_t TotOrd = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"ConsAmt", &MemberGradeThresholds::ConsAmt, "required#消费金额不能为空", "消费金额"},
        rec::Field{"TotOrd", &MemberGradeThresholds::TotOrd, "required#订单总数不能为空", "订单总数"},
    };
};

struct MemberGradeAddReq {
    static constexpr rec::Route route{"/member_grade/add", "POST", "member_grade", "添加会员等级"};
    std::string GradeName;
    // May be left out when adding, while MemberGradeUpdateReq requires it, so a grade created
    // without a condition needs one at its first update.
    std::string Condition;
    int64_t ShopId = 0;
    // Embedded without a key, so clients send the amounts at the top level next to the name:
    // {"grade_name":"Gold","shop_id":1,"cons_amt":1000,"tot_ord":5}.
    MemberGradeThresholds Thresholds;
    static constexpr auto fields = std::tuple{
        rec::Field{"GradeName", &MemberGradeAddReq::GradeName, "required#等级名称不能为空", "等级名称"},
        rec::Field{"Condition", &MemberGradeAddReq::Condition, "", "等级条件"},
        rec::Field{"ShopId", &MemberGradeAddReq::ShopId, "required#店铺id不能为空", "店铺ID"},
        rec::Embed{&MemberGradeAddReq::Thresholds},
    };
};

struct MemberGradeDeleteReq {
    static constexpr rec::Route route{"/member_grade/delete", "POST", "member_grade", "删除会员等级"};
    // The grade's own id goes by Id here and in the update, but by GradeId in the binding calls.
    // The two names do not match each other even with case and separators ignored.
    int64_t Id = 0;
    static constexpr auto fields =
        std::tuple{rec::Field{"Id", &MemberGradeDeleteReq::Id, "required#id不能为空", "等级ID"}};
};

struct MemberGradeUpdateReq {
    static constexpr rec::Route route{"/member_grade/update", "POST", "member_grade", "更新会员等级"};
    // The update has no optional members and its rules ask for the name, condition, shop and both
    // thresholds, so a client has to send the whole grade even to change one value.
    int64_t Id = 0;
    std::string GradeName;
    std::string Condition;
    int64_t ShopId = 0;
    MemberGradeThresholds Thresholds;
    static constexpr auto fields = std::tuple{
        rec::Field{"Id", &MemberGradeUpdateReq::Id, "required#id不能为空", "等级ID"},
        rec::Field{"GradeName", &MemberGradeUpdateReq::GradeName, "required#等级名称不能为空", "等级名称"},
        rec::Field{"Condition", &MemberGradeUpdateReq::Condition, "required#等级条件不能为空", "等级条件"},
        rec::Field{"ShopId", &MemberGradeUpdateReq::ShopId, "required#店铺id不能为空", "店铺ID"},
        rec::Embed{&MemberGradeUpdateReq::Thresholds},
    };
};

struct MemberGradeListReq {
    static constexpr rec::Route route{"/member_grade/list", "POST", "member_grade", "会员等级列表"};
    // Paged, while MemberGradeListByShopReq asks for the grades of a shop without page values.
    form::PageReq Page;
    int64_t ShopId = 0;
    static constexpr auto fields = std::tuple{
        rec::Embed{&MemberGradeListReq::Page},
        rec::Field{"ShopId", &MemberGradeListReq::ShopId, "required#店铺id不能为空", "店铺ID"},
    };
};

// A member and a grade.
struct MemberGradePair {
    // Bind, unbind, update_bind and check_bind_exist embed this pair, so they accept the same two
    // keys. Both rules share one message, so the text alone does not tell the client which id is
    // missing.
    int64_t MemberId = 0;
    int64_t GradeId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"MemberId", &MemberGradePair::MemberId, "required#id不能为空", "会员ID"},
        rec::Field{"GradeId", &MemberGradePair::GradeId, "required#id不能为空", "等级ID"},
    };
};

struct MemberGradeBindReq {
    static constexpr rec::Route route{"/member_grade/bind", "POST", "member_grade", "绑定会员等级"};
    MemberGradePair Pair;
    // The default is given as text in the table and as a number here; keep the two equal, so that
    // a bound request and one built in code start from the same value.
    int64_t IsAuto = 0;
    static constexpr auto fields = std::tuple{
        rec::Embed{&MemberGradeBindReq::Pair},
        rec::Field{"is_auto", &MemberGradeBindReq::IsAuto, "", "是否自动绑定"}.Default("0"),
    };
};

struct MemberGradeUnbindReq {
    static constexpr rec::Route route{"/member_grade/unbind", "POST", "member_grade", "解绑会员等级"};
    MemberGradePair Pair;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberGradeUnbindReq::Pair}};
};

struct MemberGradeUpdateBindReq {
    static constexpr rec::Route route{"/member_grade/update_bind", "POST", "member_grade", "修改会员等级绑定"};
    MemberGradePair Pair;
    // The pair names the existing binding and the two new ids say what it becomes. Both are
    // required, so to change just the grade the client repeats the member: MemberId 5, GradeId 1,
    // NewMemberId 5, NewGradeId 2.
    int64_t NewMemberId = 0;
    int64_t NewGradeId = 0;
    static constexpr auto fields = std::tuple{
        rec::Embed{&MemberGradeUpdateBindReq::Pair},
        rec::Field{"NewMemberId", &MemberGradeUpdateBindReq::NewMemberId, "required#id不能为空", "新会员ID"},
        rec::Field{"NewGradeId", &MemberGradeUpdateBindReq::NewGradeId, "required#id不能为空", "新等级ID"},
    };
};

// Looks up bindings from the member's side; MemberGradeBindListByGradeReq is the same paged
// request from the grade's side.
struct MemberGradeBindListByMemberReq {
    static constexpr rec::Route route{"/member_grade/get_bind_list_by_member", "POST", "member_grade",
                                      "会员的等级绑定"};
    form::PageReq Page;
    int64_t MemberId = 0;
    static constexpr auto fields = std::tuple{
        rec::Embed{&MemberGradeBindListByMemberReq::Page},
        rec::Field{"MemberId", &MemberGradeBindListByMemberReq::MemberId, "required#id不能为空", "会员ID"},
    };
};

struct MemberGradeBindListByGradeReq {
    static constexpr rec::Route route{"/member_grade/get_bind_list_by_grade", "POST", "member_grade",
                                      "等级的会员绑定"};
    form::PageReq Page;
    int64_t GradeId = 0;
    static constexpr auto fields = std::tuple{
        rec::Embed{&MemberGradeBindListByGradeReq::Page},
        rec::Field{"GradeId", &MemberGradeBindListByGradeReq::GradeId, "required#id不能为空", "等级ID"},
    };
};

struct MemberGradeListByShopReq {
    static constexpr rec::Route route{"/member_grade/get_list_by_shop_id", "POST", "member_grade", "店铺的会员等级"};
    // Its rule message speaks of an id and not of the shop, unlike the message in
    // MemberGradeListReq.
    int64_t ShopId = 0;
    static constexpr auto fields =
        std::tuple{rec::Field{"ShopId", &MemberGradeListByShopReq::ShopId, "required#id不能为空", "店铺ID"}};
};

struct MemberGradeCheckBindReq {
    static constexpr rec::Route route{"/member_grade/check_bind_exist", "POST", "member_grade", "会员等级是否已绑定"};
    MemberGradePair Pair;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberGradeCheckBindReq::Pair}};
};

struct MemberGradeMemberListReq {
    static constexpr rec::Route route{"/member_grade/get_member_list_by_grade_id", "POST", "member_grade",
                                      "等级的会员"};
    // Takes no page values, unlike the paged binding list by grade.
    int64_t GradeId = 0;
    static constexpr auto fields =
        std::tuple{rec::Field{"GradeId", &MemberGradeMemberListReq::GradeId, "required#id不能为空", "等级ID"}};
};

// A grade of the shop, with the thresholds the two member lists ask for but do not use.
struct MemberGradeOfShop {
    int64_t GradeId = 0;
    int64_t ShopId = 0;
    // Unused values are still validated: a request for either member list that leaves out ConsAmt
    // or TotOrd is refused before the list is read.
    MemberGradeThresholds Thresholds;
    static constexpr auto fields = std::tuple{
        rec::Field{"GradeId", &MemberGradeOfShop::GradeId, "required#id不能为空", "等级ID"},
        rec::Field{"ShopId", &MemberGradeOfShop::ShopId, "required#id不能为空", "店铺ID"},
        rec::Embed{&MemberGradeOfShop::Thresholds},
    };
};

struct MemberGradeUnboundMembersReq {
    static constexpr rec::Route route{"/member_grade/get_unbind_member_list_by_grade_id", "POST", "member_grade",
                                      "未绑定等级的会员"};
    // Embedded twice over: the request embeds this type, which embeds the thresholds in turn. The
    // client therefore sends GradeId, ShopId, ConsAmt and TotOrd side by side without nesting.
    MemberGradeOfShop Grade;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberGradeUnboundMembersReq::Grade}};
};

struct MemberGradeMembersWithBindReq {
    static constexpr rec::Route route{"/member_grade/get_member_list_by_grade_id_with_bind", "POST",
                                      "member_grade", "店铺会员及等级绑定"};
    // The same input as the unbound list, so a client can switch between the two calls by changing
    // the path alone.
    MemberGradeOfShop Grade;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberGradeMembersWithBindReq::Grade}};
};

}  // namespace adminForm
