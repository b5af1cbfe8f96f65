#include "app/domain/eventdomain/stockevent.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dao/admin_notice.h"
#include "app/dao/mall_stock_credit.h"
#include "app/dao/mall_stockchange_log.h"
#include "app/domain/warehousedomain/inventory/pool.h"
#include "app/model/do/mall_stockchange_log.h"
#include "app/model/entity/admin_notice.h"
#include "app/model/entity/mall_stock_credit.h"
#include "app/service/admin/skus.h"
#include "app/service/mall/warehouse.h"
#include "app/service/redisservice/pool.h"
#include "db/database.h"
#include "db/error.h"
#include "db/held.h"
#include "utility/datetime.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"
#include "utility/stringutil/stringutil.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace eventdomain {
namespace {

std::runtime_error Named(const char* before, const std::string& name, const char* after = "") {
    return std::runtime_error(before + stringutil::Quote(name) + after);
}

const auto& Credits() { return dao::MallStockCredit.Columns(); }

// The log line of a credit not applied.
std::string Owed(const entity::MallStockCredit& credit) {
    return "refund of order " + credit.OrderId + ": stock pool of warehouse " +
           std::to_string(credit.WarehouseId) + " still owed " + std::to_string(credit.Quantity) +
           " of sku " + std::to_string(credit.SkuId) + " (credit " + std::to_string(credit.Id) + ")";
}

// Gives the pool the units a refund owes it, once (the credit's id names them), then removes the
// credit; a failure of either step leaves the credit for the re-drive.
void ApplyCredit(model::Context& ctx, const entity::MallStockCredit& credit) {
    inventory::Pool(ctx).IncreaseStockOnce(credit.WarehouseId, credit.SkuId, credit.Quantity,
                                           inventory::Pool::CreditOrigin(credit.OrderId, credit.Id));
    db::Mapped([&] { dao::MallStockCredit.Ctx(ctx).Where(Credits().Id, credit.Id).Delete(); });
}

// The notice that keeps a payment the stock rows could not serve for the merchant's refund.
void UnservedPayment(model::Context& ctx, const StockChange& m, uint64_t warehouseId, int64_t n) {
    entity::AdminNotice notice;
    notice.ShopId = m.ShopId;
    notice.Title = "待退款支付: 订单 " + m.OrderId + " 库存不足";
    notice.Type = "1";
    notice.Content = "订单 " + m.OrderId + " 已支付, 但仓库 " + std::to_string(warehouseId) + " 已无 SKU " +
                     std::to_string(m.SkuId) + " 的 " + std::to_string(n) + " 件库存, 请退款";
    notice.Status = "1";
    notice.CreatedAt = notice.UpdatedAt = utility::DateTime::Now();
    db::Mapped([&] { dao::AdminNotice.Ctx(ctx).Insert(notice); });
}

template <class M>
const M& Require(const Message& message) {
    const auto* m = dynamic_cast<const M*>(&message);
    if (!m) throw std::runtime_error("verify message signature error");
    return *m;
}

// Units as the log's column holds them.
int32_t LogQuantity(int64_t n) {
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
        throw xerror::REQUEST_PARAMETER_WRONG;
    return static_cast<int32_t>(n);
}

// The reservation of a line's units on its stock row, taken only while the row still has them
// free (its quantity less what is held); a block that signals when it changed nothing, so that
// it can go out with the placement's other writes in one statement and still fail it.
constexpr db::Sql kReserve =
    "BEGIN NOT ATOMIC UPDATE `mall_warehouse_stock` SET `held` = `held` + ? WHERE `warehouse_id` = ? AND "
    "`sku_id` = ? AND `stock_quantity` - `held` >= ?; IF ROW_COUNT() = 0 THEN SIGNAL SQLSTATE '45000' SET "
    "MESSAGE_TEXT = 'stock reservation refused'; END IF; END";
// The server's number of a signalled refusal.
constexpr unsigned kSignalled = 1644;

// A payment's booking of a line: the units leave the row's quantity and its held count
// together, only while the row has them.
constexpr db::Sql kSell =
    "UPDATE `mall_warehouse_stock` SET `stock_quantity` = `stock_quantity` - ?, `held` = `held` - ? WHERE "
    "`warehouse_id` = ? AND `sku_id` = ? AND `stock_quantity` >= ? AND `held` >= ?";
// A hold let go without a sale: a closed order's units given back, or a payment the row cannot
// serve any more.
constexpr db::Sql kRelease =
    "UPDATE `mall_warehouse_stock` SET `held` = GREATEST(`held` - ?, 0) WHERE `warehouse_id` = ? AND `sku_id` = ?";

void Release(model::Context& ctx, uint64_t warehouseId, int64_t skuId, int64_t n) {
    db::Mapped([&] { db::DB().Exec(kRelease, {n, warehouseId, skuId}, &ctx); });
}

// A reservation at placement: one log row of the line against the warehouse the pool picked,
// and its units held on the stock row (ReservationRefused when the row does not have them).
void LogReservation(model::Context& ctx, const StockChange& m) {
    do_::MallStockchangeLog row;
    row.OrderId = m.OrderId;
    row.WarehouseId = m.WareHouseId;
    row.SkuId = m.SkuId;
    row.ChangeQuantity = LogQuantity(m.ChangeQuantity);
    row.CreateTime = timeutil::NowUTC();
    try {
        service::mall::StockChangeLog().Append(ctx, row);
    } catch (const std::exception& e) {
        utility::Error(std::string("stock change log of order ") + m.OrderId + ": " + e.what());
        xerror::ThrowIfBusy();
        throw std::runtime_error("failed to log stock quantity changes");
    }
    db::ExecHeld(db::DB(), kReserve, {m.ChangeQuantity, m.WareHouseId, m.SkuId, m.ChangeQuantity}, ctx);
}

// The logged lines of an order's SKU, locked for the transaction: a refund takes its units off
// them, so each line holds the units not refunded yet.
std::vector<entity::MallStockchangeLog> LockedLines(model::Context& c, const std::string& orderId, int64_t skuId) {
    const auto& k = dao::MallStockchangeLog.Columns();
    return db::Mapped([&] {
        return dao::MallStockchangeLog.Ctx(c)
            .Where(k.OrderId, orderId)
            .Where(k.SkuId, skuId)
            .OrderAsc(k.Id)
            .ForUpdate()
            .All<entity::MallStockchangeLog>();
    });
}

constexpr const char* kRefundedOff =
    "UPDATE `mall_stockchange_log` SET `change_quantity` = `change_quantity` - ? WHERE `id` = ? AND "
    "`change_quantity` >= ?";

// A payment books the units of every line of the SKU (each line logged its own reservation)
// off the warehouse rows (their quantity and held count, only while the row has them: a row
// that does not is left as it is, the hold let go and the payment noticed for a refund) and the
// SKU; a refund of n units puts n back there (at most the units the lines have not given back
// yet, line by line in the order logged, each line's warehouse its own) and owes them to the
// logged warehouses' pools: a credit row per line, written in the same transaction, is applied
// after the commit (or by RedriveStockCredits when that fails or the process is gone).
void BookPayment(model::Context& ctx, const StockChange& m) {
    const auto lines = service::mall::StockChangeLog().GetAllByOrderSku(ctx, m.OrderId, m.SkuId);
    const bool paid = m.Reason == "paid";
    if (!paid && m.Reason != "refunded") throw Named("stock change reason is ", m.Reason, ",undefined");
    if (!paid && m.ChangeQuantity < 1) throw xerror::REQUEST_PARAMETER_WRONG;
    int64_t refund = m.ChangeQuantity;
    db::DB().Transaction(ctx, [&](model::Context& c, db::Tx& tx) {
        for (const auto& log : paid ? lines : LockedLines(c, m.OrderId, m.SkuId)) {
            int64_t delta = -static_cast<int64_t>(log.ChangeQuantity);
            if (!paid) {
                if (log.ChangeQuantity <= 0) continue;  // given back whole by earlier refunds
                delta = std::min<int64_t>(refund, log.ChangeQuantity);
                refund -= delta;
                if (delta <= 0) break;
            }
            if (paid) {
                const int64_t n = log.ChangeQuantity;
                const auto sold = db::Mapped(
                    [&] { return db::DB().Exec(kSell, {n, n, log.WarehouseId, log.SkuId, n, n}, &c).rowsAffected; });
                if (sold == 0) {
                    // The row no longer has the units (an edit set its stock below what orders
                    // held): the payment stands, the row never goes below zero, and the units
                    // are the merchant's to refund.
                    Release(c, log.WarehouseId, log.SkuId, n);
                    utility::Error("payment of order " + m.OrderId + ": warehouse " + std::to_string(log.WarehouseId) +
                                   " no longer holds " + std::to_string(n) + " of sku " + std::to_string(log.SkuId) +
                                   " paid for: the stock row is left as it is; refund them");
                    UnservedPayment(c, m, log.WarehouseId, n);
                    continue;
                }
            } else {
                service::mall::WareHouseStock().UpdateByWarehouseIdAndSkuId(
                    c, log.WarehouseId, log.SkuId,
                    db::Data().Set("stock_quantity", service::mall::StockQuantityPlus(delta)));
                db::Mapped([&] { db::DB().Exec(kRefundedOff, {delta, log.Id, delta}, &c); });
            }
            service::admin::Skus().IncrStockNumBySkuId(c, log.SkuId, delta);
            if (delta <= 0) continue;
            entity::MallStockCredit credit;
            credit.OrderId = m.OrderId;
            credit.WarehouseId = log.WarehouseId;
            credit.SkuId = log.SkuId;
            credit.Quantity = delta;
            credit.CreateTime = timeutil::NowUTC();
            credit.Id = db::Mapped([&] {
                return static_cast<uint64_t>(dao::MallStockCredit.Ctx(c).InsertAndGetId(
                    db::Data()
                        .Set(Credits().OrderId, credit.OrderId)
                        .Set(Credits().WarehouseId, credit.WarehouseId)
                        .Set(Credits().SkuId, credit.SkuId)
                        .Set(Credits().Quantity, credit.Quantity)
                        .Set(Credits().CreateTime, *credit.CreateTime)));
            });
            tx.OnCommit([credit] {
                model::Context bg = model::Context::Background();
                try {
                    ApplyCredit(bg, credit);
                } catch (const std::exception& e) {
                    utility::Error(Owed(credit) + ", added later: " + e.what());
                }
            });
        }
    });
}

void StockNaturalChange(model::Context& ctx, const Message& message) {
    const auto& m = Require<StockChange>(message);
    if (m.Sync)
        BookPayment(ctx, m);
    else
        LogReservation(ctx, m);
}

void StockModification(model::Context& ctx, const Message& message) {
    const auto& m = Require<StockChange>(message);
    service::admin::Skus().IncrStockNumBySkuId(ctx, m.SkuId, m.ChangeQuantity);
}

// The rows' return in one transaction of its own: the rows still there are deleted (locked
// first), the pool raised once per row deleted (one round trip), their units let go on the
// stock rows (in key order) and the commit follows. Any failure throws and rolls the
// transaction back; the pool rose at most once per row (the row names the credit).
void ReturnAtOnce(model::Context& ctx, const std::vector<entity::MallStockchangeLog>& rows,
                  const inventory::Pool& pool) {
    model::Context own = model::Context::Background();
    own.ReqId = ctx.ReqId;
    db::DB().Transaction(own, [&](model::Context& c, db::Tx&) {
        std::vector<uint64_t> ids;
        for (const auto& row : rows) ids.push_back(row.Id);
        const auto removed = service::mall::StockChangeLog().DeleteByIds(c, ids);
        const std::set<uint64_t> gone(removed.begin(), removed.end());
        std::vector<inventory::Pool::Credit> credits;
        std::map<std::pair<uint64_t, int64_t>, int64_t> held;
        for (const auto& row : rows) {
            if (!gone.count(row.Id)) continue;  // returned already
            credits.push_back({row.WarehouseId, row.SkuId, row.ChangeQuantity,
                               inventory::Pool::ReturnOrigin(row.OrderId, row.Id)});
            held[{row.WarehouseId, row.SkuId}] += row.ChangeQuantity;
        }
        pool.IncreaseStockOnceAll(credits);
        for (const auto& [at, n] : held) Release(c, at.first, at.second, n);
    });
}

// Gives the reserved units of the orders back to the pool: all rows at once (ReturnAtOnce)
// and, when that fails, each log row in a transaction of its own (not the caller's): the row
// is deleted first, the pool raised only when that delete removed it, then the units are let
// go on the stock row, and the commit follows. A concurrent return of the same row waits on
// the delete and then finds nothing. The pool is raised once per row (the row names the
// credit): when the commit fails after the pool has the units, the row stays and its next
// return only deletes it. So every unit comes back once, and a failing row keeps only itself.
void ReturnShardingInventoryHandler(model::Context& ctx, const Message& message) {
    const auto& m = Require<ReturnShardingInventory>(message);
    auto rows = service::mall::StockChangeLog().GetByOrders(ctx, m.Orders);
    model::Context bg = model::Context::Background();
    inventory::Pool pool(bg);
    if (rows.size() > 1) {
        try {
            ReturnAtOnce(ctx, rows, pool);
            return;
        } catch (const std::exception& e) {
            utility::Info(std::string("stock return of ") + std::to_string(rows.size()) +
                          " log rows at once failed, row by row now: " + e.what());
        }
    }
    for (const auto& row : rows) {
        bool poolFailed = false;
        try {
            model::Context own = model::Context::Background();
            own.ReqId = ctx.ReqId;
            db::DB().Transaction(own, [&](model::Context& c, db::Tx&) {
                if (!service::mall::StockChangeLog().DeleteById(c, row.Id)) return;  // returned already
                try {
                    pool.IncreaseStockOnce(row.WarehouseId, row.SkuId, row.ChangeQuantity,
                                           inventory::Pool::ReturnOrigin(row.OrderId, row.Id));
                } catch (const std::exception& e) {
                    poolFailed = true;
                    utility::Error("归还超时订单库存失败:" + std::to_string(row.WarehouseId) + " " +
                                   std::to_string(row.SkuId) + " " + std::to_string(row.ChangeQuantity) +
                                   " " + e.what());
                    throw;
                }
                Release(c, row.WarehouseId, row.SkuId, row.ChangeQuantity);
            });
        } catch (const std::exception& e) {
            if (!poolFailed) utility::Error(std::string("删除库存扣减日志失败:") + e.what());
        }
    }
}

std::unique_ptr<StockEvent>& Instance() {
    static std::unique_ptr<StockEvent> bus;
    return bus;
}

}  // namespace

int64_t RedriveStockCredits(model::Context& ctx) {
    const auto due = db::Mapped([&] {
        return dao::MallStockCredit.Ctx(ctx)
            .WhereLTE(Credits().CreateTime,
                      utility::DateTime::FromUnix(timeutil::NowUTC().unix - kStockCreditRedriveAge))
            .OrderAsc(Credits().Id)
            .Limit(kStockCreditRedrivePage)
            .All<entity::MallStockCredit>();
    });
    int64_t applied = 0;
    for (const auto& credit : due) {
        try {
            ApplyCredit(ctx, credit);
            ++applied;
        } catch (const std::exception& e) {
            utility::Error(Owed(credit) + ": " + e.what());
        }
    }
    return applied;
}

bool ReservationRefused(const std::exception& e) {
    const auto* failure = dynamic_cast<const xerror::DbFailure*>(&e);
    return failure && failure->Number() == kSignalled &&
           std::string_view(e.what()).find(kReservationRefused) != std::string_view::npos;
}

std::string StockChange::Encode() const { return rec::ToJson(*this).dump(); }

std::string ReturnShardingInventory::Encode() const { return rec::ToJson(*this).dump(); }

void StockEvent::Create(const std::string& name, Handler handler) {
    std::lock_guard lk(mu_);
    if (handlers_.count(name)) throw Named("event ", name, " already exists");
    handlers_[name] = std::move(handler);
}

void StockEvent::Subscribe(const std::string& name) {
    std::lock_guard lk(mu_);
    if (!handlers_.count(name)) throw Named("event ", name, " does not exists");
    subscribed_.push_back(name);
}

void StockEvent::Publish(model::Context& ctx, const std::string& name, const Message& message) const {
    if (std::find(subscribed_.begin(), subscribed_.end(), name) == subscribed_.end())
        throw Named("not subscribed to event ", name);
    auto it = handlers_.find(name);
    if (it == handlers_.end()) throw Named("event ", name, " does not exists");
    it->second(ctx, message);
}

std::unique_ptr<StockEvent> NewStockEvent() {
    auto bus = std::make_unique<StockEvent>();
    const std::pair<const char*, Handler> events[] = {
        {kStockNaturalChange, StockNaturalChange},
        {kStockModification, StockModification},
        {kReturnShardingInventory, ReturnShardingInventoryHandler},
    };
    for (const auto& [name, handler] : events) {
        try {
            bus->Create(name, handler);
        } catch (const std::exception& e) {
            utility::Fatal(std::string("NewStockEvent.Create:") + e.what());
        }
    }
    for (const auto& [name, handler] : events) {
        try {
            bus->Subscribe(name);
        } catch (const std::exception& e) {
            utility::Fatal(std::string("NewStockEvent.Subscribe:") + e.what());
        }
    }
    return bus;
}

void InitStockEvent() {
    static std::once_flag once;
    std::call_once(once, [] { Instance() = NewStockEvent(); });
}

StockEvent& Stock() {
    InitStockEvent();
    return *Instance();
}

}  // namespace eventdomain
