// Requests and replies of the console's properties, values and SKUs of a goods. Every call works
// on a goods of the caller's shop; a "shop_id" sent is replaced by it.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "app/service/admin/skuprops.h"
#include "app/service/admin/skus.h"
#include "app/service/queryservice/querysku.h"
#include "utility/record/record.h"

namespace adminForm {

// Edits a goods' properties, the values of each property, and its SKUs. A property has to exist
// before its values, since SkuValueAddReq requires a prop_id; SkuPropIdRes and SkuValueIdRes carry
// the ids that later calls take. In the add requests for properties and values an id of 0 asks for
// a new row and another id for an edit. The "sub" requests write a view's own copy of something
// that exists already, so they demand ids of at least 1. The third route argument follows the kind
// of work: good_view for reading, good_edit for saving, good_delete for removing.
struct SkuPropsAddReq {
    static constexpr rec::Route route{"/sku/props/add", "POST", "good_edit", "规格新增/编辑"};
    int64_t good_id = 0;
    int64_t view_id = 0;
    int64_t prop_id = 0;
    std::string prop_name;
    // The tuple has to stay below the members: the initializer of a static member inside a class
    // can only name what is declared above it.
    static constexpr auto fields = std::tuple{
        rec::Field{"good_id", &SkuPropsAddReq::good_id, "required", "商品ID"},
        rec::Field{"view_id", &SkuPropsAddReq::view_id, "", "视图ID"},
        rec::Field{"prop_id", &SkuPropsAddReq::prop_id, "", "规格ID，0为新增"},
        rec::Field{"prop_name", &SkuPropsAddReq::prop_name, "required", "规格名称"},
    };
};

// Returns the id a client needs to go on, for example with SkuValueAddReq, SkuPropsSubAddReq or
// SkuPropDeleteReq, which all require a prop_id.
struct SkuPropIdRes {
    int64_t prop_id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"prop_id", &SkuPropIdRes::prop_id, "", "规格ID"}};
};

struct SkuPropsListReq {
    static constexpr rec::Route route{"/sku/props/list", "POST", "good_view", "规格列表"};
    int64_t good_id = 0;
    int64_t view_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"good_id", &SkuPropsListReq::good_id, "required", "商品ID"},
        rec::Field{"view_id", &SkuPropsListReq::view_id, "", "视图ID"},
    };
};

struct SkuPropsListRes {
    // The elements are a service type, so the shape of each entry is set in skuprops.h and a
    // change there changes this reply.
    std::vector<service::admin::OutputSkuInfo> props;
    static constexpr auto fields = std::tuple{rec::Field{"props", &SkuPropsListRes::props, "", "规格列表"}};
};

// Belongs to one property, so prop_id is required while value_id is not: prop_id 7 with value_id 0
// adds a value to property 7, and value_id 12 edits value 12.
struct SkuValueAddReq {
    static constexpr rec::Route route{"/sku/value/add", "POST", "good_edit", "规格值新增/编辑"};
    int64_t good_id = 0;
    int64_t view_id = 0;
    int64_t prop_id = 0;
    int64_t value_id = 0;
    // Has no rule, unlike prop_name in SkuPropsAddReq, so an empty text gets past the field rules.
    std::string prop_value;
    // The tuple sets no range for this number; 0 and 1 are the two values that its label defines.
    int32_t ai = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"good_id", &SkuValueAddReq::good_id, "required", "商品ID"},
        rec::Field{"view_id", &SkuValueAddReq::view_id, "", "视图ID"},
        rec::Field{"prop_id", &SkuValueAddReq::prop_id, "required", "规格ID"},
        rec::Field{"value_id", &SkuValueAddReq::value_id, "", "规格值ID，0为新增"},
        rec::Field{"prop_value", &SkuValueAddReq::prop_value, "", "规格值"},
        rec::Field{"ai", &SkuValueAddReq::ai, "", "启用ai：0不启用，1启用"},
    };
};

struct SkuValueIdRes {
    int64_t value_id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"value_id", &SkuValueIdRes::value_id, "", "规格值ID"}};
};

struct SkuPropDeleteReq {
    static constexpr rec::Route route{"/sku/prop/delete", "POST", "good_delete", "删除规格"};
    int64_t good_id = 0;
    int64_t prop_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"good_id", &SkuPropDeleteReq::good_id, "required", "商品ID"},
        rec::Field{"prop_id", &SkuPropDeleteReq::prop_id, "required", "规格ID"},
    };
};

// Takes the whole chain of goods, property and value, where SkuPropDeleteReq stops at the
// property.
struct SkuValueDeleteReq {
    static constexpr rec::Route route{"/sku/value/delete", "POST", "good_delete", "删除规格值"};
    int64_t good_id = 0;
    int64_t prop_id = 0;
    int64_t value_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"good_id", &SkuValueDeleteReq::good_id, "required", "商品ID"},
        rec::Field{"prop_id", &SkuValueDeleteReq::prop_id, "required", "规格ID"},
        rec::Field{"value_id", &SkuValueDeleteReq::value_id, "required", "规格值ID"},
    };
};

// Writes the name and picture one view shows for an existing property. min:1 on view_id keeps the
// default view, id 0, out: that one is edited through SkuPropsAddReq, whose view_id may stay 0.
struct SkuPropsSubAddReq {
    static constexpr rec::Route route{"/sku/props/sub/add", "POST", "good_edit", "规格副本新增/编辑"};
    int64_t good_id = 0;
    int64_t prop_id = 0;
    int64_t view_id = 0;
    std::string prop_name;
    std::string img_url;
    // Only the three ids have rules; a copy may therefore arrive with a name, a picture, both or
    // neither.
    static constexpr auto fields = std::tuple{
        rec::Field{"good_id", &SkuPropsSubAddReq::good_id, "required|min:1", "商品ID"},
        rec::Field{"prop_id", &SkuPropsSubAddReq::prop_id, "required|min:1", "规格ID"},
        rec::Field{"view_id", &SkuPropsSubAddReq::view_id, "required|min:1", "视图ID"},
        rec::Field{"prop_name", &SkuPropsSubAddReq::prop_name, "", "规格名称"},
        rec::Field{"img_url", &SkuPropsSubAddReq::img_url, "", "图片"},
    };
};

// The counterpart of SkuPropsSubAddReq one level down: value_id must name an existing value, so 0
// does not mean "new" here as it does in SkuValueAddReq.
struct SkuValueSubAddReq {
    static constexpr rec::Route route{"/sku/value/sub/add", "POST", "good_edit", "规格值副本新增/编辑"};
    int64_t good_id = 0;
    int64_t prop_id = 0;
    int64_t value_id = 0;
    int64_t view_id = 0;
    std::string prop_value;
    std::string img_url;
    int32_t ai = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"good_id", &SkuValueSubAddReq::good_id, "bail|required|min:1", "商品ID"},
        rec::Field{"prop_id", &SkuValueSubAddReq::prop_id, "bail|required|min:1", "规格ID"},
        rec::Field{"value_id", &SkuValueSubAddReq::value_id, "bail|required|min:1", "规格值ID"},
        rec::Field{"view_id", &SkuValueSubAddReq::view_id, "bail|required|min:1", "视图ID"},
        rec::Field{"prop_value", &SkuValueSubAddReq::prop_value, "", "规格值"},
        rec::Field{"img_url", &SkuValueSubAddReq::img_url, "", "图片"},
        rec::Field{"ai", &SkuValueSubAddReq::ai, "", "启用ai：0不启用，1启用"},
    };
};

// Saves several SKUs of one goods in one call; the goods and the view are given once and apply to
// the whole list.
struct SkuAddReq {
    static constexpr rec::Route route{"/sku/add", "POST", "good_edit", "sku新增或编辑"};
    // Must be sent, but does not choose the shop: whatever number is given, the caller's own shop
    // is used.
    int64_t shop_id = 0;
    int64_t good_id = 0;
    int64_t view_id = 0;
    // May be empty as far as the field rules go. What one entry holds is defined by SkuAddParam in
    // skus.h, so the request format changes with that type.
    std::vector<service::admin::SkuAddParam> skus_data;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &SkuAddReq::shop_id, "required", "店铺ID"},
        rec::Field{"good_id", &SkuAddReq::good_id, "required", "商品ID"},
        rec::Field{"view_id", &SkuAddReq::view_id, "", "视图ID"},
        rec::Field{"skus_data", &SkuAddReq::skus_data, "", "sku列表"},
    };
};

// An id left out arrives as 0, since neither field has a rule.
struct SkuDeleteReq {
    static constexpr rec::Route route{"/sku/delete", "POST", "good_delete", "删除sku"};
    int64_t sku_id = 0;
    int64_t good_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"sku_id", &SkuDeleteReq::sku_id, "", "skuID"},
        rec::Field{"good_id", &SkuDeleteReq::good_id, "", "商品ID"},
    };
};

// Like SkuAddReq, but for the copies of one view: view_id must be at least 1, and the entries are
// of another type, SkuSubAddParam.
struct SkuSubAddReq {
    static constexpr rec::Route route{"/sku/sub/add", "POST", "good_edit", "sku副本新增或编辑"};
    int64_t shop_id = 0;
    int64_t good_id = 0;
    int64_t view_id = 0;
    std::vector<service::admin::SkuSubAddParam> skus_data;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &SkuSubAddReq::shop_id, "bail|required|min:1", "店铺ID"},
        rec::Field{"good_id", &SkuSubAddReq::good_id, "bail|required|min:1", "商品ID"},
        rec::Field{"view_id", &SkuSubAddReq::view_id, "bail|required|min:1", "视图ID"},
        rec::Field{"skus_data", &SkuSubAddReq::skus_data, "", "sku副本列表"},
    };
};

// A page of the caller's goods with their SKUs, stocks and attributes; the shop_id sent is not
// used.
struct SkuListReq {
    static constexpr rec::Route route{"/sku/list", "POST", "good_view", "sku列表"};
    int64_t view_id = 0;
    int64_t shop_id = 0;
    // Counts from 1. The 0 it starts with is outside the allowed range, so there is no default
    // page.
    int64_t page = 0;
    // Counts goods, not SKUs: a page of 20 goods can hold many more SKUs. The allowed range is 1
    // to 100.
    int64_t size = 0;
    std::string q;
    // The texts after "#" follow the order of the rules: for size the first belongs to required,
    // the second to min:1 and the third to max:100. A rule added in the middle needs its text at
    // the same place.
    static constexpr auto fields = std::tuple{
        rec::Field{"view_id", &SkuListReq::view_id, "", "视图ID"},
        rec::Field{"shop_id", &SkuListReq::shop_id, "", "店铺ID（不使用，以登录店铺为准）"},
        rec::Field{"page", &SkuListReq::page, "required|min:1#请输入页码#页码最小值不能低于1", "页码"},
        rec::Field{"size", &SkuListReq::size,
                   "required|min:1|max:100#请输入每页数量#每页数量最小值不能低于1#最大值不能大于100", "每页数量"},
        rec::Field{"q", &SkuListReq::q, "", "商品标题关键词"},
    };
};

struct SkuListRes {
    // One entry per goods with its SKUs inside, in the form queryservice builds it.
    std::vector<queryservice::GoodsDetails> list;
    int64_t total = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &SkuListRes::list, "", "商品及其sku"},
        rec::Field{"total", &SkuListRes::total, "", "总数"},
    };
};

}  // namespace adminForm
