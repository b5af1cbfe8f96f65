// Failures of the data layer. A server error carries its number (Number(), and in the text:
// "Error 1062: Duplicate entry ..."), which is what xerror::ormError::Handle maps; a single-row
// read that finds nothing fails with NoRows ("sql: no rows in result set").
//
// The query builder's own refusals are no database failures: an identifier it does not know
// (a column, alias or direction that may have come from a request) is the coded error 2002
// REQUEST_PARAMETER_WRONG naming it; a misuse by the calling code (an update without
// conditions, an insert on a joined model...) is a std::logic_error.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "xerror/xerror.h"

namespace db {

class DbError : public xerror::DbFailure {
public:
    // `number` is the server's (or client library's) error number; 0 for failures of the data
    // layer itself (misuse, a pool without free connection, a value that cannot be read).
    DbError(unsigned number, std::string_view message, bool noRows = false);

    // Whether the connection the statement ran on is gone (server away, killed, timed out).
    bool ConnectionLost() const;
};

class NoRows : public DbError {
public:
    NoRows() : DbError(0, "sql: no rows in result set", true) {}
};

// A statement stopped because the context's deadline passed or the context was cancelled;
// through Mapped it answers 2203 UNKNOWN_ERROR (logged) like any other failed statement.
class Cancelled : public DbError {
public:
    explicit Cancelled(std::string_view why) : DbError(1317, why) {}
};

// Runs f; a data-layer failure leaves it as its coded error (2201 NO_DATA, 2202 DATA_EXISTS,
// 2203 NO_DB_FIND, 2203 UNKNOWN_ERROR with an "orm error" log line). Coded errors and other
// exceptions pass unchanged.
template <class F>
decltype(auto) Mapped(F&& f) {
    try {
        return std::forward<F>(f)();
    } catch (const DbError&) {
        throw *xerror::ormError::Handle(std::current_exception());
    }
}

// Runs f; a data-layer failure leaves it as the plain error "sql执行异常: <database text>"
// of the older console queries, except a server out of reach: SERVICE_BUSY (the text logged).
template <class F>
decltype(auto) Wrapped(F&& f) {
    try {
        return std::forward<F>(f)();
    } catch (const DbError& e) {
        if (xerror::ormError::Unreachable(e.Number()))
            throw *xerror::ormError::Handle(std::current_exception());
        throw std::runtime_error(std::string("sql执行异常: ") + e.what());
    }
}

}  // namespace db
