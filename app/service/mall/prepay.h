// IPrepay: the storefront's prepays (one per placement) and their details (one per order).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dao/persistence.h"
#include "app/dao/prepay_orders.h"
#include "app/model/context.h"
#include "app/model/entity/mall_prepay.h"
#include "app/model/entity/mall_prepay_details.h"
#include "db/value.h"
#include "utility/datetime.h"

namespace service::mall {

// Reads that find nothing answer NO_DATA; database failures are mapped (a duplicate key:
// DATA_EXISTS).
class IPrepay {
public:
    virtual ~IPrepay() = default;
    // The `mall_prepay_details` row whose `detail_id` is the order id; NO_DATA when there is none;
    // database failures mapped.
    virtual entity::MallPrepayDetails GetPrepayDetailsByDetailID(model::Context& ctx,
                                                                 const std::string& orderId) = 0;

    // Inserts the details and then the prepay row, each without its empty fields, in one
    // transaction (joining the context's): a failure leaves neither.
    virtual void Insert(model::Context& ctx, const dao::PrepayList& prepay) = 0;
    // The same writes in the transaction the context carries, with no savepoint of their own:
    // for a caller that rolls its whole transaction back on any failure. Refused (logic_error)
    // outside a transaction.
    virtual void InsertInTx(model::Context& ctx, const dao::PrepayList& prepay) = 0;
    // Writes the columns of the prepay of that prepay_id, only when it holds `expectedStatus`
    // (when given); answers the rows changed (0: none matches, no error).
    virtual int64_t UpdateByPrepayId(model::Context& ctx, const std::string& prepayId,
                                     const db::Data& columns,
                                     std::optional<std::string> expectedStatus = std::nullopt) = 0;
    // The same for the prepays whose prepay_id is listed.
    virtual int64_t UpdateByPrepayIds(model::Context& ctx, const std::vector<std::string>& prepayIds,
                                      const db::Data& columns,
                                      std::optional<std::string> expectedStatus = std::nullopt) = 0;
    // The same, answering the prepay ids written (those that held `expectedStatus`).
    virtual std::vector<std::string> UpdateByPrepayIdsWritten(model::Context& ctx,
                                                              const std::vector<std::string>& prepayIds,
                                                              const db::Data& columns,
                                                              std::optional<std::string> expectedStatus) = 0;
    // Writes the columns of the detail of that detail_id; answers the rows changed.
    virtual int64_t UpdatePrepayDetailByDetailId(model::Context& ctx, const std::string& detailId,
                                                 const db::Data& columns) = 0;
    virtual entity::MallPrepay GetByPrepayId(model::Context& ctx, const std::string& prepayId) = 0;
    virtual entity::MallPrepay GetBySerialID(model::Context& ctx, const std::string& serialId) = 0;
    // The prepay with its details.
    virtual dao::PrepayList GetPrepayDetailsByPrepayId(model::Context& ctx, const std::string& prepayId) = 0;
    virtual entity::MallPrepayDetails GetPrepayDetailsBySubSerialID(model::Context& ctx,
                                                                    const std::string& subSerialId) = 0;
    // The member's prepays still "PREPAID", newest first, each with its orders (status
    // "ORDER_WAIT_PAYMENT", payment and currency of the transaction) and their summed amount.
    // NO_DATA without prepay or without any of their orders; an order missing from a prepay
    // fails with the plain error "<detail id> order list does not exist".
    virtual std::vector<dao::PrepayOrderDetails> GetFullPrepayDetails(model::Context& ctx,
                                                                      int64_t memberId) = 0;
    // At most `limit` prepays still "PREPAID" whose end_time is at or before `at`, with their
    // details, in no fixed order; NO_DATA when there is none.
    virtual std::vector<dao::PrepayList> GetShouldBeClosedList(model::Context& ctx,
                                                               const utility::DateTime& at,
                                                               int64_t limit) = 0;
};

IPrepay& Prepay();
void RegisterPrepay(std::shared_ptr<IPrepay> impl);

}  // namespace service::mall
