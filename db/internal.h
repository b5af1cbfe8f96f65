// Inside the data layer only: connections, the pool and transaction state over MariaDB
// Connector/C. Nothing outside db/ (and its tests and benchmarks) includes this file.
#pragma once

#include <mysql.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "db/database.h"
#include "db/error.h"
#include "db/result.h"
#include "db/value.h"
#include "db/watch.h"

namespace model {
class Context;
}

namespace db::detail {

// One connection with its cache of prepared statements (keyed by SQL text, least recently
// used evicted first).
class Conn {
public:
    static constexpr size_t kStatementCache = 128;

    // Opens a connection; throws DbError ("Error 1049: Unknown database ..." and the like).
    static std::unique_ptr<Conn> Open(const Config& cfg);
    ~Conn();
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    // One row at a time: the result holds the column names and the cells of one row.
    using RowSink = std::function<void(const Result&)>;

    // One prepared statement with bound values; the rows read, or what a write reports. With
    // a sink the rows go to it one by one as they arrive and the result holds none.
    Result Run(std::string_view sql, const std::vector<Value>& args, const RowSink* sink = nullptr);
    // A statement without values and without rows, sent as text (START TRANSACTION, ...).
    void Simple(std::string_view sql);
    // Several statements in one text (install scripts); every result is read and dropped.
    void Script(std::string_view sql);
    bool Ping();

    // No transaction open and autocommit as the connection's mode wants it (from the last
    // reply; no round trip).
    bool Clean() const;
    // Transaction mode: autocommit off, so that the first statement opens the transaction and
    // none needs START TRANSACTION; COMMIT or ROLLBACK ends it. Off: every statement commits
    // on its own. Switching is one round trip.
    bool TxMode() const { return txMode_; }
    // The server runs compound statements (BEGIN NOT ATOMIC ... END) as prepared statements:
    // MariaDB does, MySQL does not.
    bool Compound() const { return compound_; }
    void SetTxMode(bool on);
    bool InTransaction() const;
    unsigned long ThreadId() const;
    size_t CachedStatements() const { return lru_.size(); }
    MYSQL* Handle() const { return m_; }

    // The last failure came after the full read timeout: the server may still be running the
    // statement, so it is not sent again.
    bool TimedOut() const { return timedOut_; }
    // Rows handed to the sink by the last Run.
    uint64_t RowsStreamed() const { return streamed_; }

    bool broken = false;       // the connection is gone or in an unknown state: close it
    uint64_t cfgEpoch = 0;     // the pool settings it was opened with
    uint64_t checkedEpoch = 0; // the pool's suspect mark last checked against
    std::chrono::steady_clock::time_point lastUsed{};  // when it last came back to the pool

private:
    struct Stmt {
        MYSQL_STMT* h = nullptr;
        unsigned params = 0;
    };
    struct ColBuf {
        enum class Kind : uint8_t { Int, Double, Text, Time } kind = Kind::Text;
        bool isUnsigned = false;
        int64_t i = 0;
        double d = 0;
        MYSQL_TIME t{};
        bool dateOnly = false;
        std::string buf;
        unsigned long length = 0;
        my_bool isNull = 0;
        my_bool error = 0;
    };
    using Lru = std::list<std::pair<std::string, Stmt>>;

    Conn(MYSQL* m, unsigned readTimeout) : m_(m), readTimeout_(readTimeout) {}
    Stmt& Prepare(std::string_view sql);
    void Evict(std::string_view sql);
    void EvictOldest(size_t n);
    [[noreturn]] void FailConn();
    [[noreturn]] void FailStmt(std::string_view sql, MYSQL_STMT* h);
    void ReadRows(std::string_view sql, MYSQL_STMT* h, Result& r, const RowSink* sink);

    MYSQL* m_;
    unsigned readTimeout_;
    bool txMode_ = false;
    bool compound_ = false;
    std::chrono::steady_clock::time_point sentAt_{};
    bool timedOut_ = false;
    uint64_t streamed_ = 0;
    Lru lru_;  // most recently used first
    std::unordered_map<std::string_view, Lru::iterator> byText_;
    std::vector<MYSQL_BIND> pbind_;
    std::vector<unsigned long> plen_;
    std::vector<MYSQL_TIME> ptime_;
    std::vector<MYSQL_BIND> rbind_;
    std::vector<ColBuf> cols_;
};

class Pool;

// A connection taken from the pool; gives it back when destroyed.
class Lease {
public:
    Lease() = default;
    Lease(Pool* pool, std::unique_ptr<Conn> conn, bool reused) : pool_(pool), conn_(std::move(conn)), reused_(reused) {}
    Lease(Lease&& o) noexcept = default;
    Lease& operator=(Lease&& o) noexcept;
    ~Lease();

    Conn* operator->() const { return conn_.get(); }
    Conn& operator*() const { return *conn_; }
    explicit operator bool() const { return conn_ != nullptr; }
    bool Reused() const { return reused_; }
    void Reset();

private:
    Pool* pool_ = nullptr;
    std::unique_ptr<Conn> conn_;
    bool reused_ = false;
};

// The connections of one configuration group: at most maxOpen open; a free one is reused
// (last in, first out, one of the wanted mode first), a new one opened while below the limit,
// else the caller waits up to readTimeout seconds. Idle connections are checked with a ping
// when they have been idle for a while or after another connection was found lost.
class Pool {
public:
    explicit Pool(std::string group);
    ~Pool();

    // A connection in the mode asked for (Conn::SetTxMode): plain statements and scripts get
    // autocommit on, transactions off. An idle one of the other mode is switched (one round
    // trip) only when none of the wanted mode is idle.
    enum class Mode { Plain, Tx };
    Lease Acquire(Mode mode = Mode::Plain);
    void Release(std::unique_ptr<Conn> conn);
    void Configure(Config cfg);
    // A connection was found lost: check every idle one before its next use.
    void MarkSuspect();
    PoolStats Stats();
    // The settings connections are opened with now.
    Config CurrentConfig();
    const std::string& Group() const { return group_; }

private:
    static constexpr auto kPingAfterIdle = std::chrono::seconds(5);

    const Config& Settings();  // with mu_ held

    std::string group_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool configured_ = false;
    Config cfg_;
    uint64_t cfgEpoch_ = 1;
    uint64_t suspectEpoch_ = 0;
    std::vector<std::unique_ptr<Conn>> idle_;
    int open_ = 0;
    int64_t opened_ = 0;
};

}  // namespace db::detail

namespace db {

// The transaction a context carries: one pinned connection for its whole life.
class TxState {
public:
    std::mutex mu;
    Database* db = nullptr;
    detail::Lease lease;
    bool done = false;    // committed or rolled back
    // Nothing has been sent on the connection yet: the transaction is not open on the server
    // (its first statement opens it), and a reused connection found lost can be replaced.
    bool fresh = true;
    bool broken = false;  // its connection was lost: it can only fail
    // The server ended the transaction on its own (a deadlock, or a lock wait timeout with
    // rollback): every later statement and the commit fail with this error number.
    unsigned aborted = 0;
    int savepoints = 0;
    int joins = 0;           // nested transactions (savepoints) under way
    bool committed = false;  // committed by its last write (Model::Committing)
    // Inserts held by a WriteBatch of this transaction, not yet sent: each statement followed by
    // "; ", their values in order. They go out together, as one statement, before the next
    // statement of the transaction, a savepoint or the commit; a rollback drops them.
    int holding = 0;  // WriteBatch scopes alive
    std::string held;
    std::vector<Value> heldArgs;
    std::vector<std::function<void()>> hooks;
    // The listeners (WatchWrites, one bit each) whose tables a write of this transaction named;
    // the hook that tells listener i is hooks[watchedHook[i]].
    unsigned watched = 0;
    size_t watchedHook[kMaxWatches] = {};
    // The transaction of another group that the context carried when this one began.
    std::shared_ptr<TxState> outer;
};

namespace detail {

// Stops statements whose context's deadline has passed or that was cancelled: a thread of its
// own (started on first use) sends KILL QUERY for them on a connection of its own.
class Watchdog {
public:
    explicit Watchdog(Pool& pool) : pool_(pool) {}
    ~Watchdog();

    // Watches the statement about to run on the connection with this server thread id.
    uint64_t Add(unsigned long threadId, std::chrono::steady_clock::time_point deadline,
                 std::shared_ptr<std::atomic<bool>> cancel);
    // Ends the watch; true when the statement was stopped.
    bool Remove(uint64_t ticket);

private:
    struct Entry {
        unsigned long threadId;
        std::chrono::steady_clock::time_point deadline;
        std::shared_ptr<std::atomic<bool>> cancel;
        bool killed = false;
    };
    void Loop();

    Pool& pool_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::map<uint64_t, Entry> entries_;
    uint64_t next_ = 0;
    bool stop_ = false;
    std::thread thread_;
    std::unique_ptr<Conn> killer_;
};

}  // namespace detail

struct Database::Impl {
    explicit Impl(std::string group) : pool(std::move(group)), watchdog(pool) {}
    detail::Pool pool;
    detail::Watchdog watchdog;
};

namespace detail {
// Runs one statement: on the connection of the context's transaction of `db` (`tx` or one it
// was opened within), else on a
// pooled connection. A read on a reused connection that turns out lost is tried once more on
// another.
// A context's deadline and cancellation are obeyed: a statement is not sent once they have
// passed, and one running then is stopped (Cancelled). A committing write (Model::Committing)
// in the outermost transaction commits it when it changes a row.
// A holdable write (a plain insert whose answer nobody reads) is held while a WriteBatch of the
// transaction lives, and answers no counts.
Result Execute(Database& db, const std::shared_ptr<TxState>& tx, std::string_view sql,
               const std::vector<Value>& args, bool read, const Conn::RowSink* sink = nullptr,
               const model::Context* ctx = nullptr, bool committing = false, bool holdable = false);
// Sends the inserts the transaction holds, as one statement; nothing when it holds none. Takes
// t.mu held.
void SendHeld(Database& db, TxState& t, const model::Context* ctx);
// The failure of a statement in a transaction the server has already rolled back.
[[noreturn]] void ThrowAborted(unsigned number);
// Statements passed to Execute by this process so far.
uint64_t StatementsRun();
// The listeners (one bit each, in the order WatchWrites added them) whose tables the statement
// names when it is a write; 0 for a read or a write of other tables.
unsigned WatchedWrite(std::string_view sql);
// Tells the listeners of the bits (all of them by default); a failure of one is logged.
void TellWatch(bool committed, unsigned listeners = ~0u);
void AddWatch(std::vector<std::string> tables, std::function<void(bool)> changed);
}  // namespace detail

}  // namespace db
