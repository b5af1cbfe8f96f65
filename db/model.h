// The query model: a chain of steps on one table, each returning a new model and leaving the
// one it was applied to unchanged, so one set of conditions serves a count and then a page:
//
//   auto q = dao::MallOrder.Ctx(ctx).Where(where);        // where: a do_ record
//   int64_t total = q.Count();
//   auto page = q.OrderDesc("id").Page(req.page, req.limit).All<entity::MallOrder>();
//
// Identifiers (columns, tables, aliases) are checked against the table metadata and
// back-quoted; every value is a bound parameter of a prepared statement. A model bound to a
// context runs its statements inside the transaction the context carries, if any.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "db/error.h"
#include "db/result.h"
#include "db/table_meta.h"
#include "db/value.h"
#include "utility/record/record.h"

namespace model {
class Context;
}

namespace db {

class Database;
class TxState;

// How WhereLike places the caller's text: as literal text (its "%", "_" and "!" are escaped),
// with the wildcard around it, after it, before it, or none; or, with Pattern, as a LIKE
// pattern whose "%" and "_" act as wildcards (still a bound value, never SQL text).
enum class Like { Contains, Prefix, Suffix, Exact, Pattern };

// The comparisons of Having.
enum class Op { Eq, Ne, Gt, Gte, Lt, Lte };

namespace detail {
template <class T>
db::Value ToValue(const T& v) {
    return db::Value(v);
}
}  // namespace detail

// Builds the write data of a record: every column field, except empty optionals (so a query
// record writes exactly its set fields, and a row record writes all its columns). Fields that
// are no column of the table are left out when the model writes it.
template <rec::Record R>
Data DataOf(const R& rec) {
    Data d;
    d.SkipUnknown(true);
    rec::ForEachField(rec, [&](const auto& f, const auto& member) {
        using M = std::decay_t<decltype(member)>;
        if constexpr (detail::IsColumnType<M>) {
            if constexpr (detail::IsOpt<M>::value) {
                if (!member) return;
            }
            d.Set(f.ColumnName(), db::Value(member));
        }
    });
    return d;
}

class Model {
public:
    Model(Database& db, const TableMeta& meta, model::Context* ctx = nullptr);

    const TableMeta& Meta() const { return *meta_; }
    model::Context* Ctx() const { return ctx_; }
    Database& DB() const { return *db_; }
    // Statements of this model run in the given transaction (see Tx::Model).
    Model InTx(std::shared_ptr<TxState> tx) const;

    // ---- shape -------------------------------------------------------------------------
    // An alias for the model's own table ("a"), usable in column references ("a.prop_id").
    Model As(std::string_view alias) const;
    // Inner join; `on` is one or more "x.col = y.col" pairs joined by AND.
    Model InnerJoin(const TableMeta& table, std::string_view on) const;
    Model InnerJoin(const TableMeta& table, std::string_view alias, std::string_view on) const;
    // Left join: rows of the model's tables without a match keep NULL in the joined columns.
    Model LeftJoin(const TableMeta& table, std::string_view on) const;
    Model LeftJoin(const TableMeta& table, std::string_view alias, std::string_view on) const;
    // A left join whose condition also holds pairs "x.col = ?", each "?" one of `values` in
    // turn as a bound parameter: the joined rows narrowed without losing the model's rows
    //   skus.LeftJoin(MallGoodsSub.Meta(), "gs", "gs.good_id = s.good_id AND gs.view_id = ?", {viewId})
    Model LeftJoin(const TableMeta& table, std::string_view alias, std::string_view on,
                   const std::vector<db::Value>& values) const;
    // The selected columns: "a, b", "t.*", "t.col", aggregates COUNT/SUM/MIN/MAX/AVG of a column,
    // of "*" or of "DISTINCT col", each optionally "AS name".
    Model Fields(std::string_view list) const;
    // "sort asc, id desc": columns of the model's tables or aliases named in Fields, each with
    // an optional direction. Anything else is refused, so the text may come from a request.
    Model OrderBy(std::string_view list) const;
    Model OrderAsc(std::string_view column) const;
    Model OrderDesc(std::string_view column) const;
    Model GroupBy(std::string_view columns) const;
    // A condition on the groups (joined by AND): a column or an alias named in Fields
    // ("total" of "SUM(money) AS total") compared with a bound value.
    Model Having(std::string_view ref, Op op, db::Value v) const;
    // Page numbers count from 1 (anything lower reads as 1); `limit` rows to a page.
    Model Page(int64_t page, int64_t limit) const;
    Model Limit(int64_t count) const;
    Model Limit(int64_t offset, int64_t count) const;

    // ---- conditions (joined by AND) ------------------------------------------------------
    Model Where(std::string_view column, db::Value v) const;  // a NULL value means IS NULL
    // Equality on every set field of a query record.
    template <rec::Record R>
    Model Where(const R& query) const;
    Model WhereNot(std::string_view column, db::Value v) const;  // NULL: IS NOT NULL
    Model WhereGT(std::string_view column, db::Value v) const;
    Model WhereGTE(std::string_view column, db::Value v) const;
    Model WhereLT(std::string_view column, db::Value v) const;
    Model WhereLTE(std::string_view column, db::Value v) const;
    Model WhereNull(std::string_view column) const;
    Model WhereNotNull(std::string_view column) const;
    // An empty list matches no row (and WhereNotIn with an empty list every row).
    Model WhereIn(std::string_view column, const std::vector<db::Value>& values) const;
    Model WhereNotIn(std::string_view column, const std::vector<db::Value>& values) const;
    template <class T>
        requires(!std::is_same_v<T, db::Value>)
    Model WhereIn(std::string_view column, const std::vector<T>& values) const {
        return WhereIn(column, Values(values));
    }
    template <class T>
        requires(!std::is_same_v<T, db::Value>)
    Model WhereNotIn(std::string_view column, const std::vector<T>& values) const {
        return WhereNotIn(column, Values(values));
    }
    Model WhereLike(std::string_view column, std::string_view text, Like mode = Like::Contains) const;
    // `column` IN / NOT IN the single column that `sub` selects (its own table and
    // conditions, checked like any model's).
    Model WhereIn(std::string_view column, const Model& sub) const;
    Model WhereNotIn(std::string_view column, const Model& sub) const;
    // A model with the same tables and no conditions, to build the alternatives of WhereOr.
    Model Cond() const;
    // One parenthesised group "(A) OR (B) ...", each alternative the conditions of a model
    // made with Cond() (its own conditions are joined by AND):
    //   q.WhereOr({q.Cond().Where("status", "paid"), q.Cond().WhereGT("refund", 0)})
    Model WhereOr(std::initializer_list<Model> alternatives) const;
    Model WhereOr(const std::vector<Model>& alternatives) const;

    // ---- locking reads (inside a transaction only) -----------------------------------------
    // SELECT ... FOR UPDATE: the rows read stay locked against writers until the transaction
    // ends. A locking read outside a transaction is refused.
    Model ForUpdate() const;
    // SELECT ... LOCK IN SHARE MODE: the rows read cannot change until the transaction ends.
    Model LockShared() const;

    // ---- the last write of a transaction ---------------------------------------------------
    // The write of this model is the last statement of the transaction it runs in: when it
    // changes a row it commits the transaction in the same round trip, and the rest of the
    // transaction's body must run no statement (one would fail: the transaction has ended).
    // One that changes nothing leaves the transaction open, as does a failed one. Inside a
    // transaction joined by a nested one, outside a transaction, or on a server without
    // compound statements (MySQL), it is an ordinary write.
    Model Committing() const;

    // ---- reads ---------------------------------------------------------------------------
    // The first row; NoRows ("no rows", mapped to 2201 NO_DATA) when nothing matches.
    template <rec::Record T>
    T One() const;
    // The first row, or nothing.
    template <rec::Record T>
    std::optional<T> First() const;
    // Every row; an empty list when nothing matches (use NullIfEmpty for an absent list).
    template <rec::Record T>
    std::vector<T> All() const;
    // The first column of the first row (or the named column); nothing when no row or NULL.
    template <class V>
    std::optional<V> Value(std::string_view column = {}) const;
    // The first column (or the named column) of every row.
    template <class V>
    std::vector<V> Array(std::string_view column = {}) const;
    // The number of matching rows (groups, with GroupBy); order, page and limit play no part.
    int64_t Count() const;
    // SUM of a column over the matching rows; 0 when none.
    double Sum(std::string_view column) const;
    std::vector<Row> Maps() const;
    Row OneMap() const;  // NoRows when nothing matches
    // The rows as read.
    Result Select() const;
    // Streams the matching rows: f(const T&) is called once per row as it arrives, holding
    // one row at a time (exports, batch jobs). An exception from f stops the read. Inside a
    // transaction f must not run statements of that transaction (its connection is busy
    // reading); outside one, its statements take other pooled connections.
    template <rec::Record T, class F>
    void Each(F&& f) const;
    // The same over plain rows: `row` holds the column names and the cells of one row.
    void EachRow(const std::function<void(const Result& row)>& f) const;

    // ---- writes --------------------------------------------------------------------------
    // Time columns are stamped here: created/updated on insert, updated on update. While a
    // WriteBatch of the transaction lives, a plain Insert is held for it and answers 0 rows
    // (InsertAndGetId never is).
    ExecResult Insert(const Data& data) const;
    template <rec::Record R>
    ExecResult Insert(const R& rec) const {
        return Insert(DataOf(rec));
    }
    // One multi-row statement; an empty list is refused.
    ExecResult Insert(const std::vector<Data>& rows) const;
    template <rec::Record R>
    ExecResult Insert(const std::vector<R>& rows) const {
        return Insert(DataOfAll(rows));
    }
    int64_t InsertAndGetId(const Data& data) const { return InsertWith(data, "INSERT", false, false).lastInsertId; }
    template <rec::Record R>
    int64_t InsertAndGetId(const R& rec) const {
        return InsertAndGetId(DataOf(rec));
    }
    // INSERT IGNORE: a duplicate key changes nothing and is no error.
    ExecResult InsertIgnore(const Data& data) const;
    template <rec::Record R>
    ExecResult InsertIgnore(const R& rec) const {
        return InsertIgnore(DataOf(rec));
    }
    // One multi-row INSERT IGNORE; an empty list is refused.
    ExecResult InsertIgnore(const std::vector<Data>& rows) const;
    // Insert, or on a duplicate key overwrite the given columns (the insert-time column keeps
    // its value).
    ExecResult Upsert(const Data& data) const;
    template <rec::Record R>
    ExecResult Upsert(const R& rec) const {
        return Upsert(DataOf(rec));
    }
    // Many rows in one statement; on a duplicate key each row overwrites its given columns.
    ExecResult Upsert(const std::vector<Data>& rows) const;
    template <rec::Record R>
    ExecResult Upsert(const std::vector<R>& rows) const {
        return Upsert(DataOfAll(rows));
    }
    // UPDATE of the matching rows; refused without any condition. Returns the rows changed.
    // Key and auto-increment columns are never written (a row record's Id of 0 stays out).
    int64_t Update(const Data& data) const;
    template <rec::Record R>
    int64_t Update(const R& rec) const {
        return Update(DataOf(rec));
    }
    // DELETE of the matching rows; refused without any condition.
    int64_t Delete() const;

    // Statements this process has sent so far, through models and raw alike (benchmarks).
    static uint64_t StatementsRun();

    // The SELECT this model would run, and its values (tests, logs).
    std::string SelectSql(std::vector<db::Value>* args = nullptr) const;
    const std::string& WhereSql() const { return where_; }
    const std::vector<db::Value>& WhereArgs() const { return args_; }

private:
    struct Source {
        const TableMeta* meta;
        std::string alias;
    };
    using Cmp = Op;

    template <class R>
    static std::vector<Data> DataOfAll(const std::vector<R>& rows) {
        std::vector<Data> d;
        d.reserve(rows.size());
        for (const auto& r : rows) d.push_back(DataOf(r));
        return d;
    }

    template <class T>
    static std::vector<db::Value> Values(const std::vector<T>& v) {
        std::vector<db::Value> out;
        out.reserve(v.size());
        for (const auto& e : v) out.push_back(detail::ToValue(e));
        return out;
    }

    Model Compare(std::string_view column, Cmp op, db::Value v) const;
    Model InList(std::string_view column, const std::vector<db::Value>& values, bool negate) const;
    void AddWhere(std::string_view column, Cmp op, db::Value v);
    // Renders a column reference, checked against the model's tables; the column's metadata
    // goes to *meta when asked.
    std::string Ident(std::string_view ref, const ColumnMeta** meta = nullptr, bool allowAlias = false) const;
    std::string FromSql() const;
    std::string BuildSelect(std::vector<db::Value>* args, int64_t limit) const;
    Result Run(const std::string& sql, const std::vector<db::Value>& args, bool read,
               const std::function<void(const Result&)>* sink = nullptr, bool holdable = false) const;
    Model Join(std::string_view kind, const TableMeta& table, std::string_view alias, std::string_view on,
               const std::vector<db::Value>& values = {}) const;
    Model InSub(std::string_view column, const Model& sub, bool negate) const;
    Model Locked(std::string_view lock) const;
    ExecResult InsertRows(const std::vector<Data>& rows, std::string_view verb, bool upsert,
                          bool holdable = false) const;
    Result SelectLimited(int64_t limit) const;
    Result SelectColumn(std::string_view column, int64_t limit) const;
    ExecResult InsertWith(const Data& data, std::string_view verb, bool upsert, bool holdable = false) const;
    void RequireWhere(std::string_view what) const;

    Database* db_;
    const TableMeta* meta_;
    model::Context* ctx_;
    std::shared_ptr<TxState> tx_;
    std::string alias_;
    std::vector<Source> joins_;
    std::string joinSql_;
    std::vector<db::Value> joinArgs_;  // the values of joinSql_, ahead of every other
    std::string fields_;
    std::vector<std::string> fieldAliases_;
    std::string where_;
    std::vector<db::Value> args_;
    std::string group_;
    std::string having_;
    std::vector<db::Value> havingArgs_;
    std::string order_;
    std::string lock_;
    bool committing_ = false;
    int64_t offset_ = -1;
    int64_t limit_ = -1;
};

// ---- templates --------------------------------------------------------------------------

template <rec::Record R>
Model Model::Where(const R& query) const {
    Model m(*this);
    rec::ForEachField(query, [&](const auto& f, const auto& member) {
        using M = std::decay_t<decltype(member)>;
        static_assert(!detail::IsScalar<M>,
                      "Where(record) takes a query record: every column field is a std::optional");
        if constexpr (detail::IsColumnType<M>) {
            if (member) m.AddWhere(f.ColumnName(), Cmp::Eq, db::Value(*member));
        }
    });
    return m;
}

template <rec::Record T>
T Model::One() const {
    Result r = SelectLimited(1);
    if (r.Rows() == 0) throw NoRows();
    T out{};
    ScanOne(r, 0, out);
    return out;
}

template <rec::Record T>
std::optional<T> Model::First() const {
    Result r = SelectLimited(1);
    if (r.Rows() == 0) return std::nullopt;
    T out{};
    ScanOne(r, 0, out);
    return out;
}

template <rec::Record T>
std::vector<T> Model::All() const {
    // Row by row into the records: the rows are never held twice.
    std::vector<T> out;
    std::vector<int> map;
    bool mapped = false;
    EachRow([&](const Result& row) {
        if (!mapped) {
            map = detail::MapColumns<T>(row);
            mapped = true;
        }
        detail::ScanRow(row, 0, map, out.emplace_back());
    });
    return out;
}

template <rec::Record T, class F>
void Model::Each(F&& f) const {
    std::vector<int> map;  // a copy: f may read other results into T
    bool mapped = false;
    EachRow([&](const Result& row) {
        if (!mapped) {
            map = detail::MapColumns<T>(row);
            mapped = true;
        }
        T out{};
        detail::ScanRow(row, 0, map, out);
        f(static_cast<const T&>(out));
    });
}

template <class V>
std::optional<V> Model::Value(std::string_view column) const {
    Result r = SelectColumn(column, 1);
    if (r.Rows() == 0 || r.At(0, 0).IsNull()) return std::nullopt;
    V v{};
    detail::FromCell(r.At(0, 0), v, r.columns[0]);
    return v;
}

template <class V>
std::vector<V> Model::Array(std::string_view column) const {
    Result r = SelectColumn(column, -1);
    std::vector<V> out(r.Rows());
    for (size_t i = 0; i < out.size(); ++i) detail::FromCell(r.At(i, 0), out[i], r.columns[0]);
    return out;
}

}  // namespace db
