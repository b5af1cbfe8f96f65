#include <errmsg.h>
#include <mysqld_error.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include "app/model/context.h"
#include "db/internal.h"

namespace db::detail {

namespace {

bool Expired(const model::Context* ctx) {
    if (!ctx) return false;
    if (ctx->Cancel && ctx->Cancel->load()) return true;
    return ctx->Deadline != std::chrono::steady_clock::time_point{} &&
           ctx->Deadline <= std::chrono::steady_clock::now();
}

[[noreturn]] void ThrowCancelled(const model::Context& ctx) {
    if (ctx.Cancel && ctx.Cancel->load()) throw Cancelled("the request was cancelled; the statement was stopped");
    throw Cancelled("the request's deadline passed; the statement was stopped");
}

// After a watched statement was stopped just as it ended, a kill still pending on the
// connection lands on this no-op instead of the connection's next statement.
void Drain(Conn& conn) {
    try {
        conn.Simple("DO 0");
    } catch (const DbError& e) {
        if (e.ConnectionLost()) conn.broken = true;
    }
}

// Runs the statement under the watch of the context's deadline and cancellation.
Result Watched(Database& db, Conn& conn, const model::Context* ctx, std::string_view sql,
               const std::vector<Value>& args, const Conn::RowSink* sink) {
    if (!ctx || (ctx->Deadline == std::chrono::steady_clock::time_point{} && !ctx->Cancel))
        return conn.Run(sql, args, sink);
    if (Expired(ctx)) ThrowCancelled(*ctx);
    Watchdog& wd = db.impl().watchdog;
    uint64_t ticket = wd.Add(conn.ThreadId(), ctx->Deadline, ctx->Cancel);
    Result r;
    try {
        r = conn.Run(sql, args, sink);
    } catch (const DbError& e) {
        if (!wd.Remove(ticket)) throw;
        if (e.Number() != ER_QUERY_INTERRUPTED && !e.ConnectionLost()) Drain(conn);
        ThrowCancelled(*ctx);
    } catch (...) {
        // A row sink's own failure: the watch ends all the same.
        if (wd.Remove(ticket)) Drain(conn);
        throw;
    }
    if (wd.Remove(ticket)) Drain(conn);
    return r;
}

}  // namespace

Lease& Lease::operator=(Lease&& o) noexcept {
    if (this != &o) {
        Reset();
        pool_ = o.pool_;
        conn_ = std::move(o.conn_);
        reused_ = o.reused_;
        o.pool_ = nullptr;
    }
    return *this;
}

Lease::~Lease() { Reset(); }

void Lease::Reset() {
    if (conn_ && pool_) pool_->Release(std::move(conn_));
    conn_.reset();
    pool_ = nullptr;
}

Pool::Pool(std::string group) : group_(std::move(group)) {}

Pool::~Pool() = default;

const Config& Pool::Settings() {
    if (!configured_) {
        try {
            cfg_ = ConfigFromFile(group_);
        } catch (const DbError&) {
            throw;
        } catch (const std::exception& e) {
            throw DbError(0, "database group " + group_ + ": " + e.what());
        }
        configured_ = true;
    }
    return cfg_;
}

void Pool::Configure(Config cfg) {
    std::vector<std::unique_ptr<Conn>> drop;
    {
        std::lock_guard lk(mu_);
        cfg_ = std::move(cfg);
        configured_ = true;
        ++cfgEpoch_;
        opened_ = 0;
        drop.swap(idle_);
        open_ -= static_cast<int>(drop.size());
    }
    cv_.notify_all();
}

void Pool::MarkSuspect() {
    std::lock_guard lk(mu_);
    ++suspectEpoch_;
}

Config Pool::CurrentConfig() {
    std::lock_guard lk(mu_);
    return Settings();
}

PoolStats Pool::Stats() {
    std::lock_guard lk(mu_);
    PoolStats s;
    s.open = open_;
    s.idle = static_cast<int>(idle_.size());
    s.inUse = open_ - s.idle;
    s.opened = opened_;
    return s;
}

Lease Pool::Acquire(Mode mode) {
    const bool tx = mode == Mode::Tx;
    std::unique_lock lk(mu_);
    int wait = Settings().readTimeout > 0 ? cfg_.readTimeout : 30;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait);
    while (true) {
        while (!idle_.empty()) {
            // The last one given back of the wanted mode, else the last one of all.
            auto at = idle_.end() - 1;
            for (auto j = idle_.rbegin(); j != idle_.rend(); ++j)
                if ((*j)->TxMode() == tx) {
                    at = std::next(j).base();
                    break;
                }
            std::unique_ptr<Conn> c = std::move(*at);
            idle_.erase(at);
            if (c->cfgEpoch != cfgEpoch_) {
                --open_;
                lk.unlock();
                c.reset();
                lk.lock();
                continue;
            }
            bool check = c->checkedEpoch != suspectEpoch_ ||
                         std::chrono::steady_clock::now() - c->lastUsed > kPingAfterIdle;
            const bool other = c->TxMode() != tx;
            uint64_t epoch = suspectEpoch_;
            if (!check && !other) return Lease(this, std::move(c), true);
            lk.unlock();
            bool alive = !check || c->Ping();
            if (alive && other) {
                try {
                    c->SetTxMode(tx);
                } catch (const DbError&) {
                    alive = false;
                }
            }
            if (alive) {
                if (check) {
                    c->checkedEpoch = epoch;
                    c->lastUsed = std::chrono::steady_clock::now();
                }
                return Lease(this, std::move(c), true);
            }
            c.reset();
            lk.lock();
            --open_;
            cv_.notify_one();
        }
        int maxOpen = cfg_.maxOpen > 0 ? cfg_.maxOpen : 1;
        if (open_ < maxOpen) {
            ++open_;
            uint64_t epoch = cfgEpoch_;
            uint64_t suspect = suspectEpoch_;
            Config use = cfg_;
            lk.unlock();
            try {
                std::unique_ptr<Conn> c = Conn::Open(use);
                if (tx) c->SetTxMode(true);
                c->cfgEpoch = epoch;
                c->checkedEpoch = suspect;
                lk.lock();
                ++opened_;
                lk.unlock();
                return Lease(this, std::move(c), false);
            } catch (...) {
                lk.lock();
                --open_;
                cv_.notify_one();
                throw;
            }
        }
        if (cv_.wait_until(lk, deadline) == std::cv_status::timeout && idle_.empty() && open_ >= maxOpen)
            // Every connection busy for the whole wait (the server stalled or overrun): the
            // database is out of reach for this statement, as with too many connections.
            throw DbError(ER_CON_COUNT_ERROR, "database group " + group_ + ": no free connection within " +
                                 std::to_string(wait) + " s (pool of " + std::to_string(maxOpen) + ")");
    }
}

void Pool::Release(std::unique_ptr<Conn> c) {
    if (!c->broken && !c->Clean()) {
        // Back to the pool only clean: no transaction left open, autocommit as its mode wants.
        if (c->InTransaction()) {
            try {
                c->Simple("ROLLBACK");
            } catch (...) {
                c->broken = true;
            }
        }
        if (!c->broken && !c->Clean()) c->broken = true;
    }
    c->lastUsed = std::chrono::steady_clock::now();
    std::unique_lock lk(mu_);
    if (c->broken || c->cfgEpoch != cfgEpoch_) {
        --open_;
        lk.unlock();
        cv_.notify_one();
        c.reset();  // closes outside the lock
        return;
    }
    idle_.push_back(std::move(c));
    lk.unlock();
    cv_.notify_one();
}

void ThrowAborted(unsigned number) {
    throw DbError(number, "the server rolled this transaction back; it can only fail");
}

namespace {
std::atomic<uint64_t> statementsRun{0};

struct Watch {
    std::vector<std::string> tables;
    std::function<void(bool)> changed;
};
// Added at start, before the first statement, and never removed (statements may read them
// while another is added).
std::atomic<const Watch*> watches[kMaxWatches] = {};
std::atomic<int> watchCount{0};
std::mutex addWatchMu;

bool IdentChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
}

bool WriteKeyword(std::string_view sql) {
    size_t i = 0;
    while (i < sql.size() && (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\n' || sql[i] == '\r' || sql[i] == '('))
        ++i;
    size_t start = i;
    while (i < sql.size() && IdentChar(sql[i])) ++i;
    std::string word(sql.substr(start, i - start));
    for (char& c : word)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    static constexpr std::string_view kWrites[] = {"INSERT", "UPDATE", "DELETE", "REPLACE", "TRUNCATE",
                                                   "ALTER",  "DROP",   "CREATE", "RENAME",  "LOAD"};
    for (std::string_view w : kWrites)
        if (word == w) return true;
    return false;
}

bool NamesTable(std::string_view sql, std::string_view table) {
    for (size_t at = sql.find(table); at != std::string_view::npos; at = sql.find(table, at + 1)) {
        bool before = at == 0 || !IdentChar(sql[at - 1]);
        size_t end = at + table.size();
        bool after = end == sql.size() || !IdentChar(sql[end]);
        if (before && after) return true;
    }
    return false;
}

// Marks the transaction as having run writes watched by the listeners of `listeners`; its commit
// tells each of them once.
void NoteWatched(TxState& t, unsigned listeners) {
    for (int i = 0; i < kMaxWatches; ++i) {
        unsigned bit = 1u << i;
        if (!(listeners & bit) || (t.watched & bit)) continue;
        t.watched |= bit;
        t.watchedHook[i] = t.hooks.size();
        t.hooks.push_back([bit] { TellWatch(true, bit); });
    }
}

// Whether a statement that found its connection lost may be sent again on another: the
// connection was reused (gone before the statement reached it), the failure was not a read
// timeout (the server may still be running it) and no row of a stream was handed out.
bool SendableAgain(const Lease& lease) {
    return lease.Reused() && !lease->TimedOut() && lease->RowsStreamed() == 0;
}

}  // namespace

uint64_t StatementsRun() { return statementsRun.load(std::memory_order_relaxed); }

unsigned WatchedWrite(std::string_view sql) {
    int n = watchCount.load(std::memory_order_acquire);
    if (n == 0 || !WriteKeyword(sql)) return 0;
    unsigned listeners = 0;
    for (int i = 0; i < n; ++i) {
        const Watch* w = watches[i].load(std::memory_order_acquire);
        if (!w) continue;
        for (const auto& t : w->tables)
            if (NamesTable(sql, t)) {
                listeners |= 1u << i;
                break;
            }
    }
    return listeners;
}

void TellWatch(bool committed, unsigned listeners) {
    int n = watchCount.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i) {
        if (!(listeners & (1u << i))) continue;
        const Watch* w = watches[i].load(std::memory_order_acquire);
        if (!w) continue;
        try {
            w->changed(committed);
        } catch (const std::exception& e) {
            spdlog::error("the listener of watched writes failed: {}", e.what());
        } catch (...) {
            spdlog::error("the listener of watched writes failed");
        }
    }
}

void AddWatch(std::vector<std::string> tables, std::function<void(bool)> changed) {
    std::lock_guard lk(addWatchMu);
    int n = watchCount.load(std::memory_order_relaxed);
    if (n >= kMaxWatches) throw std::logic_error("more than " + std::to_string(kMaxWatches) + " listeners of writes");
    watches[n].store(new Watch{std::move(tables), std::move(changed)}, std::memory_order_release);
    watchCount.store(n + 1, std::memory_order_release);
}

namespace {

// Runs a statement on the transaction's connection (t.mu held).
Result RunInTx(Database& db, TxState& t, const model::Context* ctx, std::string_view sent,
               const std::vector<Value>& args, const Conn::RowSink* sink) {
    const bool first = t.fresh;
    t.fresh = false;
    try {
        try {
            return Watched(db, *t.lease, ctx, sent, args, sink);
        } catch (const DbError& e) {
            // The transaction's first statement found its reused connection gone: nothing
            // of the transaction was open on it (a lost connection rolls back what was),
            // so it starts again on another. Never after a read timeout: the server may
            // still be running the statement.
            if (!(first && e.ConnectionLost() && SendableAgain(t.lease))) throw;
            Pool& pool = db.impl().pool;
            pool.MarkSuspect();
            spdlog::warn("database group {}: connection lost ({}), opening the transaction on another",
                         pool.Group(), e.what());
            t.lease = pool.Acquire(Pool::Mode::Tx);
            return Watched(db, *t.lease, ctx, sent, args, sink);
        }
    } catch (const DbError& e) {
        if (e.ConnectionLost()) {
            t.broken = true;
            db.impl().pool.MarkSuspect();
            throw;
        }
        // A deadlock (and a lock wait timeout under innodb_rollback_on_timeout) ends the
        // transaction on the server; an error reply does not say so, so ask.
        bool open = true;
        try {
            Result st = t.lease->Run("SELECT @@in_transaction", {});
            open = st.Rows() == 1 && CellInt(st.At(0, 0), "@@in_transaction") != 0;
        } catch (const DbError& probe) {
            if (probe.ConnectionLost()) t.broken = true;
            else t.aborted = e.Number() ? e.Number() : probe.Number();
            throw e;
        }
        // A first statement that failed had nothing before it to lose; the transaction
        // goes on (its next statement opens it).
        if (!open && first) t.fresh = true;
        if (!open && !first) {
            t.aborted = e.Number() ? e.Number() : 1213;
            spdlog::warn("database group {}: the server ended a transaction ({})", db.Group(), e.what());
        }
        throw;
    }
}

}  // namespace

void SendHeld(Database& db, TxState& t, const model::Context* ctx) {
    if (t.held.empty()) return;
    if (t.broken || !t.lease) throw DbError(CR_SERVER_LOST, "the transaction's connection was lost");
    if (t.aborted) ThrowAborted(t.aborted);
    // Taken out first: a failure fails the transaction, and nothing is sent twice.
    std::string sql = "BEGIN NOT ATOMIC " + std::move(t.held) + "END";
    std::vector<Value> args = std::move(t.heldArgs);
    t.held.clear();
    t.heldArgs.clear();
    RunInTx(db, t, ctx, sql, args, nullptr);
}

Result Execute(Database& db, const std::shared_ptr<TxState>& tx, std::string_view sql,
               const std::vector<Value>& args, bool read, const Conn::RowSink* sink,
               const model::Context* ctx, bool committing, bool holdable) {
    statementsRun.fetch_add(1, std::memory_order_relaxed);
    if (Expired(ctx)) ThrowCancelled(*ctx);
    // The innermost open transaction of this database among the context's.
    const std::shared_ptr<TxState>* own = &tx;
    while (*own && (*own)->db != &db) own = &(*own)->outer;
    if (*own) {
        TxState* t = own->get();
        std::lock_guard lk(t->mu);
        if (t->done) throw DbError(0, "the transaction of this context has already ended");
        if (t->broken || !t->lease) throw DbError(CR_SERVER_LOST, "the transaction's connection was lost");
        if (t->aborted) ThrowAborted(t->aborted);
        const unsigned listeners = WatchedWrite(sql);
        // Held for the batch: it goes out with the others later, in one compound statement.
        if (holdable && t->holding > 0 && t->joins == 0 && t->lease->Compound()) {
            t->held.append(sql).append("; ");
            t->heldArgs.insert(t->heldArgs.end(), args.begin(), args.end());
            if (listeners) NoteWatched(*t, listeners);
            return Result{};
        }
        SendHeld(db, *t, ctx);
        // The last write of the outermost transaction, with its COMMIT in one statement that
        // commits only when the write changed a row; its values stay bound. A server without
        // compound statements gets the write alone (the transaction's end commits).
        std::string folded;
        if (committing && t->joins == 0 && t->lease->Compound())
            folded = "BEGIN NOT ATOMIC " + std::string(sql) + "; IF ROW_COUNT() > 0 THEN COMMIT; END IF; END";
        Result r = RunInTx(db, *t, ctx, folded.empty() ? sql : std::string_view(folded), args, sink);
        if (listeners) NoteWatched(*t, listeners);
        if (!folded.empty() && !t->lease->InTransaction()) {
            t->committed = true;
            t->done = true;
        }
        return r;
    }
    Pool& pool = db.impl().pool;
    for (int attempt = 0;; ++attempt) {
        Lease lease = pool.Acquire();
        try {
            Result r = Watched(db, *lease, ctx, sql, args, sink);
            if (unsigned listeners = WatchedWrite(sql)) {
                lease.Reset();  // back to the pool before the listeners run
                TellWatch(true, listeners);
            }
            return r;
        } catch (const DbError& e) {
            if (!e.ConnectionLost()) throw;
            pool.MarkSuspect();
            // Once more only for a read on a reused connection that was already gone: never
            // after a read timeout (the server may still be running it), nor once rows of a
            // stream have been handed out.
            if (!(read && attempt == 0 && SendableAgain(lease))) throw;
            spdlog::warn("database group {}: connection lost ({}), reading again", pool.Group(), e.what());
        }
    }
}

}  // namespace db::detail
