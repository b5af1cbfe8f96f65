// Requests and replies of the storefront cart.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/form/common.h"
#include "utility/datetime.h"
#include "utility/record/record.h"

namespace mallForm {

// Describes the calls on a shopper's cart: add, show, count, change a quantity, remove one line
// and clear. Adding names both the goods and the SKU, while changing and removing need the SKU
// alone to find the line. Showing, counting and clearing have no fields, so whose cart is meant
// has to come from outside the body. CartDetail is the shape of one shown line, joining stored
// columns with values worked out for the request.
struct CartAddReq {
    static constexpr rec::Route route{"/cart/add", "POST", "购物车", "加入购物车"};
    int64_t good_id = 0;
    int64_t sku_id = 0;
    int32_t num = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"good_id", &CartAddReq::good_id, "bail|required|min:1", "商品ID"},
        rec::Field{"sku_id", &CartAddReq::sku_id, "bail|required|min:1", "skuId"},
        rec::Field{"num", &CartAddReq::num, "bail|required|min:1", "数量"},
    };
};

struct CartGetReq {
    static constexpr rec::Route route{"/cart/get", "POST", "购物车", "购物车列表"};
    static constexpr auto fields = std::tuple{};
};

// One cart row as shown: the row's columns, the SKU's price in the request's currency and its
// image, the property names with their values, and the goods' and stock's state.
struct CartDetail {
    uint64_t id = 0;
    int64_t member_id = 0;
    int64_t sku_id = 0;
    int32_t num = 0;
    int64_t shop_id = 0;
    int64_t good_id = 0;
    // Kept in the language used when the line was added, so it can differ from the language of the
    // page that shows it, whereas the price follows the current currency.
    std::string title;
    // Each name ends with ";", as each value does in attr_value. Two names read like
    // "Color;Size;", and splitting that on ";" leaves an empty last piece to drop.
    std::string attr_name;
    std::string attr_value;
    std::optional<utility::DateTime> create_time;
    // A double cannot hold an amount such as 0.10 exactly, so round after adding up lines.
    double price = 0;
    std::string img_url;
    // Sorted by name and holding each name once, so the order in attr_name is lost: "Size;Color;"
    // comes out with Color first.
    std::map<std::string, std::string> properties;
    // This flag and stock_shortage are separate, so a line can have either or both. They start as
    // false, and a line looks available until a check sets them.
    bool off_shelves = false;
    bool stock_shortage = false;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &CartDetail::id, "", "购物车ID"},
        rec::Field{"member_id", &CartDetail::member_id, "", "会员ID"},
        rec::Field{"sku_id", &CartDetail::sku_id, "", "skuId"},
        rec::Field{"num", &CartDetail::num, "", "数量"},
        rec::Field{"shop_id", &CartDetail::shop_id, "", "店铺ID"},
        rec::Field{"good_id", &CartDetail::good_id, "", "商品ID"},
        rec::Field{"title", &CartDetail::title, "", "商品标题（加入时的语言）"},
        rec::Field{"attr_name", &CartDetail::attr_name, "", "规格名（以;结尾）"},
        rec::Field{"attr_value", &CartDetail::attr_value, "", "规格值（以;结尾）"},
        rec::Field{"create_time", &CartDetail::create_time, "", "加入时间"},
        rec::Field{"price", &CartDetail::price, "", "价格（当前币种）"},
        rec::Field{"img_url", &CartDetail::img_url, "", "sku图片"},
        rec::Field{"properties", &CartDetail::properties, "", "规格名与规格值"},
        rec::Field{"off_shelves", &CartDetail::off_shelves, "", "商品已下架"},
        rec::Field{"stock_shortage", &CartDetail::stock_shortage, "", "库存不足"},
    };
};

struct CartNumReq {
    static constexpr rec::Route route{"/cart/num", "POST", "购物车", "购物车商品种数"};
    static constexpr auto fields = std::tuple{};
};

struct CartNumRes {
    // Counts lines and not pieces: two lines with quantities 3 and 2 give 2, not 5.
    int64_t total = 0;
    static constexpr auto fields = std::tuple{rec::Field{"total", &CartNumRes::total, "", "购物车行数"}};
};

struct CartUpdateReq {
    static constexpr rec::Route route{"/cart/update", "POST", "购物车", "修改数量"};
    int64_t sku_id = 0;
    int32_t num = 0;
    // A quantity of 0 fails "min:1", so a line is taken out through the remove call and not by
    // setting it to 0.
    static constexpr auto fields = std::tuple{
        rec::Field{"sku_id", &CartUpdateReq::sku_id, "bail|required|min:1", "skuId"},
        rec::Field{"num", &CartUpdateReq::num, "bail|required|min:1", "数量"},
    };
};

struct CartRemoveReq {
    static constexpr rec::Route route{"/cart/remove", "POST", "购物车", "移出购物车"};
    int64_t sku_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"sku_id", &CartRemoveReq::sku_id, "bail|required|min:1", "skuId"},
    };
};

struct CartClearReq {
    static constexpr rec::Route route{"/cart/clear", "POST", "购物车", "清空购物车"};
    static constexpr auto fields = std::tuple{};
};

}  // namespace mallForm
