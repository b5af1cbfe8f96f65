// The in-process stock event bus: every stock change that follows from an order, and every
// merchant edit of a stock, is published here and booked by the event's handler on the
// publisher's thread, with the publisher's context (its writes join the publisher's open
// transaction). One bus per process, built at start (InitStockEvent); nothing is queued.
//
//   eventdomain::Stock().Publish(ctx, eventdomain::kStockNaturalChange,
//                                eventdomain::StockChange{.OrderId = id, .WareHouseId = w, ...});
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "app/model/context.h"
#include "utility/record/record.h"

namespace eventdomain {

inline constexpr const char* kStockNaturalChange = "StockNaturalChange";
inline constexpr const char* kStockModification = "StockModification";
inline constexpr const char* kReturnShardingInventory = "ReturnShardingInventory";

// Any message of the bus; Encode gives its JSON text.
class Message {
public:
    virtual ~Message() = default;
    virtual std::string Encode() const = 0;
};

// The message of "StockNaturalChange" and "StockModification".
struct StockChange : Message {
    std::string OrderId;  // empty for merchant edits
    int64_t ShopId = 0;
    uint64_t WareHouseId = 0;
    int64_t SkuId = 0;
    int64_t ChangeQuantity = 0;  // the line's units, or the signed difference of an edit
    bool Sync = false;           // false: log and hold a reservation; true: book Reason
    std::string Reason;          // "paid" or "refunded"

    StockChange() = default;
    StockChange(std::string orderId, int64_t shopId, uint64_t wareHouseId, int64_t skuId,
                int64_t changeQuantity, bool sync, std::string reason)
        : OrderId(std::move(orderId)),
          ShopId(shopId),
          WareHouseId(wareHouseId),
          SkuId(skuId),
          ChangeQuantity(changeQuantity),
          Sync(sync),
          Reason(std::move(reason)) {}
    std::string Encode() const override;

    static constexpr auto fields = std::tuple{
        rec::Field{"OrderId", &StockChange::OrderId},
        rec::Field{"ShopId", &StockChange::ShopId},
        rec::Field{"WareHouseId", &StockChange::WareHouseId},
        rec::Field{"SkuId", &StockChange::SkuId},
        rec::Field{"ChangeQuantity", &StockChange::ChangeQuantity},
        rec::Field{"Sync", &StockChange::Sync},
        rec::Field{"Reason", &StockChange::Reason},
    };
};

// The message of "ReturnShardingInventory": the orders whose reserved units go back.
struct ReturnShardingInventory : Message {
    std::vector<std::string> Orders;

    ReturnShardingInventory() = default;
    explicit ReturnShardingInventory(std::vector<std::string> orders) : Orders(std::move(orders)) {}
    std::string Encode() const override;

    static constexpr auto fields = std::tuple{rec::Field{"Orders", &ReturnShardingInventory::Orders}};
};

// Throws to fail; the error reaches the publisher unchanged.
using Handler = std::function<void(model::Context&, const Message&)>;

class StockEvent {
public:
    // Registers the handler: "event %q already exists" when the name has one.
    void Create(const std::string& name, Handler handler);
    // Marks a registered event as subscribed: "event %q does not exists" when it has no handler.
    void Subscribe(const std::string& name);
    // Runs the event's handler on this thread with ctx: "not subscribed to event %q" for a name
    // not subscribed. Takes no lock: registration is over before the first publisher.
    void Publish(model::Context& ctx, const std::string& name, const Message& message) const;

private:
    std::mutex mu_;
    std::map<std::string, Handler> handlers_;
    std::vector<std::string> subscribed_;
};

// A bus with the three stock events created and subscribed; ends the process with
// "NewStockEvent.Create:<error>" or "NewStockEvent.Subscribe:<error>" when that fails.
std::unique_ptr<StockEvent> NewStockEvent();
// Builds the process's bus (once); called by the composition root.
void InitStockEvent();
// The process's bus (built on first use when InitStockEvent did not run).
StockEvent& Stock();

// The database's text when a placement's reservation finds its stock row without the units.
inline constexpr const char* kReservationRefused = "stock reservation refused";
// Whether the failure is that refusal (raised by the statement that sends the placement's writes).
bool ReservationRefused(const std::exception& e);

// A refund's units owed to the pool (mall_stock_credit) are added again once they have waited
// this long after their commit.
inline constexpr int64_t kStockCreditRedriveAge = 60;
inline constexpr int64_t kStockCreditRedrivePage = 100;

// One re-drive run (a scheduled job): for the oldest 100 credits written kStockCreditRedriveAge
// seconds ago or more (timeutil::NowUTC), gives the pool their units once (a credit already
// added is only removed) and removes the credit; a failure is logged and the credit stays for
// the next run. Answers the credits done. Runs beside other runs and the commit's own
// application safely: each credit adds its units once whoever applies it.
int64_t RedriveStockCredits(model::Context& ctx);

}  // namespace eventdomain
