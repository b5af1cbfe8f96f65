// sOrder: the storefront's orders: their records, status writes and payment attempts.
#pragma once

#include <functional>

#include "app/service/mall/order.h"

namespace logic::mall {

// The Redis lock a close run holds, as a lease of closeRunTtl seconds renewed every third of it
// while the run works: runs never overlap. Tests make the time short.
inline constexpr const char* kCloseRunLock = "close_timeout_order_run";
inline int64_t closeRunTtl = 60;

// The close job's work without its lock (closetimeout.cpp). Reads the prepays still "PREPAID"
// whose end_time is at or before now, 50 at a time; claims them 6 at a time ("PREPAID" ->
// "CLOSED", one conditional step a batch); closes the claimed prepays' orders that still wait for
// payment through the order machine, 6 in one step (orderdomain::CallAll), then returns their
// reserved units (one stock return of the 6) and gives back their promotion use (one read of
// the uses of the 6). A batch whose step fails is done again one by one, so that a prepay or
// order that fails keeps only itself back. Reads again after a full page, unless a claim or
// a close failed (a prepay whose order could not be closed is set back to "PREPAID" for the
// next run) or `keepGoing` answers false. Then it repairs what a failed run (or a paid order of
// another shop) left, a page of each: orders still waiting under a prepay "CLOSED" or
// "COMPLETED" that ended a minute ago or more are closed the same way, and closed orders of the
// last week that still hold reserved units get them back. Safe to run twice at once: every
// claim, close and return is conditional, so each prepay, order and unit is handled by one run.
void CloseTimeOutPrepays(model::Context& ctx, const std::function<bool()>& keepGoing = nullptr);

class sOrder : public service::mall::IOrder {
public:
    // CloseTimeOutPrepays under kCloseRunLock; held elsewhere: returns at once.
    void CloseTimeOutOrder(model::Context& ctx) override;
    int64_t UpdateByOrderId(model::Context& ctx, std::string_view orderId, const db::Data& columns,
                            std::optional<int64_t> shopId,
                            std::optional<std::string> expectedStatus) override;
    dao::Order PushOrder(model::Context& ctx, const std::string& orderId) override;

    // The order records (records.cpp).
    void Insert(model::Context& ctx, const entity::MallOrder& order) override;
    void InsertMulti(model::Context& ctx, const std::vector<entity::MallOrder>& orders) override;
    dao::Order GetByOrderId(model::Context& ctx, int64_t memberId, const std::string& orderId) override;
    dao::Order GetMemberOrderTransInfo(model::Context& ctx, int64_t memberId,
                                       const std::string& orderId) override;
    std::vector<dao::Order> GetAllByMemberId(model::Context& ctx, int64_t memberId,
                                             const std::string& status) override;
    std::vector<dao::Order> GetPageByMemberId(model::Context& ctx, int64_t memberId, int64_t shopId,
                                              const std::string& status, int page, int limit) override;
    int64_t UpdateByOrderIds(model::Context& ctx, const std::vector<std::string>& orderIds,
                             const db::Data& columns, std::optional<std::string> expectedStatus) override;
    bool Exist(model::Context& ctx, const std::string& orderId) override;
    std::pair<std::vector<dao::Order>, int64_t> Pagination(model::Context& ctx,
                                                           const input::OrderPagingCond* cond) override;
    void CreatePayingFlow(model::Context& ctx, const entity::MallPayingFlow& flow) override;
    int64_t UpdatePayingFlow(model::Context& ctx, const std::string& payingId, const db::Data& columns,
                             std::optional<int32_t> expectedStatus) override;
    // In transinfo.cpp.
    dao::Order GetOrderTransInfo(model::Context& ctx, const std::string& orderId) override;
    // In insured.cpp.
    void Insured(model::Context& ctx, const std::string& orderId) override;
    double InsuredFee(int64_t memberId, const std::string& previewSerialId) override;
};

}  // namespace logic::mall
