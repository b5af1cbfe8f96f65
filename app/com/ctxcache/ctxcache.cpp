#include "app/com/ctxcache/ctxcache.h"

#include <any>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "app/service/redisservice/pool.h"
#include "db/watch.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/guid.h"
#include "utility/logger.h"

namespace ctxcache {
namespace {

using Clock = std::chrono::steady_clock;

// Keys come partly from outside (a cookie's domain or language): past this many copies all
// are dropped.
constexpr size_t kMaxEntries = 10000;
// After Redis failed to answer, the reads go to the database this long without asking it.
constexpr auto kRetryAfter = std::chrono::seconds(1);
// The token's own life (seconds), renewed by every change: a key left by a database that is gone
// does not stay for ever. Its lapse only makes every process drop its copies once.
constexpr int64_t kTokenLife = 86400;

struct Entry {
    std::shared_ptr<const void> value;
    Clock::time_point expires;
};

struct Store {
    std::shared_mutex mu;
    std::string version;  // the copies were made under it; empty: none may be made
    std::chrono::seconds ttl{60};
    std::unordered_map<std::string, Entry> entries;
};

Store& S() {
    static Store s;
    return s;
}

std::atomic<int64_t> redisAwayUntil{0};  // Clock ticks

int64_t Now() { return Clock::now().time_since_epoch().count(); }

// The pool of the configured Redis; none when the configuration names no Redis.
std::shared_ptr<redisservice::Pool> Redis() {
    try {
        if (cfgutil::Get("redis.default.address").empty()) return nullptr;
    } catch (const cfgutil::ConfigError&) {
        return nullptr;
    }
    return redisservice::DefaultPool();
}

void RedisFailed(std::string_view what, const std::exception& e) {
    redisAwayUntil.store(Now() + std::chrono::duration_cast<Clock::duration>(kRetryAfter).count());
    utility::Error("settings cache: " + std::string(what) + ": " + e.what());
}

std::chrono::seconds ConfiguredTtl() {
    int64_t s = 60;
    try {
        s = cfgutil::GetInt("server.contextCacheTtl", 60);
    } catch (const std::exception&) {
    }
    return std::chrono::seconds(s < 0 ? 0 : s);
}

// The version token in Redis, set (when absent) to a new one; empty when Redis does not answer.
std::string ReadVersion() {
    if (Now() < redisAwayUntil.load()) return {};
    try {
        auto pool = Redis();
        if (!pool) return {};
        redisservice::Key key{kVersionKey};
        if (auto t = pool->Command("GET", key).Text(); t && !t->empty()) return *t;
        std::string fresh = utility::NewReqId();
        if (!pool->Command("SET", key, fresh, "NX", "EX", kTokenLife).IsNil()) return fresh;
        if (auto t = pool->Command("GET", key).Text(); t && !t->empty()) return *t;
        return {};
    } catch (const std::exception& e) {
        RedisFailed("the version was not read, reading the database", e);
        return {};
    }
}

// Makes `version` the one copies are kept under; copies of another are dropped.
void Adopt(const std::string& version) {
    Store& s = S();
    {
        std::shared_lock lk(s.mu);
        if (s.version == version) return;
    }
    std::chrono::seconds ttl = ConfiguredTtl();
    std::unique_lock lk(s.mu);
    if (s.version == version) return;
    s.entries.clear();
    s.version = version;
    s.ttl = ttl;
}

const bool watching = [] {
    db::WatchWrites(WatchedTables(), [](bool committed) {
        if (committed) Changed();
        else DropLocal();
    });
    return true;
}();

}  // namespace

const std::vector<std::string>& WatchedTables() {
    static const std::vector<std::string> tables{"mall_shops",        "mall_shop_domain", "mall_shop_view",
                                                 "mall_configs",      "mall_warehouse",   "admin_configs",
                                                 "mall_fare_template", "mall_carry_mode",  "mall_carry_sub_mode"};
    return tables;
}

std::string Key(std::string_view kind, std::initializer_list<std::string_view> parts) {
    std::string k(kind);
    for (std::string_view p : parts) {
        k += '\x1f';
        k += p;
    }
    return k;
}

namespace {

// The version of the request this thread runs, once one of its contexts has read it.
struct ThreadRequest {
    bool active = false;
    bool read = false;
    std::string version;
};
thread_local ThreadRequest tRequest;

}  // namespace

RequestScope::RequestScope() : outer_(!tRequest.active) {
    if (outer_) tRequest = ThreadRequest{true, false, {}};
}

RequestScope::~RequestScope() {
    if (outer_) tRequest = ThreadRequest{};
}

namespace detail {

const std::string* Usable(model::Context& ctx) {
    (void)watching;
    auto it = ctx.Data.find(std::string(kContextVersion));
    if (it == ctx.Data.end()) {
        std::string version;
        if (tRequest.active && tRequest.read) {
            version = tRequest.version;
        } else {
            version = ReadVersion();
            if (!version.empty()) Adopt(version);
            if (tRequest.active) {
                tRequest.read = true;
                tRequest.version = version;
            }
        }
        it = ctx.Data.emplace(std::string(kContextVersion), std::move(version)).first;
    }
    const std::string* version = std::any_cast<std::string>(&it->second);
    if (!version || version->empty()) return nullptr;
    if (ctx.Tx && db::WroteWatched(ctx)) return nullptr;
    return version;
}

std::shared_ptr<const void> Find(const std::string& key, const std::string& version) {
    Store& s = S();
    std::shared_lock lk(s.mu);
    if (s.version != version) return nullptr;
    auto it = s.entries.find(key);
    if (it == s.entries.end() || Clock::now() >= it->second.expires) return nullptr;
    return it->second.value;
}

void Keep(std::string key, std::shared_ptr<const void> value, const std::string& version) {
    Store& s = S();
    std::unique_lock lk(s.mu);
    if (s.version != version || s.ttl.count() == 0) return;
    if (s.entries.size() >= kMaxEntries) s.entries.clear();
    s.entries.insert_or_assign(std::move(key), Entry{std::move(value), Clock::now() + s.ttl});
}

}  // namespace detail

void Changed() {
    {
        std::unique_lock lk(S().mu);
        S().entries.clear();
        S().version.clear();
    }
    std::string token = utility::NewReqId();
    try {
        auto pool = Redis();
        if (!pool) return;
        pool->Command("SET", redisservice::Key{kVersionKey}, token, "EX", kTokenLife);
    } catch (const std::exception& e) {
        RedisFailed("a change was not told to the other processes (their copies lapse)", e);
        return;
    }
    Adopt(token);
}

void DropLocal() {
    std::unique_lock lk(S().mu);
    S().entries.clear();
}

size_t Size() {
    std::shared_lock lk(S().mu);
    return S().entries.size();
}

}  // namespace ctxcache
