// Requests and replies of the console's customers and blacklists (/admin/member/...). A shop id
// sent (shop_id, shopId) is required where marked, but the caller's shop is used.
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "app/form/common.h"
#include "app/form/input/customer.h"
#include "app/form/input/mall_member.h"
#include "utility/record/record.h"

namespace adminForm {

// Describes the calls that list members, keep the two blacklists, tie members to shops and pick
// members by tag, group or level. Requests that take the same body embed one shared struct,
// MemberIdInp or MemberShopInp, and add only their route. Route paths leave out the /admin prefix,
// so "/member/blacklist" is reached as /admin/member/blacklist. The keys for a shop differ between
// calls, shop_id in some and shopId in others, and clients depend on the exact spelling.
struct MemberShopMemberListReq {
    static constexpr rec::Route route{"/member/shop_member_list", "POST", "member", "店铺会员列表"};
    form::PageReq Page;
    // Has no rule, so it may be left out, unlike the shopId of MemberShopBlacklistReq.
    int64_t shop_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Embed{&MemberShopMemberListReq::Page},
        rec::Field{"shop_id", &MemberShopMemberListReq::shop_id, "", "店铺ID（由当前登录店铺替换）"},
    };
};
struct MemberShopMemberListRes {
    std::vector<input::AllShopMemberList> list;
    form::PageRes Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &MemberShopMemberListRes::list, "", "列表"},
        rec::Embed{&MemberShopMemberListRes::Page},
    };
};

// Has no shop field because this list is not tied to one. The three global blacklist routes pass
// "merchant" as their third argument, where the per-shop routes pass "member".
struct MemberBlacklistReq {
    static constexpr rec::Route route{"/member/blacklist", "POST", "merchant", "全局黑名单"};
    form::PageReq Page;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberBlacklistReq::Page}};
};
struct MemberBlacklistRes {
    form::PageRes Page;
    // Full customer rows, whereas the shop blacklist replies with bare ids; a client cannot read
    // both replies with the same code.
    std::vector<input::CustomerRowModel> blacklist;
    static constexpr auto fields = std::tuple{
        rec::Embed{&MemberBlacklistRes::Page},
        rec::Field{"blacklist", &MemberBlacklistRes::blacklist, "", "黑名单会员"},
    };
};

// A member, the one field of the platform-wide blacklist requests.
struct MemberIdInp {
    int64_t id = 0;
    static constexpr auto fields =
        std::tuple{rec::Field{"id", &MemberIdInp::id, "required#会员ID不能为空", "会员ID"}};
};
struct MemberBlacklistAddReq {
    static constexpr rec::Route route{"/member/blacklist/add", "POST", "merchant", "加入全局黑名单"};
    // Inp is a C++ name only. Embed lifts its field up, so the body is {"id": 7} and not {"Inp":
    // {"id": 7}}.
    MemberIdInp Inp;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberBlacklistAddReq::Inp}};
};
struct MemberBlacklistRemoveReq {
    static constexpr rec::Route route{"/member/blacklist/remove", "POST", "merchant", "移出全局黑名单"};
    MemberIdInp Inp;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberBlacklistRemoveReq::Inp}};
};

// A member and a shop.
struct MemberShopInp {
    int64_t id = 0;
    // Must be present to pass its rule even though its value is not used: id 7 with shopId 9, sent
    // by a caller in shop 4, concerns member 7 in shop 4.
    int64_t shopId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &MemberShopInp::id, "required#会员ID不能为空", "会员ID"},
        rec::Field{"shopId", &MemberShopInp::shopId, "required#商店ID不能为空",
                   "店铺ID（由当前登录店铺替换）"},
    };
};
// Adding, removing, testing, binding and unbinding take the same body, but each needs its own type
// because the route is a static member of the struct. A change to MemberShopInp therefore reaches
// all five calls.
struct MemberShopBlacklistAddReq {
    static constexpr rec::Route route{"/member/shop_blacklist/add", "POST", "member", "加入店铺黑名单"};
    MemberShopInp Inp;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberShopBlacklistAddReq::Inp}};
};
struct MemberShopBlacklistRemoveReq {
    static constexpr rec::Route route{"/member/shop_blacklist/remove", "POST", "member", "移出店铺黑名单"};
    MemberShopInp Inp;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberShopBlacklistRemoveReq::Inp}};
};
struct MemberIsShopBlacklistReq {
    static constexpr rec::Route route{"/member/is_shop_blacklist", "POST", "member", "是否在店铺黑名单"};
    MemberShopInp Inp;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberIsShopBlacklistReq::Inp}};
};
struct MemberIsShopBlacklistRes {
    // Starts as false, so a reply that nothing fills in says the member is not blacklisted.
    bool is_blacklist = false;
    static constexpr auto fields =
        std::tuple{rec::Field{"is_blacklist", &MemberIsShopBlacklistRes::is_blacklist, "", "是否在黑名单"}};
};
struct MemberBindToShopReq {
    static constexpr rec::Route route{"/member/bind_member_to_shop", "POST", "member", "绑定会员到店铺"};
    MemberShopInp Inp;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberBindToShopReq::Inp}};
};
struct MemberUnbindFromShopReq {
    static constexpr rec::Route route{"/member/unbind_member_to_shop", "POST", "member", "解绑会员与店铺"};
    MemberShopInp Inp;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberUnbindFromShopReq::Inp}};
};
// The pair comes back under member_id and shop_id, not under the id and shopId that MemberShopInp
// takes, so a reply cannot be sent back unchanged as a request.
struct MemberShopPairRes {
    int64_t member_id = 0;
    int64_t shop_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"member_id", &MemberShopPairRes::member_id, "", "会员ID"},
        rec::Field{"shop_id", &MemberShopPairRes::shop_id, "", "店铺ID"},
    };
};

struct MemberShopBlacklistReq {
    static constexpr rec::Route route{"/member/shop_blacklist", "POST", "member", "店铺黑名单"};
    form::PageReq Page;
    int64_t shopId = 0;
    static constexpr auto fields = std::tuple{
        rec::Embed{&MemberShopBlacklistReq::Page},
        rec::Field{"shopId", &MemberShopBlacklistReq::shopId, "required#商店ID不能为空",
                   "店铺ID（由当前登录店铺替换）"},
    };
};
struct MemberShopBlacklistRes {
    form::PageRes Page;
    // Ids only; a client that wants names has to look the members up by another call.
    std::vector<int64_t> member_id_list;
    static constexpr auto fields = std::tuple{
        rec::Embed{&MemberShopBlacklistRes::Page},
        rec::Field{"member_id_list", &MemberShopBlacklistRes::member_id_list, "", "黑名单会员ID"},
    };
};

// This request and the next two differ only in the id they select by. Both fields are required and
// there is no page part, so the caller cannot ask for a portion of the result.
struct MemberByTagReq {
    static constexpr rec::Route route{"/member/get_member_by_tag_id_and_shop_id", "POST", "member",
                                      "店铺中带该标签的会员"};
    int64_t tag_id = 0;
    int64_t shop_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"tag_id", &MemberByTagReq::tag_id, "required#标签ID不能为空", "标签ID"},
        rec::Field{"shop_id", &MemberByTagReq::shop_id, "required#商店ID不能为空",
                   "店铺ID（由当前登录店铺替换）"},
    };
};
struct MemberByGroupReq {
    static constexpr rec::Route route{"/member/get_member_by_group_id_and_shop_id", "POST", "member",
                                      "店铺中该分组的会员"};
    int64_t group_id = 0;
    int64_t shop_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"group_id", &MemberByGroupReq::group_id, "required#分组ID不能为空", "分组ID"},
        rec::Field{"shop_id", &MemberByGroupReq::shop_id, "required#商店ID不能为空",
                   "店铺ID（由当前登录店铺替换）"},
    };
};
struct MemberByLevelReq {
    static constexpr rec::Route route{"/member/get_member_by_level_id_and_shop_id", "POST", "member",
                                      "店铺中该等级的会员"};
    // The key is grade_id although the path says level_id; the tuple entry, not the path, decides
    // what a client must send.
    int64_t grade_id = 0;
    int64_t shop_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"grade_id", &MemberByLevelReq::grade_id, "required#等级ID不能为空", "等级ID"},
        rec::Field{"shop_id", &MemberByLevelReq::shop_id, "required#商店ID不能为空",
                   "店铺ID（由当前登录店铺替换）"},
    };
};

struct MemberGetMemberListReq {
    static constexpr rec::Route route{"/member/get_member_list", "POST", "member", "全部会员"};
    // An empty tuple means that the call takes no parameters: no page, no shop and no filter.
    static constexpr auto fields = std::tuple{};
};
struct MemberGetMemberListRes {
    std::vector<input::CustomerRowModel> member_list;
    static constexpr auto fields =
        std::tuple{rec::Field{"member_list", &MemberGetMemberListRes::member_list, "", "会员列表"}};
};

// The empty object some writes answer.
struct MemberDoneRes {
    // With no entries in the tuple, the reply is an object without keys, and a client learns
    // nothing from it beyond the success of the call.
    static constexpr auto fields = std::tuple{};
};

}  // namespace adminForm
