#include "app/domain/warehousedomain/inventory/pool.h"

#include <charconv>
#include <stdexcept>

#include "app/service/redisservice/pool.h"
#include "app/service/redisservice/redisservice.h"
#include "utility/logger.h"
#include "xerror/xerror.h"

namespace inventory {
namespace {

// The pick as one script, so that no other command runs between a count's check and its
// decrement. KEYS[1] is the global lock, then the candidates' hashes in the order of ARGV.
// ARGV: the number of shops, then per shop its id, its number of lines (-1: none given), the
// lines as SKU id and units, its number of candidates and their warehouse ids. The answer is
// {"0", shop, warehouse, ...} or the failure's code alone; on failure every decrement of the
// call has been given back.
constexpr const char* kPickScript = R"lua(
if redis.call('EXISTS', KEYS[1]) == 1 then return {'3105'} end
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
local a, k = 2, 2
for _ = 1, tonumber(ARGV[1]) do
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
  out[#out + 1] = shop
  out[#out + 1] = chosen
end
if zero then undo(1); return {'3605'} end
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
    std::string token = TryLock();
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

void Pool::Preheating(uint64_t warehouseId, int64_t skuId, int64_t oldQuantity, int64_t newQuantity) const {
    UnderLock([&] {
        redis_->Command("HINCRBY", redisservice::Key{Key(warehouseId)}, std::to_string(skuId),
                        newQuantity - oldQuantity);
    });
}

void Pool::ClearStock(uint64_t warehouseId, int64_t skuId) const {
    UnderLock([&] { redis_->Command("HDEL", redisservice::Key{Key(warehouseId)}, std::to_string(skuId)); });
}

Picked Pool::PickWarehouse(const Candidates& candidates, const Lines& lines) const {
    size_t keys = 1;
    for (const auto& [shop, warehouses] : candidates) {
        keys += warehouses.size();
        auto it = lines.find(shop);
        if (it == lines.end()) continue;
        for (const auto& l : it->second)
            if (l.Num < 1) throw xerror::REQUEST_PARAMETER_WRONG;
    }
    redisservice::Args args("EVAL", kPickScript, keys, redisservice::Key{kLockKey});
    for (const auto& [shop, warehouses] : candidates)
        for (uint64_t w : warehouses) args.AddKey(Key(w));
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
        throw xerror::TOO_MANY_ORDERS;
    }
    if (r.type != redisservice::Reply::Type::Array || r.elements.empty()) {
        utility::Error("stock pool pick: unexpected answer");
        throw xerror::TOO_MANY_ORDERS;
    }
    const std::string& code = r.elements[0].str;
    if (code == "3105") throw xerror::TOO_MANY_ORDERS;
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

namespace {

// KEYS[1] the hash, KEYS[2] the marker; ARGV the field, the units, the marker's seconds. The
// increment comes first: when it fails (a field that is not a number) the script ends there
// and sets no marker.
constexpr const char* kCreditOnceScript = R"lua(
if redis.call('EXISTS', KEYS[2]) == 1 then return 0 end
redis.call('HINCRBY', KEYS[1], ARGV[1], ARGV[2])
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

}  // namespace inventory
