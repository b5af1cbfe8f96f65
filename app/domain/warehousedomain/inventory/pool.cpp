#include "app/domain/warehousedomain/inventory/pool.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/service/redisservice/pool.h"
#include "app/service/redisservice/redisservice.h"
#include "app/service/redisservice/refused.h"
#include "db/database.h"
#include "utility/logger.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace inventory {
namespace {

constexpr const char* kSourceScript = "return source()";

// The pick as one script, so that no other command runs between a count's check and its
// decrement. KEYS: the global lock, the set of recorded picks, this pick's record, then the
// candidates' hashes in the order of ARGV. ARGV: the record's key (empty: no record) and time,
// the number of shops, then per shop its id, its number of lines (-1: none given), the lines
// as SKU id and units, its number of candidates and their warehouse ids. The answer is
// {"0", shop, warehouse, ...} or the failure's code alone; on failure every decrement of the
// call has been given back and nothing is recorded. A record that exists already belongs to
// another pick under the same key (two processes made one id): the answer is {"3003"} and
// nothing is taken, since one record cannot tell whose units it holds. Before anything,
// candidates whose hash was not built from the database, or was built on other Redis data than
// the server now holds (kSourceLua), are answered as {"rebuild", their places among the
// candidate keys (from 1), ...}.
const std::string kPickScript = std::string(kSourceLua) + R"lua(
if redis.call('EXISTS', KEYS[1]) == 1 then return {'3105'} end
if ARGV[1] ~= '' and redis.call('EXISTS', KEYS[3]) == 1 then return {'3003'} end
local unbuilt = {'rebuild'}
local now = source()
for i = 4, #KEYS do
  local seen = redis.call('HMGET', KEYS[i], 'built', 'source')
  if not seen[1] or seen[2] ~= now then unbuilt[#unbuilt + 1] = tostring(i - 3) end
end
if #unbuilt > 1 then return unbuilt end
local held = {}
local taken = {}
local function undo(from)
  for i = #taken, from, -1 do
    redis.call('HINCRBY', taken[i][1], taken[i][2], taken[i][3])
    taken[i] = nil
  end
end
local function count(key, field)
  local v = redis.pcall('HGET', key, field)
  if v == false then return 0 end
  if type(v) ~= 'string' or not string.match(v, '^%-?%d+$') then return nil end
  return tonumber(v)
end
local out, zero = {'0'}, false
local a, k = 4, 4
for _ = 1, tonumber(ARGV[3]) do
  local shop, nl = ARGV[a], tonumber(ARGV[a + 1])
  a = a + 2
  if nl <= 0 then undo(1); return {'3603'} end
  local lines = {}
  for i = 1, nl do lines[i] = {ARGV[a], ARGV[a + 1]}; a = a + 2 end
  local nc = tonumber(ARGV[a])
  a = a + 1
  local chosen = nil
  for c = 0, nc - 1 do
    if chosen == nil then
      local key, mark, ok = KEYS[k + c], #taken + 1, true
      for _, l in ipairs(lines) do
        local v = count(key, l[1])
        if v == nil or v < tonumber(l[2]) then ok = false; break end
        redis.call('HINCRBY', key, l[1], '-' .. l[2])
        taken[#taken + 1] = {key, l[1], l[2]}
      end
      if ok then chosen = ARGV[a + c] else undo(mark) end
    end
  end
  a, k = a + nc, k + nc
  if chosen == nil then undo(1); return {'3605'} end
  if chosen == '0' then zero = true end
  held[#held + 1] = {chosen, lines}
  out[#out + 1] = shop
  out[#out + 1] = chosen
end
if zero then undo(1); return {'3605'} end
if ARGV[1] ~= '' and #held > 0 then
  for _, h in ipairs(held) do
    for _, l in ipairs(h[2]) do redis.call('HINCRBY', KEYS[3], h[1] .. ':' .. l[1], l[2]) end
  end
  redis.call('ZADD', KEYS[2], ARGV[2], ARGV[1])
end
return out
)lua";

// The give-back of a recorded pick, applied only while the record is as it was read. KEYS: the
// set of recorded picks, the record, then one warehouse hash per entry. ARGV: the record's key,
// its number of entries, then per entry the SKU id and the units. Answers 1 when the units went
// back, 0 when there was no record (its key leaves the set too), -1 when the record changed. A
// hash not built gets nothing: its rebuild counts the record's units as free once it is gone.
constexpr const char* kReturnScript = R"lua(
if redis.call('EXISTS', KEYS[2]) == 0 then
  redis.call('ZREM', KEYS[1], ARGV[1])
  return 0
end
local n = tonumber(ARGV[2])
if redis.call('HLEN', KEYS[2]) ~= n then return -1 end
for i = 1, n do
  if redis.call('HEXISTS', KEYS[2 + i], 'built') == 1 then
    redis.call('HINCRBY', KEYS[2 + i], ARGV[1 + 2 * i], ARGV[2 + 2 * i])
  end
end
redis.call('DEL', KEYS[2])
redis.call('ZREM', KEYS[1], ARGV[1])
return 1
)lua";

// Removes a record and its key in the set.
constexpr const char* kForgetScript = R"lua(
redis.call('DEL', KEYS[2])
redis.call('ZREM', KEYS[1], ARGV[1])
return 1
)lua";

// A decimal number of a reply; what answers otherwise names the failure.
template <class I>
I Number(const std::string& s, const char* what) {
    I v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size())
        throw std::runtime_error(std::string("stock pool: not ") + what + ": " + s);
    return v;
}

}  // namespace

Pool::Pool(model::Context& ctx) : Pool(ctx, redisservice::DefaultPool()) {}

Pool::Pool(model::Context& ctx, std::shared_ptr<redisservice::Pool> redis)
    : ctx_(&ctx), redis_(std::move(redis)) {}

std::string Pool::Key(uint64_t warehouseId) { return "inventory-" + std::to_string(warehouseId); }

std::string Pool::PickKey(std::string_view key) { return "inventory-pick-" + std::string(key); }

int64_t Pool::GetStock(uint64_t warehouseId, int64_t skuId) const {
    redisservice::Reply r =
        redis_->Command("HGET", redisservice::Key{Key(warehouseId)}, std::to_string(skuId));
    if (r.IsNil()) return 0;
    return Number<int64_t>(r.str, "a count");
}

void Pool::DecreaseStock(uint64_t warehouseId, int64_t skuId, int64_t n) const {
    std::string key = Key(warehouseId), field = std::to_string(skuId);
    redisservice::Reply r = redis_->Command("HINCRBY", redisservice::Key{key}, field, -n);
    if (r.integer >= 0) return;
    redis_->Command("HINCRBY", redisservice::Key{key}, field, n);
    throw xerror::GOODS_OUT_OF_STOCK;
}

void Pool::IncreaseStock(uint64_t warehouseId, int64_t skuId, int64_t n) const {
    redis_->Command("HINCRBY", redisservice::Key{Key(warehouseId)}, std::to_string(skuId), n);
}

std::string Pool::TryLock() const {
    try {
        return redisservice::RedisService(redis_).TryLock(kLockKey, kLockSeconds);
    } catch (const xerror::Error& e) {
        if (e == xerror::LOCK_IN_USE) throw std::runtime_error(kLockInUse);
        throw;
    }
}

void Pool::FreedLock(const std::string& token) const {
    redisservice::RedisService(redis_).FreeLock(kLockKey, token);
}

template <class F>
void Pool::UnderLock(F&& f) const {
    UnderLock(TryLock(), std::forward<F>(f));
}

template <class F>
void Pool::UnderLock(const std::string& token, F&& f) const {
    try {
        f();
    } catch (...) {
        try {
            FreedLock(token);
        } catch (const std::exception& e) {
            utility::Error(std::string("stock pool lock not freed (it lapses with its time to live): ") +
                           e.what());
        }
        throw;
    }
    FreedLock(token);
}

PoolChange Pool::Preheating(model::Context& tx, uint64_t warehouseId, int64_t skuId) const {
    PoolChange out;
    out.WarehouseId = warehouseId;
    out.SkuId = skuId;
    std::string token = TryLock();
    UnderLock(token, [&] {
        auto changes = SetFromDatabase(tx, token, {warehouseId}, skuId);
        if (!changes.empty()) out = changes.front();
    });
    return out;
}

std::vector<PoolChange> Pool::Rebuild(const std::vector<uint64_t>& warehouseIds) const {
    std::vector<PoolChange> out;
    if (warehouseIds.empty()) return out;
    std::string token = TryLock();
    UnderLock(token, [&] {
        model::Context bg = model::Context::Background();
        db::DB().Transaction(
            bg, [&](model::Context& tx, db::Tx&) { out = SetFromDatabase(tx, token, warehouseIds, 0); });
    });
    return out;
}

void Pool::ClearStock(uint64_t warehouseId, int64_t skuId) const {
    UnderLock([&] { redis_->Command("HDEL", redisservice::Key{Key(warehouseId)}, std::to_string(skuId)); });
}

std::string Pool::Source() const {
    return redis_->Command("EVAL", std::string(kSourceLua) + kSourceScript, 0).str;
}

void Pool::Distrust(const std::vector<uint64_t>& warehouseIds) const {
    std::vector<redisservice::Args> commands;
    for (uint64_t w : warehouseIds) commands.emplace_back("HDEL", redisservice::Key{Key(w)}, kBuiltField);
    if (commands.empty()) return;
    for (const auto& r : redis_->Pipeline(commands))
        if (r.IsError()) throw redisservice::RedisError(r.str);
}

Picked Pool::PickWarehouse(const Candidates& candidates, const Lines& lines, std::string_view key) const {
    std::vector<uint64_t> unbuilt;
    Picked out = TryPick(candidates, lines, key, unbuilt);
    if (unbuilt.empty()) return out;
    try {
        LogChanges(Rebuild(unbuilt), "rebuilt from the database");
    } catch (const std::exception& e) {
        if (std::string_view(e.what()) == kLockInUse) throw xerror::TOO_MANY_ORDERS;  // another rebuilds
        // The database or Redis failed it (nothing was written): busy, the next pick tries again.
        utility::Error(std::string("stock pool rebuild: ") + e.what());
        throw xerror::SERVICE_BUSY;
    }
    out = TryPick(candidates, lines, key, unbuilt);
    if (!unbuilt.empty()) throw xerror::TOO_MANY_ORDERS;  // lost again meanwhile
    return out;
}

Picked Pool::TryPick(const Candidates& candidates, const Lines& lines, std::string_view key,
                     std::vector<uint64_t>& unbuilt) const {
    unbuilt.clear();
    std::vector<uint64_t> order;  // the candidate keys' warehouses, in the script's order
    size_t keys = 3;
    for (const auto& [shop, warehouses] : candidates) {
        keys += warehouses.size();
        auto it = lines.find(shop);
        if (it == lines.end()) continue;
        for (const auto& l : it->second)
            if (l.Num < 1) throw xerror::REQUEST_PARAMETER_WRONG;
    }
    const std::string record = PickKey(key);
    redisservice::Args args("EVAL", kPickScript, keys, redisservice::Key{kLockKey},
                            redisservice::Key{kPicksKey}, redisservice::Key{record});
    for (const auto& [shop, warehouses] : candidates)
        for (uint64_t w : warehouses) {
            args.AddKey(Key(w));
            order.push_back(w);
        }
    args.Add(key).Add(timeutil::NowUTC().unix);
    args.Add(candidates.size());
    for (const auto& [shop, warehouses] : candidates) {
        args.Add(shop);
        auto it = lines.find(shop);
        if (it == lines.end()) {
            args.Add(-1);
        } else {
            args.Add(it->second.size());
            for (const auto& l : it->second) args.Add(l.SkuID).Add(l.Num);
        }
        args.Add(warehouses.size());
        for (uint64_t w : warehouses) args.Add(w);
    }
    redisservice::Reply r;
    try {
        r = redis_->Run(args);
    } catch (const redisservice::RedisError& e) {
        utility::Error(std::string("stock pool pick: ") + e.what());
        // Redis takes no writes: no other pick would fare better.
        if (redisservice::RefusesWrites(e.what())) throw xerror::SERVICE_BUSY;
        throw xerror::TOO_MANY_ORDERS;
    }
    if (r.type != redisservice::Reply::Type::Array || r.elements.empty()) {
        utility::Error("stock pool pick: unexpected answer");
        throw xerror::TOO_MANY_ORDERS;
    }
    const std::string& code = r.elements[0].str;
    if (code == "rebuild") {
        for (size_t i = 1; i < r.elements.size(); ++i) {
            const uint64_t w = order.at(Number<size_t>(r.elements[i].str, "a place") - 1);
            if (std::find(unbuilt.begin(), unbuilt.end(), w) == unbuilt.end()) unbuilt.push_back(w);
        }
        return {};
    }
    if (code == "3105") throw xerror::TOO_MANY_ORDERS;
    if (code == "3003") throw xerror::UNABLE_GEN_ORDER_ID;
    if (code == "3603") throw xerror::NO_SKU_INFO;
    if (code == "3605") throw xerror::GOODS_OUT_OF_STOCK;
    Picked out;
    for (size_t i = 1; i + 1 < r.elements.size(); i += 2)
        out[Number<int64_t>(r.elements[i].str, "a shop id")] =
            Number<uint64_t>(r.elements[i + 1].str, "an id");
    return out;
}

void Pool::ReturnPick(const Picked& picked, const Lines& lines) const {
    std::vector<redisservice::Args> commands;
    for (const auto& [shop, warehouse] : picked) {
        auto it = lines.find(shop);
        if (it == lines.end()) continue;
        for (const auto& l : it->second)
            commands.emplace_back("HINCRBY", redisservice::Key{Key(warehouse)}, std::to_string(l.SkuID),
                                  l.Num);
    }
    if (commands.empty()) return;
    for (const auto& r : redis_->Pipeline(commands))
        if (r.IsError()) throw redisservice::RedisError(r.str);
}

bool Pool::ReturnPick(std::string_view key) const {
    const std::string record = PickKey(key);
    // A record is written once, so a second read finds it as the give-back expects.
    for (int attempt = 0; attempt < 3; ++attempt) {
        redisservice::Reply all = redis_->Command("HGETALL", redisservice::Key{record});
        redisservice::Args args("EVAL", kReturnScript, 2 + all.elements.size() / 2,
                                redisservice::Key{kPicksKey}, redisservice::Key{record});
        std::vector<std::pair<std::string, std::string>> entries;  // SKU id, units
        for (size_t i = 0; i + 1 < all.elements.size(); i += 2) {
            const std::string& field = all.elements[i].str;
            const size_t colon = field.find(':');
            if (colon == std::string::npos)
                throw std::runtime_error("stock pool: the pick record " + record + " holds " + field);
            args.AddKey(Key(Number<uint64_t>(field.substr(0, colon), "a warehouse id")));
            entries.emplace_back(field.substr(colon + 1), all.elements[i + 1].str);
        }
        args.Add(key).Add(entries.size());
        for (const auto& [sku, units] : entries) args.Add(sku).Add(units);
        const int64_t done = redis_->Run(args).integer;
        if (done >= 0) return done == 1;
    }
    throw std::runtime_error("stock pool: the pick record " + record + " kept changing");
}

redisservice::Args Pool::ForgetPickCommand(std::string_view key) const {
    return redisservice::Args("EVAL", kForgetScript, 2, redisservice::Key{kPicksKey},
                              redisservice::Key{PickKey(key)}, key);
}

void Pool::ForgetPick(std::string_view key) const { redis_->Run(ForgetPickCommand(key)); }

redisservice::Args Pool::HoldsPickCommand(std::string_view key) const {
    return redisservice::Args("EXISTS", redisservice::Key{PickKey(key)});
}

bool Pool::HoldsPick(std::string_view key) const { return redis_->Run(HoldsPickCommand(key)).integer > 0; }

std::vector<std::string> Pool::PicksBefore(int64_t until, int64_t limit) const {
    redisservice::Reply r =
        redis_->Command("ZRANGEBYSCORE", redisservice::Key{kPicksKey}, "-inf", until, "LIMIT", 0, limit);
    std::vector<std::string> out;
    for (const auto& e : r.elements) out.push_back(e.str);
    return out;
}

namespace {

// KEYS[1] the hash, KEYS[2] the marker; ARGV the field, the units, the marker's seconds. The
// increment comes first: when it fails (a field that is not a number) the script ends there
// and sets no marker. A hash not built is not raised: its rebuild finds the marker.
constexpr const char* kCreditOnceScript = R"lua(
if redis.call('EXISTS', KEYS[2]) == 1 then return 0 end
if redis.call('HEXISTS', KEYS[1], 'built') == 1 then redis.call('HINCRBY', KEYS[1], ARGV[1], ARGV[2]) end
redis.call('SET', KEYS[2], '1', 'EX', ARGV[3])
return 1
)lua";

}  // namespace

std::string Pool::CreditedKey(const std::string& origin) { return "inventory-credited-" + origin; }

bool Pool::IncreaseStockOnce(uint64_t warehouseId, int64_t skuId, int64_t n,
                             const std::string& origin) const {
    redisservice::Reply r =
        redis_->Command("EVAL", kCreditOnceScript, 2, redisservice::Key{Key(warehouseId)},
                        redisservice::Key{CreditedKey(origin)}, std::to_string(skuId), n, kCreditedSeconds);
    return r.integer == 1;
}

void Pool::IncreaseStockOnceAll(const std::vector<Credit>& credits) const {
    if (credits.empty()) return;
    std::vector<redisservice::Args> commands;
    for (const auto& c : credits)
        commands.emplace_back("EVAL", kCreditOnceScript, 2, redisservice::Key{Key(c.WarehouseId)},
                              redisservice::Key{CreditedKey(c.Origin)}, std::to_string(c.SkuId), c.N,
                              kCreditedSeconds);
    for (const auto& r : redis_->Pipeline(commands))
        if (r.IsError()) throw redisservice::RedisError(r.str);
}

}  // namespace inventory
