/*
 * Maintains the properties, values, SKUs and stock of goods in the caller's shop. The handlers
 * take the shop from the request context or, for stock, check the requested shop against the
 * caller. Where a service call takes no shop id, RequireShopGoods runs first; elsewhere the shop
 * id is handed to the service. Stock changes are checked for the whole list before the first
 * write, and deleting a SKU also clears it from the stock pools of the shop's warehouses.
 */
#include "app/controller/adminController/sku.h"

#include <exception>

#include "app/controller/adminController/base.h"
#include "app/domain/warehousedomain/inventory/pool.h"
#include "app/logic/admin/shop/scope.h"
#include "app/service/admin/warehouse.h"
#include "app/service/mall/warehouse.h"
#include "app/service/queryservice/querysku.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace adminController {
namespace {

// Writes the whole request as JSON behind the given label, so any form with a record description
// can be logged.
template <class R>
void LogRequest(const char* what, const R& req) {
    utility::Info(std::string(what) + rec::ToJson(req).dump());
}

}  // namespace

adminForm::SkuPropIdRes sku::PropsAdd(model::Context& ctx, const adminForm::SkuPropsAddReq& req) {
    int64_t shopId = GetShopId(ctx);
    LogRequest("sku props add: ", req);
    // The goods are not checked here; the shop id goes along as the last argument instead.
    return {service::admin::SkuProps().Add(ctx, req.good_id, req.prop_id, req.view_id, req.prop_name, shopId)};
}

adminForm::SkuPropsListRes sku::PropsList(model::Context& ctx, const adminForm::SkuPropsListReq& req) {
    int64_t shopId = GetShopId(ctx);
    LogRequest("params", req);
    // The read below is keyed by goods and view only, so the goods must be tied to the shop
    // beforehand.
    service::admin::RequireShopGoods(ctx, req.good_id, shopId);
    return {service::admin::SkuProps().GetByGoodIdViewId(ctx, req.good_id, req.view_id)};
}

adminForm::SkuValueIdRes sku::ValueAdd(model::Context& ctx, const adminForm::SkuValueAddReq& req) {
    entity::MallSkuValues row;
    row.GoodId = req.good_id;
    row.PropId = req.prop_id;
    row.ValueId = req.value_id;
    row.PropValue = req.prop_value;
    row.Ai = req.ai;
    // The row carries the caller's shop, never one named by the request; the view id travels
    // beside the row.
    row.ShopId = GetShopId(ctx);
    return {service::admin::SkuValues().Add(ctx, req.view_id, row)};
}

void sku::PropDelete(model::Context& ctx, const adminForm::SkuPropDeleteReq& req) {
    int64_t shopId = GetShopId(ctx);
    LogRequest("sku prop delete: ", req);
    // DeleteByPropId gets no shop id, so without this check the goods id alone would decide what
    // is deleted.
    service::admin::RequireShopGoods(ctx, req.good_id, shopId);
    service::admin::SkuProps().DeleteByPropId(ctx, req.good_id, req.prop_id);
}

void sku::ValueDelete(model::Context& ctx, const adminForm::SkuValueDeleteReq& req) {
    int64_t shopId = GetShopId(ctx);
    LogRequest("sku value delete: ", req);
    // Same rule as in PropDelete: the goods must belong to the shop before anything is deleted by
    // its id.
    service::admin::RequireShopGoods(ctx, req.good_id, shopId);
    service::admin::SkuValues().Delete(ctx, req.good_id, req.prop_id, req.value_id);
}

adminForm::SkuPropIdRes sku::PropsSubAdd(model::Context& ctx, const adminForm::SkuPropsSubAddReq& req) {
    int64_t shopId = GetShopId(ctx);
    LogRequest("sku props sub add: ", req);
    // A view's version of a property needs a name or an image; one of the two is enough. The test
    // comes before any lookup.
    if (req.prop_name.empty() && req.img_url.empty()) throw xerror::REQUEST_PARAMETER_WRONG;
    service::admin::RequireShopGoods(ctx, req.good_id, shopId);
    entity::MallSkuPropsSub row;
    row.PropId = req.prop_id;
    row.PropName = req.prop_name;
    row.GoodId = req.good_id;
    row.ImgUrl = req.img_url;
    row.ViewId = req.view_id;
    // Fixed to 0 for properties, whereas ValueSubAdd takes the flag from the request.
    row.Ai = 0;
    service::admin::SkuPropsSub().Add(ctx, row);
    // Answers with the property id that was sent, not with an id of the stored row.
    return {req.prop_id};
}

adminForm::SkuValueIdRes sku::ValueSubAdd(model::Context& ctx, const adminForm::SkuValueSubAddReq& req) {
    int64_t shopId = GetShopId(ctx);
    LogRequest("sku value sub add: ", req);
    // As for properties, either the text or the image may be missing, but not both.
    if (req.prop_value.empty() && req.img_url.empty()) throw xerror::REQUEST_PARAMETER_WRONG;
    service::admin::RequireShopGoods(ctx, req.good_id, shopId);
    entity::MallSkuValuesSub row;
    row.ValueId = req.value_id;
    row.PropId = req.prop_id;
    row.PropValue = req.prop_value;
    row.GoodId = req.good_id;
    row.ImgUrl = req.img_url;
    row.ViewId = req.view_id;
    row.Ai = req.ai;
    service::admin::SkuValuesSub().Add(ctx, row);
    return {req.value_id};
}

void sku::Add(model::Context& ctx, const adminForm::SkuAddReq& req) {
    service::admin::Skus().Add(ctx, GetShopId(ctx), req.good_id, req.view_id, req.skus_data);
}

void sku::Delete(model::Context& ctx, const adminForm::SkuDeleteReq& req) {
    int64_t shopId = GetShopId(ctx);
    service::admin::RequireShopGoods(ctx, req.good_id, shopId);
    // Read before the delete, because the row's shop id is needed afterwards to find the
    // warehouses.
    auto row = service::admin::Skus().GetBySkuId(ctx, req.sku_id);
    service::admin::Skus().Delete(ctx, req.good_id, req.sku_id);
    std::vector<entity::MallWarehouse> warehouses;
    try {
        warehouses = service::mall::WareHouse().GetAll(ctx, row.ShopId);
    } catch (const xerror::Error& e) {
        // Only NO_DATA ends the call quietly; other typed errors go on to the caller, although the
        // SKU is already deleted by then.
        if (e.Code() != xerror::NO_DATA.Code()) throw;
        return;  // a shop without warehouses has nothing in the pool
    }
    // The pool works on a background context instead of the request's, and one pool object serves
    // every warehouse in the loop.
    model::Context bg = model::Context::Background();
    inventory::Pool pool(bg);
    for (const auto& w : warehouses) {
        // Each warehouse has its own try: the SKU is already deleted, so one failing pool is
        // logged and the remaining ones are still cleared.
        try {
            pool.ClearStock(w.WarehouseId, req.sku_id);
        } catch (const std::exception& e) {
            utility::Error("sku delete: stock pool of warehouse " + std::to_string(w.WarehouseId) +
                           " keeps sku " + std::to_string(req.sku_id) + ": " + e.what());
        }
    }
}

void sku::SubAdd(model::Context& ctx, const adminForm::SkuSubAddReq& req) {
    int64_t shopId = GetShopId(ctx);
    LogRequest("sku sub add: ", req);
    // An empty list is refused here, before the service is called.
    if (req.skus_data.empty()) throw xerror::REQUEST_PARAMETER_WRONG;
    service::admin::SkusSub().Add(ctx, shopId, req.good_id, req.view_id, req.skus_data);
}

adminForm::SkuListRes sku::List(model::Context& ctx, const adminForm::SkuListReq& req) {
    int64_t shopId = GetShopId(ctx);
    std::vector<queryservice::QueryCondition> conds;
    // Without a search text there is no condition, and the query is limited only by shop, view and
    // page.
    if (!req.q.empty()) conds.push_back({"title", std::string(queryservice::Criteria::Like), req.q});
    auto [list, total] = queryservice::NewQuerySKU(req.page, req.size, shopId, req.view_id, std::move(conds)).Paging(ctx);
    return {std::move(list), total};
}

adminForm::SkuStockGetRes sku::StockGet(model::Context& ctx, const adminForm::SkuStockGetReq& req) {
    GetUserId(ctx);
    logic::admin::RequireCallerShop(ctx, req.shop_id);
    // Called for its refusal of another shop's SKU. Its result is not looked at, so an unknown SKU
    // is left to the stock read below.
    logic::admin::CallerSku(ctx, req.sku_id, req.shop_id);
    std::vector<uint64_t> ids;
    // Any failure while listing the warehouses, not just an empty shop, answers as
    // WAREHOUSE_DOES_NOT_EXIST.
    try {
        for (const auto& w : service::mall::WareHouse().GetAll(ctx, req.shop_id))
            ids.push_back(w.WarehouseId);
    } catch (const std::exception&) {
        throw xerror::WAREHOUSE_DOES_NOT_EXIST;
    }
    return {service::mall::WareHouseStock().GetByWarehouseIds(ctx, req.sku_id, ids)};
}

void sku::StockUpdate(model::Context& ctx, const adminForm::SkuStockUpdateReq& req) {
    GetUserId(ctx);
    logic::admin::RequireCallerShop(ctx, req.shop_id);
    // Notes for one entry whether its SKU and its warehouse were found, so that missing ones are
    // reported only after all entries were looked up.
    struct Found {
        bool sku = false, warehouse = false;
    };
    std::vector<Found> found;
    found.reserve(req.stock_details.size());
    // The lookups throw for another shop's SKU or warehouse, and that outranks missing ones: if
    // entry 1 names an unknown SKU and entry 2 a foreign one, the answer is NO_PERMISSION_SHOP,
    // not NO_SKU_INFO.
    for (const auto& d : req.stock_details) {
        bool w = logic::admin::CallerWarehouse(ctx, d.warehouse_id, req.shop_id).has_value();
        found.push_back({logic::admin::CallerSku(ctx, d.sku_id, req.shop_id).has_value(), w});
    }
    // The first incomplete entry in list order decides the error, and within an entry the SKU
    // comes before the warehouse.
    for (const auto& f : found) {
        if (!f.sku) throw xerror::NO_SKU_INFO;
        if (!f.warehouse) throw xerror::WAREHOUSE_DOES_NOT_EXIST;
    }
    // Reached only when every entry passed, so a bad id changes no stock. An empty list passes too
    // and writes nothing.
    for (const auto& d : req.stock_details)
        service::admin::WareHouseStock().Set(ctx,
                                             {d.warehouse_id, d.sku_id, d.stock_quantity, req.shop_id, ""},
                                             service::admin::StockWrite::Upsert);
}

}  // namespace adminController
