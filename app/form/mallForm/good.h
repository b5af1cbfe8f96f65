// Requests and replies of the storefront's goods pages; shop, view and currency come from the
// storefront request context.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/form/common.h"
#include "app/service/admin/goods.h"
#include "utility/record/record.h"

namespace mallForm {

// Declares the bodies and replies of the goods list, goods detail and same-category pages as plain
// structs. Each request names its route, and each struct's fields tuple ties a wire name to a
// member pointer, a rule string and a description, so the record code can work from the tuple. The
// tuple stands below the members because its initializer can only name members already declared.
// Paging and the goods detail are embedded instead of getting a wire name of their own.
struct GoodListReq {
    static constexpr rec::Route route{"/good/list", "POST", "商品", "商品列表"};
    form::PageReq Page;
    std::string q;
    int64_t cat_id = 0;
    std::string sort;
    int64_t sub_cat_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Embed{&GoodListReq::Page},
        rec::Field{"q", &GoodListReq::q, "", "关键词"},
        rec::Field{"cat_id", &GoodListReq::cat_id, "", "一级类目ID"},
        rec::Field{"sort", &GoodListReq::sort, "", "排序：create_time.asc 或 create_time.desc"},
        rec::Field{"sub_cat_id", &GoodListReq::sub_cat_id, "", "二级类目ID"},
    };
};

struct GoodListRes {
    std::vector<service::admin::GoodListContent> list;
    form::PageRes Page;
    // Has no entry in fields, so code that walks the tuple does not see it; copies of the reply
    // share one immutable string.
    std::shared_ptr<const std::string> written;  // the reply kept as its bytes (the fields are then empty)
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &GoodListRes::list, "", "商品列表"},
        rec::Embed{&GoodListRes::Page},
    };
};

struct GoodInfoReq {
    static constexpr rec::Route route{"/good/info", "POST", "商城商品", "商品详情"};
    int64_t good_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"good_id", &GoodInfoReq::good_id, "required", "商品ID"},
    };
};

struct GoodInfoRes {
    service::admin::MallGoodAndSkusInfo Info;
    static constexpr auto fields = std::tuple{rec::Embed{&GoodInfoRes::Info}};
};

struct GoodSameCatReq {
    static constexpr rec::Route route{"/good/same/cat", "POST", "商城商品", "同类目商品"};
    int64_t good_id = 0;
    // The standard category id, a different thing from the first- and second-level category ids of
    // the list request.
    int64_t cid = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"good_id", &GoodSameCatReq::good_id, "required", "商品ID"},
        rec::Field{"cid", &GoodSameCatReq::cid, "required", "标准类目ID"},
    };
};

struct GoodSameCatRes {
    std::vector<service::admin::GoodListContent> list;
    static constexpr auto fields = std::tuple{rec::Field{"list", &GoodSameCatRes::list, "", "同类目商品"}};
};

}  // namespace mallForm
