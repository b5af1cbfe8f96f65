// The upgrade of an installed database and the install-or-upgrade step under its lock.
#include "release/upgrade.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "app/dao/sys_version.h"
#include "app/model/context.h"
#include "app/service/redisservice/pool.h"
#include "app/service/redisservice/redisservice.h"
#include "db/database.h"
#include "release/log.h"
#include "release/version.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/datetime.h"
#include "utility/httpclient/httpclient.h"
#include "xerror/xerror.h"

namespace release {
namespace {

constexpr int64_t kLockTtl = 60;                     // seconds
constexpr auto kLockWait = std::chrono::minutes(2);  // longest wait for another process
constexpr auto kLockPoll = std::chrono::seconds(1);
constexpr auto kLockRenew = std::chrono::seconds(20);
constexpr long kVersionServiceTimeoutMs = 10000;
constexpr int kInstallReadTimeout = 900;  // seconds: OPTIMIZE of every table answers at the end

bool ParseInt(std::string_view s, int64_t& out) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

// Keeps the install lock alive while the install runs, so that a long install does not let a
// second process in; stops when destroyed.
class LockKeeper {
public:
    LockKeeper(const redisservice::RedisService& rs, std::string key, std::string token)
        : rs_(rs), key_(std::move(key)), token_(std::move(token)), thread_([this] { Run(); }) {}
    ~LockKeeper() {
        {
            std::lock_guard lk(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    void Run() {
        std::unique_lock lk(mu_);
        while (!cv_.wait_for(lk, kLockRenew, [this] { return stop_; })) {
            try {
                if (!rs_.RenewLock(key_, token_, kLockTtl))
                    Log("the install lock " + key_ + " was lost; another process may start installing");
            } catch (const std::exception& e) {
                Log("renewing the install lock " + key_ + " failed: " + std::string(e.what()));
            }
        }
    }

    const redisservice::RedisService& rs_;
    std::string key_, token_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;
};

// Takes the install lock, waiting for another process that holds it; answers the owner token.
std::string TakeLock(const redisservice::RedisService& rs, const std::string& key) {
    try {
        return rs.TryLock(key, kLockTtl);
    } catch (const xerror::Error& e) {
        if (!(e == xerror::LOCK_IN_USE)) throw StopError("the install lock " + key + ": " + e.what());
    } catch (const std::exception& e) {
        throw StopError("cannot take the install lock " + key + ": Redis cannot be reached (" + e.what() +
                        "); check redis.default in config/config.yaml and that Redis runs");
    }
    Log("another process holds the install lock " + key + ", waiting...");
    auto start = std::chrono::steady_clock::now();
    while (true) {
        std::this_thread::sleep_for(kLockPoll);
        if (std::chrono::steady_clock::now() - start >= kLockWait) throw StopError("upgrade timeout");
        try {
            return rs.TryLock(key, kLockTtl);
        } catch (const std::exception&) {
            // held, or Redis did not answer this time: try again
        }
    }
}

// The Redis service of the lock; a malformed address stops the process like a missing one.
redisservice::RedisService NewService() {
    try {
        return redisservice::NewRedisService();
    } catch (const std::exception& e) {
        throw StopError(std::string("redis.default: ") + e.what());
    }
}

// The default database on a pool of its own: one connection, so the statements of a script
// share one session, and a read time-out long enough for OPTIMIZE TABLE of every table.
std::unique_ptr<db::Database> InstallDatabase() {
    auto d = std::make_unique<db::Database>("default");
    db::Config cfg = db::ConfigFromFile("default");
    cfg.maxOpen = 1;
    cfg.readTimeout = std::max(cfg.readTimeout, kInstallReadTimeout);
    cfg.writeTimeout = std::max(cfg.writeTimeout, kInstallReadTimeout);
    d->Configure(cfg);
    return d;
}

// The operator service's base URL without its trailing "/"; empty when none is set.
std::string OperatorBaseUrl() {
    std::string base = cfgutil::Get("operator.baseUrl");
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

}  // namespace

void Log(std::string_view line) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
    std::fprintf(stderr, "%s %.*s\n", stamp, static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
}

std::pair<int64_t, int64_t> deconstructVersion(std::string_view prefix, std::string_view version) {
    const std::invalid_argument wrong("wrong version number");
    std::string_view parts[3];
    size_t n = 0;
    while (true) {
        size_t dot = version.find('.');
        if (n == 3) throw wrong;
        parts[n++] = version.substr(0, dot);
        if (dot == std::string_view::npos) break;
        version.remove_prefix(dot + 1);
    }
    if (n != 3) throw wrong;
    size_t at = parts[0].find(prefix);
    if (prefix.empty() || at == std::string_view::npos) throw wrong;
    int64_t major = 0, minor = 0;
    if (!ParseInt(parts[0].substr(at + prefix.size()), major) || !ParseInt(parts[1], minor)) throw wrong;
    return {major, minor};
}

std::string getNextVersion(const std::string& version) {
    std::string base = OperatorBaseUrl();
    if (base.empty()) throw std::runtime_error("operator.baseUrl is not set");
    nlohmann::json body = {{"current_version", version}};
    httpclient::Response res =
        httpclient::PostJson(base + "/v1/open/upgrade/check", body.dump(), kVersionServiceTimeoutMs);
    nlohmann::json reply = nlohmann::json::parse(res.body, nullptr, false);
    if (reply.is_discarded() || !reply.is_object())
        throw std::runtime_error("the version service answered no JSON object (HTTP " +
                                 std::to_string(res.status) + ")");
    auto text = [](const nlohmann::json& j, const char* key) -> std::string {
        auto it = j.find(key);
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto code = reply.find("code");
    if (code == reply.end() || !code->is_number_integer())
        throw std::runtime_error("the version service answered no code");
    if (code->get<int64_t>() != 0) throw std::runtime_error(text(reply, "msg"));
    auto data = reply.find("data");
    return data != reply.end() && data->is_object() ? text(*data, "version") : std::string();
}

void Upgrade(model::Context& ctx, db::Database& db) {
    std::optional<std::string> stored;
    try {
        stored = db.Model(dao::SysVersion.Meta(), ctx).Fields("version").OrderDesc("id").Value<std::string>();
    } catch (const std::exception& e) {
        throw StopError(e.what());
    }
    if (!stored) {
        // The table is made by the install script; its row is written only after the script
        // ran through. A table without rows is an install that stopped part-way.
        throw StopError(
            "the table sys_version holds no version: an earlier install did not finish. Restore the database "
            "from a backup, or empty it and start again to install afresh");
    }
    const std::string& code = CodeVersion();
    std::pair<int64_t, int64_t> have, want;
    try {
        want = deconstructVersion("v", code);
    } catch (const std::invalid_argument&) {
        return;
    }
    if (stored->empty()) return;
    try {
        have = deconstructVersion("v", *stored);
    } catch (const std::invalid_argument&) {
        return;
    }
    if (have == want) return;

    std::string next;
    if (OperatorBaseUrl().empty()) {
        // No version service: the patch shipped with this code is the step from the minor
        // version before it, and only from that one.
        if (have.first == want.first && have.second + 1 == want.second) {
            Log("no version service is set (operator.baseUrl is empty): upgrading the database from " +
                *stored + " to " + code + " with storage/patch/patch.sql");
            next = code;
        } else {
            Log("no version service is set (operator.baseUrl is empty): the shipped patch upgrades only from v" +
                std::to_string(want.first) + "." + std::to_string(want.second - 1) + ".x");
        }
    } else {
        try {
            next = getNextVersion(*stored);
        } catch (const std::exception& e) {
            Log(std::string("asking the version service failed: ") + e.what());
        }
    }
    if (next == code) {
        Checker checker(ctx, db, {});
        checker.executeSQL("storage/patch/patch.sql");
        saveSysVersion(ctx, db, code);
        Log("upgrade done:" + code);
        return;
    }
    std::fprintf(stderr, "Error: code version: %s , db data version: %s , is not compable \n", code.c_str(),
                 stored->c_str());
    throw StopError("Error: you should upgrade to " + next + " first");
}

void doUpgrade(int argc, char** argv) {
    std::string key = "system_upgrade_" + utility::DateTime::Now().FormatDate();
    std::string failure;
    try {
        redisservice::RedisService rs = NewService();
        std::string token = TakeLock(rs, key);
        try {
            LockKeeper keeper(rs, key, token);
            model::Context ctx = model::Context::Background();
            auto database = InstallDatabase();
            Checker checker(ctx, *database, ReadInstallOptions(argc, argv));
            if (!checker.Init()) Upgrade(ctx, *database);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        try {
            rs.FreeLock(key, token);
        } catch (const std::exception& e) {
            Log("freeing the install lock " + key + " failed: " + std::string(e.what()));
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure.empty()) return;
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::fflush(nullptr);
    std::exit(1);
}

}  // namespace release
