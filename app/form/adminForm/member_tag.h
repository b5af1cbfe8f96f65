// Requests of the console's customer tags. The fields carry JSON keys and no rules: a missing
// one arrives as 0 or empty text. Any shop_id sent is replaced by the caller's shop.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "app/form/common.h"
#include "utility/record/record.h"

namespace adminForm {

struct MemberTagAddReq {
    static constexpr rec::Route route{"/member_tag/add", "POST", "member_tag", "添加会员标签"};
    // With no rule on the field, a body without tag_name gets this far as empty text, so the code
    // that stores the tag cannot rely on a name being present.
    std::string TagName;
    int64_t ShopId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"tag_name", &MemberTagAddReq::TagName, "", "标签名称"},
        rec::Field{"shop_id", &MemberTagAddReq::ShopId, "", "店铺ID"},
    };
};

struct MemberTagDeleteReq {
    static constexpr rec::Route route{"/member_tag/delete", "POST", "member_tag", "删除会员标签"};
    // A missing tag_id and a sent 0 look the same here: both leave 0.
    int64_t TagId = 0;
    static constexpr auto fields = std::tuple{rec::Field{"tag_id", &MemberTagDeleteReq::TagId, "", "标签ID"}};
};

struct MemberTagListReq {
    static constexpr rec::Route route{"/member_tag/list", "POST", "member_tag", "会员标签列表"};
    // Every tag of the shop is listed whatever the page and limit: they carry no paging rules.
    int64_t Page = 0;
    // For example, page 3 with limit 20 gets the same full list as a body with neither key. These
    // are plain numbers instead of a form::PageReq, so the paging rules do not reject old or odd
    // values.
    int64_t Limit = 0;
    int64_t ShopId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"page", &MemberTagListReq::Page, "", "页码（不分页）"},
        rec::Field{"limit", &MemberTagListReq::Limit, "", "每页数量（不分页）"},
        rec::Field{"shop_id", &MemberTagListReq::ShopId, "", "店铺ID"},
    };
};

// Takes no shop_id, so the body alone does not tell which shop the tag or the customer belongs to.
struct MemberTagBindReq {
    static constexpr rec::Route route{"/member_tag/bind", "POST", "member_tag", "给会员绑定标签"};
    int64_t TagId = 0;
    int64_t MemberId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"tag_id", &MemberTagBindReq::TagId, "", "标签ID"},
        rec::Field{"member_id", &MemberTagBindReq::MemberId, "", "会员ID"},
    };
};

// Pages through the bindings of one tag. Here page and limit come from form::PageReq and follow
// its rules, unlike in the tag list above.
struct MemberTagBoundListReq {
    static constexpr rec::Route route{"/member_tag/bound/list", "POST", "member_tag", "标签的绑定列表"};
    form::PageReq Page;
    int64_t TagId = 0;
    static constexpr auto fields = std::tuple{
        rec::Embed{&MemberTagBoundListReq::Page},
        rec::Field{"tag_id", &MemberTagBoundListReq::TagId, "", "标签ID"},
    };
};

// The same paging seen from the other side: the customer is fixed and the tags bound to it are
// listed.
struct MemberTagBoundMemberListReq {
    static constexpr rec::Route route{"/member_tag/bound/member/list", "POST", "member_tag", "会员的标签绑定列表"};
    form::PageReq Page;
    int64_t MemberId = 0;
    static constexpr auto fields = std::tuple{
        rec::Embed{&MemberTagBoundMemberListReq::Page},
        rec::Field{"member_id", &MemberTagBoundMemberListReq::MemberId, "", "会员ID"},
    };
};

// Declares MemberId before TagId, the reverse of the bind request. JSON is matched by key, so
// clients see no difference, but positional initialisation does: {7, 3} is tag 7 and member 3 for
// bind, and member 7 and tag 3 here.
struct MemberTagUnboundReq {
    static constexpr rec::Route route{"/member_tag/unbound", "POST", "member_tag", "解除会员标签"};
    int64_t MemberId = 0;
    int64_t TagId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"member_id", &MemberTagUnboundReq::MemberId, "", "会员ID"},
        rec::Field{"tag_id", &MemberTagUnboundReq::TagId, "", "标签ID"},
    };
};

struct MemberTagListShopReq {
    static constexpr rec::Route route{"/member_tag/list/shop", "POST", "member_tag", "店铺的会员标签"};
    int64_t ShopId = 0;
    static constexpr auto fields = std::tuple{rec::Field{"shop_id", &MemberTagListShopReq::ShopId, "", "店铺ID"}};
};

// Close in path to /member_tag/bound/list but without paging fields: it takes the tag alone.
struct MemberTagBoundListTagReq {
    static constexpr rec::Route route{"/member_tag/bound/list/tag", "POST", "member_tag", "带有标签的会员"};
    int64_t TagId = 0;
    static constexpr auto fields = std::tuple{rec::Field{"tag_id", &MemberTagBoundListTagReq::TagId, "", "标签ID"}};
};

// The shop's customers with (bound/list/tag/member) or without (unbound/list/tag) the tag.
struct MemberTagShopTagReq {
    int64_t TagId = 0;
    int64_t ShopId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"tag_id", &MemberTagShopTagReq::TagId, "", "标签ID"},
        rec::Field{"shop_id", &MemberTagShopTagReq::ShopId, "", "店铺ID"},
    };
};

// Embeds the shared tag and shop, so the body is {"tag_id": ..., "shop_id": ...} with no "In"
// level.
struct MemberTagUnboundListTagReq {
    static constexpr rec::Route route{"/member_tag/unbound/list/tag", "POST", "member_tag", "没有标签的会员"};
    MemberTagShopTagReq In;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberTagUnboundListTagReq::In}};
};

struct MemberTagBoundListTagMemberReq {
    static constexpr rec::Route route{"/member_tag/bound/list/tag/member", "POST", "member_tag",
                                      "店铺会员及是否带有标签"};
    MemberTagShopTagReq In;
    static constexpr auto fields = std::tuple{rec::Embed{&MemberTagBoundListTagMemberReq::In}};
};

struct MemberTagUpdateNameReq {
    static constexpr rec::Route route{"/member_tag/update/name", "POST", "member_tag", "修改会员标签名称"};
    int64_t TagId = 0;
    // The key is "name", while adding a tag uses "tag_name". A client that reuses the add body
    // here leaves Name empty, and no rule on the field reports it.
    std::string Name;
    int64_t ShopId = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"tag_id", &MemberTagUpdateNameReq::TagId, "", "标签ID"},
        rec::Field{"name", &MemberTagUpdateNameReq::Name, "", "标签名称"},
        rec::Field{"shop_id", &MemberTagUpdateNameReq::ShopId, "", "店铺ID"},
    };
};

}  // namespace adminForm
