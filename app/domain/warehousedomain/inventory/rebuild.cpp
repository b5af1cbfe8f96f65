// The stock pool set from the database: a whole warehouse's hash (a rebuild) or one SKU's count
// (a merchant's edit). See the top of pool.h for what the count is made of.
//
// The reads are locking reads inside a transaction: a placement that has written its prepay
// but not yet committed is waited for (once its check of the pick record passed, it commits
// its reservations), one that writes its reservations later waits for this transaction (and
// then finds its pick record gone if Redis lost it), and no payment, close or refund of those
// rows commits until the script has set the counts. The script runs before the transaction ends, while the
// global lock keeps picks out, and gives the units of a close or refund whose pool marker is already set to
// the pool, those whose marker is not yet set to what is held (the give-back adds them later, once).
#include <algorithm>
#include <charconv>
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
#include "utility/timeutil/timeutil.h"

namespace inventory {
namespace {

// KEYS: the global lock, the warehouses' hashes, then the markers and the pick records the
// ARGV sections name by their place among KEYS. ARGV: the lock's token, the build's time, the
// one SKU to set ('' for whole hashes), the number of warehouses and their ids, then three
// sections, each its number of entries first: the stock rows (warehouse place, SKU, units),
// the held units (warehouse place, SKU, units, the place of the marker whose presence frees
// them, 0 for none), the pick records not committed (their place). Answers {'lost'} when the
// lock is no longer the caller's (nothing written), else {'0', then per count changed its
// warehouse place, SKU, count before ('' when absent) and after ('' when removed)}.
constexpr const char* kSetScript = R"lua(
if redis.call('GET', KEYS[1]) ~= ARGV[1] then return {'lost'} end
local one = ARGV[3]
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
section(4, function(i)
  local m = tonumber(ARGV[i + 3])
  if m == 0 or redis.call('EXISTS', KEYS[m]) == 0 then
    add(tonumber(ARGV[i]), ARGV[i + 1], -tonumber(ARGV[i + 2]))
  end
end)
section(1, function(i)
  local rec = redis.call('HGETALL', KEYS[tonumber(ARGV[i])])
  for j = 1, #rec, 2 do
    local w, sku = string.match(rec[j], '^(%d+):(%-?%d+)$')
    local at = w and place[w]
    if at and (one == '' or one == sku) then add(at, sku, -tonumber(rec[j + 1])) end
  end
end)
local out = {'0'}
for w = 1, nw do
  local key = KEYS[1 + w]
  local before = {}
  if one == '' then
    local all = redis.call('HGETALL', key)
    for j = 1, #all, 2 do
      if all[j] ~= 'built' then before[all[j]] = all[j + 1] end
    end
    redis.call('DEL', key)
  else
    if counts[w][one] == nil then counts[w][one] = 0 end
    local v = redis.call('HGET', key, one)
    if v then before[one] = v end
  end
  for sku, n in pairs(counts[w]) do
    if n < 0 then n = 0 end
    local now = string.format('%d', n)
    redis.call('HSET', key, sku, now)
    if before[sku] ~= now then
      out[#out + 1] = tostring(w); out[#out + 1] = sku; out[#out + 1] = before[sku] or ''; out[#out + 1] = now
    end
    before[sku] = nil
  end
  for sku, v in pairs(before) do
    out[#out + 1] = tostring(w); out[#out + 1] = sku; out[#out + 1] = v; out[#out + 1] = ''
  end
  if one == '' then redis.call('HSET', key, 'built', ARGV[2]) end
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
                                              int64_t skuId) const {
    if (warehouseIds.empty()) return {};
    std::map<uint64_t, size_t> place;  // warehouse id -> its place among the hashes (from 1)
    for (uint64_t w : warehouseIds) place.emplace(w, place.size() + 1);

    // Picks are kept out by the lock: the records now are all there will be until it is freed.
    std::vector<std::string> picks;
    for (const auto& e : redis_->Command("ZRANGE", redisservice::Key{kPicksKey}, 0, -1).elements)
        picks.push_back(e.str);

    const auto& lc = dao::MallStockchangeLog.Columns();
    const auto& sc = dao::MallWarehouseStock.Columns();
    const auto& cc = dao::MallStockCredit.Columns();
    // Reservations older than this are no order's to wait for or to give back any more.
    const auto since = utility::DateTime::FromUnix(timeutil::NowUTC().unix - kCreditedSeconds);
    auto narrowed = [&](db::Model m, std::string_view warehouse, std::string_view sku) {
        m = m.WhereIn(warehouse, warehouseIds);
        return skuId ? m.Where(sku, skuId) : m;
    };
    std::set<std::string> committed;
    std::vector<entity::MallStockchangeLog> logs;
    std::map<std::string, std::string> status;  // order id -> its status
    std::vector<entity::MallStockCredit> credits;
    std::vector<entity::MallWarehouseStock> stock;
    // In this order, which is the order the writers lock them in: a placement's prepay, then its
    // reservations; an order, then (paid) the stock rows.
    db::Mapped([&] {
        const auto& pc = dao::MallPrepay.Columns();
        db::InSlices(picks, [&](const std::vector<std::string>& part) {
            for (auto& id : dao::MallPrepay.Ctx(tx)
                                .WhereIn(pc.PrepayId, part)
                                .LockShared()
                                .Array<std::string>(pc.PrepayId))
                committed.insert(std::move(id));
        }, rebuildIdsPerRead);
        logs = narrowed(dao::MallStockchangeLog.Ctx(tx), lc.WarehouseId, lc.SkuId)
                   .WhereGTE(lc.CreateTime, since)
                   .LockShared()
                   .All<entity::MallStockchangeLog>();
        std::set<std::string> distinct;
        for (const auto& l : logs) distinct.insert(l.OrderId);
        const auto& oc = dao::MallOrder.Columns();
        const std::vector<std::string> orders(distinct.begin(), distinct.end());
        db::InSlices(orders, [&](const std::vector<std::string>& part) {
            db::Result rows = dao::MallOrder.Ctx(tx)
                                  .Fields("order_id, status")
                                  .WhereIn(oc.OrderId, part)
                                  .LockShared()
                                  .Select();
            for (size_t i = 0; i < rows.Rows(); ++i) status[rows.At(i, 0).text] = rows.At(i, 1).text;
        }, rebuildIdsPerRead);
        credits = narrowed(dao::MallStockCredit.Ctx(tx), cc.WarehouseId, cc.SkuId)
                      .LockShared()
                      .All<entity::MallStockCredit>();
        stock = narrowed(dao::MallWarehouseStock.Ctx(tx), sc.WarehouseId, sc.SkuId)
                    .LockShared()
                    .All<entity::MallWarehouseStock>();
    });

    std::vector<std::string> keys{kLockKey};
    for (uint64_t w : warehouseIds) keys.push_back(Key(w));
    std::vector<std::string> argv{token, std::to_string(timeutil::NowUTC().unix),
                                  skuId ? std::to_string(skuId) : std::string(),
                                  std::to_string(warehouseIds.size())};
    auto add = [&argv](const auto&... v) { (argv.push_back(std::to_string(v)), ...); };
    for (uint64_t w : warehouseIds) add(w);
    add(stock.size());
    for (const auto& row : stock) add(place.at(row.WarehouseId), row.SkuId, row.StockQuantity);
    // The reservations still held: those of orders waiting for payment, and of closed orders
    // whose units are not yet back (a paid order's units are off its stock row already).
    std::vector<const entity::MallStockchangeLog*> held;
    for (const auto& l : logs) {
        auto it = status.find(l.OrderId);
        if (it != status.end() &&
            (it->second == orderdomain::ORDER_WAIT_PAYMENT || it->second == orderdomain::ORDER_CLOSED))
            held.push_back(&l);
    }
    add(held.size() + credits.size());
    for (const auto* l : held) {
        size_t marker = 0;  // an order waiting for payment holds its units whatever Redis says
        if (status[l->OrderId] == orderdomain::ORDER_CLOSED) {
            keys.push_back(CreditedKey(ReturnOrigin(l->OrderId, l->Id)));
            marker = keys.size();
        }
        add(place.at(l->WarehouseId), l->SkuId, l->ChangeQuantity, marker);
    }
    for (const auto& c : credits) {
        keys.push_back(CreditedKey(CreditOrigin(c.OrderId, c.Id)));
        add(place.at(c.WarehouseId), c.SkuId, c.Quantity, keys.size());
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

std::vector<uint64_t> Pool::WarehousesOf(model::Context& ctx, int64_t shopId) {
    const auto& c = dao::MallWarehouse.Columns();
    return db::Mapped([&] {
        auto q = dao::MallWarehouse.Ctx(ctx);
        if (shopId != 0) q = q.Where(c.ShopId, shopId);
        return q.OrderAsc(c.WarehouseId).Array<uint64_t>(c.WarehouseId);
    });
}

}  // namespace inventory
