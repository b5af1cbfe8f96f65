// The console's properties, values and SKUs of a goods of the caller's shop.
#pragma once

#include "app/form/adminForm/sku.h"
#include "app/form/adminForm/warehouse.h"
#include "app/model/context.h"

namespace adminController {

struct sku {
    adminForm::SkuPropIdRes PropsAdd(model::Context& ctx, const adminForm::SkuPropsAddReq& req);
    adminForm::SkuPropsListRes PropsList(model::Context& ctx, const adminForm::SkuPropsListReq& req);
    adminForm::SkuValueIdRes ValueAdd(model::Context& ctx, const adminForm::SkuValueAddReq& req);
    void PropDelete(model::Context& ctx, const adminForm::SkuPropDeleteReq& req);
    void ValueDelete(model::Context& ctx, const adminForm::SkuValueDeleteReq& req);
    adminForm::SkuPropIdRes PropsSubAdd(model::Context& ctx, const adminForm::SkuPropsSubAddReq& req);
    adminForm::SkuValueIdRes ValueSubAdd(model::Context& ctx, const adminForm::SkuValueSubAddReq& req);
    void Add(model::Context& ctx, const adminForm::SkuAddReq& req);
    // Also clears the SKU from the stock pool of every warehouse of its shop.
    void Delete(model::Context& ctx, const adminForm::SkuDeleteReq& req);
    void SubAdd(model::Context& ctx, const adminForm::SkuSubAddReq& req);
    // The caller's goods page by page, in the view asked for; q narrows to titles holding it.
    adminForm::SkuListRes List(model::Context& ctx, const adminForm::SkuListReq& req);
    // The SKU's stock rows in the warehouses of the shop: WAREHOUSE_DOES_NOT_EXIST for a shop
    // without warehouses, NO_DATA when none of them has a row.
    adminForm::SkuStockGetRes StockGet(model::Context& ctx, const adminForm::SkuStockGetReq& req);
    // Sets each entry's stock (a new row where the pair has none), the pool and stock_num moving
    // by each change, in list order; every entry is checked first: NO_PERMISSION_SHOP for another
    // shop's SKU or warehouse, NO_SKU_INFO and WAREHOUSE_DOES_NOT_EXIST for unknown ones. An
    // entry that fails ends the call and leaves the entries before it set.
    void StockUpdate(model::Context& ctx, const adminForm::SkuStockUpdateReq& req);
};

}  // namespace adminController
