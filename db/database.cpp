/*
 * Keeps one Database for each configuration group and passes its statements to detail::Execute
 * along with the transaction the context carries. Open transactions form a chain: the context
 * points at the innermost TxState, and each links to its outer one. RunTransaction either joins a
 * transaction already open on the same database, through a savepoint, or leases a connection and
 * pushes a new state for as long as the body runs. Statements, write batches and commit hooks meet
 * in that state, under its mutex. Hooks run last, once the commit is done and the connection is
 * given back.
 */
#include "db/database.h"
#include "db/held.h"

#include <errmsg.h>
#include <spdlog/spdlog.h>

#include <exception>
#include <map>
#include <shared_mutex>

#include "app/model/context.h"
#include "db/internal.h"
#include "db/watch.h"
#include "utility/cfgutil/cfgutil.h"

namespace db {

// A group without a section throws, while single missing settings are tolerated: host, port,
// maxOpen and the timeouts keep the defaults of Config. For group "default" the host is read from
// "database.default.host", and a missing port stays 3306.
Config ConfigFromFile(std::string_view group) {
    std::string base = "database." + std::string(group);
    if (!cfgutil::Has(base)) throw DbError(0, "database group " + std::string(group) + " is not configured");
    auto key = [&](const char* k) { return base + "." + k; };
    Config c;
    if (cfgutil::Has(key("host"))) c.host = cfgutil::Get(key("host"));
    c.port = static_cast<int>(cfgutil::GetInt(key("port"), c.port));
    c.socket = cfgutil::Get(key("socket"));
    c.user = cfgutil::Get(key("user"));
    c.pass = cfgutil::Get(key("pass"));
    c.name = cfgutil::Get(key("name"));
    c.maxOpen = static_cast<int>(cfgutil::GetInt(key("maxOpen"), c.maxOpen));
    c.connectTimeout = static_cast<int>(cfgutil::GetInt(key("connectTimeout"), c.connectTimeout));
    c.readTimeout = static_cast<int>(cfgutil::GetInt(key("readTimeout"), c.readTimeout));
    c.writeTimeout = static_cast<int>(cfgutil::GetInt(key("writeTimeout"), c.writeTimeout));
    return c;
}

// Impl is built from group_ after the argument was moved into it, so group_ must stay declared
// before impl_ in the class.
Database::Database(std::string group) : group_(std::move(group)), impl_(std::make_unique<Impl>(group_)) {}

// Defaulted here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
Database::~Database() = default;

Database& DB(std::string_view group) {
    static std::shared_mutex mu;
    static std::map<std::string, std::unique_ptr<Database>, std::less<>> all;
    {
        // The usual case, a group already made, takes just the shared lock. Entries are never
        // erased and are held by pointer, so the returned reference stays valid after the lock is
        // gone.
        std::shared_lock lk(mu);
        auto it = all.find(group);
        if (it != all.end()) return *it->second;
    }
    std::unique_lock lk(mu);
    // Looked up again, since another thread may have made the group between the two locks. If the
    // constructor throws, nothing is inserted and the next call tries again.
    auto it = all.find(group);
    if (it == all.end()) it = all.emplace(std::string(group), std::make_unique<Database>(std::string(group))).first;
    return *it->second;
}

Result Database::Query(Sql sql, const std::vector<Value>& args, model::Context* ctx) {
    return detail::Execute(*this, ctx ? ctx->Tx : nullptr, sql.Text(), args, false, nullptr, ctx);
}

ExecResult Database::Exec(Sql sql, const std::vector<Value>& args, model::Context* ctx) {
    Result r = detail::Execute(*this, ctx ? ctx->Tx : nullptr, sql.Text(), args, false, nullptr, ctx);
    return ExecResult{static_cast<int64_t>(r.affectedRows), static_cast<int64_t>(r.lastInsertId)};
}

namespace {

// Runs a script on a connection of its own; whatever it did, the watch is told (a script that
// failed half-way may have changed rows).
void RunScript(detail::Pool& pool, std::string_view text) {
    // Declared before the lease, so it is destroyed after it: the connection is given back before
    // the watch is told. It also fires when Acquire throws.
    struct Tell {
        ~Tell() { detail::TellWatch(true); }
    } tell;
    detail::Lease lease = pool.Acquire();
    lease->Script(text);
}

}  // namespace

void ExecHeld(Database& db, Sql sql, const std::vector<Value>& args, model::Context& ctx) {
    // The result is dropped, because a held insert has no row count or insert id to report yet.
    detail::Execute(db, ctx.Tx, sql.Text(), args, false, nullptr, &ctx, false, true);
}

void Database::ExecScript(Sql script) { RunScript(impl_->pool, script.Text()); }

void Database::ExecScript(const ScriptText& script) { RunScript(impl_->pool, script.Text()); }

void Database::Configure(const Config& cfg) {
    impl_->pool.Configure(cfg);
    detail::TellWatch(false);
}

void Database::Reload() {
    // A group missing from the file throws here, before the pool is touched, so the former
    // settings stay in force.
    impl_->pool.Configure(ConfigFromFile(group_));
    detail::TellWatch(false);
}

PoolStats Database::Stats() const { return impl_->pool.Stats(); }

// ---- transactions ------------------------------------------------------------------------

namespace {

// Puts the context's former transaction back however the body ends.
struct RestoreTx {
    model::Context& ctx;
    std::shared_ptr<TxState> prev;
    ~RestoreTx() { ctx.Tx = std::move(prev); }
};

void RunHooks(std::vector<std::function<void()>>& hooks) {
    for (auto& h : hooks) {
        try {
            h();
        } catch (const std::exception& e) {
            spdlog::error("after-commit hook failed: {}", e.what());
        } catch (...) {
            spdlog::error("after-commit hook failed");
        }
    }
}

// The transaction's connection, in transaction mode: its first statement opens the
// transaction on the server (Execute replaces a reused connection that turns out lost there).
detail::Lease Begin(detail::Pool& pool) { return pool.Acquire(detail::Pool::Mode::Tx); }

}  // namespace

void Database::RunTransaction(model::Context& ctx, const std::function<void(Tx&)>& body) {
    // Searches outwards past transactions of other databases: with A open and B opened inside it,
    // a further transaction on A joins the outer A instead of taking a second connection.
    std::shared_ptr<TxState> joined = ctx.Tx;
    while (joined && joined->db != this) joined = joined->outer;
    if (joined && !joined->done) {
        // Joins the open transaction; a savepoint lets this part fail alone.
        std::string sp;
        size_t mark = 0;
        {
            std::lock_guard lk(joined->mu);
            // A lost or aborted transaction refuses new parts at once; aborted is an error number,
            // zero while there is none.
            if (joined->broken) throw DbError(CR_SERVER_LOST, "the transaction's connection was lost");
            if (joined->aborted) detail::ThrowAborted(joined->aborted);
            // Held inserts belong before the savepoint (a rollback to it keeps them).
            detail::SendHeld(*this, *joined, &ctx);
            // The counter only grows, so names stay unique within the transaction: the first part
            // gets tx_sp_1, one nested in it or following it tx_sp_2.
            sp = "`tx_sp_" + std::to_string(++joined->savepoints) + "`";
            // From here the server has seen a statement, so the outer end must send a real COMMIT
            // or ROLLBACK.
            joined->fresh = false;
            joined->lease->Simple("SAVEPOINT " + sp);
            mark = joined->hooks.size();
            ++joined->joins;
        }
        // Declared outside the scopes that lock t.mu, so its destructor takes the mutex after they
        // have released it; moving it below the final lock would deadlock.
        struct Joined {
            TxState& t;
            ~Joined() {
                std::lock_guard lk(t.mu);
                --t.joins;
            }
        } counted{*joined};
        Tx tx(joined, *this);
        try {
            body(tx);
        } catch (...) {
            std::lock_guard lk(joined->mu);
            if (!joined->broken && !joined->done && !joined->aborted) {
                try {
                    joined->lease->Simple("ROLLBACK TO SAVEPOINT " + sp);
                } catch (const DbError&) {
                    joined->broken = true;  // the joined transaction can now only fail
                }
            }
            // Drops the hooks this part added. With mark 2 and four hooks now, the last two go,
            // and a watch whose hook index is 3 loses its bit while one at index 1 keeps it. A bit
            // left set would stand for a hook that no longer exists.
            if (joined->hooks.size() > mark) joined->hooks.resize(mark);
            for (int i = 0; i < kMaxWatches; ++i)
                if ((joined->watched & (1u << i)) && joined->watchedHook[i] >= mark) joined->watched &= ~(1u << i);
            throw;
        }
        std::lock_guard lk(joined->mu);
        if (joined->broken) throw DbError(CR_SERVER_LOST, "the transaction's connection was lost");
        if (joined->aborted) detail::ThrowAborted(joined->aborted);
        // Commits nothing: the part's changes and hooks now depend on the outer transaction.
        joined->lease->Simple("RELEASE SAVEPOINT " + sp);
        return;
    }

    auto st = std::make_shared<TxState>();
    st->db = this;
    st->outer = ctx.Tx;
    // Leased before the context is changed, so a failure to get a connection leaves ctx.Tx as it
    // was.
    st->lease = Begin(impl_->pool);
    std::vector<std::function<void()>> hooks;
    std::exception_ptr failedAfterCommit;
    {
        RestoreTx restore{ctx, ctx.Tx};
        ctx.Tx = st;
        Tx tx(st, *this);
        try {
            body(tx);
            std::lock_guard lk(st->mu);
            // Inside the try, so a held insert that fails rolls back just like a failing body.
            if (!st->done) detail::SendHeld(*this, *st, &ctx);
        } catch (...) {
            std::lock_guard lk(st->mu);
            st->held.clear();
            st->heldArgs.clear();
            if (!st->committed) {
                // A fresh transaction has sent nothing, so there is nothing to roll back.
                if (!st->broken && !st->fresh) {
                    try {
                        st->lease->Simple("ROLLBACK");
                    } catch (const DbError&) {
                        st->lease->broken = true;
                    }
                }
                st->done = true;
                st->hooks.clear();
                st->lease.Reset();
                throw;
            }
            // Its last write committed it before the body failed: what it wrote stands and is
            // told as committed.
            failedAfterCommit = std::current_exception();
        }
    }
    if (failedAfterCommit) {
        std::lock_guard lk(st->mu);
        hooks.swap(st->hooks);
        st->lease.Reset();
    } else {
        std::lock_guard lk(st->mu);
        st->done = true;
        // Reached even though the body returned normally, for instance after it caught a
        // statement's error itself; the caller must still not take this for a commit.
        if (st->broken) {
            st->lease.Reset();
            throw DbError(CR_SERVER_LOST, "the transaction's connection was lost; nothing was committed");
        }
        if (st->aborted) {
            unsigned number = st->aborted;
            try {
                st->lease->Simple("ROLLBACK");
            } catch (const DbError&) {
                st->lease->broken = true;
            }
            st->hooks.clear();
            st->lease.Reset();
            detail::ThrowAborted(number);
        }
        try {
            // Nothing sent: nothing is open; committed by its last write: nothing is either.
            if (!st->fresh && !st->committed) st->lease->Simple("COMMIT");
        } catch (const DbError&) {
            st->lease->broken = true;  // the outcome is unknown: never reuse this connection
            st->lease.Reset();
            throw;
        }
        // Given back before the hooks run: a hook that queries this database could otherwise wait
        // for the very connection held here, as with maxOpen 1.
        st->lease.Reset();
        hooks.swap(st->hooks);
    }
    RunHooks(hooks);
    // The body's error still reaches the caller, but after the hooks, because the writes are
    // permanent.
    if (failedAfterCommit) std::rethrow_exception(failedAfterCommit);
}

db::Model Tx::Model(const TableMeta& table) const { return db::Model(*db_, table, nullptr).InTx(state_); }

Result Tx::Query(Sql sql, const std::vector<Value>& args) const {
    return detail::Execute(*db_, state_, sql.Text(), args, false);
}

ExecResult Tx::Exec(Sql sql, const std::vector<Value>& args) const {
    Result r = detail::Execute(*db_, state_, sql.Text(), args, false);
    return ExecResult{static_cast<int64_t>(r.affectedRows), static_cast<int64_t>(r.lastInsertId)};
}

// tx_ is set only when an open transaction on db is found; otherwise it stays null and the other
// members do nothing. holding is a count, so batches on one transaction may overlap.
WriteBatch::WriteBatch(model::Context& ctx, Database& db) : db_(&db), ctx_(&ctx) {
    std::shared_ptr<TxState> t = ctx.Tx;
    while (t && t->db != &db) t = t->outer;
    if (!t) return;
    std::lock_guard lk(t->mu);
    if (t->done) return;
    ++t->holding;
    tx_ = std::move(t);
}

WriteBatch::~WriteBatch() {
    if (!tx_) return;
    std::lock_guard lk(tx_->mu);
    --tx_->holding;  // what is held goes with the next statement or the commit
}

void WriteBatch::Send() {
    if (!tx_) return;
    std::lock_guard lk(tx_->mu);
    detail::SendHeld(*db_, *tx_, ctx_);  // an ended transaction holds nothing
}

void Tx::OnCommit(std::function<void()> hook) const {
    {
        std::lock_guard lk(state_->mu);
        if (!state_->done) {
            state_->hooks.push_back(std::move(hook));
            return;
        }
    }
    // Called outside the lock, so the hook may itself use this transaction's state.
    hook();
}

void OnCommit(model::Context& ctx, std::function<void()> hook) {
    if (ctx.Tx) {
        std::lock_guard lk(ctx.Tx->mu);
        if (!ctx.Tx->done) {
            ctx.Tx->hooks.push_back(std::move(hook));
            return;
        }
    }
    hook();
}

void WatchWrites(std::vector<std::string> tables, std::function<void(bool committed)> changed) {
    detail::AddWatch(std::move(tables), std::move(changed));
}

bool WroteWatched(const model::Context& ctx) {
    // Checks the whole chain, whatever the database, locking one state at a time and skipping
    // those already ended.
    for (TxState* t = ctx.Tx.get(); t; t = t->outer.get()) {
        std::lock_guard lk(t->mu);
        if (!t->done && t->watched != 0) return true;
    }
    return false;
}

bool InTransaction(const model::Context& ctx) {
    if (!ctx.Tx) return false;
    std::lock_guard lk(ctx.Tx->mu);
    return !ctx.Tx->done;
}

}  // namespace db
