// IAfterSale: the after-sale records of orders (`mall_after_sales` with their
// `mall_aftersale_items` lines), always within one shop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/dao/aftersales.h"
#include "app/model/context.h"
#include "db/value.h"

namespace service::mall {

class IAfterSale {
public:
    virtual ~IAfterSale() = default;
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
};

IAfterSale& AfterSale();
void RegisterAfterSale(std::shared_ptr<IAfterSale> impl);

// The after-sale states.
inline constexpr const char* kAfterSaleProcessing = "processing";  // open: may be refunded
inline constexpr const char* kAfterSaleClosed = "closed";
inline constexpr const char* kAfterSaleFinished = "finished";  // refunded

}  // namespace service::mall
