#include "app/domain/warehousedomain/inventory/pool.h"

#include <algorithm>
#include <charconv>
#include <tuple>
#include <stdexcept>
#include <string>
#include <thread>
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

// The longest pause of a pick waiting for the lock, and the shortest gap a rebuild leaves after
// each slice: every gap holds a try of each waiting pick.
constexpr std::chrono::milliseconds kLongestPause{4};
constexpr std::chrono::milliseconds kShortestGap{5};

// The pick as one script, so that no other command runs between a count's check and its
// decrement. KEYS: the global lock, the set of recorded picks, this pick's record, then the
// candidates' hashes in the order of ARGV, then their marks hashes in the same order. ARGV: the
// record's key (empty: no record) and time, the number of shops, then per shop its id, its
// number of lines (-1: none given), the lines as SKU id and units, its number of candidates and
// their warehouse ids. The answer is {"0", shop, warehouse, ...} or the failure's code alone; on
// failure every decrement of the call has been given back and nothing is recorded. A record
// that exists already belongs to another pick under the same key (two processes made one id):
// the answer is {"3003"} and nothing is taken, since one record cannot tell whose units it
// holds. Before anything, the lines' counts that are not trusted (a candidate's hash not built
// on the data the server now holds, kSourceLua, and the SKU not marked as set on it) are
// answered as {"rebuild", then per count its candidate's place among the hashes (from 1) and its
// SKU, ...}.
const std::string kPickScript = std::string(kSourceLua) + R"lua(
if redis.call('EXISTS', KEYS[1]) == 1 then return {'3105'} end
if ARGV[1] ~= '' and redis.call('EXISTS', KEYS[3]) == 1 then return {'3003'} end
local nk = (#KEYS - 3) / 2
local unbuilt = {'rebuild'}
local now = source()
local a, k = 4, 4
for _ = 1, tonumber(ARGV[3]) do
  local nl = tonumber(ARGV[a + 1])
  local skus = {}
  a = a + 2
  for i = 1, nl do skus[i] = ARGV[a]; a = a + 2 end
  local nc = tonumber(ARGV[a])
  a = a + 1 + nc
  for c = 0, nc - 1 do
    local seen = redis.call('HMGET', KEYS[k + c], 'built', 'source')
    if (not seen[1] or seen[2] ~= now) and #skus > 0 then
      local marks = redis.call('HMGET', KEYS[k + c + nk], unpack(skus))
      for i = 1, #skus do
        if marks[i] ~= now then
          unbuilt[#unbuilt + 1] = tostring(k + c - 3); unbuilt[#unbuilt + 1] = skus[i]
        end
      end
    end
  end
  k = k + nc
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
a, k = 4, 4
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
// set of recorded picks, the record, then one warehouse hash per entry, then their marks hashes
// in the same order. ARGV: the record's key, its number of entries, then per entry the SKU id
// and the units. Answers 1 when the units went back, 0 when there was no record (its key leaves
// the set too), -1 when the record changed. A count neither built with its hash nor marked gets
// nothing: its build counts the record's units as free once it is gone.
constexpr const char* kReturnScript = R"lua(
if redis.call('EXISTS', KEYS[2]) == 0 then
  redis.call('ZREM', KEYS[1], ARGV[1])
  return 0
end
local n = tonumber(ARGV[2])
if redis.call('HLEN', KEYS[2]) ~= n then return -1 end
for i = 1, n do
  if redis.call('HEXISTS', KEYS[2 + i], 'built') == 1 or redis.call('HEXISTS', KEYS[2 + n + i], ARGV[1 + 2 * i]) == 1 then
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

// A whole rebuild's start. KEYS: the global lock, the hash, its marks. ARGV: the lock's token.
// Answers 'lost' when the lock is not the caller's, else the rebuild's name (the token and the
// data the server holds), which the marks keep.
const std::string kStartScript = std::string(kSourceLua) + R"lua(
if redis.call('GET', KEYS[1]) ~= ARGV[1] then return 'lost' end
local name = ARGV[1] .. '@' .. source()
redis.call('HDEL', KEYS[2], 'built', 'source')
redis.call('HSET', KEYS[3], '#rebuild', name)
return name
)lua";

// A whole rebuild's end. KEYS as the start's; ARGV: the lock's token, the rebuild's name, the
// build's time. Answers {'lost'} as the start, {'moved'} when the marks no longer name this
// rebuild or the server holds other data than it began on (nothing written), else {'0', then
// per count removed its SKU and count}: every count not marked on the data held now goes, and
// the hash is trusted whole.
const std::string kSealScript = std::string(kSourceLua) + R"lua(
if redis.call('GET', KEYS[1]) ~= ARGV[1] then return {'lost'} end
local now = source()
if redis.call('HGET', KEYS[3], '#rebuild') ~= ARGV[2] or string.sub(ARGV[2], -#now - 1) ~= '@' .. now then
  return {'moved'}
end
local marks = {}
local m = redis.call('HGETALL', KEYS[3])
for j = 1, #m, 2 do marks[m[j]] = m[j + 1] end
local out = {'0'}
local all = redis.call('HGETALL', KEYS[2])
for j = 1, #all, 2 do
  local f = all[j]
  if f ~= 'built' and f ~= 'source' and marks[f] ~= now then
    redis.call('HDEL', KEYS[2], f)
    out[#out + 1] = f; out[#out + 1] = all[j + 1]
  end
end
redis.call('HSET', KEYS[2], 'built', ARGV[3], 'source', now)
redis.call('DEL', KEYS[3])
return out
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

std::string Pool::MarksKey(uint64_t warehouseId) { return "inventory-built-" + std::to_string(warehouseId); }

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

std::string Pool::LockBy(std::chrono::steady_clock::time_point deadline) const {
    for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, kLongestPause)) {
        try {
            return TryLock();
        } catch (const std::runtime_error& e) {
            if (std::string_view(e.what()) != kLockInUse || std::chrono::steady_clock::now() + pause > deadline) throw;
        }
        std::this_thread::sleep_for(pause);
    }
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
        auto changes = SetFromDatabase(tx, token, {warehouseId}, {skuId});
        if (!changes.empty()) out = changes.front();
    });
    return out;
}

std::vector<PoolChange> Pool::Rebuild(const std::vector<uint64_t>& warehouseIds) const {
    std::vector<PoolChange> out;
    for (uint64_t w : warehouseIds) {
        auto changes = RebuildOne(w, LockBy(std::chrono::steady_clock::now() + lockWait));
        out.insert(out.end(), changes.begin(), changes.end());
    }
    std::sort(out.begin(), out.end(), [](const PoolChange& a, const PoolChange& b) {
        return std::tie(a.WarehouseId, a.SkuId) < std::tie(b.WarehouseId, b.SkuId);
    });
    return out;
}

std::vector<PoolChange> Pool::RebuildOne(uint64_t warehouseId, const std::string& first) const {
    using std::chrono::steady_clock;
    const std::string hash = Key(warehouseId), marks = MarksKey(warehouseId);
    // The start: the hash stops being trusted whole, and the marks name this rebuild and the
    // data it began on.
    std::string rebuild;
    UnderLock(first, [&] {
        redisservice::Reply r = redis_->Command("EVAL", kStartScript, 3, redisservice::Key{kLockKey},
                                                redisservice::Key{hash}, redisservice::Key{marks}, first);
        if (r.IsError()) throw redisservice::RedisError(r.str);
        if (r.str == "lost") throw std::runtime_error("stock pool rebuild: the stock lock was lost (Redis lost its data?)");
        rebuild = r.str;
    });
    std::vector<PoolChange> out;
    ForEachSlice(warehouseId, [&](const std::vector<int64_t>& skus) {
        const auto began = steady_clock::now();
        auto changes = SetCounts({{warehouseId, skus}}, began + lockWait);
        out.insert(out.end(), changes.begin(), changes.end());
        // The picks that waited for this slice go first.
        std::this_thread::sleep_for(std::clamp<steady_clock::duration>(steady_clock::now() - began, kShortestGap,
                                                                     std::chrono::milliseconds(50)));
    });
    // The end: the counts of SKUs no slice set go (the database holds no row of them), and the
    // hash is trusted whole again, unless another rebuild, a distrust or other Redis data came
    // between the slices.
    const std::string token = LockBy(steady_clock::now() + lockWait);
    UnderLock(token, [&] {
        redisservice::Reply r = redis_->Command(
            "EVAL", kSealScript, 3, redisservice::Key{kLockKey}, redisservice::Key{hash}, redisservice::Key{marks},
            token, rebuild, timeutil::NowUTC().unix);
        if (r.IsError()) throw redisservice::RedisError(r.str);
        if (r.elements.empty() || r.elements[0].str == "lost")
            throw std::runtime_error("stock pool rebuild: the stock lock was lost (Redis lost its data?)");
        if (r.elements[0].str == "moved") {
            utility::Info("stock pool: warehouse " + std::to_string(warehouseId) +
                          " not trusted whole yet: its rebuild was overtaken (another rebuild, a distrust or "
                          "other Redis data); its SKUs are set as picks meet them");
            return;
        }
        for (size_t i = 1; i + 1 < r.elements.size(); i += 2) {
            PoolChange c;
            c.WarehouseId = warehouseId;
            c.SkuId = Number<int64_t>(r.elements[i].str, "a SKU id");
            c.Before = Number<int64_t>(r.elements[i + 1].str, "a count");
            out.push_back(c);
        }
    });
    return out;
}

void Pool::ClearStock(uint64_t warehouseId, int64_t skuId) const {
    UnderLock([&] { redis_->Command("HDEL", redisservice::Key{Key(warehouseId)}, std::to_string(skuId)); });
}

std::string Pool::Source() const {
    return redis_->Command("EVAL", std::string(kSourceLua) + kSourceScript, 0).str;
}

bool Pool::Built(uint64_t warehouseId) const {
    redisservice::Reply r =
        redis_->Command("HMGET", redisservice::Key{Key(warehouseId)}, kBuiltField, kSourceField);
    return r.elements.size() == 2 && !r.elements[0].IsNil() && r.elements[1].str == Source();
}

void Pool::Distrust(const std::vector<uint64_t>& warehouseIds) const {
    std::vector<redisservice::Args> commands;
    for (uint64_t w : warehouseIds) {
        commands.emplace_back("HDEL", redisservice::Key{Key(w)}, kBuiltField);
        commands.emplace_back("DEL", redisservice::Key{MarksKey(w)});
    }
    if (commands.empty()) return;
    for (const auto& r : redis_->Pipeline(commands))
        if (r.IsError()) throw redisservice::RedisError(r.str);
}

Picked Pool::PickWarehouse(const Candidates& candidates, const Lines& lines, std::string_view key) const {
    // The lock is held for a moment at a time (a slice of a rebuild, another pick's counts, an
    // edit): the pick waits for it rather than answer busy.
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, kLongestPause)) {
        SkusOf untrusted;
        if (auto out = TryPick(candidates, lines, key, untrusted)) return *out;
        if (!untrusted.empty()) {
            try {
                LogChanges(SetCounts(untrusted, deadline), "set from the database for a pick");
            } catch (const std::exception& e) {
                if (std::string_view(e.what()) == kLockInUse) throw xerror::TOO_MANY_ORDERS;
                // The database or Redis failed it (nothing was written): busy, the next pick tries again.
                utility::Error(std::string("stock pool: counts not set for a pick: ") + e.what());
                throw xerror::SERVICE_BUSY;
            }
            if (std::chrono::steady_clock::now() > deadline) throw xerror::TOO_MANY_ORDERS;  // untrusted again meanwhile
            continue;
        }
        if (std::chrono::steady_clock::now() + pause > deadline) throw xerror::TOO_MANY_ORDERS;
        std::this_thread::sleep_for(pause);
    }
}

std::vector<PoolChange> Pool::SetCounts(const SkusOf& skus) const {
    return SetCounts(skus, std::chrono::steady_clock::now() + lockWait);
}

std::vector<PoolChange> Pool::SetCounts(const SkusOf& skus, std::chrono::steady_clock::time_point deadline) const {
    std::vector<uint64_t> warehouses;
    std::vector<int64_t> all;
    for (const auto& [w, some] : skus) {
        warehouses.push_back(w);
        for (int64_t sku : some)
            if (std::find(all.begin(), all.end(), sku) == all.end()) all.push_back(sku);
    }
    std::vector<PoolChange> changes;
    if (all.empty()) return changes;
    const std::string token = LockBy(deadline);
    UnderLock(token, [&] {
        model::Context bg = model::Context::Background();
        db::DB().Transaction(
            bg, [&](model::Context& tx, db::Tx&) { changes = SetFromDatabase(tx, token, warehouses, all); });
    });
    return changes;
}

std::optional<Picked> Pool::TryPick(const Candidates& candidates, const Lines& lines, std::string_view key,
                                    SkusOf& untrusted) const {
    untrusted.clear();
    std::vector<uint64_t> order;  // the candidate keys' warehouses, in the script's order
    size_t keys = 3;
    for (const auto& [shop, warehouses] : candidates) {
        keys += 2 * warehouses.size();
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
    for (uint64_t w : order) args.AddKey(MarksKey(w));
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
        for (size_t i = 1; i + 1 < r.elements.size(); i += 2) {
            auto& skus = untrusted[order.at(Number<size_t>(r.elements[i].str, "a place") - 1)];
            const int64_t sku = Number<int64_t>(r.elements[i + 1].str, "a SKU id");
            if (std::find(skus.begin(), skus.end(), sku) == skus.end()) skus.push_back(sku);
        }
        return std::nullopt;
    }
    if (code == "3105") return std::nullopt;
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
        redisservice::Args args("EVAL", kReturnScript, 2 + all.elements.size(), redisservice::Key{kPicksKey},
                                redisservice::Key{record});
        std::vector<std::pair<std::string, std::string>> entries;  // SKU id, units
        std::vector<uint64_t> warehouses;
        for (size_t i = 0; i + 1 < all.elements.size(); i += 2) {
            const std::string& field = all.elements[i].str;
            const size_t colon = field.find(':');
            if (colon == std::string::npos)
                throw std::runtime_error("stock pool: the pick record " + record + " holds " + field);
            warehouses.push_back(Number<uint64_t>(field.substr(0, colon), "a warehouse id"));
            args.AddKey(Key(warehouses.back()));
            entries.emplace_back(field.substr(colon + 1), all.elements[i + 1].str);
        }
        for (uint64_t w : warehouses) args.AddKey(MarksKey(w));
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

// KEYS[1] the hash, KEYS[2] the marker, KEYS[3] the hash's marks; ARGV the field, the units, the
// marker's seconds. The increment comes first: when it fails (a field that is not a number) the
// script ends there and sets no marker. A count neither built with its hash nor marked is not
// raised: its build finds the marker.
constexpr const char* kCreditOnceScript = R"lua(
if redis.call('EXISTS', KEYS[2]) == 1 then return 0 end
if redis.call('HEXISTS', KEYS[1], 'built') == 1 or redis.call('HEXISTS', KEYS[3], ARGV[1]) == 1 then
  redis.call('HINCRBY', KEYS[1], ARGV[1], ARGV[2])
end
redis.call('SET', KEYS[2], '1', 'EX', ARGV[3])
return 1
)lua";

}  // namespace

std::string Pool::CreditedKey(const std::string& origin) { return "inventory-credited-" + origin; }

bool Pool::IncreaseStockOnce(uint64_t warehouseId, int64_t skuId, int64_t n,
                             const std::string& origin) const {
    redisservice::Reply r =
        redis_->Command("EVAL", kCreditOnceScript, 3, redisservice::Key{Key(warehouseId)},
                        redisservice::Key{CreditedKey(origin)}, redisservice::Key{MarksKey(warehouseId)},
                        std::to_string(skuId), n, kCreditedSeconds);
    return r.integer == 1;
}

void Pool::IncreaseStockOnceAll(const std::vector<Credit>& credits) const {
    if (credits.empty()) return;
    std::vector<redisservice::Args> commands;
    for (const auto& c : credits)
        commands.emplace_back("EVAL", kCreditOnceScript, 3, redisservice::Key{Key(c.WarehouseId)},
                              redisservice::Key{CreditedKey(c.Origin)}, redisservice::Key{MarksKey(c.WarehouseId)},
                              std::to_string(c.SkuId), c.N, kCreditedSeconds);
    for (const auto& r : redis_->Pipeline(commands))
        if (r.IsError()) throw redisservice::RedisError(r.str);
}

}  // namespace inventory
