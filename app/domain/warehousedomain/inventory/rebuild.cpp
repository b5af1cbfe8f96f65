// The stock pool set from the database: the counts of some SKUs of warehouses (a slice of a whole
// rebuild, the counts a pick needs, a merchant's edit). See the top of pool.h for what a count is made of.
//
// The reads are locking reads inside a transaction: a placement that has reserved its units
// on the stock rows but not yet committed is waited for (once its check of the pick record
// passed, it commits), one that reserves later waits for this transaction (and then finds its
// pick record gone if Redis lost it), and no payment, close or refund of those rows commits
// until the script has set the counts. A comparison (Reconcile) reads the same without locks
// and writes nothing: what it finds to differ is rebuilt under the lock. The script runs before the transaction ends, while the
// global lock keeps picks out, and gives the units of a close or refund whose pool marker is already set to
// the pool, those whose marker is not yet set to what is held (the give-back adds them later, once).
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstddef>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "app/dao/mall_order.h"
#include "app/dao/mall_prepay.h"
#include "app/dao/mall_stock_credit.h"
#include "app/dao/mall_stockchange_log.h"
#include "app/dao/mall_warehouse.h"
#include "app/dao/mall_warehouse_stock.h"
#include "app/domain/orderdomain/fsm.h"
#include "app/domain/warehousedomain/inventory/pool.h"
#include "app/model/entity/mall_stock_credit.h"
#include "app/model/entity/mall_stockchange_log.h"
#include "app/model/entity/mall_warehouse_stock.h"
#include "app/service/redisservice/pool.h"
#include "db/database.h"
#include "db/error.h"
#include "db/slices.h"
#include "utility/datetime.h"
#include "utility/logger.h"
#include "utility/timeutil/timeutil.h"

namespace inventory {
namespace {

// KEYS: the global lock, the warehouses' hashes, their marks hashes in the same order, then the
// markers and the pick records the ARGV sections name by their place among KEYS. ARGV: the
// lock's token ('' for a comparison, which takes no lock and writes nothing), the build's time,
// the SKUs to set, separated by commas, the number of warehouses and their ids, then three
// sections, each its number of
// entries first: the stock rows (warehouse place, SKU, units free by the database: quantity less
// held), the marked units (warehouse place, SKU, units, the place of their marker, and 1 when the
// units count free once the marker is there, -1 when they count taken until it is there), the
// pick records not committed (their place). Answers {'lost'} when the lock is no longer the
// caller's (nothing written), else {'0', then per count changed (or, comparing, found to differ)
// its warehouse place, SKU, count before ('' when absent) and after}. Each count set is marked in
// its warehouse's marks hash with the data the server holds.
const std::string kSetScript = std::string(kSourceLua) + R"lua(
local compare = ARGV[1] == ''
if not compare and redis.call('GET', KEYS[1]) ~= ARGV[1] then return {'lost'} end
local only = {}
for sku in string.gmatch(ARGV[3], '[^,]+') do only[sku] = true end
local nw = tonumber(ARGV[4])
local counts, place = {}, {}
local a = 5
for w = 1, nw do counts[w] = {}; place[ARGV[a]] = w; a = a + 1 end
local function add(w, sku, n) counts[w][sku] = (counts[w][sku] or 0) + n end
local function section(width, f)
  local n = tonumber(ARGV[a]); a = a + 1
  for _ = 1, n do f(a); a = a + width end
end
section(3, function(i) add(tonumber(ARGV[i]), ARGV[i + 1], tonumber(ARGV[i + 2])) end)
section(5, function(i)
  local marked = redis.call('EXISTS', KEYS[tonumber(ARGV[i + 3])]) == 1
  if (ARGV[i + 4] == '1') == marked then add(tonumber(ARGV[i]), ARGV[i + 1], tonumber(ARGV[i + 4]) * tonumber(ARGV[i + 2])) end
end)
section(1, function(i)
  local rec = redis.call('HGETALL', KEYS[tonumber(ARGV[i])])
  for j = 1, #rec, 2 do
    local w, sku = string.match(rec[j], '^(%d+):(%-?%d+)$')
    local at = w and place[w]
    if at and only[sku] then add(at, sku, -tonumber(rec[j + 1])) end
  end
end)
local from = source()
local out = {'0'}
for w = 1, nw do
  local key = KEYS[1 + w]
  local before = {}
  for sku in pairs(only) do
    if counts[w][sku] == nil then counts[w][sku] = 0 end
    local v = redis.call('HGET', key, sku)
    if v then before[sku] = v end
  end
  for sku, n in pairs(counts[w]) do
    if n < 0 then n = 0 end
    local text = string.format('%d', n)
    if not compare then
      redis.call('HSET', key, sku, text)
      redis.call('HSET', KEYS[1 + nw + w], sku, from)
    end
    if before[sku] ~= text then
      out[#out + 1] = tostring(w); out[#out + 1] = sku; out[#out + 1] = before[sku] or ''; out[#out + 1] = text
    end
  end
end
return out
)lua";

template <class I>
I Parse(const std::string& s) {
    I v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size())
        throw std::runtime_error("stock pool rebuild: not a number: " + s);
    return v;
}

std::optional<int64_t> Count(const std::string& s) {
    if (s.empty()) return std::nullopt;
    return Parse<int64_t>(s);
}

}  // namespace

std::string Pool::ReturnOrigin(const std::string& orderId, uint64_t logId) {
    return "return-" + orderId + "-" + std::to_string(logId);
}

std::string Pool::CreditOrigin(const std::string& orderId, uint64_t creditId) {
    return "credit-" + orderId + "-" + std::to_string(creditId);
}

std::vector<PoolChange> Pool::SetFromDatabase(model::Context& tx, const std::string& token,
                                              const std::vector<uint64_t>& warehouseIds,
                                              const std::vector<int64_t>& skus) const {
    if (warehouseIds.empty() || skus.empty()) return {};
    // A comparison (no token) reads as of its snapshot and locks nothing.
    const bool compare = token.empty();
    std::map<uint64_t, size_t> place;  // warehouse id -> its place among the hashes (from 1)
    for (uint64_t w : warehouseIds) place.emplace(w, place.size() + 1);

    // Picks are kept out by the lock: the records now are all there will be until it is freed.
    std::vector<std::string> picks;
    for (const auto& e : redis_->Command("ZRANGE", redisservice::Key{kPicksKey}, 0, -1).elements)
        picks.push_back(e.str);

    const auto& sc = dao::MallWarehouseStock.Columns();
    const auto& cc = dao::MallStockCredit.Columns();
    auto narrowed = [&](db::Model m, std::string_view warehouse, std::string_view sku) {
        m = m.WhereIn(warehouse, warehouseIds).WhereIn(sku, skus);
        return compare ? m : m.LockShared();
    };
    std::set<std::string> committed;
    std::vector<entity::MallStockCredit> credits;
    std::vector<entity::MallWarehouseStock> stock;
    // In this order, which is the order the writers lock them in: a placement's prepay, then the
    // stock rows it reserves on; a refund's credit, then the stock rows.
    db::Mapped([&] {
        const auto& pc = dao::MallPrepay.Columns();
        db::InSlices(picks, [&](const std::vector<std::string>& part) {
            auto q = dao::MallPrepay.Ctx(tx).WhereIn(pc.PrepayId, part);
            for (auto& id : (compare ? q : q.LockShared()).Array<std::string>(pc.PrepayId))
                committed.insert(std::move(id));
        }, rebuildIdsPerRead);
        credits = narrowed(dao::MallStockCredit.Ctx(tx), cc.WarehouseId, cc.SkuId).All<entity::MallStockCredit>();
        stock = narrowed(dao::MallWarehouseStock.Ctx(tx), sc.WarehouseId, sc.SkuId).All<entity::MallWarehouseStock>();
    });

    std::vector<std::string> keys{kLockKey};
    for (uint64_t w : warehouseIds) keys.push_back(Key(w));
    for (uint64_t w : warehouseIds) keys.push_back(MarksKey(w));
    std::string only;
    for (int64_t sku : skus) only += (only.empty() ? "" : ",") + std::to_string(sku);
    std::vector<std::string> argv{token, std::to_string(timeutil::NowUTC().unix), only,
                                  std::to_string(warehouseIds.size())};
    auto add = [&argv](const auto&... v) { (argv.push_back(std::to_string(v)), ...); };
    for (uint64_t w : warehouseIds) add(w);
    add(stock.size());
    for (const auto& row : stock)
        add(place.at(row.WarehouseId), row.SkuId, int64_t{row.StockQuantity} - int64_t{row.Held});
    // A refund's units are on the row at its commit and in the pool once their marker is set. A
    // closed order's units count free only once its row lets them go (the database judges): a
    // return whose commit failed after the pool had them leaves the pool short until the repair
    // lets them go and the reconciliation counts them.
    add(credits.size());
    for (const auto& c : credits) {
        keys.push_back(CreditedKey(CreditOrigin(c.OrderId, c.Id)));
        add(place.at(c.WarehouseId), c.SkuId, c.Quantity, keys.size(), -1);
    }
    std::vector<size_t> open;
    for (const auto& key : picks)
        if (!committed.count(key)) {
            keys.push_back(PickKey(key));
            open.push_back(keys.size());
        }
    add(open.size());
    for (size_t at : open) add(at);

    redisservice::Args call("EVAL", kSetScript, keys.size());
    for (const auto& k : keys) call.AddKey(k);
    for (const auto& v : argv) call.Add(v);
    redisservice::Reply r = redis_->Run(call);
    if (r.IsError()) throw redisservice::RedisError(r.str);
    if (r.elements.empty() || r.elements[0].str == "lost")
        throw std::runtime_error("stock pool rebuild: the stock lock was lost (Redis lost its data?)");
    std::vector<PoolChange> out;
    for (size_t i = 1; i + 3 < r.elements.size(); i += 4) {
        PoolChange c;
        c.WarehouseId = warehouseIds.at(Parse<size_t>(r.elements[i].str) - 1);
        c.SkuId = Parse<int64_t>(r.elements[i + 1].str);
        c.Before = Count(r.elements[i + 2].str);
        c.After = Count(r.elements[i + 3].str);
        out.push_back(c);
    }
    std::sort(out.begin(), out.end(), [](const PoolChange& a, const PoolChange& b) {
        return std::tie(a.WarehouseId, a.SkuId) < std::tie(b.WarehouseId, b.SkuId);
    });
    return out;
}

void Pool::ForEachSlice(uint64_t warehouseId, const std::function<void(const std::vector<int64_t>&)>& f) {
    const auto& sc = dao::MallWarehouseStock.Columns();
    for (int64_t after = INT64_MIN;;) {
        model::Context bg = model::Context::Background();
        const auto skus = db::Mapped([&] {
            return dao::MallWarehouseStock.Ctx(bg)
                .Where(sc.WarehouseId, warehouseId)
                .WhereGT(sc.SkuId, after)
                .OrderAsc(sc.SkuId)
                .Limit(static_cast<int64_t>(rebuildSkusPerSlice))
                .Array<int64_t>(sc.SkuId);
        });
        if (skus.empty()) return;
        after = skus.back();
        f(skus);
    }
}

std::vector<PoolChange> Pool::Reconcile(const std::vector<uint64_t>& warehouseIds) const {
    std::vector<PoolChange> out;
    for (uint64_t w : warehouseIds) {
        std::vector<PoolChange> changes;
        if (!Built(w)) {
            changes = Rebuild({w});
        } else {
            // One snapshot of a slice against the hash as it stands; what a placement, close or
            // refund under way shows there only moves the SKU to the locked setting, which
            // waits for them.
            ForEachSlice(w, [&](const std::vector<int64_t>& skus) {
                std::vector<PoolChange> found;
                model::Context bg = model::Context::Background();
                db::DB().Transaction(bg, [&](model::Context& tx, db::Tx&) { found = SetFromDatabase(tx, "", {w}, skus); });
                if (found.empty()) return;
                SkusOf differ;
                for (const auto& c : found) differ[w].push_back(c.SkuId);
                auto set = SetCounts(differ);
                changes.insert(changes.end(), set.begin(), set.end());
            });
        }
        LogChanges(changes, "reconciled with the database");
        out.insert(out.end(), changes.begin(), changes.end());
    }
    return out;
}

void LogChanges(const std::vector<PoolChange>& changes, const std::string& why) {
    for (const auto& c : changes)
        utility::Info("stock pool: warehouse " + std::to_string(c.WarehouseId) + " sku " + std::to_string(c.SkuId) +
                      " " + why + ": " + (c.Before ? std::to_string(*c.Before) : "none") + " -> " +
                      (c.After ? std::to_string(*c.After) : "none"));
}

std::vector<uint64_t> Pool::WarehousesOf(model::Context& ctx, int64_t shopId) {
    const auto& c = dao::MallWarehouse.Columns();
    return db::Mapped([&] {
        auto q = dao::MallWarehouse.Ctx(ctx);
        if (shopId != 0) q = q.Where(c.ShopId, shopId);
        return q.OrderAsc(c.WarehouseId).Array<uint64_t>(c.WarehouseId);
    });
}

}  // namespace inventory
