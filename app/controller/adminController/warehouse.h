// The console's warehouses and their stock. A request's shop_id must be one of the caller's
// shops, and a warehouse or SKU named by id one of that shop's (where the request names no
// shop: of any of the caller's shops); otherwise NO_PERMISSION_SHOP, before anything is read
// or written.
#pragma once

#include "app/form/adminForm/warehouse.h"
#include "app/model/context.h"

namespace adminController {

struct cWareHouse {
    // At most 10 warehouses per shop, names unique within the shop.
    adminForm::WareHouseCreateRes Create(model::Context& ctx, const adminForm::WareHouseCreateReq& req);
    // Sets the non-empty texts and a non-zero status; nothing to set succeeds as it is.
    void Update(model::Context& ctx, const adminForm::WareHouseUpdateReq& req);
    // The shop's warehouses; NO_DATA when it has none.
    adminForm::WareHouseReadRes Read(model::Context& ctx, const adminForm::WareHouseReadReq& req);
    // Removes the warehouse row only: its stock rows, weights and pool counts stay.
    adminForm::WareHouseDeleteRes Delete(model::Context& ctx, const adminForm::WareHouseDeleteReq& req);
};

struct cWareHouseStock {
    // A new stock row (titled with the goods' title), its pool count and the SKU's stock_num:
    // NO_SKU_INFO, NO_GOODS_INFO, WAREHOUSE_DOES_NOT_EXIST for what is missing, DATA_EXISTS
    // when the pair has a row.
    adminForm::WareHouseStockRes Create(model::Context& ctx, const adminForm::WareHouseStockCreateReq& req);
    // Sets the pair's row; the pool and stock_num move by the change. NO_DATA without a row.
    adminForm::WareHouseStockRes Update(model::Context& ctx, const adminForm::WareHouseStockUpdateReq& req);
    // NO_DATA without a row.
    adminForm::WareHouseStockRes Read(model::Context& ctx, const adminForm::WareHouseStockReadReq& req);
    // A page of the warehouse's stock with its SKUs (an unknown warehouse has none).
    adminForm::WareHouseStockPagingRes Paging(model::Context& ctx,
                                              const adminForm::WareHouseStockPagingReq& req);
};

}  // namespace adminController
