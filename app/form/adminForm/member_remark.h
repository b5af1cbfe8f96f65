// Requests of the console's remarks on customers. Fields are matched by name ignoring case and
// "_", "-", "." and blanks ("member_id" fills MemberId); ShopId is required but the caller's shop
// is used.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "app/form/common.h"
#include "utility/record/record.h"

namespace adminForm {

struct MemberRemarkAddReq {
    static constexpr rec::Route route{"/member/remark/add", "POST", "member_remark", "添加会员备注"};
    std::string Remark;
    int64_t MemberId = 0;
    int64_t ShopId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"Remark", &MemberRemarkAddReq::Remark, "required#备注不能为空", "备注"},
        rec::Field{"MemberId", &MemberRemarkAddReq::MemberId, "required#会员ID不能为空", "会员ID"},
        rec::Field{"ShopId", &MemberRemarkAddReq::ShopId, "required#店铺ID不能为空", "店铺ID"},
    };
};

struct MemberRemarkListReq {
    static constexpr rec::Route route{"/member/remark/list", "POST", "member_remark", "店铺的会员备注列表"};
    form::PageReq Page;
    int64_t ShopId = 0;
    static constexpr auto fields = std::tuple{
        rec::Embed{&MemberRemarkListReq::Page},
        rec::Field{"ShopId", &MemberRemarkListReq::ShopId, "required#商店ID不能为空", "店铺ID"},
    };
};

struct MemberRemarkMemberListReq {
    static constexpr rec::Route route{"/member/remark_list", "POST", "member_remark", "会员的备注列表"};
    int64_t MemberId = 0;
    int64_t ShopId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"MemberId", &MemberRemarkMemberListReq::MemberId, "required#会员ID不能为空", "会员ID"},
        rec::Field{"ShopId", &MemberRemarkMemberListReq::ShopId, "required#商店ID不能为空", "店铺ID"},
    };
};

}  // namespace adminForm
