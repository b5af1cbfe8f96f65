// Requests and replies of the console's goods. Every call works in the caller's shop; a
// "shop_id" sent is replaced by it (its rule still applies to the body).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/form/common.h"
#include "app/service/admin/goods.h"
#include "utility/record/record.h"
#include "utility/record/record_json.h"

namespace adminForm {

// Describes what the console exchanges for goods: add or edit, list, detail, delete, shelving,
// copies tied to a view, and the filing, sku, hscode and customs item lookups. A type's fields
// table links its JSON keys to its members, so a member added without an entry there has no key or
// rule. The good_id that GoodIdRes and the list hand out is what the detail, delete, shelving and
// copy requests ask for. Some members are types of the goods service, so that service header must
// not include this one in turn.
struct GoodAddReq {
    static constexpr rec::Route route{"/good/add", "POST", "good_edit", "商品新增/编辑"};
    int64_t cat_id = 0;
    // 0 asks for a new good and another value for an edit of that good, which is why the key has
    // no rule and may be left out when adding.
    int64_t good_id = 0;
    std::string from_platform;
    int64_t from_good_id = 0;
    int64_t view_id = 0;
    int64_t shop_id = 0;
    int64_t cid = 0;
    // Two rules guard the title. A title of three spaces is not empty text, but it holds no \S
    // match, so the regex refuses it, with the same message as a missing title.
    std::string title;
    std::string desc;
    std::string note;
    std::string video_url;
    std::string image_url;
    std::string image_url_1;
    std::string image_url_2;
    std::string image_url_3;
    std::string image_url_4;
    std::string slug;
    // The default 0 lies outside the permitted 1 to 2, so it cannot be mistaken for a shelving
    // state; 1 is on the shelves and 2 is off.
    int32_t on_shelves = 0;
    // There is no rule on the list, so a good without parameter values passes. The keys of an
    // element come from the service's type and not from this table.
    std::vector<service::admin::GoodInfoValueInp> good_info_values;
    int64_t tmp_id = 0;
    std::string sub_title;
    // The rule bounds the number on both sides with nine whole digits and three decimals:
    // 999999999.999 passes and 1000000000 does not. Negative values inside the range pass too, and
    // the default 0 is within it. The rule has no message text of its own.
    double weight = 0;
    int32_t is_gift = 0;
    int32_t ai = 0;
    // The table has to stay below the members it names, because the initialiser of a static member
    // sees just what the class has declared so far. In a rule string the parts after # are the
    // messages, in the order of the rules: for on_shelves the first belongs to required and the
    // second to between:1,2. Adding a rule in the middle therefore means adding its message at the
    // same place.
    static constexpr auto fields = std::tuple{
        rec::Field{"cat_id", &GoodAddReq::cat_id, "required#类目ID不能为空", "类目ID"},
        rec::Field{"good_id", &GoodAddReq::good_id, "", "商品ID，0为新增"},
        rec::Field{"from_platform", &GoodAddReq::from_platform, "", "来源平台"},
        rec::Field{"from_good_id", &GoodAddReq::from_good_id, "", "来源平台商品ID"},
        rec::Field{"view_id", &GoodAddReq::view_id, "", "视图ID"},
        rec::Field{"shop_id", &GoodAddReq::shop_id, "required#店铺ID不能为空", "店铺ID"},
        rec::Field{"cid", &GoodAddReq::cid, "required#标准类目ID不能为空", "标准类目ID"},
        rec::Field{"title", &GoodAddReq::title, "required|regex:\\S#标题不能为空#标题不能为空", "标题"},
        rec::Field{"desc", &GoodAddReq::desc, "", "描述"},
        rec::Field{"note", &GoodAddReq::note, "", "备注"},
        rec::Field{"video_url", &GoodAddReq::video_url, "", "视频地址"},
        rec::Field{"image_url", &GoodAddReq::image_url, "", "主图"},
        rec::Field{"image_url_1", &GoodAddReq::image_url_1, "", "图1"},
        rec::Field{"image_url_2", &GoodAddReq::image_url_2, "", "图2"},
        rec::Field{"image_url_3", &GoodAddReq::image_url_3, "", "图3"},
        rec::Field{"image_url_4", &GoodAddReq::image_url_4, "", "图4"},
        rec::Field{"slug", &GoodAddReq::slug, "", "别名"},
        rec::Field{"on_shelves", &GoodAddReq::on_shelves,
                   "required|between:1,2#上架状态不能为空#上架状态只能是1或2", "上架状态：1上架，2下架"},
        rec::Field{"good_info_values", &GoodAddReq::good_info_values, "", "参数值"},
        rec::Field{"tmp_id", &GoodAddReq::tmp_id, "", "上传附件的临时ID"},
        rec::Field{"sub_title", &GoodAddReq::sub_title, "", "副标题"},
        rec::Field{"weight", &GoodAddReq::weight, "between:-999999999.999,999999999.999", "重量"},
        rec::Field{"is_gift", &GoodAddReq::is_gift, "", "是否赠品：1是，0否"},
        rec::Field{"ai", &GoodAddReq::ai, "", "启用ai：0不启用，1启用"},
    };
};

struct GoodIdRes {
    int64_t good_id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"good_id", &GoodIdRes::good_id, "", "商品ID"}};
};

struct GoodListReq {
    static constexpr rec::Route route{"/good/list", "POST", "good_view", "商品列表"};
    form::PageReq Page;
    int64_t view_id = 0;
    int64_t shop_id = 0;
    std::string title;
    // 0 stands for both states here, so leaving the key out does not filter by state. GoodAddReq
    // and GoodOnShelvesReq have no such value and refuse 0 by their range.
    int32_t on_shelves = 0;
    // Unlike on_shelves, the value for no filter is -1 and not the default: 0 already means goods
    // that are not gifts, so a client that wants both kinds has to send -1.
    int32_t is_gift = 0;
    static constexpr auto fields = std::tuple{
        rec::Embed{&GoodListReq::Page},
        rec::Field{"view_id", &GoodListReq::view_id, "", "视图ID"},
        rec::Field{"shop_id", &GoodListReq::shop_id, "", "店铺ID"},
        rec::Field{"title", &GoodListReq::title, "", "标题"},
        rec::Field{"on_shelves", &GoodListReq::on_shelves, "", "上架状态：1上架，2下架，0全部"},
        rec::Field{"is_gift", &GoodListReq::is_gift, "", "是否赠品：1是，0否，-1全部"},
    };
};

struct GoodListRes {
    std::vector<service::admin::GoodListContent> list;
    // Embedded without a key of its own, so the paging values stand next to "list" and not inside
    // an object named after this member.
    form::PageRes Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &GoodListRes::list, "", "商品列表"},
        rec::Embed{&GoodListRes::Page},
    };
};

struct GoodInfoReq {
    static constexpr rec::Route route{"/good/info", "POST", "good_view", "商品详情"};
    int64_t good_id = 0;
    int64_t view_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"good_id", &GoodInfoReq::good_id, "required#商品ID不能为空", "商品ID"},
        rec::Field{"view_id", &GoodInfoReq::view_id, "", "视图ID"},
    };
};

struct GoodInfoRes {
    // Embedded and not given a key, so the detail's own fields form the top level of the reply.
    // Adding another field to this reply must avoid the keys that NewGoodAndSkusInfo already uses.
    service::admin::NewGoodAndSkusInfo Info;
    static constexpr auto fields = std::tuple{rec::Embed{&GoodInfoRes::Info}};
};

struct GoodDeleteReq {
    static constexpr rec::Route route{"/good/delete", "POST", "good_delete", "删除商品"};
    int64_t good_id = 0;
    static constexpr auto fields =
        std::tuple{rec::Field{"good_id", &GoodDeleteReq::good_id, "required#商品ID不能为空", "商品ID"}};
};

// The content fields are absent unless sent: a request without any of them is refused.
struct GoodSubAddReq {
    static constexpr rec::Route route{"/good/sub/add", "POST", "good_edit", "副本商品新增/编辑"};
    int64_t cat_id = 0;
    int64_t good_id = 0;
    int64_t shop_id = 0;
    // Must be sent, but has no lower bound, unlike the three ids above that must be at least 1.
    // GoodAddReq leaves the same key optional.
    int64_t view_id = 0;
    // A plain number and not an optional, so an unsent value and a sent 0 look the same here; the
    // content members below do keep that difference.
    int32_t ai = 0;
    // An optional keeps an unsent key (no value) apart from a sent empty text (a value of length
    // 0). With plain strings, a request that changes just the slug would look as if it also
    // blanked the title and the images.
    std::optional<std::string> title;
    std::optional<std::string> sub_title;
    std::optional<std::string> desc;
    std::optional<std::string> note;
    std::optional<std::string> video_url;
    std::optional<std::string> image_url;
    std::optional<std::string> image_url_1;
    std::optional<std::string> image_url_2;
    std::optional<std::string> image_url_3;
    std::optional<std::string> image_url_4;
    std::optional<std::string> slug;
    // With bail, checking a field stops at its first failure, so a missing cat_id gives one
    // message and not two. A cat_id of -3 passes required, fails min:1 and gets the second
    // message. bail itself takes no message, so the count of messages after # is one less than the
    // count of rules.
    static constexpr auto fields = std::tuple{
        rec::Field{"cat_id", &GoodSubAddReq::cat_id, "bail|required|min:1#类目ID不能为空#类目ID不能小于1",
                   "类目ID"},
        rec::Field{"good_id", &GoodSubAddReq::good_id, "bail|required|min:1#商品ID不能为空#商品ID不能小于1",
                   "商品ID"},
        rec::Field{"shop_id", &GoodSubAddReq::shop_id, "bail|required|min:1#店铺ID不能为空#店铺ID不能小于1",
                   "店铺ID"},
        rec::Field{"view_id", &GoodSubAddReq::view_id, "bail|required#视图ID不能为空", "视图ID"},
        rec::Field{"ai", &GoodSubAddReq::ai, "", "启用ai：0不启用，1启用"},
        rec::Field{"title", &GoodSubAddReq::title, "", "标题"},
        rec::Field{"sub_title", &GoodSubAddReq::sub_title, "", "副标题"},
        rec::Field{"desc", &GoodSubAddReq::desc, "", "描述"},
        rec::Field{"note", &GoodSubAddReq::note, "", "备注"},
        rec::Field{"video_url", &GoodSubAddReq::video_url, "", "视频地址"},
        rec::Field{"image_url", &GoodSubAddReq::image_url, "", "主图"},
        rec::Field{"image_url_1", &GoodSubAddReq::image_url_1, "", "图1"},
        rec::Field{"image_url_2", &GoodSubAddReq::image_url_2, "", "图2"},
        rec::Field{"image_url_3", &GoodSubAddReq::image_url_3, "", "图3"},
        rec::Field{"image_url_4", &GoodSubAddReq::image_url_4, "", "图4"},
        rec::Field{"slug", &GoodSubAddReq::slug, "", "别名"},
    };
};

struct GoodOnShelvesReq {
    static constexpr rec::Route route{"/good/on_shelves", "POST", "good_edit", "商品上下架"};
    int64_t good_id = 0;
    // Uses the same range as GoodAddReq, and the two rule strings are written out separately: a
    // new shelving state has to be added to both.
    int32_t on_shelves = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"good_id", &GoodOnShelvesReq::good_id, "required#商品ID不能为空", "商品ID"},
        rec::Field{"on_shelves", &GoodOnShelvesReq::on_shelves,
                   "required|between:1,2#上架状态不能为空#上架状态只能是1或2", "上架状态：1上架，2下架"},
    };
};

// The sourcing platform's reply to a filing or an item query.
struct FilingRes {
    std::string flag;
    std::string code;
    std::string message;
    // Starts as an empty array, so a reply whose data was not filled in shows [] and not null, and
    // a client can loop over it without a special case.
    rec::Json data = rec::Json::array();
    static constexpr auto fields = std::tuple{
        rec::Field{"flag", &FilingRes::flag, "", "结果标识"},
        rec::Field{"code", &FilingRes::code, "", "结果代码"},
        rec::Field{"message", &FilingRes::message, "", "结果信息"},
        rec::Field{"data", &FilingRes::data, "", "结果数据"},
    };
};

struct GoodFilingAddReq {
    static constexpr rec::Route route{"/good/filing/add", "POST", "good_edit", "商品备案"};
    // This is JSON carried as text inside the JSON body, so the client has to encode it twice. The
    // rule checks that it is there and not that it parses, so the code that reads it must be ready
    // for malformed text.
    std::string data;
    int64_t shop_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"data", &GoodFilingAddReq::data, "required#备案数据不能为空", "备案数据（JSON文本）"},
        rec::Field{"shop_id", &GoodFilingAddReq::shop_id,
                   "bail|required|min:1#店铺ID不能为空#店铺ID不能小于1", "店铺ID"},
    };
};

struct GoodFilingAddRes {
    // The platform's whole reply sits under "data" and has a "data" of its own, so the client
    // reads the filed items at data.data and the result code at data.code.
    FilingRes data;
    static constexpr auto fields = std::tuple{rec::Field{"data", &GoodFilingAddRes::data, "", "备案结果"}};
};

struct GoodSkuSearchReq {
    static constexpr rec::Route route{"/good/sku/search", "POST", "search_sku_info", "查询sku信息"};
    // The lower bound of 1 applies to the shop alone; sku_id just has to be sent.
    int64_t shop_id = 0;
    int64_t sku_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &GoodSkuSearchReq::shop_id,
                   "bail|required|min:1#店铺ID不能为空#店铺ID不能小于1", "店铺ID"},
        rec::Field{"sku_id", &GoodSkuSearchReq::sku_id, "required#skuID不能为空", "skuID"},
    };
};

struct GoodSkuSearchRes {
    // Held under the key "data" and not embedded, unlike the detail in GoodInfoRes, so the sku's
    // fields are one level down.
    service::admin::SkusContent data;
    static constexpr auto fields = std::tuple{rec::Field{"data", &GoodSkuSearchRes::data, "", "sku信息"}};
};

struct GoodHsCodeSearchReq {
    static constexpr rec::Route route{"/good/hscode/search", "POST", "search_hs_code_info", "查询hscode信息"};
    int64_t shop_id = 0;
    std::string good_name;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &GoodHsCodeSearchReq::shop_id,
                   "bail|required|min:1#店铺ID不能为空#店铺ID不能小于1", "店铺ID"},
        rec::Field{"good_name", &GoodHsCodeSearchReq::good_name, "required#商品名称不能为空", "商品名称"},
    };
};

struct GoodHsCodeSearchRes {
    // The key is camel case, unlike the snake case of the other replies here, and clients depend
    // on that spelling. The array default gives [] when there is no code to show.
    rec::Json hsCodeArr = rec::Json::array();
    static constexpr auto fields =
        std::tuple{rec::Field{"hsCodeArr", &GoodHsCodeSearchRes::hsCodeArr, "", "hscode列表"}};
};

struct GoodCustomsItemSearchReq {
    static constexpr rec::Route route{"/good/customs_item/search", "POST", "search_customs_item_info",
                                      "查询备案商品信息"};
    int64_t shop_id = 0;
    std::string good_name;
    std::string bar_code;
    // Paging is declared with plain members and not with form::PageReq, so whatever defaults or
    // rules that type has do not apply: unsent page and limit arrive as 0.
    int page = 0;
    int limit = 0;
    // The total is part of the request as well as of CustomsItemRes, so a client can send back the
    // number it got with an earlier page.
    int64_t total_count = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &GoodCustomsItemSearchReq::shop_id,
                   "bail|required|min:1#店铺ID不能为空#店铺ID不能小于1", "店铺ID"},
        rec::Field{"good_name", &GoodCustomsItemSearchReq::good_name, "", "商品名称"},
        rec::Field{"bar_code", &GoodCustomsItemSearchReq::bar_code, "", "条形码"},
        rec::Field{"page", &GoodCustomsItemSearchReq::page, "", "页码"},
        rec::Field{"limit", &GoodCustomsItemSearchReq::limit, "", "每页数量"},
        rec::Field{"total_count", &GoodCustomsItemSearchReq::total_count, "", "总数"},
    };
};

// The platform's page of filed items as it answered.
struct CustomsItemRes {
    std::string flag;
    std::string code;
    std::string message;
    int64_t total_count = 0;
    // The same empty array default as in FilingRes, but this entry is marked OmitEmpty, so with no
    // items the key is left out. A client has to treat a missing "data" as an empty page; the same
    // goes for a total_count of 0.
    rec::Json data = rec::Json::array();
    static constexpr auto fields = std::tuple{
        rec::Field{"flag", &CustomsItemRes::flag, "", "结果标识"},
        rec::Field{"code", &CustomsItemRes::code, "", "结果代码"},
        rec::Field{"message", &CustomsItemRes::message, "", "结果信息"},
        rec::Field{"total_count", &CustomsItemRes::total_count, "", "总数"}.OmitEmpty(),
        rec::Field{"data", &CustomsItemRes::data, "", "备案商品列表"}.OmitEmpty(),
    };
};

struct GoodCustomsItemSearchRes {
    // Nested under "item", so the filed goods are at item.data and the total at item.total_count.
    CustomsItemRes item;
    static constexpr auto fields =
        std::tuple{rec::Field{"item", &GoodCustomsItemSearchRes::item, "", "备案商品信息"}};
};

}  // namespace adminForm
