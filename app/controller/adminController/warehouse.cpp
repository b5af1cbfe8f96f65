/*
 * Answers the console's requests on warehouses and on the stock of SKUs in them. The methods first
 * settle whose data is meant, through the scope checks of logic::admin, and only then call the
 * services that read or write. Requests with a shop_id have that shop checked and then serve as
 * the scope for the warehouse and SKU. Stock requests without one look the warehouse up among all
 * the caller's shops; updating and reading a stock row then take the shop from the warehouse
 * found.
 */
#include "app/controller/adminController/warehouse.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "app/controller/adminController/base.h"
#include "app/logic/admin/shop/scope.h"
#include "app/service/admin/goods.h"
#include "app/service/admin/warehouse.h"
#include "utility/stringutil/stringutil.h"
#include "xerror/xerror.h"

namespace adminController {
namespace {

// Shared by both places in Update that find a name in use, so the caller gets the same text from
// either.
std::runtime_error NameTaken(const std::string& name) {
    return std::runtime_error(stringutil::Quote(name) + " warehouse already exists");
}

// The caller's warehouse of a request without a shop: NO_DATA when there is none.
entity::MallWarehouse StockWarehouse(model::Context& ctx, uint64_t warehouseId) {
    GetUserId(ctx);
    // Shop 0 means any of the caller's shops, since the request names none.
    auto w = logic::admin::CallerWarehouse(ctx, warehouseId, 0);
    if (!w) throw xerror::NO_DATA;
    return *w;
}

}  // namespace

adminForm::WareHouseCreateRes cWareHouse::Create(model::Context& ctx,
                                                 const adminForm::WareHouseCreateReq& req) {
    GetUserId(ctx);
    // Has to precede the insert: the row takes its shop straight from the request.
    logic::admin::RequireCallerShop(ctx, req.shop_id);
    do_::MallWarehouse row;
    row.ShopId = req.shop_id;
    row.Name = req.name;
    row.AdminLastName = req.admin_last_name;
    row.AdminFirstName = req.admin_first_name;
    row.AdminPhone = req.admin_phone;
    row.AdminEmail = req.admin_email;
    row.CountryCode = req.country_code;
    row.Province = req.province;
    row.City = req.city;
    row.Street = req.street;
    row.Address = req.address;
    row.ZipCode = req.zip_code;
    return {service::admin::WareHouse().Create(ctx, row), req.name};
}

void cWareHouse::Update(model::Context& ctx, const adminForm::WareHouseUpdateReq& req) {
    GetUserId(ctx);
    logic::admin::RequireCallerShop(ctx, req.shop_id);
    // The result is not used; the call is here to refuse a warehouse outside the shop before
    // anything is written.
    logic::admin::CallerWarehouse(ctx, req.ware_house_id, req.shop_id);
    auto& warehouses = service::admin::WareHouse();
    if (!req.name.empty()) {
        bool taken = false;
        try {
            // A warehouse may keep its own name: when warehouse 7 sends the name it already has,
            // the lookup finds 7 and the name is free; if it finds 9, the name is taken.
            taken = warehouses.GetByName(ctx, req.shop_id, req.name).WarehouseId != req.ware_house_id;
        } catch (const std::exception&) {
            // None, or a failed read: the update goes on (the unique key still guards the name).
        }
        if (taken) throw NameTaken(req.name);
    }
    db::Data changes;
    // Pairs each column with a pointer into the request, so no text is copied before it is known
    // to be set. An empty text leaves its column as it is, which means a text cannot be blanked
    // through this method.
    const std::pair<const char*, const std::string*> texts[] = {
        {"name", &req.name},
        {"admin_last_name", &req.admin_last_name},
        {"admin_first_name", &req.admin_first_name},
        {"admin_phone", &req.admin_phone},
        {"admin_email", &req.admin_email},
        {"country_code", &req.country_code},
        {"province", &req.province},
        {"city", &req.city},
        {"street", &req.street},
        {"address", &req.address},
        {"zip_code", &req.zip_code},
    };
    for (const auto& [column, value] : texts)
        if (!value->empty()) changes.Set(column, *value);
    // 0 stands for "not sent", so a status cannot be set to 0 here.
    if (req.status != 0) changes.Set("status", req.status);
    // Reached only after the scope and name checks, so even a request that changes nothing is
    // refused for a foreign shop or a taken name.
    if (changes.Empty()) return;
    try {
        warehouses.Update(ctx, req.shop_id, req.ware_house_id, changes);
    } catch (const xerror::Error& e) {
        // Another request can take the name between the lookup above and this write; the write
        // then reports DATA_EXISTS, answered like a name found taken earlier. Other errors pass on
        // unchanged.
        if (e == xerror::DATA_EXISTS) throw NameTaken(req.name);
        throw;
    }
}

adminForm::WareHouseReadRes cWareHouse::Read(model::Context& ctx, const adminForm::WareHouseReadReq& req) {
    GetUserId(ctx);
    logic::admin::RequireCallerShop(ctx, req.shop_id);
    return {service::admin::WareHouse().GetAll(ctx, req.shop_id)};
}

adminForm::WareHouseDeleteRes cWareHouse::Delete(model::Context& ctx,
                                                 const adminForm::WareHouseDeleteReq& req) {
    GetUserId(ctx);
    logic::admin::RequireCallerShop(ctx, req.shop_id);
    // Comes before the removal, so that a warehouse id of another shop is refused while its row
    // still stands.
    logic::admin::CallerWarehouse(ctx, req.ware_house_id, req.shop_id);
    service::admin::WareHouse().Delete(ctx, req.shop_id, req.ware_house_id);
    return {req.ware_house_id};
}

adminForm::WareHouseStockRes cWareHouseStock::Create(model::Context& ctx,
                                                     const adminForm::WareHouseStockCreateReq& req) {
    GetUserId(ctx);
    logic::admin::RequireCallerShop(ctx, req.shop_id);
    auto warehouse = logic::admin::CallerWarehouse(ctx, req.ware_house_id, req.shop_id);
    auto sku = logic::admin::CallerSku(ctx, req.sku_id, req.shop_id);
    // The order of the checks decides the answer when several things are missing: first the SKU,
    // then its goods, then the warehouse. With both SKU and warehouse unknown the caller gets
    // NO_SKU_INFO.
    if (!sku) throw xerror::NO_SKU_INFO;
    std::string title;
    try {
        title = service::admin::Goods().GetOne(ctx, sku->GoodId).title;
    } catch (const std::exception&) {
        // Any standard exception from the goods read ends up here, so a failed query is answered
        // like missing goods.
        throw xerror::NO_GOODS_INFO;
    }
    if (!warehouse) throw xerror::WAREHOUSE_DOES_NOT_EXIST;
    service::admin::WareHouseStock().Set(
        ctx, {req.ware_house_id, req.sku_id, req.stock_quantity, req.shop_id, std::move(title)},
        service::admin::StockWrite::Create);
    return {req.ware_house_id, req.sku_id, req.stock_quantity};
}

adminForm::WareHouseStockRes cWareHouseStock::Update(model::Context& ctx,
                                                     const adminForm::WareHouseStockUpdateReq& req) {
    auto warehouse = StockWarehouse(ctx, req.ware_house_id);
    // The SKU is checked against the shop of the warehouse, so a warehouse of one shop cannot be
    // paired with a SKU of another, even when the caller has both shops.
    logic::admin::CallerSku(ctx, req.sku_id, warehouse.ShopId);
    service::admin::WareHouseStock().Set(
        ctx, {req.ware_house_id, req.sku_id, req.stock_quantity, warehouse.ShopId, ""},
        service::admin::StockWrite::Update);
    return {req.ware_house_id, req.sku_id, req.stock_quantity};
}

adminForm::WareHouseStockRes cWareHouseStock::Read(model::Context& ctx,
                                                   const adminForm::WareHouseStockReadReq& req) {
    auto warehouse = StockWarehouse(ctx, req.ware_house_id);
    logic::admin::CallerSku(ctx, req.sku_id, warehouse.ShopId);
    auto row = service::admin::WareHouseStock().Get(ctx, req.ware_house_id, req.sku_id);
    // Answers from the stored row, whereas Create and Update echo the request.
    return {row.WarehouseId, row.SkuId, row.StockQuantity};
}

adminForm::WareHouseStockPagingRes cWareHouseStock::Paging(model::Context& ctx,
                                                           const adminForm::WareHouseStockPagingReq& req) {
    GetUserId(ctx);
    // Does not go through StockWarehouse, which would throw NO_DATA: a list of an unknown
    // warehouse is empty rather than an error.
    if (!logic::admin::CallerWarehouse(ctx, req.ware_house_id, 0)) return {};
    auto page = service::admin::WareHouseStock().Paging(ctx, req.ware_house_id, req.offset, req.limit);
    return {page.Total, std::move(page.List)};
}

}  // namespace adminController
