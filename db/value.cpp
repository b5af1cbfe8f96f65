/*
 * Converts between the forms a value takes in the data layer: bound values to text, write data to
 * one ordered entry per column, and result cells to the type a caller asks for. RowAt turns each
 * cell of a row into a db::Value, while the detail readers switch on the cell's own type. Text
 * cells share one whole-string parser for numbers; when it fails, the integer and double readers
 * throw a DbError, and the bool reader answers false.
 */
#include <charconv>
#include <cstdio>

#include "db/error.h"
#include "db/result.h"
#include "db/value.h"
#include "utility/record/record_json.h"

namespace db {

// ---- errors ----------------------------------------------------------------------------

namespace {
// Number 0 marks an error without a server code, as ScanFailure raises, and leaves the message
// bare; 1062 with "dup" gives "Error 1062: dup".
std::string ErrorText(unsigned number, std::string_view message) {
    if (number == 0) return std::string(message);
    return "Error " + std::to_string(number) + ": " + std::string(message);
}
}  // namespace

DbError::DbError(unsigned number, std::string_view message, bool noRows)
    : xerror::DbFailure(number, noRows, ErrorText(number, message)) {}

bool DbError::ConnectionLost() const {
    switch (Number()) {
        case 1053:  // server shutdown in progress
        case 1927:  // connection killed
        case 2006:  // server has gone away
        case 2013:  // lost connection during query
        case 2026:  // SSL connection error
        case 2055:  // lost connection (extended)
            return true;
        default:
            return false;
    }
}

// ---- values ------------------------------------------------------------------------------

std::string Value::Text() const {
    // The cases are positions in Value::Storage, so reordering that variant means changing this
    // switch too. NULL sits at index 0 and takes the default.
    switch (v_.index()) {
        case 1: return std::to_string(std::get<1>(v_));
        case 2: return std::to_string(std::get<2>(v_));
        case 3: return detail::DoubleText(std::get<3>(v_));
        case 4: return std::get<4>(v_);
        case 5: return std::get<5>(v_).Format();
        default: return {};
    }
}

Data& Data::Set(std::string_view column, Value v) {
    for (auto& e : entries_)
        if (e.column == column) {
            e.value = std::move(v);
            // An expression takes precedence over the value, so one left from an earlier Set would
            // be written instead of the new value.
            e.expr.reset();
            return *this;
        }
    entries_.push_back(Entry{std::string(column), std::move(v), std::nullopt});
    return *this;
}

Data& Data::Set(std::string_view column, Expr ex) {
    for (auto& e : entries_)
        if (e.column == column) {
            e.value = Value();
            e.expr = std::move(ex);
            return *this;
        }
    entries_.push_back(Entry{std::string(column), Value(), std::move(ex)});
    return *this;
}

const Data::Entry* Data::Find(std::string_view column) const {
    // The pointer leads into entries_, so a later Set that adds a column can leave it dangling.
    for (const auto& e : entries_)
        if (e.column == column) return &e;
    return nullptr;
}

// ---- results -----------------------------------------------------------------------------

Value Cell::Value() const {
    switch (type) {
        case Type::Int: return db::Value(i);
        case Type::UInt: return db::Value(u);
        case Type::Double: return db::Value(d);
        case Type::Text: return db::Value(text);
        case Type::Time: return db::Value(utility::DateTime{i});
        default: return db::Value();
    }
}

int Result::Column(std::string_view name) const {
    // The first of several equal names wins here; RowAt keeps the last, since each assignment to
    // its map replaces the one before.
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == name) return static_cast<int>(i);
    return -1;
}

Row Result::RowAt(size_t row) const {
    Row out;
    for (size_t c = 0; c < columns.size(); ++c) out[columns[c]] = At(row, c).Value();
    return out;
}

namespace detail {

std::string NormalizeKey(std::string_view key) { return rec::NormalizeKey(key); }

namespace {
[[noreturn]] void ScanFailure(std::string_view column, const Cell& c, std::string_view want) {
    throw DbError(0, "scan: column " + std::string(column) + ": cannot read \"" + c.text + "\" as " +
                         std::string(want));
}
}  // namespace

namespace {
// The whole text as a number; an empty text reads as 0.
template <class T>
bool ParseWhole(std::string_view s, T& out) {
    // Because empty text succeeds as 0, it does not reach ScanFailure in the numeric readers.
    if (s.empty()) {
        out = 0;
        return true;
    }
    // from_chars takes a leading minus but no plus.
    if (s.front() == '+') s.remove_prefix(1);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // Stopping early is a failure, so "12abc" is refused, as is a number outside T's range.
    return ec == std::errc() && p == s.data() + s.size();
}
}  // namespace

bool TextToInt(std::string_view s, int64_t& out) { return ParseWhole(s, out); }
bool TextToUInt(std::string_view s, uint64_t& out) { return ParseWhole(s, out); }
bool TextToDouble(std::string_view s, double& out) { return ParseWhole(s, out); }

int64_t CellInt(const Cell& c, std::string_view column) {
    switch (c.type) {
        case Cell::Type::Int:
        case Cell::Type::Time: return c.i;
        case Cell::Type::UInt: return static_cast<int64_t>(c.u);
        case Cell::Type::Double: return static_cast<int64_t>(c.d);
        case Cell::Type::Text: {
            int64_t i = 0;
            if (TextToInt(c.text, i)) return i;
            // Text such as "12.7" stops the integer parser at the point, so it is read as a double
            // and cut toward zero to 12; "1e3" gives 1000.
            double d = 0;
            if (!TextToDouble(c.text, d)) ScanFailure(column, c, "a whole number");
            return static_cast<int64_t>(d);
        }
        default: return 0;
    }
}

uint64_t CellUInt(const Cell& c, std::string_view column) {
    if (c.type == Cell::Type::UInt) return c.u;
    if (c.type == Cell::Type::Text) {
        // Parsed as unsigned first, so 18446744073709551615 keeps every digit; CellInt would have
        // to take it through a double.
        uint64_t u = 0;
        if (TextToUInt(c.text, u)) return u;
    }
    return static_cast<uint64_t>(CellInt(c, column));
}

double CellDouble(const Cell& c, std::string_view column) {
    switch (c.type) {
        case Cell::Type::Int:
        case Cell::Type::Time: return static_cast<double>(c.i);
        case Cell::Type::UInt: return static_cast<double>(c.u);
        case Cell::Type::Double: return c.d;
        case Cell::Type::Text: {
            double d = 0;
            if (!TextToDouble(c.text, d)) ScanFailure(column, c, "a number");
            return d;
        }
        default: return 0;
    }
}

bool CellBool(const Cell& c) {
    switch (c.type) {
        case Cell::Type::Int:
        case Cell::Type::Time: return c.i != 0;
        case Cell::Type::UInt: return c.u != 0;
        case Cell::Type::Double: return c.d != 0;
        case Cell::Type::Text: {
            double d = 0;
            // Unlike in the other numeric readers, unreadable text is not an error: "yes" is
            // false, "0.5" is true. The word must be exactly "true" in lower case.
            return c.text == "true" || (TextToDouble(c.text, d) && d != 0);
        }
        default: return false;
    }
}

std::string CellText(const Cell& c) {
    switch (c.type) {
        case Cell::Type::Int: return std::to_string(c.i);
        case Cell::Type::UInt: return std::to_string(c.u);
        case Cell::Type::Double: return DoubleText(c.d);
        case Cell::Type::Text: return c.text;
        case Cell::Type::Time: return c.dateOnly ? utility::DateTime{c.i}.FormatDate() : utility::DateTime{c.i}.Format();
        default: return {};
    }
}

std::optional<utility::DateTime> CellOptTime(const Cell& c) {
    switch (c.type) {
        case Cell::Type::Null: return std::nullopt;
        case Cell::Type::Text: return utility::DateTime::Parse(c.text);  // unreadable: absent
        case Cell::Type::UInt: return utility::DateTime{static_cast<int64_t>(c.u)};
        case Cell::Type::Double: return utility::DateTime{static_cast<int64_t>(c.d)};
        default: return utility::DateTime{c.i};
    }
}

// NULL and unreadable text both end as the default DateTime; CellOptTime keeps them apart from a
// real time.
utility::DateTime CellTime(const Cell& c) { return CellOptTime(c).value_or(utility::DateTime{}); }

std::string DoubleText(double d) {
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double:
    // 0.1 gives "0.1", where to_string gives "0.100000".
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
    if (ec != std::errc()) return std::to_string(d);
    // to_chars writes no terminating NUL, so the end comes from p.
    return std::string(buf, p);
}

}  // namespace detail
}  // namespace db
