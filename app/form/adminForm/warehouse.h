// Requests and replies of the console's warehouses and warehouse stock, and of the stock of a
// SKU across a shop's warehouses. A shop_id sent must be one of the caller's shops.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "app/dao/mall_warehouse_stock.h"
#include "app/model/entity/mall_warehouse.h"
#include "app/model/entity/mall_warehouse_stock.h"
#include "utility/record/record.h"

namespace adminForm {

// The part before the first # lists the rules, separated by |, and the messages follow in the
// order of the rules. bail only stops the check at the first failure and has no message, so two
// messages serve required and min:1. A shop_id of -5 is present, fails min:1 and gives the second
// message. A rule added in the middle needs its message at the same place, or the later messages
// shift to the wrong rule.
inline constexpr const char* kShopIdRule = "bail|required|min:1#店铺ID不能为空#店铺ID不能小于1";
// Serves both spellings of the key, ware_house_id and SkuStockDetail's warehouse_id.
inline constexpr const char* kWareHouseIdRule = "bail|required|min:1#仓库ID不能为空#仓库ID不能小于1";
inline constexpr const char* kSkuIdRule = "bail|required|min:1#SKU ID不能为空#SKU ID不能小于1";
// The smallest quantity accepted is 1, so the requests that use this rule cannot carry a stock of
// 0.
inline constexpr const char* kStockQuantityRule = "bail|required|min:1#库存数量不能为空#库存数量不能小于1";

// Each of the eleven texts must be present and at least one character long. Both rules have the
// same message, written twice because messages are matched to rules by position. There is no
// status here; it can be sent by WareHouseUpdateReq.
struct WareHouseCreateReq {
    static constexpr rec::Route route{"/warehouse/create", "POST", "warehouse", "创建仓库"};
    int64_t shop_id = 0;
    // The members share one declaration, but each is known to the outside only through its entry
    // in the tuple below. A text added here alone would compile and still have no request key,
    // rule or description.
    std::string name, admin_last_name, admin_first_name, admin_phone, admin_email, country_code, province,
        city, street, address, zip_code;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &WareHouseCreateReq::shop_id, kShopIdRule, "店铺ID"},
        rec::Field{"name", &WareHouseCreateReq::name,
                   "bail|required|min-length:1#仓库名称不能为空#仓库名称不能为空", "仓库名称"},
        rec::Field{"admin_last_name", &WareHouseCreateReq::admin_last_name,
                   "bail|required|min-length:1#负责人姓不能为空#负责人姓不能为空", "负责人姓"},
        rec::Field{"admin_first_name", &WareHouseCreateReq::admin_first_name,
                   "bail|required|min-length:1#负责人名不能为空#负责人名不能为空", "负责人名"},
        rec::Field{"admin_phone", &WareHouseCreateReq::admin_phone,
                   "bail|required|min-length:1#负责人电话不能为空#负责人电话不能为空", "负责人电话"},
        rec::Field{"admin_email", &WareHouseCreateReq::admin_email,
                   "bail|required|min-length:1#负责人邮箱不能为空#负责人邮箱不能为空", "负责人邮箱"},
        rec::Field{"country_code", &WareHouseCreateReq::country_code,
                   "bail|required|min-length:1#国家代码不能为空#国家代码不能为空", "国家代码"},
        rec::Field{"province", &WareHouseCreateReq::province,
                   "bail|required|min-length:1#省份不能为空#省份不能为空", "省份"},
        rec::Field{"city", &WareHouseCreateReq::city, "bail|required|min-length:1#城市不能为空#城市不能为空",
                   "城市"},
        rec::Field{"street", &WareHouseCreateReq::street,
                   "bail|required|min-length:1#街道不能为空#街道不能为空", "街道"},
        rec::Field{"address", &WareHouseCreateReq::address,
                   "bail|required|min-length:1#详细地址不能为空#详细地址不能为空", "详细地址"},
        rec::Field{"zip_code", &WareHouseCreateReq::zip_code,
                   "bail|required|min-length:1#邮编不能为空#邮编不能为空", "邮编"},
    };
};

// Returns the id under the key ware_house_id, the one the update, delete and stock requests expect
// it under.
struct WareHouseCreateRes {
    uint64_t ware_house_id = 0;
    std::string name;
    static constexpr auto fields = std::tuple{
        rec::Field{"ware_house_id", &WareHouseCreateRes::ware_house_id, "", "仓库ID"},
        rec::Field{"name", &WareHouseCreateRes::name, "", "仓库名称"},
    };
};

// Empty texts and a status of 0 leave their columns as they are.
struct WareHouseUpdateReq {
    static constexpr rec::Route route{"/warehouse/update", "POST", "warehouse", "更新仓库"};
    // The shop and the warehouse are both required, so the request names the warehouse together
    // with the shop it is said to belong to.
    int64_t shop_id = 0;
    uint64_t ware_house_id = 0;
    // The described states are 1 and 2, which leaves 0, the value of a request that omits the key,
    // free to mean "unchanged".
    int32_t status = 0;
    // Unlike in WareHouseCreateReq, these texts have no rules, since an empty one is valid input
    // here. Sending only city "X" changes the city and keeps the rest. The other side of this is
    // that a filled column cannot be emptied through this request.
    std::string name, admin_last_name, admin_first_name, admin_phone, admin_email, country_code, province,
        city, street, address, zip_code;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &WareHouseUpdateReq::shop_id, kShopIdRule, "店铺ID"},
        rec::Field{"ware_house_id", &WareHouseUpdateReq::ware_house_id, kWareHouseIdRule, "仓库ID"},
        rec::Field{"status", &WareHouseUpdateReq::status, "", "状态: 1正常, 2异常"},
        rec::Field{"name", &WareHouseUpdateReq::name, "", "仓库名称"},
        rec::Field{"admin_last_name", &WareHouseUpdateReq::admin_last_name, "", "负责人姓"},
        rec::Field{"admin_first_name", &WareHouseUpdateReq::admin_first_name, "", "负责人名"},
        rec::Field{"admin_phone", &WareHouseUpdateReq::admin_phone, "", "负责人电话"},
        rec::Field{"admin_email", &WareHouseUpdateReq::admin_email, "", "负责人邮箱"},
        rec::Field{"country_code", &WareHouseUpdateReq::country_code, "", "国家代码"},
        rec::Field{"province", &WareHouseUpdateReq::province, "", "省份"},
        rec::Field{"city", &WareHouseUpdateReq::city, "", "城市"},
        rec::Field{"street", &WareHouseUpdateReq::street, "", "街道"},
        rec::Field{"address", &WareHouseUpdateReq::address, "", "详细地址"},
        rec::Field{"zip_code", &WareHouseUpdateReq::zip_code, "", "邮编"},
    };
};

// The one GET route among this header's requests. It takes no paging, and its reply accordingly
// has a list but no total.
struct WareHouseReadReq {
    static constexpr rec::Route route{"/warehouse/read", "GET", "warehouse", "读取仓库列表"};
    int64_t shop_id = 0;
    static constexpr auto fields =
        std::tuple{rec::Field{"shop_id", &WareHouseReadReq::shop_id, kShopIdRule, "店铺ID"}};
};

struct WareHouseReadRes {
    // Holds entity records, so the keys of a row are set by entity::MallWarehouse and change with
    // it, not with this header.
    std::vector<entity::MallWarehouse> list;
    static constexpr auto fields = std::tuple{rec::Field{"list", &WareHouseReadRes::list, "", "仓库列表"}};
};

struct WareHouseDeleteReq {
    static constexpr rec::Route route{"/warehouse/delete", "POST", "warehouse", "删除仓库"};
    int64_t shop_id = 0;
    uint64_t ware_house_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &WareHouseDeleteReq::shop_id, kShopIdRule, "店铺ID"},
        rec::Field{"ware_house_id", &WareHouseDeleteReq::ware_house_id, kWareHouseIdRule, "仓库ID"},
    };
};

struct WareHouseDeleteRes {
    uint64_t ware_house_id = 0;
    static constexpr auto fields =
        std::tuple{rec::Field{"ware_house_id", &WareHouseDeleteRes::ware_house_id, "", "仓库ID"}};
};

// Names the shop as well as the warehouse and the SKU, whereas the stock update and read below go
// by warehouse and SKU alone.
struct WareHouseStockCreateReq {
    static constexpr rec::Route route{"/warehouse/stock/create", "POST", "warehouse", "创建仓库商品库存"};
    int64_t shop_id = 0;
    uint64_t ware_house_id = 0;
    int64_t sku_id = 0;
    int64_t stock_quantity = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &WareHouseStockCreateReq::shop_id, kShopIdRule, "店铺ID"},
        rec::Field{"ware_house_id", &WareHouseStockCreateReq::ware_house_id, kWareHouseIdRule, "仓库ID"},
        rec::Field{"sku_id", &WareHouseStockCreateReq::sku_id, kSkuIdRule, "SKU ID"},
        rec::Field{"stock_quantity", &WareHouseStockCreateReq::stock_quantity, kStockQuantityRule,
                   "库存数量"},
    };
};

// A warehouse's stock of a SKU: the reply of the stock create, update and read.
struct WareHouseStockRes {
    uint64_t ware_house_id = 0;
    int64_t sku_id = 0;
    int64_t stock_quantity = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"ware_house_id", &WareHouseStockRes::ware_house_id, "", "仓库ID"},
        rec::Field{"sku_id", &WareHouseStockRes::sku_id, "", "SKU ID"},
        rec::Field{"stock_quantity", &WareHouseStockRes::stock_quantity, "", "库存数量"},
    };
};

// There is no shop_id key: the pair of warehouse and SKU selects the stock. The shop that must
// belong to the caller therefore has to be found from the warehouse, not read from the request.
struct WareHouseStockUpdateReq {
    static constexpr rec::Route route{"/warehouse/stock/update", "POST", "warehouse", "更新仓库商品库存"};
    uint64_t ware_house_id = 0;
    int64_t sku_id = 0;
    int64_t stock_quantity = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"ware_house_id", &WareHouseStockUpdateReq::ware_house_id, kWareHouseIdRule, "仓库ID"},
        rec::Field{"sku_id", &WareHouseStockUpdateReq::sku_id, kSkuIdRule, "SKU ID"},
        rec::Field{"stock_quantity", &WareHouseStockUpdateReq::stock_quantity, kStockQuantityRule,
                   "库存数量"},
    };
};

// Reads a single SKU in a single warehouse and is answered by WareHouseStockRes;
// WareHouseStockPagingReq goes through the SKUs of a warehouse instead.
struct WareHouseStockReadReq {
    static constexpr rec::Route route{"/warehouse/stock/read", "POST", "warehouse", "读取仓库商品库存"};
    uint64_t ware_house_id = 0;
    int64_t sku_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"ware_house_id", &WareHouseStockReadReq::ware_house_id, kWareHouseIdRule, "仓库ID"},
        rec::Field{"sku_id", &WareHouseStockReadReq::sku_id, kSkuIdRule, "SKU ID"},
    };
};

struct WareHouseStockPagingReq {
    static constexpr rec::Route route{"/warehouse/stock/paging", "POST", "warehouse", "读取仓库商品库存"};
    uint64_t ware_house_id = 0;
    // Counts rows to skip, not pages as form::PageReq does: the third page of 20 rows is limit 20
    // and offset 40. Neither field has a rule or a default in the tuple, so a request that omits
    // them leaves both at 0, and the code that reads them must give a limit of 0 its meaning.
    int64_t limit = 0;
    int64_t offset = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"ware_house_id", &WareHouseStockPagingReq::ware_house_id, kWareHouseIdRule, "仓库ID"},
        rec::Field{"limit", &WareHouseStockPagingReq::limit, "", "每页条数"},
        rec::Field{"offset", &WareHouseStockPagingReq::offset, "", "跳过条数"},
    };
};

struct WareHouseStockPagingRes {
    int64_t total = 0;
    // The key is "List" with a capital, unlike the "list" of the other replies here, so renaming
    // it for consistency would break clients that read it.
    std::vector<dao::SkuDetails> List;
    static constexpr auto fields = std::tuple{
        rec::Field{"total", &WareHouseStockPagingRes::total, "", "总数"},
        rec::Field{"List", &WareHouseStockPagingRes::List, "", "SKU及其仓库库存"},
    };
};

// The view from the SKU's side: one SKU in all warehouses of a shop, where the /warehouse/stock
// routes start from one warehouse. Its route group is good_stock, not warehouse.
struct SkuStockGetReq {
    static constexpr rec::Route route{"/sku/stock/get", "POST", "good_stock", "获取sku库存"};
    int64_t shop_id = 0;
    int64_t sku_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &SkuStockGetReq::shop_id, kShopIdRule, "店铺ID"},
        rec::Field{"sku_id", &SkuStockGetReq::sku_id, kSkuIdRule, "SKU ID"},
    };
};

struct SkuStockGetRes {
    std::vector<entity::MallWarehouseStock> list;
    static constexpr auto fields = std::tuple{rec::Field{"list", &SkuStockGetRes::list, "", "各仓库库存"}};
};

// One warehouse's new stock of a SKU.
struct SkuStockDetail {
    // Each entry names its own SKU, so one SkuStockUpdateReq has room for several SKUs as well as
    // several warehouses.
    int64_t sku_id = 0;
    int64_t stock_quantity = 0;
    // The key here is warehouse_id, while the other records of this header write ware_house_id; a
    // client has to use the spelling of the record it sends.
    uint64_t warehouse_id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"sku_id", &SkuStockDetail::sku_id, kSkuIdRule, "SKU ID"},
        rec::Field{"stock_quantity", &SkuStockDetail::stock_quantity, kStockQuantityRule, "库存数量"},
        rec::Field{"warehouse_id", &SkuStockDetail::warehouse_id, kWareHouseIdRule, "仓库ID"},
    };
};

struct SkuStockUpdateReq {
    static constexpr rec::Route route{"/sku/stock/update", "POST", "good_stock", "更新sku库存"};
    int64_t shop_id = 0;
    // The list has no rule of its own, so the record sets no minimum or maximum number of entries;
    // the rules for SKU, quantity and warehouse stand on the fields of SkuStockDetail.
    std::vector<SkuStockDetail> stock_details;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &SkuStockUpdateReq::shop_id, kShopIdRule, "店铺ID"},
        rec::Field{"stock_details", &SkuStockUpdateReq::stock_details, "", "库存明细"},
    };
};

}  // namespace adminForm
