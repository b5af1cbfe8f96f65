// The database of one configuration group: its connection pool, raw statements, models and
// transactions.
//
//   db::DB().Transaction(ctx, [&](model::Context& ctx, db::Tx& tx) {
//       dao::AdminMenuPerms.Ctx(ctx).Where("menu_id", id).Delete();   // joins the transaction
//       dao::AdminMenuPerms.Ctx(ctx).Insert(rows);
//       tx.OnCommit([=] { job::SendMsg(...); });                      // runs only after commit
//   });
//
// An exception leaving f (or an error f returns) rolls everything back and is passed on; a
// transaction opened while the context already carries one of the same group joins it (as a
// savepoint: its own failure undoes only its own statements).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "db/model.h"
#include "db/sql.h"
#include "xerror/xerror.h"

namespace model {
class Context;
}

namespace db {

// Settings of a configuration group (`database.<group>.*` of the configuration file).
struct Config {
    std::string host = "127.0.0.1";
    int port = 3306;
    std::string socket;       // a Unix socket of a local server: set, host and port are unused
    std::string user;
    std::string pass;
    std::string name;         // the database
    int maxOpen = 16;         // connections in the pool
    int connectTimeout = 5;   // seconds
    int readTimeout = 30;     // seconds; also the longest wait for a free connection
    int writeTimeout = 30;    // seconds
};

// Reads `database.<group>.host/port/socket/user/pass/name/maxOpen/connectTimeout/readTimeout/
// writeTimeout` from the configuration file.
Config ConfigFromFile(std::string_view group);

struct PoolStats {
    int open = 0;   // connections open (idle + in use)
    int idle = 0;
    int inUse = 0;
    int64_t opened = 0;  // connections opened since the settings were last given
};

class Tx;

class Database {
public:
    explicit Database(std::string group);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& Group() const { return group_; }

    // A model on a table of this database; bound to a context, it joins the context's
    // transaction.
    db::Model Model(const TableMeta& table) { return db::Model(*this, table, nullptr); }
    db::Model Model(const TableMeta& table, model::Context& ctx) { return db::Model(*this, table, &ctx); }

    // A raw statement fixed at compile time (db/sql.h) with bound values ("?" placeholders);
    // joins the context's transaction when a context is given.
    Result Query(Sql sql, const std::vector<Value>& args = {}, model::Context* ctx = nullptr);
    ExecResult Exec(Sql sql, const std::vector<Value>& args = {}, model::Context* ctx = nullptr);
    // A script of several statements separated by ";", sent as text on a connection of its
    // own: a constant one, or the text of a release script file. It takes no bound values.
    void ExecScript(Sql script);
    void ExecScript(const ScriptText& script);

    // Runs f(ctx, tx) in a transaction (see the top of this file). f may return void, an
    // std::optional<xerror::Error> or an std::exception_ptr; a set error rolls back and is
    // thrown.
    template <class F>
    void Transaction(model::Context& ctx, F&& f);

    // Uses other settings from now on; connections in use are closed when they come back.
    void Configure(const Config& cfg);
    // Reads the group's settings from the configuration file again.
    void Reload();
    PoolStats Stats() const;

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    void RunTransaction(model::Context& ctx, const std::function<void(Tx&)>& body);

    std::string group_;
    std::unique_ptr<Impl> impl_;
};

// The database of a configuration group; made on first use from the configuration file.
Database& DB(std::string_view group = "default");

// The transaction handed to the body of Transaction.
class Tx {
public:
    explicit Tx(std::shared_ptr<TxState> state, Database& db) : state_(std::move(state)), db_(&db) {}

    // A model whose statements run in this transaction, bound to a context or not.
    db::Model Model(const TableMeta& table) const;
    Result Query(Sql sql, const std::vector<Value>& args = {}) const;
    ExecResult Exec(Sql sql, const std::vector<Value>& args = {}) const;
    // Runs after the outermost transaction commits (never after a rollback); a hook's failure
    // is logged and does not undo the commit.
    void OnCommit(std::function<void()> hook) const;

    const std::shared_ptr<TxState>& State() const { return state_; }

private:
    std::shared_ptr<TxState> state_;
    Database* db_;
};

// Holds the plain inserts (Model::Insert) of the context's transaction of `db` while it lives,
// and sends them together, as one statement, at Send or before the transaction's next statement,
// savepoint or commit: one round trip for all of them. A held insert answers 0 rows, and its
// failure (a duplicate key, say) comes from the statement that sends it; so only inserts whose
// answer nobody reads, and whose failure fails the transaction, belong in a batch. Outside a
// transaction, in a nested one, or on a server without compound statements, each insert goes
// out at once as ever. A rollback drops what is held.
class WriteBatch {
public:
    explicit WriteBatch(model::Context& ctx, Database& db = DB());
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

    // Sends what is held now (a failure is the inserts' own).
    void Send();

private:
    std::shared_ptr<TxState> tx_;
    Database* db_;
    model::Context* ctx_;
};

// Runs the hook after the context's transaction commits, or at once when the context carries
// none: the place for queue messages and other side effects of a change.
void OnCommit(model::Context& ctx, std::function<void()> hook);
// Whether the context carries an open transaction.
bool InTransaction(const model::Context& ctx);

template <class F>
void Database::Transaction(model::Context& ctx, F&& f) {
    RunTransaction(ctx, [&](Tx& tx) {
        model::Context& c = ctx;
        using R = std::invoke_result_t<F&, model::Context&, Tx&>;
        if constexpr (std::is_void_v<R>) {
            f(c, tx);
        } else if constexpr (std::is_same_v<R, std::exception_ptr>) {
            if (auto e = f(c, tx)) std::rethrow_exception(e);
        } else {
            static_assert(std::is_same_v<R, std::optional<xerror::Error>>,
                          "the transaction body returns void, std::exception_ptr or std::optional<xerror::Error>");
            if (auto e = f(c, tx)) throw *e;
        }
    });
}

}  // namespace db
