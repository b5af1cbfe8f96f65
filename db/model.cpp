/*
 * Turns chained calls into one SQL statement with bound values and runs it through
 * detail::Execute. The chaining methods change a copy and return it, so a half-built model can be
 * the base of several queries. Column names pass through Ident, which writes them as the table
 * metadata spells them, while values travel as "?" parameters. Joins, conditions and HAVING keep
 * their values in separate lists, which must be put together in the order their clauses stand in
 * the text, or values land on the wrong placeholders. Run picks the transaction the statement
 * belongs to.
 */
#include "db/model.h"

#include <algorithm>
#include <cctype>

#include "app/model/context.h"
#include "db/internal.h"
#include "utility/stringutil/stringutil.h"
#include "xerror/xerror.h"

namespace db {
namespace {

bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// Letters, digits, "_" and "$" up to 64 characters, the server's limit for names. No backtick gets
// through, which is what lets Quote do without escaping.
bool IsIdent(std::string_view s) {
    if (s.empty() || s.size() > 64) return false;
    return std::all_of(s.begin(), s.end(), IsIdentChar);
}

bool IEquals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Escapes nothing: pass it names from the table metadata or ones that IsIdent has accepted.
std::string Quote(std::string_view id) {
    std::string s;
    s.reserve(id.size() + 2);
    s += '`';
    s += id;
    s += '`';
    return s;
}

// A name the builder does not know: it may have come from a request (a sort field, a filter
// column), so it answers 2002 naming it.
[[noreturn]] void RefuseName(std::string_view name) {
    throw xerror::Error(xerror::REQUEST_PARAMETER_WRONG.Code(),
                        xerror::REQUEST_PARAMETER_WRONG.Message() + "::" + std::string(name));
}

// A misuse by the calling code: a fault of the program, not of the request or the database.
[[noreturn]] void Refuse(std::string what) { throw std::logic_error("query builder: " + std::move(what)); }

// Splits at commas outside parentheses.
std::vector<std::string_view> SplitList(std::string_view s) {
    std::vector<std::string_view> out;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '(') ++depth;
        else if (s[i] == ')') --depth;
        else if (s[i] == ',' && depth == 0) {
            out.push_back(stringutil::TrimSpace(s.substr(start, i - start)));
            start = i + 1;
        }
    }
    // The last piece is added even when it is empty, so an empty text gives one empty entry, and
    // so does a trailing comma. The callers decide what that means: Fields refuses it, OrderBy
    // skips it.
    out.push_back(stringutil::TrimSpace(s.substr(start)));
    return out;
}

// The field of the rows a whole select matches, as Fields stores it.
constexpr std::string_view kCountOverAll = "COUNT(*) OVER ()";

// Whether `item` is "COUNT(*) OVER ()" (any case, any blanks).
bool IsCountOverAll(std::string_view item) {
    // Blanks are dropped before comparing, so "count( * ) over ( )" matches too.
    std::string packed;
    for (char ch : item)
        if (!std::isspace(static_cast<unsigned char>(ch))) packed += ch;
    return IEquals(packed, "COUNT(*)OVER()");
}

// Splits at blanks.
std::vector<std::string_view> Words(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        size_t j = i;
        while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// The exact name is tried first, so the slower pass that ignores case runs just for names spelt
// differently. The caller gets the metadata entry and should write its name, not the one passed
// in.
const ColumnMeta* FindColumn(const TableMeta& t, std::string_view name) {
    if (const ColumnMeta* c = t.Find(name)) return c;
    for (const auto& c : t.columns)
        if (IEquals(c.name, name)) return &c;
    return nullptr;
}

// A record field's column: exact, then ignoring case, then ignoring case and underscores
// (the JSON name "md_5_key" for the column md5key).
const ColumnMeta* FindWriteColumn(const TableMeta& t, std::string_view name) {
    if (const ColumnMeta* c = FindColumn(t, name)) return c;
    std::string key = detail::NormalizeKey(name);
    for (const auto& c : t.columns)
        if (detail::NormalizeKey(c.name) == key) return &c;
    return nullptr;
}

// Decimal columns take doubles as their shortest text, so 0.1 is stored as 0.1.
db::Value Bindable(const ColumnMeta* col, db::Value v) {
    // The column is null when the name was a field alias; the value then passes through unchanged,
    // as do values other than doubles.
    if (col && col->kind == Kind::Decimal)
        if (const double* d = v.If<double>()) return db::Value(detail::DoubleText(*d));
    return v;
}

const char* OpText(int op) {
    // Indexed by the numeric value of Cmp and Op, so these texts and the enumerators must keep the
    // same order; a change to one needs the same change in the others.
    static const char* ops[] = {" = ?", " <> ?", " > ?", " >= ?", " < ?", " <= ?"};
    return ops[op];
}

// One column to write and where its value comes from. Both pointers are borrowed: the table
// metadata and the Data must live until the statement text and its values are built.
struct Resolved {
    const ColumnMeta* col;
    const Data::Entry* entry;
};

// The columns of a write, checked against the table; time columns are left to Stamp.
std::vector<Resolved> ResolveData(const TableMeta& t, const Data& data) {
    std::vector<Resolved> out;
    for (const auto& e : data.Entries()) {
        // Data that skips unknown names is matched loosely and its strays are dropped; other Data
        // must name real columns, give or take case, or the write is refused.
        const ColumnMeta* c = data.SkipUnknown() ? FindWriteColumn(t, e.column) : FindColumn(t, e.column);
        if (!c) {
            if (data.SkipUnknown()) continue;
            RefuseName(e.column);
        }
        if (c->name == t.createdAt || c->name == t.updatedAt) continue;
        // The first entry for a column wins. Loose matching can lead two fields to the same
        // column, and the server rejects an insert that lists a column twice.
        bool dup = std::any_of(out.begin(), out.end(), [&](const Resolved& r) { return r.col == c; });
        if (dup) continue;
        out.push_back(Resolved{c, &e});
    }
    return out;
}

// Null or an integer zero in an auto-increment column means "no id yet". An expression is left in
// place, since its value is not known here.
bool IsZeroAutoId(const Resolved& r) {
    if (!r.col->autoIncrement || r.entry->expr) return false;
    const db::Value& v = r.entry->value;
    if (v.IsNull()) return true;
    if (const int64_t* i = v.If<int64_t>()) return *i == 0;
    if (const uint64_t* u = v.If<uint64_t>()) return *u == 0;
    return false;
}

// Appends the value or expression of one write entry.
void AppendValue(const Resolved& r, std::string& sql, std::vector<db::Value>& args) {
    // Text and values grow together here, which keeps the placeholders in step with the arguments.
    // An expression brings its own text and the values for the "?" in it.
    if (r.entry->expr) {
        sql += r.entry->expr->sql.Text();
        args.insert(args.end(), r.entry->expr->args.begin(), r.entry->expr->args.end());
    } else {
        sql += '?';
        args.push_back(Bindable(r.col, r.entry->value));
    }
}

// The time columns the layer keeps: insert time and update time on insert, update time on
// update. The entries point into `stamps`, which must outlive them.
void AddStamps(const TableMeta& t, bool insert, Data& stamps, std::vector<Resolved>& cols) {
    // The time is read once, so the insert and update times of a new row are equal.
    utility::DateTime now = utility::DateTime::Now();
    if (insert && !t.createdAt.empty()) stamps.Set(t.createdAt, db::Value(now));
    if (!t.updatedAt.empty()) stamps.Set(t.updatedAt, db::Value(now));
    // Entry addresses are taken after both Set calls, because adding an entry may move the earlier
    // ones.
    for (const auto& e : stamps.Entries())
        if (const ColumnMeta* c = FindColumn(t, e.column)) cols.push_back(Resolved{c, &e});
}

ExecResult ToExec(const Result& r) {
    return ExecResult{static_cast<int64_t>(r.affectedRows), static_cast<int64_t>(r.lastInsertId)};
}

}  // namespace

// The database, the metadata and the context are kept as pointers and not owned, so they must
// outlive the model and the copies made from it.
Model::Model(Database& db, const TableMeta& meta, model::Context* ctx) : db_(&db), meta_(&meta), ctx_(ctx) {}

// A transaction set here takes precedence in Run over the one the context carries.
Model Model::InTx(std::shared_ptr<TxState> tx) const {
    Model m(*this);
    m.tx_ = std::move(tx);
    return m;
}

// ---- identifiers ---------------------------------------------------------------------------

std::string Model::Ident(std::string_view ref, const ColumnMeta** meta, bool allowAlias) const {
    // Resolves a column reference to quoted SQL, or refuses it with error 2002. When `meta` is
    // given it receives the column, so the caller can adapt the value to its kind; for a field
    // alias it is left as it was.
    ref = stringutil::TrimSpace(ref);
    auto dot = ref.find('.');
    if (dot != std::string_view::npos) {
        std::string_view qual = ref.substr(0, dot), name = ref.substr(dot + 1);
        const TableMeta* t = nullptr;
        // The model's own table is tried before the joined ones, and those in the order they were
        // joined. Qualifiers must match in case, whereas column names need not.
        if ((!alias_.empty() && qual == alias_) || qual == meta_->name) t = meta_;
        for (const auto& j : joins_)
            if (!t && (qual == j.alias || qual == j.meta->name)) t = j.meta;
        // The IsIdent check also catches an empty qualifier: ".id" would otherwise match a table
        // joined without an alias, whose alias is the empty string.
        if (!t || !IsIdent(qual)) RefuseName(ref);
        const ColumnMeta* c = FindColumn(*t, name);
        if (!c) RefuseName(ref);
        if (meta) *meta = c;
        return Quote(qual) + "." + Quote(c->name);
    }
    // A name without a qualifier is written without one even when tables are joined. Where two of
    // them share a column, the caller has to name the table.
    if (const ColumnMeta* c = FindColumn(*meta_, ref)) {
        if (meta) *meta = c;
        return Quote(c->name);
    }
    for (const auto& j : joins_)
        if (const ColumnMeta* c = FindColumn(*j.meta, ref)) {
            if (meta) *meta = c;
            return Quote(c->name);
        }
    // Aliases are allowed for ORDER BY, GROUP BY and HAVING, but not for conditions, as WHERE
    // cannot see the names given in the select list. They are known once Fields has run, so call
    // Fields before sorting or grouping by one. A real column of the same name wins.
    if (allowAlias)
        for (const auto& a : fieldAliases_)
            if (IEquals(a, ref)) return Quote(a);
    RefuseName(ref);
}

std::string Model::FromSql() const {
    std::string s = Quote(meta_->name);
    if (!alias_.empty()) s += " AS " + Quote(alias_);
    s += joinSql_;
    return s;
}

// ---- shape ---------------------------------------------------------------------------------

Model Model::As(std::string_view alias) const {
    // Conditions already built are not rewritten, so set the alias before the calls that use it as
    // a qualifier.
    if (!IsIdent(alias)) Refuse("invalid table alias `" + std::string(alias) + "`");
    Model m(*this);
    m.alias_ = alias;
    return m;
}

Model Model::InnerJoin(const TableMeta& table, std::string_view on) const { return Join("INNER", table, {}, on); }

Model Model::InnerJoin(const TableMeta& table, std::string_view alias, std::string_view on) const {
    return Join("INNER", table, alias, on);
}

Model Model::LeftJoin(const TableMeta& table, std::string_view on) const { return Join("LEFT", table, {}, on); }

Model Model::LeftJoin(const TableMeta& table, std::string_view alias, std::string_view on) const {
    return Join("LEFT", table, alias, on);
}

Model Model::LeftJoin(const TableMeta& table, std::string_view alias, std::string_view on,
                      const std::vector<db::Value>& values) const {
    return Join("LEFT", table, alias, on, values);
}

Model Model::Join(std::string_view kind, const TableMeta& table, std::string_view alias, std::string_view on,
                  const std::vector<db::Value>& values) const {
    if (!alias.empty() && !IsIdent(alias)) Refuse("invalid table alias `" + std::string(alias) + "`");
    Model m(*this);
    // The new table is added before the condition is read, because the condition names its columns
    // and m.Ident must be able to find them.
    m.joins_.push_back(Source{&table, std::string(alias)});
    // "x.a = y.b [AND x.c = y.d ...]"
    std::vector<std::string> pairs{""};
    // Blanks are removed and a separate word AND starts the next pair: "o.id = i.order_id AND
    // i.kind = ?" becomes "o.id=i.order_id" and "i.kind=?".
    for (auto w : Words(on)) {
        if (IEquals(w, "AND")) pairs.emplace_back();
        else pairs.back() += w;
    }
    std::string cond;
    size_t used = 0;
    for (const auto& p : pairs) {
        // Each pair needs exactly one "=". Other comparisons do not slip through: "a<=b" leaves
        // "a<" on the left, which Ident refuses. An empty condition has no "=" and ends here as
        // well.
        auto eq = p.find('=');
        if (eq == std::string::npos || p.find('=', eq + 1) != std::string::npos)
            Refuse("invalid join condition `" + std::string(on) + "`");
        if (!cond.empty()) cond += " AND ";
        std::string_view right = std::string_view(p).substr(eq + 1);
        cond += m.Ident(std::string_view(p).substr(0, eq)) + " = ";
        // A placeholder may stand on the right side alone. Values are used up from left to right,
        // and their number must match the number of "?" exactly, or every later value of the
        // statement would shift.
        if (right == "?") {
            if (used == values.size()) Refuse("more \"?\" than values in the join condition `" + std::string(on) + "`");
            cond += "?";
            m.joinArgs_.push_back(values[used++]);
        } else {
            cond += m.Ident(right);
        }
    }
    if (used != values.size()) Refuse("fewer \"?\" than values in the join condition `" + std::string(on) + "`");
    m.joinSql_ += " " + std::string(kind) + " JOIN " + Quote(table.name);
    if (!alias.empty()) m.joinSql_ += " AS " + Quote(alias);
    m.joinSql_ += " ON (" + cond + ")";
    return m;
}

Model Model::Fields(std::string_view list) const {
    Model m(*this);
    // The new list replaces an earlier one together with its aliases; it does not add to it.
    m.fields_.clear();
    m.fieldAliases_.clear();
    for (auto item : SplitList(list)) {
        if (item.empty()) Refuse("empty entry in the field list `" + std::string(list) + "`");
        std::string alias;
        auto words = Words(item);
        // An alias needs the word AS: "price total" is taken as one column name and refused.
        if (words.size() >= 3 && IEquals(words[words.size() - 2], "AS")) {
            if (!IsIdent(words.back())) Refuse("invalid column alias `" + std::string(words.back()) + "`");
            alias = words.back();
            // The words are views into `item`, so the distance between the pointers is the length
            // of the text before AS. In "SUM(price) AS total" AS starts at 11, and the first 11
            // characters trimmed give "SUM(price)".
            item = stringutil::TrimSpace(item.substr(0, static_cast<size_t>(words[words.size() - 2].data() - item.data())));
        }
        std::string expr;
        auto open = item.find('(');
        if (item == "*") {
            expr = "*";
        } else if (IsCountOverAll(item)) {
            // Stored in one fixed spelling, because BuildSelect looks for exactly this text. The
            // test has to come before the function branch below, which would read "COUNT(*) OVER
            // ()" as COUNT with the argument "*) OVER (".
            expr = kCountOverAll;
        } else if (item.size() > 2 && item.substr(item.size() - 2) == ".*") {
            std::string_view qual = item.substr(0, item.size() - 2);
            bool known = qual == alias_ || qual == meta_->name;
            for (const auto& j : m.joins_) known = known || qual == j.alias || qual == j.meta->name;
            if (!known || !IsIdent(qual)) RefuseName(item);
            expr = Quote(qual) + ".*";
        } else if (open != std::string_view::npos && item.back() == ')') {
            std::string_view fn = stringutil::TrimSpace(item.substr(0, open));
            std::string_view arg = stringutil::TrimSpace(item.substr(open + 1, item.size() - open - 2));
            // The function name is written from this list and not from the input, and its argument
            // must be "*", a column, or DISTINCT and a column: "count(distinct member_id)" becomes
            // "COUNT(DISTINCT `member_id`)". Nested calls and arithmetic are refused, because
            // Ident finds no such column.
            static const char* fns[] = {"COUNT", "SUM", "MIN", "MAX", "AVG"};
            const char* f = nullptr;
            for (const char* name : fns)
                if (IEquals(fn, name)) f = name;
            if (!f) Refuse("unsupported function `" + std::string(fn) + "` in the field list");
            std::string a;
            auto argWords = Words(arg);
            if (arg == "*") a = "*";
            else if (argWords.size() == 2 && IEquals(argWords[0], "DISTINCT")) a = "DISTINCT " + m.Ident(argWords[1]);
            else a = m.Ident(arg);
            expr = std::string(f) + "(" + a + ")";
        } else {
            expr = m.Ident(item);
        }
        if (!m.fields_.empty()) m.fields_ += ", ";
        m.fields_ += expr;
        if (!alias.empty()) {
            m.fields_ += " AS " + Quote(alias);
            m.fieldAliases_.push_back(alias);
        }
    }
    return m;
}

// Adds to the sort keys already set, so earlier calls rank higher. "create_time desc, id" is
// written as "`create_time` DESC, `id`"; an empty list leaves the order as it was.
Model Model::OrderBy(std::string_view list) const {
    Model m(*this);
    for (auto item : SplitList(list)) {
        if (item.empty()) continue;
        auto words = Words(item);
        // A sort text may come from a request, so an extra word or an unknown direction is
        // answered as a refused name and not as a fault of the program.
        if (words.size() > 2) RefuseName(item);
        std::string part = m.Ident(words[0], nullptr, true);
        if (words.size() == 2) {
            if (IEquals(words[1], "ASC")) part += " ASC";
            else if (IEquals(words[1], "DESC")) part += " DESC";
            else RefuseName(item);
        }
        if (!m.order_.empty()) m.order_ += ", ";
        m.order_ += part;
    }
    return m;
}

// Ranks below the keys set before it, which makes it fit for a tie-breaker after a main sort key.
Model Model::OrderAsc(std::string_view column) const {
    Model m(*this);
    if (!m.order_.empty()) m.order_ += ", ";
    m.order_ += Ident(column, nullptr, true) + " ASC";
    return m;
}

Model Model::OrderDesc(std::string_view column) const {
    Model m(*this);
    if (!m.order_.empty()) m.order_ += ", ";
    m.order_ += Ident(column, nullptr, true) + " DESC";
    return m;
}

// An empty entry goes to Ident and is refused there, unlike in OrderBy. Grouping also changes how
// Count and BuildSelect count rows.
Model Model::GroupBy(std::string_view columns) const {
    Model m(*this);
    for (auto item : SplitList(columns)) {
        if (!m.group_.empty()) m.group_ += ", ";
        m.group_ += Ident(item, nullptr, true);
    }
    return m;
}

Model Model::Having(std::string_view ref, Op op, db::Value v) const {
    // In SQL a comparison with NULL is never true, so the query would quietly return no groups.
    if (v.IsNull()) Refuse("HAVING comparison with NULL");
    Model m(*this);
    const ColumnMeta* col = nullptr;
    if (!m.having_.empty()) m.having_ += " AND ";
    m.having_ += Ident(ref, &col, true);
    m.having_ += OpText(static_cast<int>(op));
    // For a field alias `col` is still null, and a double is then bound as a double instead of as
    // text.
    m.havingArgs_.push_back(Bindable(col, std::move(v)));
    return m;
}

// Pages count from 1: page 3 with a limit of 20 skips 40 rows. Page numbers below 1 give the first
// page, and a limit of 0 or less gives no rows.
Model Model::Page(int64_t page, int64_t limit) const {
    if (page < 1) page = 1;
    if (limit < 0) limit = 0;
    int64_t offset = 0;
    // A page number too large for the product ends up at the greatest offset, past the rows of the
    // table, instead of wrapping to a negative one that would show the first page.
    if (__builtin_mul_overflow(page - 1, limit, &offset)) offset = INT64_MAX;
    return Limit(offset, limit);
}

Model Model::Limit(int64_t count) const { return Limit(0, count); }

// A negative limit_ stands for "no limit", so a negative count must become 0 here; otherwise it
// would return everything. Once set, a limit can be replaced but not taken away.
Model Model::Limit(int64_t offset, int64_t count) const {
    Model m(*this);
    m.offset_ = std::max<int64_t>(offset, 0);
    m.limit_ = std::max<int64_t>(count, 0);
    return m;
}

// ---- conditions ----------------------------------------------------------------------------

void Model::AddWhere(std::string_view column, Cmp op, db::Value v) {
    const ColumnMeta* col = nullptr;
    std::string id = Ident(column, &col);
    if (!where_.empty()) where_ += " AND ";
    // NULL needs its own syntax and takes no placeholder, so nothing is added to args_.
    // Comparisons other than equal and not equal have no meaning for it and are refused.
    if (v.IsNull()) {
        if (op == Cmp::Eq) where_ += id + " IS NULL";
        else if (op == Cmp::Ne) where_ += id + " IS NOT NULL";
        else Refuse("comparison of `" + std::string(column) + "` with NULL");
        return;
    }
    where_ += id;
    where_ += OpText(static_cast<int>(op));
    args_.push_back(Bindable(col, std::move(v)));
}

Model Model::Compare(std::string_view column, Cmp op, db::Value v) const {
    Model m(*this);
    m.AddWhere(column, op, std::move(v));
    return m;
}

Model Model::Where(std::string_view column, db::Value v) const { return Compare(column, Cmp::Eq, std::move(v)); }
Model Model::WhereNot(std::string_view column, db::Value v) const { return Compare(column, Cmp::Ne, std::move(v)); }
Model Model::WhereGT(std::string_view column, db::Value v) const { return Compare(column, Cmp::Gt, std::move(v)); }
Model Model::WhereGTE(std::string_view column, db::Value v) const { return Compare(column, Cmp::Gte, std::move(v)); }
Model Model::WhereLT(std::string_view column, db::Value v) const { return Compare(column, Cmp::Lt, std::move(v)); }
Model Model::WhereLTE(std::string_view column, db::Value v) const { return Compare(column, Cmp::Lte, std::move(v)); }
// A null value is what makes AddWhere write IS NULL here, and IS NOT NULL in the method below.
Model Model::WhereNull(std::string_view column) const { return Compare(column, Cmp::Eq, db::Value()); }
Model Model::WhereNotNull(std::string_view column) const { return Compare(column, Cmp::Ne, db::Value()); }

Model Model::InList(std::string_view column, const std::vector<db::Value>& values, bool negate) const {
    const ColumnMeta* col = nullptr;
    // The column is resolved before the list is looked at, so an unknown name is refused even when
    // the list is empty.
    std::string id = Ident(column, &col);
    if (values.empty() && negate) return *this;  // NOT IN () excludes nothing
    Model m(*this);
    if (!m.where_.empty()) m.where_ += " AND ";
    if (values.empty()) {
        m.where_ += "1 = 0";  // an empty list matches nothing, never everything
        return m;
    }
    m.where_ += id + (negate ? " NOT IN (" : " IN (");
    for (size_t i = 0; i < values.size(); ++i) {
        m.where_ += i ? ", ?" : "?";
        m.args_.push_back(Bindable(col, values[i]));
    }
    m.where_ += ")";
    return m;
}

Model Model::WhereIn(std::string_view column, const std::vector<db::Value>& values) const {
    return InList(column, values, false);
}

Model Model::WhereNotIn(std::string_view column, const std::vector<db::Value>& values) const {
    return InList(column, values, true);
}

// Outside Pattern mode the text is matched literally: Contains turns "50%_!" into "%50!%!_!!%",
// where each "!" makes the character after it an ordinary one. The escape character has to be
// escaped too, or a "!" in the text would swallow what follows it.
Model Model::WhereLike(std::string_view column, std::string_view text, Like mode) const {
    std::string pattern;
    pattern.reserve(text.size() + 2);
    if (mode == Like::Contains || mode == Like::Suffix) pattern += '%';
    // In Pattern mode the caller's own wildcards stay active, so the text is passed on as it is
    // and without the ESCAPE clause.
    if (mode == Like::Pattern) {
        pattern = text;
    } else {
        for (char c : text) {
            if (c == '!' || c == '%' || c == '_') pattern += '!';
            pattern += c;
        }
    }
    if (mode == Like::Contains || mode == Like::Prefix) pattern += '%';
    Model m(*this);
    std::string id = Ident(column);
    if (!m.where_.empty()) m.where_ += " AND ";
    m.where_ += id + (mode == Like::Pattern ? " LIKE ?" : " LIKE ? ESCAPE '!'");
    m.args_.push_back(db::Value(std::move(pattern)));
    return m;
}

Model Model::InSub(std::string_view column, const Model& sub, bool negate) const {
    const ColumnMeta* col = nullptr;
    // The column belongs to this model; the names inside the subquery were already resolved
    // against its own tables.
    std::string id = Ident(column, &col);
    if (sub.fields_.empty() || SplitList(sub.fields_).size() != 1)
        Refuse("the subquery of WhereIn selects exactly one column (Fields)");
    if (!sub.lock_.empty()) Refuse("a locking subquery");
    // The subquery runs as part of this model's statement, on a connection of this model's
    // database.
    if (sub.db_ != db_) Refuse("a subquery on another database");
    Model m(*this);
    std::vector<db::Value> subArgs;
    // The subquery's values are gathered in the order of its text and appended as one block, at
    // the same point at which the text joins the conditions. That keeps the placeholders before
    // and after it matched.
    std::string subSql = sub.BuildSelect(&subArgs, sub.limit_);
    if (!m.where_.empty()) m.where_ += " AND ";
    m.where_ += id + (negate ? " NOT IN (" : " IN (") + subSql + ")";
    m.args_.insert(m.args_.end(), subArgs.begin(), subArgs.end());
    return m;
}

Model Model::WhereIn(std::string_view column, const Model& sub) const { return InSub(column, sub, false); }
Model Model::WhereNotIn(std::string_view column, const Model& sub) const { return InSub(column, sub, true); }

// Starts an empty set of conditions on the same tables, alias and joins, which is what WhereOr
// demands of its alternatives. Deriving an alternative from a model that already has conditions
// would repeat them inside the OR.
Model Model::Cond() const {
    Model m(*this);
    m.where_.clear();
    m.args_.clear();
    return m;
}

Model Model::WhereOr(std::initializer_list<Model> alternatives) const {
    return WhereOr(std::vector<Model>(alternatives));
}

Model Model::WhereOr(const std::vector<Model>& alternatives) const {
    if (alternatives.empty()) Refuse("WhereOr without alternatives");
    std::string group;
    std::vector<db::Value> groupArgs;
    for (const auto& a : alternatives) {
        // The conditions of an alternative are finished text whose names were resolved against its
        // own tables, so they hold here only if the tables, alias and joins are the same.
        if (a.meta_ != meta_ || a.alias_ != alias_ || a.joinSql_ != joinSql_)
            Refuse("an alternative of WhereOr is on other tables (build it with Cond())");
        // An alternative without conditions would match everything and make the other ones
        // pointless; its text would be "()", which is no valid SQL.
        if (a.where_.empty()) Refuse("an alternative of WhereOr without conditions");
        if (!group.empty()) group += " OR ";
        // Both levels of brackets are needed because AND binds tighter than OR. A condition on
        // shop_id with the alternatives status and pay_way_id gives "`shop_id` = ? AND ((`status`
        // = ?) OR (`pay_way_id` = ?))"; without the outer pair, the second alternative would
        // ignore the shop.
        group += "(" + a.where_ + ")";
        groupArgs.insert(groupArgs.end(), a.args_.begin(), a.args_.end());
    }
    Model m(*this);
    if (!m.where_.empty()) m.where_ += " AND ";
    m.where_ += "(" + group + ")";
    m.args_.insert(m.args_.end(), groupArgs.begin(), groupArgs.end());
    return m;
}

Model Model::Locked(std::string_view lock) const {
    Model m(*this);
    // The text starts with a blank, since the selects append it directly after whatever comes
    // last.
    m.lock_ = lock;
    return m;
}

// Takes effect on writes alone; Run ignores the mark for reads and never lets such a write be held
// back.
Model Model::Committing() const {
    Model m(*this);
    m.committing_ = true;
    return m;
}

Model Model::ForUpdate() const { return Locked(" FOR UPDATE"); }
Model Model::LockShared() const { return Locked(" LOCK IN SHARE MODE"); }

// ---- reads ---------------------------------------------------------------------------------

uint64_t Model::StatementsRun() { return detail::StatementsRun(); }

Result Model::Run(const std::string& sql, const std::vector<db::Value>& args, bool read,
                  const std::function<void(const Result&)>* sink, bool holdable) const {
    // A transaction set with InTx comes first, then the one of the context; with neither, Execute
    // uses a pooled connection.
    std::shared_ptr<TxState> tx = tx_;
    if (!tx && ctx_) tx = ctx_->Tx;
    if (!lock_.empty() && read) {
        // Outside a transaction the lock would end with the statement: a fault of the caller.
        const std::shared_ptr<TxState>* own = &tx;
        while (*own && (*own)->db != db_) own = &(*own)->outer;
        bool open = false;
        if (*own) {
            // `done` is shared with whoever commits or rolls back, so it is read under the
            // transaction's mutex, which is let go before the statement runs.
            std::lock_guard lk((*own)->mu);
            open = !(*own)->done;
        }
        if (!open) Refuse("a locking read outside a transaction");
    }
    // A write that is to commit the transaction has to be sent now, so it is not offered for
    // holding.
    return detail::Execute(*db_, tx, sql, args, read, sink, ctx_, committing_ && !read, holdable && !committing_);
}

// Rows are handed to f one at a time as they arrive and are not collected, which suits results too
// large to keep in memory. The own limit still applies.
void Model::EachRow(const std::function<void(const Result& row)>& f) const {
    std::vector<db::Value> args;
    std::string sql = BuildSelect(&args, limit_);
    Run(sql, args, true, &f);
}

std::string Model::SelectSql(std::vector<db::Value>* args) const { return BuildSelect(args, limit_); }

// Builds the text and, when `args` is given, the matching values; what `args` held before is
// discarded. The limit is a parameter so that a caller can read fewer rows than limit_ allows; a
// negative one leaves LIMIT out.
std::string Model::BuildSelect(std::vector<db::Value>* args, int64_t limit) const {
    std::string sql;
    sql.reserve(64 + fields_.size() + joinSql_.size() + where_.size() + group_.size() + order_.size());
    sql += "SELECT ";
    // Without groups the rows of the whole select are one count of its tables and conditions,
    // which the server reads once, not a window over every matching row before the page.
    size_t countAt = group_.empty() ? fields_.find(kCountOverAll) : std::string::npos;
    if (countAt == std::string::npos) {
        sql += fields_.empty() ? "*" : fields_;
    } else {
        // Cuts the count out of the field list and puts the subquery in its place, so that an
        // alias behind it still applies: "`id`, COUNT(*) OVER () AS `total`" becomes "`id`,
        // (SELECT COUNT(1) FROM ...) AS `total`".
        sql.append(fields_, 0, countAt).append("(SELECT COUNT(1) FROM ").append(FromSql());
        if (!where_.empty()) sql.append(" WHERE ").append(where_);
        sql.append(")").append(fields_, countAt + kCountOverAll.size());
    }
    sql += " FROM ";
    sql += FromSql();
    if (!where_.empty()) sql.append(" WHERE ").append(where_);
    if (!group_.empty()) sql.append(" GROUP BY ").append(group_);
    if (!having_.empty()) sql.append(" HAVING ").append(having_);
    if (!order_.empty()) sql.append(" ORDER BY ").append(order_);
    if (args) {
        args->reserve(2 * (joinArgs_.size() + args_.size()) + havingArgs_.size() + 2);
        args->clear();
        // The count's subquery comes first in the text, with its own joins and conditions.
        if (countAt != std::string::npos) {
            args->insert(args->end(), joinArgs_.begin(), joinArgs_.end());
            args->insert(args->end(), args_.begin(), args_.end());
        }
        // Same order as in the text: ON, WHERE, HAVING and, further down, the offset and the
        // limit. A new clause with values needs its place both here and in the text above.
        args->insert(args->end(), joinArgs_.begin(), joinArgs_.end());
        args->insert(args->end(), args_.begin(), args_.end());
        args->insert(args->end(), havingArgs_.begin(), havingArgs_.end());
    }
    if (limit >= 0) {
        // Offset and count are bound and not written out, so the text is the same for each page
        // and the statement cached by its text can be used again.
        sql += " LIMIT ?, ?";
        if (args) {
            args->push_back(db::Value(std::max<int64_t>(offset_, 0)));
            args->push_back(db::Value(limit));
        }
    }
    // The lock clause has to stand at the very end, after LIMIT.
    sql += lock_;
    return sql;
}

// With an own limit of 10, asking for 1 reads one row and asking for -1 reads ten; an own limit of
// 0 stays 0 even when one row is asked for.
Result Model::SelectLimited(int64_t limit) const {
    // The smaller of the model's own limit and the one asked for (One reads a single row).
    if (limit < 0 || (limit_ >= 0 && limit_ < limit)) limit = limit_;
    std::vector<db::Value> args;
    std::string sql = BuildSelect(&args, limit);
    return Run(sql, args, true);
}

// A given column goes through Fields, so it may also be an aggregate such as "SUM(price)", and it
// replaces the field list for this read. An empty one relies on the fields already chosen.
Result Model::SelectColumn(std::string_view column, int64_t limit) const {
    if (column.empty()) {
        if (fields_.empty()) Refuse("db::Value/Array need a column or Fields");
        return SelectLimited(limit);
    }
    return Fields(column).SelectLimited(limit);
}

Result Model::Select() const { return SelectLimited(-1); }

// Counts the matching rows, or the groups if there are any. Order, offset and limit are left out,
// so a paged model still gives its full total.
int64_t Model::Count() const {
    std::string sql;
    std::vector<db::Value> args = joinArgs_;
    args.insert(args.end(), args_.begin(), args_.end());
    if (!group_.empty()) {
        // Over the grouped select itself, so groups on a field alias and HAVING count right.
        sql = "SELECT COUNT(1) FROM (SELECT " + (fields_.empty() ? std::string("1") : fields_) + " FROM " + FromSql();
        if (!where_.empty()) sql += " WHERE " + where_;
        sql += " GROUP BY " + group_;
        if (!having_.empty()) sql += " HAVING " + having_;
        sql += ") AS `t_count`";
        // HAVING follows WHERE in the text, so its values go after those of the joins and
        // conditions.
        args.insert(args.end(), havingArgs_.begin(), havingArgs_.end());
    } else {
        // The plain count has no place for HAVING; leaving it out silently would give too high a
        // number.
        if (!having_.empty()) Refuse("HAVING without GROUP BY");
        sql = "SELECT COUNT(1) FROM " + FromSql();
        if (!where_.empty()) sql += " WHERE " + where_;
    }
    sql += lock_;
    Result r = Run(sql, args, true);
    int64_t n = 0;
    if (r.Rows() > 0) detail::FromCell(r.At(0, 0), n, "COUNT");
    return n;
}

// One total over the rows that match: fields, groups, order and limit play no part. It is returned
// as a double, so very long decimal sums are rounded.
double Model::Sum(std::string_view column) const {
    std::string sql = "SELECT SUM(" + Ident(column) + ") FROM " + FromSql();
    if (!where_.empty()) sql += " WHERE " + where_;
    std::vector<db::Value> args = joinArgs_;
    args.insert(args.end(), args_.begin(), args_.end());
    Result r = Run(sql, args, true);
    double d = 0;
    if (r.Rows() > 0) detail::FromCell(r.At(0, 0), d, "SUM");
    return d;
}

std::vector<Row> Model::Maps() const {
    Result r = Select();
    std::vector<Row> out;
    out.reserve(r.Rows());
    for (size_t i = 0; i < r.Rows(); ++i) out.push_back(r.RowAt(i));
    return out;
}

Row Model::OneMap() const {
    Result r = SelectLimited(1);
    // Mapped turns this into the coded error 2201, so a caller who treats a missing row as normal
    // has to catch NoRows before that.
    if (r.Rows() == 0) throw NoRows();
    return r.RowAt(0);
}

// ---- writes --------------------------------------------------------------------------------

ExecResult Model::InsertWith(const Data& data, std::string_view verb, bool upsert, bool holdable) const {
    if (!joins_.empty()) Refuse("insert on a joined model");
    std::vector<Resolved> cols = ResolveData(*meta_, data);
    std::erase_if(cols, IsZeroAutoId);  // the database assigns the next id
    // `cols` will point into `stamps`, so it has to stay alive until the values have been copied
    // into `args`.
    Data stamps;
    AddStamps(*meta_, true, stamps, cols);

    std::string sql(verb);
    sql += " INTO " + Quote(meta_->name) + " (";
    std::string values;
    std::vector<db::Value> args;
    // Names and values are built in the same pass, which keeps the nth value under the nth name.
    // If no column is left, the result is "() VALUES ()", which the server accepts as a row of
    // defaults.
    for (size_t i = 0; i < cols.size(); ++i) {
        if (i) {
            sql += ", ";
            values += ", ";
        }
        sql += Quote(cols[i].col->name);
        AppendValue(cols[i], values, args);
    }
    sql += ") VALUES (" + values + ")";
    if (upsert) {
        std::string set;
        for (const auto& c : cols) {
            // A row that already exists keeps its insert time.
            if (c.col->name == meta_->createdAt) continue;
            if (!set.empty()) set += ", ";
            // VALUES(column) refers to what the insert would have stored, so no value has to be
            // bound a second time.
            set += Quote(c.col->name) + " = VALUES(" + Quote(c.col->name) + ")";
        }
        if (set.empty()) {
            if (cols.empty()) Refuse("upsert without data");
            // Reached when the insert time is the only column. Setting a column to itself keeps
            // the statement valid and leaves an existing row as it is.
            set = Quote(cols[0].col->name) + " = " + Quote(cols[0].col->name);
        }
        sql += " ON DUPLICATE KEY UPDATE " + set;
    }
    return ToExec(Run(sql, args, false, nullptr, holdable));
}

// Offered for holding: while a WriteBatch of the transaction lives, the insert may wait and then
// answers no counts. Code that needs the new id must not rely on the result in that case.
ExecResult Model::Insert(const Data& data) const { return InsertWith(data, "INSERT", false, true); }
ExecResult Model::InsertIgnore(const Data& data) const { return InsertWith(data, "INSERT IGNORE", false); }
ExecResult Model::Upsert(const Data& data) const { return InsertWith(data, "INSERT", true); }

ExecResult Model::Insert(const std::vector<Data>& rows) const { return InsertRows(rows, "INSERT", false, true); }
ExecResult Model::InsertIgnore(const std::vector<Data>& rows) const { return InsertRows(rows, "INSERT IGNORE", false); }
ExecResult Model::Upsert(const std::vector<Data>& rows) const { return InsertRows(rows, "INSERT", true); }

// Sends all rows in one statement. Rows with order_id and status, then status and shop_id, give
// the columns order_id, status, shop_id and the values (?, ?, DEFAULT), (DEFAULT, ?, ?), each
// followed by the time columns.
ExecResult Model::InsertRows(const std::vector<Data>& rows, std::string_view verb, bool upsert,
                              bool holdable) const {
    if (!joins_.empty()) Refuse("insert on a joined model");
    if (rows.empty()) Refuse("insert of an empty row list");
    // The columns of every row together, in order of first appearance; a row without one of
    // them gives it its default.
    std::vector<std::vector<Resolved>> resolved;
    std::vector<const ColumnMeta*> cols;
    for (const auto& d : rows) {
        resolved.push_back(ResolveData(*meta_, d));
        // If another row does carry an id, the column stays in the list and this row gets DEFAULT,
        // so the database still assigns its id.
        std::erase_if(resolved.back(), IsZeroAutoId);
        for (const auto& r : resolved.back())
            if (std::find(cols.begin(), cols.end(), r.col) == cols.end()) cols.push_back(r.col);
    }
    Data stamps;
    // Kept apart from `cols` because all rows share the same stamps. ResolveData has left the time
    // columns out, so none is listed twice.
    std::vector<Resolved> stampCols;
    AddStamps(*meta_, true, stamps, stampCols);

    std::string sql = std::string(verb) + " INTO " + Quote(meta_->name) + " (";
    for (size_t i = 0; i < cols.size(); ++i) sql += (i ? ", " : "") + Quote(cols[i]->name);
    for (size_t i = 0; i < stampCols.size(); ++i) sql += (i || !cols.empty() ? ", " : "") + Quote(stampCols[i].col->name);
    sql += ") VALUES ";
    std::vector<db::Value> args;
    for (size_t r = 0; r < resolved.size(); ++r) {
        sql += r ? ", (" : "(";
        bool first = true;
        // Walks the common column list and not the row's own entries, so that each row has its
        // values in the order of the header.
        for (const ColumnMeta* c : cols) {
            if (!first) sql += ", ";
            first = false;
            auto it = std::find_if(resolved[r].begin(), resolved[r].end(), [&](const Resolved& x) { return x.col == c; });
            if (it == resolved[r].end()) sql += "DEFAULT";
            else AppendValue(*it, sql, args);
        }
        for (const auto& s : stampCols) {
            if (!first) sql += ", ";
            first = false;
            AppendValue(s, sql, args);
        }
        sql += ")";
    }
    if (upsert) {
        // Each row overwrites the columns given; the insert time stays.
        std::string set;
        for (const ColumnMeta* c : cols) {
            if (!set.empty()) set += ", ";
            set += Quote(c->name) + " = VALUES(" + Quote(c->name) + ")";
        }
        for (const auto& st : stampCols) {
            if (st.col->name == meta_->createdAt) continue;
            if (!set.empty()) set += ", ";
            set += Quote(st.col->name) + " = VALUES(" + Quote(st.col->name) + ")";
        }
        if (set.empty()) Refuse("upsert without data");
        sql += " ON DUPLICATE KEY UPDATE " + set;
    }
    return ToExec(Run(sql, args, false, nullptr, holdable));
}

// Guards Update and Delete, which call it before building any text. An empty WhereIn list passes,
// since its "1 = 0" is a condition and touches no row.
void Model::RequireWhere(std::string_view what) const {
    if (where_.empty()) Refuse(std::string(what) + " without conditions is refused");
    // The two writes name the bare table, so conditions that refer to an alias or a joined table
    // would not resolve.
    if (!joins_.empty() || !alias_.empty()) Refuse(std::string(what) + " on a joined or aliased model");
    // UPDATE and DELETE accept a row count after LIMIT but no offset; dropping it would change the
    // wrong rows.
    if (offset_ > 0) Refuse(std::string(what) + " with an offset");
}

int64_t Model::Update(const Data& data) const {
    RequireWhere("UPDATE");
    std::vector<Resolved> cols = ResolveData(*meta_, data);
    // Keys are dropped and not refused, so a whole record can be passed in with its id; the id
    // then belongs in the conditions.
    std::erase_if(cols, [](const Resolved& r) { return r.col->primary || r.col->autoIncrement; });
    // Nothing to change: the request named no field to change (every field of a partial update
    // left out), which is the caller's to mend, not a fault of the program.
    if (cols.empty()) throw xerror::MISSING_REQUEST_PARAMETER;
    // Stamps are added after the check for emptiness. Before it, the update time alone would make
    // an update without fields look like a real change.
    Data stamps;
    AddStamps(*meta_, false, stamps, cols);
    std::string sql = "UPDATE " + Quote(meta_->name) + " SET ";
    std::vector<db::Value> args;
    for (size_t i = 0; i < cols.size(); ++i) {
        if (i) sql += ", ";
        sql += Quote(cols[i].col->name) + " = ";
        AppendValue(cols[i], sql, args);
    }
    sql += " WHERE " + where_;
    // SET comes before WHERE in the text, so the condition values follow the new ones, and the
    // limit comes last.
    args.insert(args.end(), args_.begin(), args_.end());
    // Together with a limit, the order decides which of the matching rows are changed.
    if (!order_.empty()) sql += " ORDER BY " + order_;
    if (limit_ >= 0) {
        sql += " LIMIT ?";
        args.push_back(db::Value(limit_));
    }
    return static_cast<int64_t>(Run(sql, args, false).affectedRows);
}

// Follows the same path as Update, but with no SET clause the condition values come first. Order
// and limit work here too, for instance to remove the oldest rows in portions.
int64_t Model::Delete() const {
    RequireWhere("DELETE");
    std::string sql = "DELETE FROM " + Quote(meta_->name) + " WHERE " + where_;
    std::vector<db::Value> args = args_;
    if (!order_.empty()) sql += " ORDER BY " + order_;
    if (limit_ >= 0) {
        sql += " LIMIT ?";
        args.push_back(db::Value(limit_));
    }
    return static_cast<int64_t>(Run(sql, args, false).affectedRows);
}

}  // namespace db
