// sPrepay (storefront side): the records of mall_prepay and mall_prepay_details.
#pragma once

#include "app/service/mall/prepay.h"

namespace logic::mall {

class sPrepay : public service::mall::IPrepay {
public:
    // Despite its name, orderId is compared with the detail id, which equals the order's id.
    entity::MallPrepayDetails GetPrepayDetailsByDetailID(model::Context& ctx,
                                                         const std::string& orderId) override;

    // The prepay records (records.cpp).
    void Insert(model::Context& ctx, const dao::PrepayList& prepay) override;
    // Needs a ctx that already carries an open transaction and throws std::logic_error otherwise;
    // Insert opens one itself.
    void InsertInTx(model::Context& ctx, const dao::PrepayList& prepay) override;
    // The two counting updates share one path: the single id is passed on as a list of one. An
    // expectedStatus is handed down together with the status column.
    int64_t UpdateByPrepayId(model::Context& ctx, const std::string& prepayId, const db::Data& columns,
                             std::optional<std::string> expectedStatus) override;
    int64_t UpdateByPrepayIds(model::Context& ctx, const std::vector<std::string>& prepayIds,
                              const db::Data& columns, std::optional<std::string> expectedStatus) override;
    // Takes the same arguments as UpdateByPrepayIds but returns prepay ids instead of a count, for
    // callers that must know which prepays were written.
    std::vector<std::string> UpdateByPrepayIdsWritten(model::Context& ctx, const std::vector<std::string>& prepayIds,
                                                      const db::Data& columns,
                                                      std::optional<std::string> expectedStatus) override;
    // Takes no expected status, unlike the prepay updates above.
    int64_t UpdatePrepayDetailByDetailId(model::Context& ctx, const std::string& detailId,
                                         const db::Data& columns) override;
    entity::MallPrepay GetByPrepayId(model::Context& ctx, const std::string& prepayId) override;
    entity::MallPrepay GetBySerialID(model::Context& ctx, const std::string& serialId) override;
    dao::PrepayList GetPrepayDetailsByPrepayId(model::Context& ctx, const std::string& prepayId) override;
    entity::MallPrepayDetails GetPrepayDetailsBySubSerialID(model::Context& ctx,
                                                            const std::string& subSerialId) override;
    // Throws NO_DATA instead of returning an empty list, as does GetShouldBeClosedList.
    std::vector<dao::PrepayOrderDetails> GetFullPrepayDetails(model::Context& ctx, int64_t memberId) override;
    // The limit counts prepays, not their details.
    std::vector<dao::PrepayList> GetShouldBeClosedList(model::Context& ctx, const utility::DateTime& at,
                                                       int64_t limit) override;
};

}  // namespace logic::mall
