#include "app/com/jwt/ended.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "db/database.h"
#include "db/error.h"
#include "db/result.h"
#include "utility/logger.h"
#include "xerror/xerror.h"

namespace jwt {
namespace {

// Rows are read again from this long before the newest one seen: a row whose statement took its
// clock reading before another's but came in after it is not missed.
constexpr int64_t kOverlapMs = 30000;
// Rows and copies of ends whose tokens have all expired go this often.
constexpr int64_t kSweepMs = 60000;
constexpr int64_t kSweepRows = 1000;

int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t UnixSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

struct MemberEnds {
    std::map<int64_t, RecordedEnd> byShop;
    int64_t expireAt = 0;
};

class EndsCopy {
public:
    RecordedEnds Of(int64_t memberId, std::string_view md5) {
        Fresh();
        RecordedEnds out;
        std::shared_lock lk(mu_);
        if (!md5.empty()) {
            out.tokenEnded = tokens_.count(std::string(md5)) > 0;
            if (auto it = after_.find(std::string(md5)); it != after_.end()) out.madeAfterMs = it->second.first;
        }
        if (auto it = members_.find(memberId); it != members_.end()) out.member = it->second.byShop;
        return out;
    }

    void AddToken(std::string md5, int64_t expireAt) {
        std::unique_lock lk(mu_);
        int64_t& at = tokens_[std::move(md5)];
        at = std::max(at, expireAt);
    }

    void AddAfter(std::string md5, int64_t madeMs, int64_t expireAt) {
        std::unique_lock lk(mu_);
        auto& mark = after_[std::move(md5)];
        mark = {std::max(mark.first, madeMs), std::max(mark.second, expireAt)};
    }

    void AddMember(int64_t memberId, int64_t shopId, RecordedEnd end, int64_t expireAt) {
        std::unique_lock lk(mu_);
        MemberEnds& m = members_[memberId];
        RecordedEnd& known = m.byShop[shopId];
        if (end.ms >= known.ms) known = end;
        m.expireAt = std::max(m.expireAt, expireAt);
    }

    // Reads the rows that came in since the last look (all live rows at first, or when the
    // database is another one: a process pointed elsewhere starts over).
    void Refresh() {
        std::lock_guard refreshing(refreshMu_);
        RefreshLocked();
    }

private:
    // Serves the copy while it is younger than kEndsRefreshMs; one caller reads it again, the
    // others go on with it meanwhile, unless it is older than kEndsStaleMs: then they wait for
    // the reading, and a copy that could not be read is no answer (busy).
    void Fresh() {
        const int64_t now = SteadyMs();
        const int64_t at = readAt_.load(std::memory_order_acquire);
        if (at != 0 && now - at < kEndsRefreshMs) return;
        const bool stale = at == 0 || now - at >= kEndsStaleMs;
        std::unique_lock refreshing(refreshMu_, std::defer_lock);
        if (stale) {
            refreshing.lock();
        } else if (!refreshing.try_lock()) {
            return;
        }
        const int64_t again = readAt_.load(std::memory_order_acquire);
        if (again != at && SteadyMs() - again < kEndsRefreshMs) return;  // read meanwhile
        try {
            RefreshLocked();
        } catch (const std::exception& e) {
            utility::Error(std::string("token ends: the database's ends could not be read: ") + e.what());
            if (stale) throw xerror::SERVICE_BUSY;
        }
    }

    void RefreshLocked() {
        const int64_t now = UnixSeconds();
        // The one row of `one` names the database even when no end came in.
        db::Result rows = db::Mapped([&] {
            return db::DB().Query(
                "SELECT DATABASE() AS db_name, e.app, e.member_id, e.shop_id, e.token_md5, e.kind, e.ended_ms, "
                "e.created_ms, e.expire_at FROM (SELECT 1 AS one) one LEFT JOIN mall_member_token_end e "
                "ON e.created_ms >= ? AND e.expire_at >= ?",
                {newest_ - kOverlapMs, now});
        });
        std::string dbName = rows.Rows() ? db::detail::CellText(rows.At(0, 0)) : std::string();
        if (dbName != dbName_) {
            // Another database: its ends from the start (the watermark was the other's).
            std::unique_lock lk(mu_);
            tokens_.clear();
            after_.clear();
            members_.clear();
            dbName_ = dbName;
            if (newest_ != 0) {
                newest_ = 0;
                lk.unlock();
                RefreshLocked();
                return;
            }
        }
        int64_t newest = newest_;
        for (size_t i = 0; i < rows.Rows(); ++i) {
            if (rows.At(i, 2).IsNull()) continue;  // no row joined
            const int64_t member = db::detail::CellInt(rows.At(i, 2), "member_id");
            const int64_t shop = db::detail::CellInt(rows.At(i, 3), "shop_id");
            std::string md5 = db::detail::CellText(rows.At(i, 4));
            const bool banned = db::detail::CellText(rows.At(i, 5)) == "banned";
            const int64_t endedMs = db::detail::CellInt(rows.At(i, 6), "ended_ms");
            const int64_t expireAt = db::detail::CellInt(rows.At(i, 8), "expire_at");
            newest = std::max(newest, db::detail::CellInt(rows.At(i, 7), "created_ms"));
            if (md5.empty())
                AddMember(member, shop, {endedMs, banned}, expireAt);
            else if (db::detail::CellText(rows.At(i, 5)) == "after")
                AddAfter(std::move(md5), endedMs, expireAt);
            else
                AddToken(std::move(md5), expireAt);
        }
        newest_ = newest;
        const int64_t steady = SteadyMs();
        if (steady - sweptAt_ >= kSweepMs) {
            sweptAt_ = steady;
            Sweep(now);
        }
        readAt_.store(steady, std::memory_order_release);
    }

    // Ends whose tokens have all expired leave the copy and, some at a time, the table (any
    // process may do it: deleting rows no token needs twice is harmless).
    void Sweep(int64_t now) {
        {
            std::unique_lock lk(mu_);
            std::erase_if(tokens_, [&](const auto& t) { return t.second < now; });
            std::erase_if(after_, [&](const auto& t) { return t.second.second < now; });
            std::erase_if(members_, [&](const auto& m) { return m.second.expireAt < now; });
        }
        try {
            db::DB().Exec("DELETE FROM mall_member_token_end WHERE expire_at < ? ORDER BY expire_at LIMIT ?",
                          {now - 60, kSweepRows});
        } catch (const std::exception& e) {
            utility::Error(std::string("token ends: expired ends stay for the next sweep: ") + e.what());
        }
    }

    std::shared_mutex mu_;
    std::unordered_map<std::string, int64_t> tokens_;  // MD5 -> expiry
    std::unordered_map<std::string, std::pair<int64_t, int64_t>> after_;  // MD5 -> (made ms, expiry)
    std::unordered_map<int64_t, MemberEnds> members_;
    std::mutex refreshMu_;  // one reading at a time; guards the fields below
    std::string dbName_;
    int64_t newest_ = 0;   // the newest created_ms read (the database's clock)
    int64_t sweptAt_ = 0;  // steady ms
    std::atomic<int64_t> readAt_{0};  // steady ms of the last reading, 0 before the first
};

EndsCopy& TheCopy() {
    static EndsCopy copy;
    return copy;
}

// The database's clock, in Unix milliseconds, stamps the row as it comes in.
void InsertEnd(std::string_view app, int64_t memberId, int64_t shopId, std::string_view md5, std::string_view kind,
            int64_t endedMs, int64_t expireAt) {
    db::Mapped([&] {
        db::DB().Exec(
            "INSERT INTO mall_member_token_end (app, member_id, shop_id, token_md5, kind, ended_ms, created_ms, "
            "expire_at) VALUES (?, ?, ?, ?, ?, ?, ROUND(UNIX_TIMESTAMP(NOW(3)) * 1000), ?)",
            {std::string(app), memberId, shopId, std::string(md5), std::string(kind), endedMs, expireAt});
    });
}

}  // namespace

void RecordTokenEnd(std::string_view app, int64_t memberId, std::string_view md5, int64_t exp) {
    using namespace std::chrono;
    const int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    InsertEnd(app, memberId, 0, md5, "ended", ms, exp);
    TheCopy().AddToken(std::string(md5), exp);
}

void RecordMemberEnd(int64_t memberId, int64_t shopId, bool banned, int64_t endedMs, int64_t expireAt) {
    InsertEnd(kAppMall, memberId, shopId, "", banned ? "banned" : "ended", endedMs, expireAt);
    TheCopy().AddMember(memberId, shopId, {endedMs, banned}, expireAt);
}

void RecordMadeAfterEnds(int64_t memberId, std::string_view md5, int64_t madeMs, int64_t expireAt) {
    bool sameSecond = false;
    for (const auto& [shop, end] : TheCopy().Of(memberId, "").member)
        sameSecond = sameSecond || (end.ms / 1000 == madeMs / 1000 && end.ms < madeMs);
    if (!sameSecond) return;
    InsertEnd(kAppMall, memberId, 0, md5, "after", madeMs, expireAt);
    TheCopy().AddAfter(std::string(md5), madeMs, expireAt);
}

RecordedEnds RecordedEndsOf(int64_t memberId, std::string_view md5) { return TheCopy().Of(memberId, md5); }

void RefreshRecordedEnds() { TheCopy().Refresh(); }

}  // namespace jwt
