#include "app/com/ctxcache/ctxcache.h"

#include <unistd.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/service/redisservice/pool.h"
#include "db/watch.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/guid.h"
#include "utility/logger.h"

namespace ctxcache {
namespace {

using Clock = std::chrono::steady_clock;

// After Redis failed to answer, the reads go to the database this long without asking it.
constexpr auto kRetryAfter = std::chrono::seconds(1);
// The token's own life (seconds), renewed by every change: a key left by a database that is gone
// does not stay for ever. Its lapse only makes every process drop its copies once.
constexpr int64_t kTokenLife = 86400;

struct Entry {
    std::shared_ptr<const void> value;
    Clock::time_point expires;
    size_t bytes = 0;
    uint64_t used = 0;  // the tick of its last read; written through atomic_ref under the shared lock
};

struct Store {
    std::shared_mutex mu;
    std::string version;  // the copies were made under it; empty: none may be made
    std::chrono::seconds ttl{60};
    std::unordered_map<std::string, Entry> entries;
    size_t bytes = 0;  // of the entries
    void Clear() {
        entries.clear();
        bytes = 0;
    }
};

// Counts the reads of copies: the order in which they were last read.
std::atomic<uint64_t> ticks{0};

// Drops the copies read least recently (the lapsed ones first) until both bounds of the domain
// hold with a quarter to spare. Under the store's unique lock.
void Shrink(Store& s, Domain d) {
    const size_t maxEntries = kMaxEntries[static_cast<int>(d)], maxBytes = kMaxBytes[static_cast<int>(d)];
    if (s.entries.size() <= maxEntries && s.bytes <= maxBytes) return;
    const auto now = Clock::now();
    std::vector<std::pair<uint64_t, const std::string*>> order;
    order.reserve(s.entries.size());
    for (const auto& [key, e] : s.entries) order.emplace_back(e.expires <= now ? 0 : e.used, &key);
    std::sort(order.begin(), order.end());
    for (const auto& [used, key] : order) {
        if (s.entries.size() <= maxEntries / 4 * 3 && s.bytes <= maxBytes / 4 * 3) break;
        auto it = s.entries.find(*key);
        s.bytes -= it->second.bytes;
        s.entries.erase(it);
    }
}

Store& S(Domain d) {
    static Store s[kDomains];
    return s[static_cast<int>(d)];
}

std::string_view KeyOf(Domain d) { return d == Domain::Context ? kVersionKey : kCatalogueVersionKey; }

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

// The versions of an MGET of both tokens, each one missing set (when absent) to a new one.
// Throws what Redis throws.
Versions VersionsOf(redisservice::Pool& pool, const redisservice::Reply& got) {
    Versions out;
    for (int i = 0; i < kDomains; ++i) {
        if (static_cast<size_t>(i) < got.elements.size())
            if (auto t = got.elements[static_cast<size_t>(i)].Text(); t && !t->empty()) {
                out.of[i] = *t;
                continue;
            }
        redisservice::Key key{KeyOf(static_cast<Domain>(i))};
        std::string fresh = utility::NewReqId();
        if (!pool.Command("SET", key, fresh, "NX", "EX", kTokenLife).IsNil()) {
            out.of[i] = fresh;
        } else if (auto t = pool.Command("GET", key).Text(); t && !t->empty()) {
            out.of[i] = *t;
        }
    }
    return out;
}

// Tells a change still untold before the versions are read (no wait when none is).
void TellUntoldNow();

redisservice::Args ReadTokens() {
    return redisservice::Args("MGET", redisservice::Key{KeyOf(Domain::Context)},
                              redisservice::Key{KeyOf(Domain::Catalogue)});
}

// The version tokens in Redis, one read for both domains; empty when Redis does not answer.
Versions ReadVersions() {
    if (Now() < redisAwayUntil.load()) return {};
    try {
        auto pool = Redis();
        if (!pool) return {};
        TellUntoldNow();
        return VersionsOf(*pool, pool->Run(ReadTokens()));
    } catch (const std::exception& e) {
        RedisFailed("the version was not read, reading the database", e);
        return {};
    }
}

// Makes `version` the one copies of the domain are kept under; copies of another are dropped.
void Adopt(Domain d, const std::string& version) {
    Store& s = S(d);
    {
        std::shared_lock lk(s.mu);
        if (s.version == version) return;
    }
    std::chrono::seconds ttl = ConfiguredTtl();
    std::unique_lock lk(s.mu);
    if (s.version == version) return;
    s.Clear();
    s.version = version;
    s.ttl = ttl;
}

void DropDomain(Domain d) {
    std::unique_lock lk(S(d).mu);
    S(d).Clear();
}

const bool watching = [] {
    for (Domain d : {Domain::Context, Domain::Catalogue})
        db::WatchWrites(d == Domain::Context ? WatchedTables() : CatalogueTables(), [d](bool committed) {
            if (committed) Changed(d);
            else DropDomain(d);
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

const std::vector<std::string>& CatalogueTables() {
    static const std::vector<std::string> tables{
        "mall_goods",      "mall_goods_sub",     "mall_skus",       "mall_skus_sub",
        "mall_sku_props",  "mall_sku_props_sub", "mall_sku_values", "mall_sku_values_sub",
        "mall_good_infos", "mall_good_info_values", "mall_sku_tax", "mall_cats",      "mall_cats_sub"};
    return tables;
}

std::string Ids(const std::vector<int64_t>& ids) {
    std::string out;
    for (int64_t id : ids) out += std::to_string(id) + ",";
    return out;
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
    Versions versions;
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

namespace {

// Keeps the versions read for the context (and its request).
const Versions* Remember(model::Context& ctx, Versions versions) {
    for (int i = 0; i < kDomains; ++i)
        if (!versions.of[i].empty()) Adopt(static_cast<Domain>(i), versions.of[i]);
    if (tRequest.active) {
        tRequest.read = true;
        tRequest.versions = versions;
    }
    auto it = ctx.Data.insert_or_assign(std::string(kContextVersion), std::move(versions)).first;
    return std::any_cast<Versions>(&it->second);
}

}  // namespace

const std::string* Usable(model::Context& ctx, Domain d) {
    (void)watching;
    const Versions* versions = nullptr;
    if (auto it = ctx.Data.find(std::string(kContextVersion)); it != ctx.Data.end())
        versions = std::any_cast<Versions>(&it->second);
    else if (tRequest.active && tRequest.read)
        versions = std::any_cast<Versions>(
            &ctx.Data.emplace(std::string(kContextVersion), tRequest.versions).first->second);
    else
        versions = Remember(ctx, ReadVersions());
    if (!versions) return nullptr;
    const std::string* version = &versions->of[static_cast<int>(d)];
    if (version->empty()) return nullptr;
    if (ctx.Tx && db::WroteWatched(ctx)) return nullptr;
    return version;
}

std::shared_ptr<const void> Find(Domain d, const std::string& key, const std::string& version) {
    Store& s = S(d);
    std::shared_lock lk(s.mu);
    if (s.version != version) return nullptr;
    auto it = s.entries.find(key);
    if (it == s.entries.end() || Clock::now() >= it->second.expires) return nullptr;
    std::atomic_ref<uint64_t>(it->second.used).store(ticks.fetch_add(1, std::memory_order_relaxed) + 1,
                                                     std::memory_order_relaxed);
    return it->second.value;
}

void Keep(Domain d, std::string key, std::shared_ptr<const void> value, size_t bytes, const std::string& version) {
    Store& s = S(d);
    bytes += key.size() + sizeof(Entry) + 64;  // the key, the entry and the map's node
    std::unique_lock lk(s.mu);
    if (s.version != version || s.ttl.count() == 0) return;
    uint64_t now = ticks.fetch_add(1, std::memory_order_relaxed) + 1;
    auto [it, fresh] = s.entries.try_emplace(std::move(key));
    if (!fresh) s.bytes -= it->second.bytes;
    it->second = Entry{std::move(value), Clock::now() + s.ttl, bytes, now};
    s.bytes += bytes;
    Shrink(s, d);
}

}  // namespace detail

bool ReadVersionsWith(model::Context& ctx, const redisservice::Args& extra, redisservice::Reply& reply) {
    (void)watching;
    if (ctx.Data.count(std::string(kContextVersion)) || (tRequest.active && tRequest.read)) return false;
    if (Now() < redisAwayUntil.load()) return false;
    try {
        auto pool = Redis();
        if (!pool) return false;
        TellUntoldNow();
        auto replies = pool->Pipeline({ReadTokens(), extra});
        if (replies.size() != 2) return false;
        detail::Remember(ctx, VersionsOf(*pool, replies[0]));
        if (replies[1].IsError()) return false;
        reply = std::move(replies[1]);
        return true;
    } catch (const std::exception& e) {
        RedisFailed("the version was not read, reading the database", e);
        return false;
    }
}

namespace {

// A change whose new token could not be set is told again until Redis takes it: by the next
// version read of this process and by a thread of its own, every kRetryEvery.
constexpr auto kRetryEvery = std::chrono::milliseconds(200);
std::atomic<bool> untold[kDomains];
std::mutex retryMu;
bool retrying = false;  // under retryMu
pid_t retryOwner = 0;   // the process whose thread it is (a forked child starts its own)

// Sets a new token of the domain; false (logged once per failure) when Redis refused it.
bool Tell(Domain d, bool quiet) {
    std::string token = utility::NewReqId();
    try {
        auto pool = Redis();
        if (pool) pool->Command("SET", redisservice::Key{KeyOf(d)}, token, "EX", kTokenLife);
    } catch (const std::exception& e) {
        if (!quiet) RedisFailed("a change was not told to the other processes yet (told again)", e);
        return false;
    }
    Adopt(d, token);
    return true;
}

// Tells the changes still untold; answers whether any is left.
bool TellUntold() {
    bool left = false;
    for (int i = 0; i < kDomains; ++i)
        if (untold[i].exchange(false) && !Tell(static_cast<Domain>(i), true)) {
            untold[i] = true;
            left = true;
        }
    return left;
}

void RetryUntold() {
    std::lock_guard lk(retryMu);
    if (retrying && retryOwner == ::getpid()) return;
    retrying = true;
    retryOwner = ::getpid();
    // Never joined: no exit waits on a retry under way.
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(kRetryEvery);
            std::lock_guard lk(retryMu);
            if (!TellUntold()) {
                retrying = false;
                return;
            }
        }
    }).detach();
}

void TellUntoldNow() {
    bool any = false;
    for (const auto& u : untold) any = any || u.load();
    if (!any) return;
    std::lock_guard lk(retryMu);
    TellUntold();
}

}  // namespace

void Changed(Domain d) {
    Store& s = S(d);
    {
        std::unique_lock lk(s.mu);
        s.Clear();
        s.version.clear();
    }
    if (Tell(d, false)) {
        untold[static_cast<int>(d)] = false;
        return;
    }
    untold[static_cast<int>(d)] = true;
    RetryUntold();
}

void DropLocal() {
    for (int i = 0; i < kDomains; ++i) DropDomain(static_cast<Domain>(i));
}

size_t Size() {
    size_t n = 0;
    for (int i = 0; i < kDomains; ++i) {
        std::shared_lock lk(S(static_cast<Domain>(i)).mu);
        n += S(static_cast<Domain>(i)).entries.size();
    }
    return n;
}

std::pair<size_t, size_t> Held(Domain d) {
    std::shared_lock lk(S(d).mu);
    return {S(d).entries.size(), S(d).bytes};
}

}  // namespace ctxcache
