// The Redis stock pool: one hash per warehouse, "inventory-<warehouse id>", whose fields are SKU
// ids in decimal and whose values are the units still free for new orders (signed; an absent
// field counts 0). Operations that must not interleave with a pick or with each other, in any
// process, hold the global lock "inventory-lock" (30 s, its value the holder's token).
//
//   inventory::Pool pool(ctx);
//   auto chosen = pool.PickWarehouse({{shopId, {w1, w2}}}, {{shopId, {{2, skuId}}}});
//   ...  // a later failure of the placement: pool.ReturnPick(chosen, lines);
//
// A pick made under a key (order placement uses its prepay id) is recorded in the same script
// that takes the units: "inventory-pick-<key>" holds the units per "<warehouse>:<sku>" and the
// sorted set "inventory-picks" the key with the pick's time. The record goes when the units
// either belong to a committed order (ForgetPick) or went back (ReturnPick by key), so a record
// that stays names units whose taker died between the pick and its commit:
//
//   auto chosen = pool.PickWarehouse(candidates, lines, prepayId);
//   ...  // committed: pool.ForgetPick(prepayId); failed: pool.ReturnPick(prepayId);
//
// Redis may lose the pool (a restart without persistence, a flush, a failover to a replica that
// lags) or come back with older data (a host crash that loses the last second of the append-only
// file, a replica promoted late, a restored snapshot). A count is trusted only while it was set
// from the database on the data the server holds now (kSourceLua): the whole hash, while it holds
// the field "built" (written only by a rebuild's last step) and the field "source" naming that
// data; or the one SKU, while the warehouse's marks hash "inventory-built-<warehouse id>" (MarksKey)
// names that data for it (written by the script that sets the SKU's count). A pick that meets an
// untrusted count has its warehouse's SKUs of the pick, and only those, set from the database
// first (a few rows, under the global lock), so no buyer waits for a whole warehouse; a whole
// rebuild (at start, by the reconciliation, after the database refused a pick) goes in slices of
// SKUs, each under the lock for a moment, and picks go on between them. The increments that give
// units back skip a count that is neither (the build counts them).
// From the database a warehouse's count of a SKU is the stock row's quantity less its held
// units (the `held` column: the reservations of orders waiting for payment and of closed orders
// not yet given back), less the units a refund still owes the pool and the picks not yet
// committed (units the pool had back while the row still holds them count once the row lets
// them go). The database is the judge: a placement's transaction reserves its units on
// the stock row only while the row still has them (eventdomain, LogReservation), so a pool that
// is ahead of the database can never sell more than the warehouse holds; Reconcile finds and
// mends a pool that drifted either way.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/context.h"

namespace redisservice {
class Args;
class Pool;
}

namespace inventory {

inline constexpr const char* kLockKey = "inventory-lock";
inline constexpr int64_t kLockSeconds = 30;
// The plain error of the pool's own lock while another holder has it.
inline constexpr const char* kLockInUse = "lock is in use";
// The sorted set of recorded picks (key, scored by the pick's Unix time).
inline constexpr const char* kPicksKey = "inventory-picks";
// The field of a warehouse's hash that says its counts were set from the database (its value:
// the Unix time of that rebuild).
inline constexpr const char* kBuiltField = "built";
// The field of a warehouse's hash that names the Redis data it was built on (Source()).
inline constexpr const char* kSourceField = "source";
// The identity of the data the Redis server holds, as the Lua function `source()` of the pool's
// scripts: the server's run id (new at every start, so a restart from older files, a restored
// snapshot or a promoted replica differs) and its replication id (new when the server takes
// another primary's data).
inline constexpr const char* kSourceLua = R"lua(
local function source()
  local s = redis.call('INFO', 'server')
  local r = redis.call('INFO', 'replication')
  return (string.match(s, 'run_id:(%x+)') or '') .. ':' .. (string.match(r, 'master_replid:(%x+)') or '')
end
)lua";

// A count a rebuild or an edit set: `Before` none when the field was absent, `After` none when
// the field went (the database holds no row of the SKU any more).
struct PoolChange {
    uint64_t WarehouseId = 0;
    int64_t SkuId = 0;
    std::optional<int64_t> Before;
    std::optional<int64_t> After;
};

// One order line handed to the pick.
struct Sku {
    int64_t Num = 0;  // units wanted, at least 1
    int64_t SkuID = 0;
};

// Shop id to its candidate warehouses, in the order they are tried.
using Candidates = std::map<int64_t, std::vector<uint64_t>>;
// Shop id to its order lines.
using Lines = std::map<int64_t, std::vector<Sku>>;
// Shop id to the chosen warehouse.
using Picked = std::map<int64_t, uint64_t>;

// Ids a rebuild binds into one statement at most: MariaDB takes at most 65,535 placeholders in a
// statement, and the reservations of a busy shop's last days (or the picks not yet settled) name
// more. Tests make it small.
inline size_t rebuildIdsPerRead = 1000;
// The SKUs of a warehouse a whole rebuild sets under one hold of the global lock (a slice).
inline size_t rebuildSkusPerSlice = 500;
// How long a pick, or a slice of a rebuild, waits for the global lock that another holds for a
// moment (a slice, another pick's SKUs, a merchant's edit) before it answers busy.
inline std::chrono::milliseconds lockWait{2000};

class Pool {
public:
    // On the default Redis group.
    explicit Pool(model::Context& ctx);
    Pool(model::Context& ctx, std::shared_ptr<redisservice::Pool> redis);

    // The units of the SKU in the warehouse; an absent field reads 0. A Redis failure as
    // redisservice::RedisError.
    int64_t GetStock(uint64_t warehouseId, int64_t skuId) const;
    // Takes n units in one increment by -n; when that leaves the count below 0 the units are
    // put back and the call throws xerror::GOODS_OUT_OF_STOCK. Takes no lock.
    void DecreaseStock(uint64_t warehouseId, int64_t skuId, int64_t n) const;
    // Adds n units (an absent field starts from 0). Takes no lock.
    void IncreaseStock(uint64_t warehouseId, int64_t skuId, int64_t n) const;
    // A merchant's edit of a warehouse stock, inside the edit's transaction `tx` (its row
    // written): sets the SKU's count from the database (the row's quantity less the units held,
    // never below 0) under the global lock, so units reserved by open orders stay reserved. The
    // plain error kLockInUse while the lock is held elsewhere (no waiting).
    PoolChange Preheating(model::Context& tx, uint64_t warehouseId, int64_t skuId) const;
    // Sets the hashes of the warehouses from the database, one warehouse after the other: the
    // hash stops being trusted whole, its SKUs are set in slices (rebuildSkusPerSlice), each in
    // one script under the global lock inside one transaction whose reads wait for the
    // placements, payments and closes under way, and a last step removes the counts of SKUs the
    // database no longer holds and writes the field kBuiltField. Picks go on between the
    // slices (a SKU not yet set is set for its pick). Answers the counts it changed. kLockInUse
    // when the lock stays held elsewhere for lockWait; a database or Redis failure is thrown (the
    // slices done stay, each of them right; the hash stays untrusted whole).
    std::vector<PoolChange> Rebuild(const std::vector<uint64_t>& warehouseIds) const;
    // Compares each warehouse with the database without the lock: a hash not trusted whole is
    // rebuilt (Rebuild); in one that is, the counts of each slice of SKUs are compared with one
    // snapshot, and those found to differ are set again under the lock (SetCounts), whose
    // locking reads wait for what is under way. Logs and answers the counts set. kLockInUse as
    // Rebuild (the warehouses after it are left for the next run); a database or Redis failure
    // is thrown.
    std::vector<PoolChange> Reconcile(const std::vector<uint64_t>& warehouseIds) const;
    // The warehouses of a shop (every warehouse when `shopId` is 0), for Rebuild.
    static std::vector<uint64_t> WarehousesOf(model::Context& ctx, int64_t shopId);
    // The identity of the data the Redis server holds now (kSourceLua).
    std::string Source() const;
    // Whether the warehouse's hash is trusted whole (built on the data the server holds now).
    bool Built(uint64_t warehouseId) const;
    // Marks the hashes as not built (their field kBuiltField and their marks go), so that each
    // pick that meets one sets its SKUs first: a count found to disagree with the database.
    void Distrust(const std::vector<uint64_t>& warehouseIds) const;
    // Warehouse id to SKU ids.
    using SkusOf = std::map<uint64_t, std::vector<int64_t>>;
    // Sets the counts of those SKUs (each warehouse's, and any other of the SKUs named) from the
    // database and marks them, in one script under the global lock (waiting lockWait while
    // another holds it, then kLockInUse) inside one transaction, as a rebuild's slice does.
    // Answers the counts it changed; a database or Redis failure is thrown.
    std::vector<PoolChange> SetCounts(const SkusOf& skus) const;
    // Removes the SKU from the warehouse's hash under the global lock; kLockInUse as Preheating.
    void ClearStock(uint64_t warehouseId, int64_t skuId) const;

    // Takes the global lock without waiting and answers the holder's token: the plain error
    // kLockInUse when it is held, a Redis failure as redisservice::RedisError.
    std::string TryLock() const;
    // Frees the global lock when `token` still holds it.
    void FreedLock(const std::string& token) const;

    // Chooses one warehouse per shop of `candidates` that holds every line of the shop and takes
    // the lines' units there, in one atomic Redis script: the first candidate of the shop's list
    // that can serve all its lines wins. Units stay taken only when the call succeeds; the
    // script runs only while nobody holds the global lock (it waits lockWait for a holder),
    // and leaves no lock behind.
    // xerror::TOO_MANY_ORDERS while the lock stays held or Redis fails, NO_SKU_INFO for a shop
    // without lines, GOODS_OUT_OF_STOCK when no candidate serves a shop or the chosen id is 0,
    // REQUEST_PARAMETER_WRONG for a line of less than 1 unit. The lines' counts in candidates
    // not trusted (see the top of this file) are set from the database first, then the pick is
    // tried again: SERVICE_BUSY when the database or Redis failed that.
    // With a non-empty `key` a successful pick is recorded under it (see the top of this file),
    // stamped with timeutil::NowUTC(); UNABLE_GEN_ORDER_ID, taking nothing, when a record of
    // that key exists already.
    Picked PickWarehouse(const Candidates& candidates, const Lines& lines, std::string_view key = {}) const;
    // Gives back every unit a successful PickWarehouse took for those lines (the compensation
    // of a placement that fails later), in one round trip.
    void ReturnPick(const Picked& picked, const Lines& lines) const;

    // Gives back the units recorded under `key` and removes the record, in one step: answers
    // false when there is no record (already given back or forgotten), so the units of one
    // pick go back at most once whoever tries.
    bool ReturnPick(std::string_view key) const;
    // Removes the record of `key` without touching the counts: its units belong to an order.
    void ForgetPick(std::string_view key) const;
    // The command ForgetPick runs, for a pipeline of the caller's.
    redisservice::Args ForgetPickCommand(std::string_view key) const;
    // Whether a record of `key` is still there.
    bool HoldsPick(std::string_view key) const;
    // The command HoldsPick runs (its reply's integer is positive when the record is there),
    // for a pipeline of the caller's.
    redisservice::Args HoldsPickCommand(std::string_view key) const;
    // The keys of records made at or before `until` (Unix seconds), oldest first, at most
    // `limit`.
    std::vector<std::string> PicksBefore(int64_t until, int64_t limit) const;

    // The hash of a warehouse.
    static std::string Key(uint64_t warehouseId);
    // The hash of a warehouse's marks: SKU id to the Redis data its count was set on.
    static std::string MarksKey(uint64_t warehouseId);
    // The record of a pick.
    static std::string PickKey(std::string_view key);

private:
    // Runs f while this call holds the global lock; the lock is freed on every way out.
    template <class F>
    void UnderLock(F&& f) const;
    template <class F>
    void UnderLock(const std::string& token, F&& f) const;
    // The pick's one script; answers the counts to set first in `untrusted` (then nothing is
    // taken), and 3105 while the lock is held as std::nullopt.
    std::optional<Picked> TryPick(const Candidates& candidates, const Lines& lines, std::string_view key,
                                  SkusOf& untrusted) const;
    std::vector<PoolChange> SetCounts(const SkusOf& skus, std::chrono::steady_clock::time_point deadline) const;
    // Calls f with the SKU ids of the warehouse's stock rows, rebuildSkusPerSlice at a time, in
    // the order of their ids (read without locks, a slice after the other).
    static void ForEachSlice(uint64_t warehouseId, const std::function<void(const std::vector<int64_t>&)>& f);
    // One warehouse's whole rebuild (see Rebuild).
    std::vector<PoolChange> RebuildOne(uint64_t warehouseId, const std::string& token) const;
    // TryLock, waiting until `deadline` while another holds the lock.
    std::string LockBy(std::chrono::steady_clock::time_point deadline) const;
    // The script that sets counts from the database for the warehouses inside `tx`, under the
    // lock of `token` (empty: a comparison that writes nothing), for the SKUs `skus` (empty:
    // whole hashes, for a comparison only).
    std::vector<PoolChange> SetFromDatabase(model::Context& tx, const std::string& token,
                                            const std::vector<uint64_t>& warehouseIds,
                                            const std::vector<int64_t>& skus) const;

    model::Context* ctx_;
    std::shared_ptr<redisservice::Pool> redis_;

public:
    // Adds n units once per `origin` (a text naming what the units come from, e.g. a log row):
    // the count rises only when the marker "inventory-credited-<origin>" is absent, and the
    // marker is set (kCreditedSeconds) in the same script, so a replay of the same credit after
    // an unknown answer or a failed commit adds nothing. A hash not built is left as it is (its
    // rebuild counts the units by the marker). Answers whether this call added the
    // units; a Redis failure as redisservice::RedisError (then nothing was added, or the marker
    // tells a later call that it was).
    bool IncreaseStockOnce(uint64_t warehouseId, int64_t skuId, int64_t n, const std::string& origin) const;
    // Units to add once per origin, for IncreaseStockOnceAll.
    struct Credit {
        uint64_t WarehouseId = 0;
        int64_t SkuId = 0;
        int64_t N = 0;
        std::string Origin;
    };
    // IncreaseStockOnce of each credit, all in one round trip. A Redis failure, or a credit
    // refused (its hash not a hash), as redisservice::RedisError once all were tried: the others
    // went in, each once, and a replay adds none of them again.
    void IncreaseStockOnceAll(const std::vector<Credit>& credits) const;
    // The marker of an origin.
    static std::string CreditedKey(const std::string& origin);
    // The origins of the units of a closed order's reservation (its log row) and of a refund's
    // credit (its row), as the give-backs name them.
    static std::string ReturnOrigin(const std::string& orderId, uint64_t logId);
    static std::string CreditOrigin(const std::string& orderId, uint64_t creditId);
};

// Logs each change ("stock pool: warehouse W sku S <why>: before -> after").
void LogChanges(const std::vector<PoolChange>& changes, const std::string& why);

// How long a credit's marker lives: longer than any repair looks back for units to return
// (the close job's repair of closed orders still holding units looks back 7 days).
inline constexpr int64_t kCreditedSeconds = 8 * 24 * 3600;

}  // namespace inventory
