#include "app/domain/orderdomain/placement/placement.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "app/dao/mall_prepay.h"
#include "app/dao/shop_customer.h"
#include "app/domain/eventdomain/stockevent.h"
#include "app/domain/orderdomain/preorder/cache.h"
#include "app/domain/orderdomain/preorder/credential.h"
#include "app/domain/orderdomain/preorder/preview.h"
#include "app/domain/warehousedomain/inventory/pool.h"
#include "app/service/admin/shop.h"
#include "app/service/mall/address.h"
#include "app/service/mall/benefitcode.h"
#include "app/service/mall/order.h"
#include "app/service/mall/orderitem.h"
#include "app/service/mall/prepay.h"
#include "app/service/mall/warehouse.h"
#include "app/service/redisservice/pool.h"
#include "app/service/redisservice/redisservice.h"
#include "db/database.h"
#include "internal/http/request.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"
#include "utility/stringutil/mask.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace placement {
namespace {

constexpr const char* kPriorityPolicy = "priority";
constexpr const char* kSweepLock = "inventory-pick-sweep";
constexpr int64_t kSweepLockSeconds = 60;
constexpr int64_t kSweepPage = 100;

std::mutex gHookMu;
StepHook gHook;

void Step(std::string_view step, const std::string& prepayId) {
    StepHook hook;
    {
        std::lock_guard lk(gHookMu);
        hook = gHook;
    }
    if (hook) hook(step, prepayId);
}

// The checkout's placement record: the credential of the placement that may commit under
// "placement_<member>_<preview serial>", written before the commit, so that a retry after an
// error answer (or none) finds what happened. Once the placement is answered as placed, the
// mark "placement_answered_<member>_<preview serial>" says so, and both keys go only after the
// answer has been delivered: a process that dies before its answer leaves them to the retry.
std::string CheckoutKey(int64_t memberId, const std::string& serial) {
    return "placement_" + std::to_string(memberId) + "_" + serial;
}
std::string AnsweredKey(int64_t memberId, const std::string& serial) {
    return "placement_answered_" + std::to_string(memberId) + "_" + serial;
}
// Both keys of the checkout, to delete together.
std::vector<std::string> CheckoutKeys(int64_t memberId, const std::string& serial) {
    return {CheckoutKey(memberId, serial), AnsweredKey(memberId, serial)};
}

// How long a checkout waits for the record of an answered placement to go: far longer than the
// write of a reply takes; one still there belongs to a process that died before its answer
// left, or to an answer that could not be written.
constexpr auto kAnsweredWait = std::chrono::seconds(2);
constexpr auto kAnsweredPoll = std::chrono::milliseconds(10);

// What an earlier placement of the checkout left, as the claim read it: none, or its
// credential.
std::optional<dao::PreorderResult> Earlier(int64_t memberId, const std::string& serial, const Claim& claim) {
    std::optional<std::string> text = claim.record;
    if (text && claim.answered) {
        // Answered as placed: the record goes as soon as that answer is out.
        const std::string key = CheckoutKey(memberId, serial);
        auto pool = redisservice::DefaultPool();
        const auto until = std::chrono::steady_clock::now() + kAnsweredWait;
        while (text && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(kAnsweredPoll);
            text = pool->Command("GET", redisservice::Key{key}).Text();
        }
    }
    if (!text) return std::nullopt;
    dao::PreorderResult data;
    if (!rec::FromJsonText(*text, data) || data.PrepayId.empty()) return std::nullopt;
    return data;
}

// The prepay row of `prepayId` read under its lock, so that a transaction inserting it either
// has committed or waits until the caller's transaction ends; none when there is no row.
std::optional<entity::MallPrepay> LockedPrepay(model::Context& c, const std::string& prepayId) {
    return db::Mapped([&] {
        return dao::MallPrepay.Ctx(c)
            .Where(dao::MallPrepay.Columns().PrepayId, prepayId)
            .ForUpdate()
            .First<entity::MallPrepay>();
    });
}

// Decides the pick of `prepayId`: committed with its prepay (its record is forgotten), or not
// committed and never to be, its units given back while the prepay's key is locked (so the
// placement, if it still runs, fails its check before the commit). A database or Redis failure
// leaves the record for the sweep. Answers the prepay when it was committed. With `memberId`
// (not 0) a prepay of another member under that id is not this placement's: two processes made
// one id, the other's insert won, and this pick's units go back.
std::optional<entity::MallPrepay> Settle(inventory::Pool& pool, const std::string& prepayId,
                                         int64_t memberId = 0) {
    model::Context bg = model::Context::Background();
    std::optional<entity::MallPrepay> row;
    db::DB().Transaction(bg, [&](model::Context& c, db::Tx&) {
        row = LockedPrepay(c, prepayId);
        if (row && memberId != 0 && row->MemberId != static_cast<uint64_t>(memberId)) row.reset();
        if (!row) pool.ReturnPick(prepayId);
    });
    if (row) {
        try {
            pool.ForgetPick(prepayId);
        } catch (const std::exception& e) {
            utility::Error("placement " + prepayId + ": the pick record stays for the sweep: " + e.what());
        }
    }
    return row;
}

// The pool gave units the stock rows do not have (it is ahead of the database): the picked
// warehouses stop being trusted before any pick uses them again, and the counts of this pick's
// lines are set from the rows now (the other SKUs are set as picks meet them, and the
// reconciliation rebuilds the whole warehouses).
void Distrust(inventory::Pool& pool, const inventory::Picked& picked, const inventory::Lines& lines,
              const std::string& prepayId) {
    std::vector<uint64_t> warehouses;
    inventory::Pool::SkusOf skus;
    for (const auto& [shop, w] : picked) {
        if (std::find(warehouses.begin(), warehouses.end(), w) == warehouses.end()) warehouses.push_back(w);
        if (auto it = lines.find(shop); it != lines.end())
            for (const auto& l : it->second) skus[w].push_back(l.SkuID);
    }
    utility::Error("placement " + prepayId + ": the stock rows refused units the stock pool gave; setting it again");
    try {
        pool.Distrust(warehouses);
        inventory::LogChanges(pool.SetCounts(skus), "set again after the database refused a pick");
    } catch (const std::exception& e) {
        utility::Error("placement " + prepayId + ": the stock pool is set later: " + e.what());
    }
}

void ThrowFirst(const preorder::Problems& problems) {
    if (!problems.empty()) std::rethrow_exception(problems.front());
}

// The warehouses a shop's lines may come from, in the order they are tried. A "priority" shop
// takes its priority rows (heaviest first) whose warehouse still exists in the shop; any other
// policy takes every warehouse of the shop.
std::vector<uint64_t> CandidatesOf(model::Context& ctx, int64_t shopId) {
    entity::MallShops shop;
    try {
        shop = service::admin::Shop().GetByShopId(ctx, shopId);
    } catch (const std::exception& e) {
        utility::Error("placement: shop " + std::to_string(shopId) + ": " + e.what());
        xerror::MissingUnlessBusy(xerror::SHOP_DOES_NOT_EXIST);
    }
    std::vector<uint64_t> out;
    if (shop.ShippingPolicy == kPriorityPolicy) {
        std::vector<entity::MallWarehousePriorityShipping> rows;
        std::set<uint64_t> existing;
        try {
            rows = service::mall::WareHousePriorityShipping().GetAll(ctx, shopId);
            for (const auto& w : service::mall::WareHouse().GetAll(ctx, shopId))
                existing.insert(w.WarehouseId);
        } catch (const xerror::Error& e) {
            if (e == xerror::SERVICE_BUSY) throw;
            throw xerror::NOT_CREATE_POLICY;
        } catch (const std::exception&) {
            throw xerror::NOT_CREATE_POLICY;
        }
        for (const auto& r : rows)
            if (existing.count(r.WarehouseId) &&
                std::find(out.begin(), out.end(), r.WarehouseId) == out.end())
                out.push_back(r.WarehouseId);
        if (out.empty()) throw xerror::NOT_CREATE_POLICY;
        return out;
    }
    try {
        for (const auto& w : service::mall::WareHouse().GetAll(ctx, shopId)) out.push_back(w.WarehouseId);
    } catch (const xerror::Error& e) {
        if (e == xerror::SERVICE_BUSY) throw;
        throw xerror::WAREHOUSE_DOES_NOT_EXIST;
    } catch (const std::exception&) {
        throw xerror::WAREHOUSE_DOES_NOT_EXIST;
    }
    if (out.empty()) throw xerror::WAREHOUSE_DOES_NOT_EXIST;
    return out;
}

// Writes every row of the placement in one transaction; any failure rolls all of them back. The
// lines, orders, prepay rows, stock log and the reservations of the units on the stock rows
// (locked in (warehouse, SKU) order) go out together in one round trip (the prepay's key is
// locked once it is sent): a stock row without the units refuses the whole statement, and the
// placement answers GOODS_OUT_OF_STOCK with `refused` set. The billing addresses go in last,
// after beforeCommit, their statement committing the transaction.
void Store(model::Context& ctx, const dao::OrderPersistence& rows, const inventory::Picked& picked,
           int64_t memberId, const dao::Promo* applied, const std::function<void()>& beforeCommit,
           bool& refused) {
    std::set<int64_t> promoShops;
    if (applied)
        for (const auto& d : applied->PromoDetails) promoShops.insert(d.ShopId);
    std::vector<const entity::MallOrderItems*> lines;
    for (const auto& item : rows.Items) lines.push_back(&item);
    std::stable_sort(lines.begin(), lines.end(), [&](const auto* a, const auto* b) {
        return std::pair(picked.at(a->ShopId), a->SkuId) < std::pair(picked.at(b->ShopId), b->SkuId);
    });
    db::DB().Transaction(ctx, [&](model::Context& c, db::Tx&) {
        {
            db::WriteBatch batch(c);
            service::mall::OrderItem().Insert(c, rows.Items);
            service::mall::Order().InsertMulti(c, rows.Orders);
            service::mall::Prepay().InsertInTx(c, rows.PrepayList);
            try {
                for (const auto* item : lines) {
                    eventdomain::StockChange change(item->OrderId, item->ShopId, picked.at(item->ShopId),
                                                    item->SkuId, item->Num, false, "");
                    eventdomain::Stock().Publish(c, eventdomain::kStockNaturalChange, change);
                }
                batch.Send();
            } catch (const std::exception& e) {
                // Any other failure of the statement is the data layer's, mapped as ever.
                if (!eventdomain::ReservationRefused(e)) db::Mapped([] { throw; });
                refused = true;
                throw xerror::GOODS_OUT_OF_STOCK;
            }
        }
        // The codes are logged against the orders as stored; a shop without a code of the
        // preview has nothing to log.
        for (const auto& stored : rows.Orders) {
            if (!promoShops.count(stored.ShopId)) continue;
            dao::Order order = service::mall::Order().GetByOrderId(c, memberId, stored.OrderId);
            service::mall::MallBenefitCode().PromoLog(c, service::mall::kPromoUse, memberId, order, applied);
        }
        beforeCommit();
        if (!rows.BillingAddr.empty())
            service::mall::Address().SaveMultiBillingAddress(c, rows.BillingAddr, true);
    });
}

// The commands that make a placed prepay answerable: the member's preview and promotion caches
// go and the answered mark is set. The placement record itself stays until the answer is out.
std::vector<redisservice::Args> AnsweredCommands(const preorder::Cache& cache, int64_t memberId,
                                                 const std::string& serial, const std::string& prepayId) {
    return {redisservice::RedisService::SetCommand(AnsweredKey(memberId, serial), prepayId, kPrepaySeconds),
            cache.ClearCheckoutCommand(memberId)};
}

// Drops the placement record once the answer that the checkout is placed has left the process
// (at once outside a request). A failure is only logged: a later checkout of the serial then
// waits kAnsweredWait and answers the same prepay.
void ForgetCheckoutAfterAnswer(model::Context& ctx, int64_t memberId, const std::string& serial) {
    auto forget = [memberId, serial] {
        try {
            redisservice::NewRedisService().DeleteAll(CheckoutKeys(memberId, serial));
        } catch (const std::exception& e) {
            utility::Error("placement of member " + std::to_string(memberId) +
                           ": the placement record stays: " + e.what());
        }
    };
    if (ctx.Request)
        ctx.Request->AfterDelivery(std::move(forget));
    else
        forget();
}

// Runs the commands in one round trip; answers the replies, or none (logged) when Redis failed.
std::optional<std::vector<redisservice::Reply>> RunAll(const std::vector<redisservice::Args>& commands,
                                                       const std::string& prepayId) {
    try {
        auto replies = redisservice::DefaultPool()->Pipeline(commands);
        if (replies.size() == commands.size()) return replies;
        utility::Error("placement " + prepayId + ": Redis answered " + std::to_string(replies.size()) + " of " +
                       std::to_string(commands.size()) + " commands");
    } catch (const std::exception& e) {
        utility::Error("placement " + prepayId + ": " + e.what());
    }
    return std::nullopt;
}

// Logs the replies in [from, to) that failed (the answered mark and the checkout caches: the
// placement stands without them).
void LogFailures(const std::vector<redisservice::Reply>& replies, size_t from, size_t to,
                 const std::string& prepayId) {
    for (size_t i = from; i < to && i < replies.size(); ++i)
        if (replies[i].IsError())
            utility::Error("placement " + prepayId + ": the answered mark or checkout caches stay: " +
                           replies[i].str);
}

// A placement of this checkout that may have committed before its answer failed: its prepay
// when it did (payable again, the caches cleared), none when it did not (its units given back
// or left to the sweep).
std::optional<std::string> Resume(model::Context& ctx, int64_t memberId, const std::string& serial,
                                  dao::PreorderResult earlier) {
    model::Context bg = model::Context::Background();
    inventory::Pool pool(bg);
    const std::string prepayId = earlier.PrepayId;
    auto row = Settle(pool, prepayId, memberId);
    preorder::Cache cache(bg);
    if (!row) {
        redisservice::NewRedisService().DeleteAll(CheckoutKeys(memberId, serial));
        return std::nullopt;
    }
    utility::Info("placement of member " + std::to_string(memberId) +
                  ": the retry answers the placed prepay " + prepayId);
    if (row->Status == "PREPAID" &&
        !redisservice::NewRedisService().Get(preorder::Cache::PrepayKey(prepayId)))
        cache.SetPrepayCredential(earlier, kPrepaySeconds);
    if (auto replies = RunAll(AnsweredCommands(cache, memberId, serial, prepayId), prepayId))
        LogFailures(*replies, 0, replies->size(), prepayId);
    ForgetCheckoutAfterAnswer(ctx, memberId, serial);
    return prepayId;
}

}  // namespace

Claim ClaimCheckout(int64_t memberId, const std::string& serial) {
    const std::string lockKey = preorder::Cache::OrderLockKey(memberId);
    const int64_t ttl = preorder::OrderLockLease();
    std::string token = redisservice::RedisService::NewLockToken();
    auto replies = redisservice::DefaultPool()->Pipeline(
        {redisservice::RedisService::TryLockCommand(lockKey, token, ttl),
         redisservice::Args("MGET", redisservice::Key{CheckoutKey(memberId, serial)},
                            redisservice::Key{AnsweredKey(memberId, serial)})});
    if (replies.size() != 2) throw std::runtime_error("the order lock: Redis answered too few replies");
    redisservice::RedisService::TookLock(replies[0]);
    Claim claim;
    claim.lease = std::make_unique<redisservice::Lease>(redisservice::NewRedisService(), lockKey,
                                                        std::move(token), ttl);
    const auto& found = replies[1];
    if (found.elements.size() != 2) throw std::runtime_error("MGET: unexpected reply");
    claim.record = found.elements[0].Text();
    claim.answered = found.elements[1].Text().has_value();
    return claim;
}

void SetStepHook(StepHook hook) {
    std::lock_guard lk(gHookMu);
    gHook = std::move(hook);
}

std::string Place(model::Context& ctx, const orderdomain::OrderRequest& request,
                  const std::string& transCurrency, bool pickUp, Claim& claim) {
    const int64_t memberId = request.MemberId;
    const std::string& serial = request.PreviewSerialId;
    // A retry of a checkout whose earlier answer was an error: the prepay it placed, if any.
    if (auto earlier = Earlier(memberId, serial, claim))
        if (auto placed = Resume(ctx, memberId, serial, std::move(*earlier))) return *placed;

    preorder::Preview preview(model::Context::Background(), request, transCurrency);
    ThrowFirst(preview.Solute());
    auto [result, problems] = preview.PreviewSummary(true);
    ThrowFirst(problems);

    preorder::PrepayCredential cred = preorder::NewPrepayCredential(std::move(result));
    const std::string prepayId = cred.GetData().PrepayId;

    // One demand list and one candidate list per shop, the lines in the order of their shop
    // orders.
    inventory::Lines lines;
    inventory::Candidates candidates;
    for (const auto& [key, entry] : cred.GetData().Orders) {
        for (const auto& item : entry.OrderItem) {
            lines[item.ShopId].push_back({item.Num, item.SkuId});
            if (!candidates.count(item.ShopId)) candidates[item.ShopId] = CandidatesOf(ctx, item.ShopId);
        }
    }
    // The member's bans as the database holds them (the token's check reads Redis's copy).
    std::vector<int64_t> shops;
    for (const auto& [shop, demand] : lines) shops.push_back(shop);
    dao::CheckNotBanned(ctx, memberId, shops);

    // A refused promotion code reserves nothing. NO_CACHE: the member applied none. The record
    // is the one the preview just read.
    try {
        service::mall::MallBenefitCode().PlaceOrderCheckApplied(ctx, memberId, request.PreviewSerialId,
                                                               preview.Applied());
    } catch (const xerror::Error& e) {
        if (e != xerror::NO_CACHE) throw;
    }

    model::Context background = model::Context::Background();
    inventory::Pool pool(background);
    // The pick is recorded under the prepay id: units of a placement that dies before its
    // commit go back with the sweep.
    const inventory::Picked picked = pool.PickWarehouse(candidates, lines, prepayId);
    Step("picked", prepayId);

    dao::OrderPersistence rows;
    std::string credential;  // the prepay credential's text, also the checkout's record
    bool committed = false;
    bool refused = false;  // the database refused the units the pool gave
    try {
        cred.SetExchangeRate(transCurrency);
        rows = cred.GetPersistence(pickUp ? 2 : 1);
        if (rows.PrepayList.Details.empty()) throw xerror::WRONG_ORDER;
        dao::PreorderResult data = cred.GetData();
        credential = preorder::Cache::PrepayCredentialText(data);
        Store(ctx, rows, picked, memberId, preview.Applied(), [&] {
            Step("stored", prepayId);
            // The prepay's key is locked by its insert: a sweep that gave the units back has
            // finished, and none can start until this transaction ends. The checkout's record
            // goes in with that check, in one round trip, before the commit.
            if (!claim.lease->Held()) throw xerror::SERVICE_BUSY;
            std::vector<redisservice::Args> commands{redisservice::RedisService::SetCommand(
                CheckoutKey(memberId, serial), credential, kPrepaySeconds)};
            if (!picked.empty()) commands.push_back(pool.HoldsPickCommand(prepayId));
            auto replies = redisservice::DefaultPool()->Pipeline(commands);
            if (replies.size() != commands.size() || replies[0].IsError())
                throw std::runtime_error("the checkout's record was not stored" +
                                         (replies.empty() ? std::string() : ": " + replies[0].str));
            if (!picked.empty() && replies[1].integer <= 0) throw xerror::SERVICE_BUSY;
        }, refused);
        committed = true;
    } catch (...) {
        auto failure = std::current_exception();
        utility::Error("placement of member " + std::to_string(memberId) + " (prepay " + prepayId +
                       ", id number " + stringutil::MaskIdNumber(request.IdNumber) +
                       ") failed after the pick: " + xerror::Errors2XErrors({failure}).front().Message());
        // Whether the commit went through is the database's to say (its answer may be what was
        // lost); the units go back only when it says no.
        try {
            committed = Settle(pool, prepayId, memberId).has_value();
            if (!committed) redisservice::NewRedisService().Delete(CheckoutKey(memberId, serial));
        } catch (const std::exception& e) {
            utility::Error("placement " + prepayId + ": the picked units stay for the sweep: " + e.what());
        }
        if (!committed && refused) Distrust(pool, picked, lines, prepayId);
        if (!committed) std::rethrow_exception(failure);
    }
    Step("committed", prepayId);

    // Committed: the pick belongs to the orders, the credential becomes payable, the checkout
    // caches go and the member's lock is freed, all in one round trip. Without the credential
    // the answer is busy: a retry of this checkout finds the placed prepay and caches it. The
    // placement record goes only once the answer is out.
    preorder::Cache cache(background);
    std::vector<redisservice::Args> commands{pool.ForgetPickCommand(prepayId),
                                             cache.PrepayCredentialCommand(prepayId, credential, kPrepaySeconds)};
    for (auto& c : AnsweredCommands(cache, memberId, serial, prepayId)) commands.push_back(std::move(c));
    const size_t freeAt = commands.size();
    commands.push_back(claim.lease->FreeCommand());
    auto replies = RunAll(commands, prepayId);
    if (replies && !(*replies)[freeAt].IsError()) claim.lease->Freed();  // else the lease frees it
    if (!replies || (*replies)[1].IsError()) {
        utility::Error("placement " + prepayId + " is placed but its credential was not cached" +
                       (replies ? ": " + (*replies)[1].str : std::string()));
        throw xerror::SERVICE_BUSY;
    }
    if ((*replies)[0].IsError())
        utility::Error("placement " + prepayId + ": the pick record stays for the sweep: " + (*replies)[0].str);
    LogFailures(*replies, 2, freeAt, prepayId);
    ForgetCheckoutAfterAnswer(ctx, memberId, serial);
    return prepayId;
}

std::string Place(model::Context& ctx, const orderdomain::OrderRequest& request,
                  const std::string& transCurrency, bool pickUp) {
    Claim claim = ClaimCheckout(request.MemberId, request.PreviewSerialId);
    return Place(ctx, request, transCurrency, pickUp, claim);
}

int64_t SweepAbandonedPicks(model::Context&) {
    std::optional<redisservice::LockGuard> lock;
    try {
        lock.emplace(redisservice::NewRedisService(), kSweepLock, kSweepLockSeconds);
    } catch (const xerror::Error& e) {
        if (e == xerror::LOCK_IN_USE) return 0;  // another process sweeps
        throw;
    }
    model::Context bg = model::Context::Background();
    inventory::Pool pool(bg);
    const int64_t until = timeutil::NowUTC().unix - kPickAbandonSeconds;
    int64_t returned = 0;
    for (;;) {
        const auto keys = pool.PicksBefore(until, kSweepPage);
        for (const auto& key : keys) {
            // A failure (the database away) ends the pass; the next one tries again.
            if (!Settle(pool, key)) {
                ++returned;
                utility::Info("stock pool: the units of the abandoned placement " + key + " went back");
            }
        }
        if (static_cast<int64_t>(keys.size()) < kSweepPage || !lock->Renew(kSweepLockSeconds))
            return returned;
    }
}

}  // namespace placement
