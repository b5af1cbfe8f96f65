// sAfterSale and sAfterSaleItem: the storefront's after-sale records and their lines, read and
// written within one shop.
#pragma once

#include "app/service/mall/aftersale.h"

namespace logic::mall {

// Holds no state of its own; each call takes the shop id, except Insert, where the row must carry
// it.
class sAfterSale : public service::mall::IAfterSale {
public:
    void Insert(model::Context& ctx, const entity::MallAfterSales& row) override;
    dao::AfterSales GetByAfterSaleId(model::Context& ctx, int64_t shopId,
                                     const std::string& afterSaleId) override;
    // Oldest first; throws NO_DATA instead of returning an empty list.
    std::vector<dao::AfterSales> GetAllByOrderId(model::Context& ctx, int64_t shopId,
                                                 const std::string& orderId) override;
    // Newest first, with the shop's total. The offset counts records, not pages.
    std::pair<std::vector<dao::AfterSales>, int64_t> Paginate(model::Context& ctx, int64_t shopId,
                                                              int64_t limit, int64_t offset) override;
    // Changes the record only while its status is in fromStatuses; an empty list drops that
    // condition.
    int64_t Update(model::Context& ctx, int64_t shopId, const std::string& afterSaleId,
                   const db::Data& columns, const std::vector<std::string>& fromStatuses) override;
    // Sums finished after-sales only.
    money::Decimal RefundedAmount(model::Context& ctx, int64_t shopId, const std::string& orderId) override;
    std::vector<dao::AfterSales> GetRefundedGoodsInfoByOrderId(model::Context& ctx, int64_t shopId,
                                                               const std::string& orderId) override;
    // Pieces and amounts by SKU id, with the total over all lines; a record without lines is an
    // error.
    std::pair<std::map<int64_t, service::mall::AfterSalesGoodsInfo>, money::Decimal>
    GetRefundDetailsByOrderId(model::Context& ctx, int64_t shopId, const std::string& orderId) override;
};

// sAfterSaleItem: the lines of after-sales.
class sAfterSaleItem : public service::mall::IAfterSaleItem {
public:
    // Lines carry their after-sale's id, by which the reads find them.
    void Insert(model::Context& ctx, const std::vector<entity::MallAftersaleItems>& rows) override;
};

}  // namespace logic::mall
