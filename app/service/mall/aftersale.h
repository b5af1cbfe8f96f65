// IAfterSale: the after-sale records of orders (`mall_after_sales` with their
// `mall_aftersale_items` lines), always within one shop.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/dao/aftersales.h"
#include "app/model/context.h"
#include "app/model/entity/mall_after_sales.h"
#include "app/model/entity/mall_aftersale_items.h"
#include "db/value.h"
#include "utility/money/decimal.h"

namespace service::mall {

// What the after-sales of an order ask back of one SKU: the quantities and the line amounts
// over all its records, added.
struct AfterSalesGoodsInfo {
    int64_t Num = 0;
    money::Decimal Amount;
};

// The plain error of a record without lines met by GetRefundDetailsByOrderId: this text
// followed by the record's id.
inline constexpr const char* kInvalidAfterSale = "无效的售后单:";

class IAfterSale {
public:
    virtual ~IAfterSale() = default;
    // Inserts the row, leaving its empty fields at the columns' defaults.
    virtual void Insert(model::Context& ctx, const entity::MallAfterSales& row) = 0;
    // The shop's after-sale of that id with its lines; NO_DATA when there is none.
    virtual dao::AfterSales GetByAfterSaleId(model::Context& ctx, int64_t shopId,
                                             const std::string& afterSaleId) = 0;
    // Every after-sale of the order in the shop (oldest first) with its lines; NO_DATA when none.
    virtual std::vector<dao::AfterSales> GetAllByOrderId(model::Context& ctx, int64_t shopId,
                                                         const std::string& orderId) = 0;
    // One page of the shop's after-sales, newest create_time first, with their lines, and the
    // number of all the shop's after-sales. A limit outside 1 to 99 reads as 100. An empty page:
    // NO_DATA.
    virtual std::pair<std::vector<dao::AfterSales>, int64_t> Paginate(model::Context& ctx, int64_t shopId,
                                                                      int64_t limit, int64_t offset) = 0;
    // Writes the columns of the shop's after-sale of that id, only while its status is one of
    // `fromStatuses` (any status when the list is empty). Answers the rows changed (0 when none
    // matches: no error).
    virtual int64_t Update(model::Context& ctx, int64_t shopId, const std::string& afterSaleId,
                           const db::Data& columns, const std::vector<std::string>& fromStatuses = {}) = 0;
    // The refund_amt of the order's "finished" after-sales in the shop, added; 0 when none.
    virtual money::Decimal RefundedAmount(model::Context& ctx, int64_t shopId,
                                          const std::string& orderId) = 0;
    // The same as GetAllByOrderId.
    virtual std::vector<dao::AfterSales> GetRefundedGoodsInfoByOrderId(model::Context& ctx, int64_t shopId,
                                                                       const std::string& orderId) = 0;
    // Over every after-sale of the order in the shop (any state): per SKU the quantities and
    // amounts of its lines, and the amounts of all lines (rounded to 2 places after each
    // addition). No after-sale: NO_DATA; one without lines: the plain error kInvalidAfterSale.
    virtual std::pair<std::map<int64_t, AfterSalesGoodsInfo>, money::Decimal> GetRefundDetailsByOrderId(
        model::Context& ctx, int64_t shopId, const std::string& orderId) = 0;
};

IAfterSale& AfterSale();
void RegisterAfterSale(std::shared_ptr<IAfterSale> impl);

// IAfterSaleItem: the lines of after-sales.
class IAfterSaleItem {
public:
    virtual ~IAfterSaleItem() = default;
    // Inserts the rows in one statement (inside the context's transaction when it carries one).
    virtual void Insert(model::Context& ctx, const std::vector<entity::MallAftersaleItems>& rows) = 0;
};

IAfterSaleItem& AfterSaleItem();
void RegisterAfterSaleItem(std::shared_ptr<IAfterSaleItem> impl);

// The after-sale states.
inline constexpr const char* kAfterSaleProcessing = "processing";  // open: may be refunded
inline constexpr const char* kAfterSaleClosed = "closed";
inline constexpr const char* kAfterSaleFinished = "finished";  // refunded

}  // namespace service::mall
