// Requests and replies of the storefront reviews.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/form/common.h"
#include "app/form/input/mall_lists.h"
#include "utility/record/record.h"

namespace mallForm {

// Serves two calls, one that both adds and edits a review and one that lists reviews page by page.
// In the first, review_id decides: 0 creates a review, another value names the one to change. The
// list request embeds paging and a separate filter struct, and its reply pairs the rows with their
// page data.
struct ReviewAddReq {
    static constexpr rec::Route route{"/review/add", "POST", "评论", "添加或修改评论"};
    int64_t review_id = 0;
    std::string order_id;
    int64_t goods_id = 0;
    int64_t sku_id = 0;
    int32_t grade = 0;
    // Text longer than 255 breaks the rule and is refused with the request, not cut short.
    std::string review_content;
    static constexpr auto fields = std::tuple{
        rec::Field{"review_id", &ReviewAddReq::review_id, "", "评论ID（0为新增）"},
        rec::Field{"order_id", &ReviewAddReq::order_id, "max-length:64", "订单号"},
        rec::Field{"goods_id", &ReviewAddReq::goods_id, "", "商品ID"},
        rec::Field{"sku_id", &ReviewAddReq::sku_id, "", "skuId"},
        rec::Field{"grade", &ReviewAddReq::grade, "", "评分"},
        rec::Field{"review_content", &ReviewAddReq::review_content, "max-length:255", "评论内容"},
    };
};

struct ReviewAddRes {
    int64_t review_id = 0;
    static constexpr auto fields =
        std::tuple{rec::Field{"review_id", &ReviewAddRes::review_id, "", "评论ID"}};
};

// The filters every review list takes.
struct ReviewFilterReq {
    std::string order_id;
    // A plain integer, so a filter left at its default reads the same as one sent as 0.
    int64_t goods_id = 0;
    int64_t sku_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"order_id", &ReviewFilterReq::order_id, "", "订单号"},
        rec::Field{"goods_id", &ReviewFilterReq::goods_id, "", "商品ID"},
        rec::Field{"sku_id", &ReviewFilterReq::sku_id, "", "skuId"},
    };
};

struct ReviewListReq {
    static constexpr rec::Route route{"/review/list", "POST", "评论", "评论列表（登录会员只看自己的）"};
    form::PageReq Page;
    // Embedded beside Page, so both share one level of names; a new filter must not take the name
    // of a page member.
    ReviewFilterReq Filter;
    static constexpr auto fields =
        std::tuple{rec::Embed{&ReviewListReq::Page}, rec::Embed{&ReviewListReq::Filter}};
};

struct ReviewListRes {
    std::vector<input::AllReview> list;
    form::PageRes Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &ReviewListRes::list, "", "评论"},
        rec::Embed{&ReviewListRes::Page},
    };
};

}  // namespace mallForm
