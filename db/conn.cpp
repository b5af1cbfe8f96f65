/*
 * Wraps one MySQL client connection: opens it with fixed session settings, runs prepared
 * statements with bound values, and runs plain statements and scripts. Run takes its statement
 * from a per-connection cache, where lru_ holds the handles in order of use and byText_ finds them
 * by SQL text, then binds, executes and lets ReadRows collect or stream the rows. The bind buffers
 * are members reused from run to run, so a connection serves one statement at a time. Failures
 * surface as DbError, and broken is set when the connection is lost or its state can no longer be
 * relied on.
 */
#include <mysqld_error.h>
#include <errmsg.h>

#include <chrono>
#include <cstring>
#include <mutex>

#include "db/internal.h"

namespace db::detail {
namespace {

// mysql_library_init is not thread-safe, so call_once covers connections opened from several
// threads at once.
void LibraryInit() {
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Splits Unix seconds into UTC calendar fields. floor goes to the earlier day, so times before
// 1970 keep a non-negative time of day: -1 becomes 1969-12-31 23:59:59.
MYSQL_TIME ToMysqlTime(utility::DateTime t) {
    using namespace std::chrono;
    sys_seconds s{seconds{t.unix}};
    auto days = floor<std::chrono::days>(s);
    year_month_day ymd{days};
    hh_mm_ss<seconds> hms{s - days};
    MYSQL_TIME mt;
    std::memset(&mt, 0, sizeof mt);
    mt.year = static_cast<unsigned>(static_cast<int>(ymd.year()));
    mt.month = static_cast<unsigned>(ymd.month());
    mt.day = static_cast<unsigned>(ymd.day());
    mt.hour = static_cast<unsigned>(hms.hours().count());
    mt.minute = static_cast<unsigned>(hms.minutes().count());
    mt.second = static_cast<unsigned>(hms.seconds().count());
    mt.time_type = MYSQL_TIMESTAMP_DATETIME;
    return mt;
}

// The reverse of ToMysqlTime, valid without an offset because the session runs in UTC. 1970-01-02
// 00:01:05 gives 1 * 86400 + 0 + 60 + 5 = 86465; fractions of a second are dropped.
int64_t UnixSeconds(const MYSQL_TIME& t) {
    using namespace std::chrono;
    year_month_day ymd{year{static_cast<int>(t.year)}, month{t.month}, day{t.day}};
    int64_t days = sys_days{ymd}.time_since_epoch().count();
    return days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

}  // namespace

std::unique_ptr<Conn> Conn::Open(const Config& cfg) {
    LibraryInit();
    MYSQL* m = mysql_init(nullptr);
    if (!m) throw DbError(CR_OUT_OF_MEMORY, "cannot allocate a connection");
    // A configured timeout of zero or less falls back to 5 seconds for connecting and 30 for
    // reading and writing.
    unsigned connectTimeout = static_cast<unsigned>(cfg.connectTimeout > 0 ? cfg.connectTimeout : 5);
    unsigned readTimeout = static_cast<unsigned>(cfg.readTimeout > 0 ? cfg.readTimeout : 30);
    unsigned writeTimeout = static_cast<unsigned>(cfg.writeTimeout > 0 ? cfg.writeTimeout : 30);
    my_bool reconnect = 0;  // a silent reconnect would lose prepared statements and transactions
    // These options have to be set before mysql_real_connect, which applies them while connecting.
    mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &readTimeout);
    mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &writeTimeout);
    mysql_options(m, MYSQL_OPT_RECONNECT, &reconnect);
    // UTC, and strict: an over-long or invalid value is an error, never silently cut; an id of
    // 0 asks for the next auto-increment value. No index-merge intersection: the filters have
    // keys over all their columns, and an intersection the optimizer picks from its estimates
    // reads every entry of each single-column key (a merchant's own log rows by error code:
    // hundreds of thousands of entries instead of the page's).
    mysql_options(m, MYSQL_INIT_COMMAND,
                  "SET time_zone = '+00:00', "
                  "sql_mode = 'STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION', "
                  "optimizer_switch = 'index_merge_intersection=off'");
    const char* dbName = cfg.name.empty() ? nullptr : cfg.name.c_str();
    // Through the socket of a local server the statements skip the TCP stack on both sides; a
    // socket that is missing fails like a refused connection ("Can't connect to local server
    // through socket '...'").
    bool local = !cfg.socket.empty();
    // With a socket set, the protocol is forced to it and the configured host and port are
    // ignored.
    if (local) {
        unsigned protocol = MYSQL_PROTOCOL_SOCKET;
        mysql_options(m, MYSQL_OPT_PROTOCOL, &protocol);
    }
    if (!mysql_real_connect(m, local ? "localhost" : cfg.host.c_str(), cfg.user.c_str(), cfg.pass.c_str(), dbName,
                            local ? 0u : static_cast<unsigned>(cfg.port), local ? cfg.socket.c_str() : nullptr,
                            0)) {
        // The error is copied first, since mysql_close frees the handle that holds its text.
        DbError err(mysql_errno(m), mysql_error(m));
        mysql_close(m);
        throw err;
    }
    // From here the Conn owns the handle, and its destructor closes it.
    std::unique_ptr<Conn> c(new Conn(m, readTimeout));
    c->lastUsed = std::chrono::steady_clock::now();
    c->compound_ = mariadb_connection(m);
    return c;
}

// The cached statements are closed while the connection is still open, so the server can release
// them as well.
Conn::~Conn() {
    for (auto& [sql, st] : lru_) mysql_stmt_close(st.h);
    mysql_close(m_);
}

// Throws the connection's current error. The client library's own errors are numbered from 2000,
// and from there up the connection counts as broken; a server error such as 1064 (syntax) leaves
// it usable.
void Conn::FailConn() {
    DbError err(mysql_errno(m_), mysql_error(m_));
    if (err.ConnectionLost() || err.Number() >= 2000) broken = true;
    throw err;
}

// Throws the statement's error after deciding what survives it. A lost connection is marked
// broken, a client-side error or a handle the server no longer knows costs just this statement,
// and another server error, such as a duplicate key (1062), resets the handle and keeps it cached.
// The error is copied first because closing or resetting the handle would lose it. The caller must
// not touch the handle afterwards.
void Conn::FailStmt(std::string_view sql, MYSQL_STMT* h) {
    DbError err(mysql_stmt_errno(h), mysql_stmt_error(h));
    if (err.ConnectionLost()) {
        broken = true;
        // A failure at once means the connection was already gone; one after the whole read
        // timeout is the server taking too long.
        auto waited = std::chrono::steady_clock::now() - sentAt_;
        // The 250 ms margin allows for a timeout that fires slightly early: with a read timeout of
        // 30 seconds, a loss after 29750 ms or more counts as timed out.
        timedOut_ = err.Number() == CR_SERVER_LOST &&
                    waited >= std::chrono::milliseconds(static_cast<int64_t>(readTimeout_) * 1000 - 250);
    } else if (err.Number() >= 2000 || err.Number() == ER_UNKNOWN_STMT_HANDLER || err.Number() == ER_NEED_REPREPARE) {
        Evict(sql);  // the client-side state of this statement is unknown: prepare it afresh
    } else {
        mysql_stmt_free_result(h);
        mysql_stmt_reset(h);
    }
    throw err;
}

// The keys of byText_ are views into the strings held by the lru_ nodes, so the index entry has to
// go before its node. An unknown text is ignored.
void Conn::Evict(std::string_view sql) {
    auto it = byText_.find(sql);
    if (it == byText_.end()) return;
    Lru::iterator node = it->second;
    byText_.erase(it);
    mysql_stmt_close(node->second.h);
    lru_.erase(node);
}

// Closes up to n statements from the back of the list, the least recently used end, and stops
// early once the cache is empty.
void Conn::EvictOldest(size_t n) {
    while (n-- > 0 && !lru_.empty()) {
        auto& node = lru_.back();
        byText_.erase(std::string_view(node.first));
        mysql_stmt_close(node.second.h);
        lru_.pop_back();
    }
}

// Returns the cached statement for this exact text, or prepares and caches it. The reference
// points into a list node, so it stays valid while other entries come and go, until this statement
// itself is evicted.
Conn::Stmt& Conn::Prepare(std::string_view sql) {
    auto it = byText_.find(sql);
    if (it != byText_.end()) {
        // splice moves the node without copying it, so the iterator and the text view in byText_
        // stay valid.
        if (it->second != lru_.begin()) lru_.splice(lru_.begin(), lru_, it->second);
        return it->second->second;
    }
    for (int attempt = 0;; ++attempt) {
        MYSQL_STMT* h = mysql_stmt_init(m_);
        if (!h) FailConn();
        if (mysql_stmt_prepare(h, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
            DbError err(mysql_stmt_errno(h), mysql_stmt_error(h));
            mysql_stmt_close(h);
            // Retried once and only when there is something to close: with 9 cached statements, 9
            // / 2 + 1 = 5 are dropped. A second refusal goes to the caller.
            if (err.Number() == ER_MAX_PREPARED_STMT_COUNT_REACHED && attempt == 0 && !lru_.empty()) {
                EvictOldest(lru_.size() / 2 + 1);  // the server-wide limit: make room and try again
                continue;
            }
            if (err.ConnectionLost()) broken = true;
            throw err;
        }
        // Room is made before the insert, which keeps the cache within kStatementCache entries.
        if (lru_.size() >= kStatementCache) EvictOldest(1);
        lru_.emplace_front(std::string(sql), Stmt{h, static_cast<unsigned>(mysql_stmt_param_count(h))});
        // The key must view the string stored in the node, not the caller's sql, which may be gone
        // after this call.
        byText_.emplace(std::string_view(lru_.front().first), lru_.begin());
        return lru_.front().second;
    }
}

// Runs one statement. Without a sink the rows are gathered in the returned Result; with one they
// are passed on row by row and the Result comes back with the column names but no cells.
Result Conn::Run(std::string_view sql, const std::vector<Value>& args, const RowSink* sink) {
    timedOut_ = false;
    streamed_ = 0;
    sentAt_ = std::chrono::steady_clock::now();
    Stmt& st = Prepare(sql);
    MYSQL_STMT* h = st.h;
    // Checked before binding, because the library reads as many binds as the statement has
    // parameters and would run past the end of a shorter array.
    if (st.params != args.size())
        throw DbError(0, "statement takes " + std::to_string(st.params) + " values, " +
                             std::to_string(args.size()) + " given: " + std::string(sql));
    size_t n = args.size();
    // All three arrays get their final size before the loop, since the binds keep pointers into
    // plen_ and ptime_ that a later reallocation would break.
    pbind_.assign(n, MYSQL_BIND{});
    plen_.assign(n, 0);
    ptime_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        MYSQL_BIND& b = pbind_[i];
        const Value::Storage& v = args[i].Get();
        // The cases follow the order of the alternatives in Value::Storage, so a change there has
        // to be made here too. Numbers and strings are bound in place, not copied, so args must
        // stay alive until execute returns; the const_casts only satisfy the C interface.
        switch (v.index()) {
            case 0:
                b.buffer_type = MYSQL_TYPE_NULL;
                break;
            case 1:
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = const_cast<int64_t*>(&std::get<1>(v));
                break;
            case 2:
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = const_cast<uint64_t*>(&std::get<2>(v));
                b.is_unsigned = 1;
                break;
            case 3:
                b.buffer_type = MYSQL_TYPE_DOUBLE;
                b.buffer = const_cast<double*>(&std::get<3>(v));
                break;
            case 4: {
                const std::string& s = std::get<4>(v);
                b.buffer_type = MYSQL_TYPE_STRING;
                b.buffer = const_cast<char*>(s.data());
                b.buffer_length = static_cast<unsigned long>(s.size());
                plen_[i] = static_cast<unsigned long>(s.size());
                b.length = &plen_[i];
                break;
            }
            case 5:
                ptime_[i] = ToMysqlTime(std::get<5>(v));
                b.buffer_type = MYSQL_TYPE_DATETIME;
                b.buffer = &ptime_[i];
                break;
        }
    }
    if (n > 0 && mysql_stmt_bind_param(h, pbind_.data())) FailStmt(sql, h);
    // The clock restarts here so that time spent preparing does not count towards the wait that
    // FailStmt measures.
    sentAt_ = std::chrono::steady_clock::now();
    if (mysql_stmt_execute(h) != 0) FailStmt(sql, h);
    Result r;
    // No result columns means a statement such as an INSERT or UPDATE, which yields counts instead
    // of rows.
    if (mysql_stmt_field_count(h) == 0) {
        r.affectedRows = mysql_stmt_affected_rows(h);
        r.lastInsertId = mysql_stmt_insert_id(h);
        return r;
    }
    ReadRows(sql, h, r, sink);
    return r;
}

// Binds each column to a buffer chosen by its type, then fetches row by row straight from the
// server, without storing the whole result in the client first. The connection is therefore busy
// until the result is read to its end or freed.
void Conn::ReadRows(std::string_view sql, MYSQL_STMT* h, Result& r, const RowSink* sink) {
    MYSQL_RES* meta = mysql_stmt_result_metadata(h);
    if (!meta) FailStmt(sql, h);
    unsigned nf = mysql_num_fields(meta);
    MYSQL_FIELD* fields = mysql_fetch_fields(meta);
    r.columns.resize(nf);
    // Sized before binding, because rbind_ points into these elements. Text buffers that grew for
    // an earlier result can be reused.
    cols_.resize(nf);
    rbind_.assign(nf, MYSQL_BIND{});
    for (unsigned i = 0; i < nf; ++i) {
        const MYSQL_FIELD& f = fields[i];
        r.columns[i].assign(f.name, f.name_length);
        ColBuf& c = cols_[i];
        MYSQL_BIND& b = rbind_[i];
        switch (f.type) {
            case MYSQL_TYPE_TINY:
            case MYSQL_TYPE_SHORT:
            case MYSQL_TYPE_LONG:
            case MYSQL_TYPE_INT24:
            case MYSQL_TYPE_LONGLONG:
            case MYSQL_TYPE_YEAR:
                c.kind = ColBuf::Kind::Int;
                c.isUnsigned = (f.flags & UNSIGNED_FLAG) != 0;
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = &c.i;
                b.is_unsigned = c.isUnsigned;
                break;
            case MYSQL_TYPE_DATETIME:
            case MYSQL_TYPE_TIMESTAMP:
            case MYSQL_TYPE_DATE:
                c.kind = ColBuf::Kind::Time;
                c.dateOnly = f.type == MYSQL_TYPE_DATE;
                b.buffer_type = f.type == MYSQL_TYPE_DATE ? MYSQL_TYPE_DATE : MYSQL_TYPE_DATETIME;
                b.buffer = &c.t;
                b.buffer_length = sizeof c.t;
                break;
            case MYSQL_TYPE_FLOAT:
            case MYSQL_TYPE_DOUBLE:
                c.kind = ColBuf::Kind::Double;
                b.buffer_type = MYSQL_TYPE_DOUBLE;
                b.buffer = &c.d;
                break;
            // Other types arrive as text, DECIMAL among them, which keeps its exact digits. The
            // buffer starts at 64 bytes and grows when a longer value turns up.
            default:
                c.kind = ColBuf::Kind::Text;
                if (c.buf.size() < 64) c.buf.resize(64);
                b.buffer_type = MYSQL_TYPE_STRING;
                b.buffer = c.buf.data();
                b.buffer_length = static_cast<unsigned long>(c.buf.size());
                break;
        }
        b.length = &c.length;
        b.is_null = &c.isNull;
        b.error = &c.error;
    }
    mysql_free_result(meta);
    if (mysql_stmt_bind_result(h, rbind_.data())) FailStmt(sql, h);
    // A sink needs room for a single row at a time; otherwise space for four rows is only a
    // starting size.
    r.cells.reserve(sink ? nf : nf * 4);
    while (true) {
        int rc = mysql_stmt_fetch(h);
        if (rc == MYSQL_NO_DATA) break;
        // Only 1 is an error. MYSQL_DATA_TRUNCATED goes on to the loop, where a text longer than
        // its buffer is read again.
        if (rc == 1) FailStmt(sql, h);
        bool rebind = false;
        for (unsigned i = 0; i < nf; ++i) {
            ColBuf& c = cols_[i];
            r.cells.emplace_back();
            Cell& cell = r.cells.back();
            // A NULL keeps its default cell, so a row takes exactly nf cells and, without a sink,
            // column i of row k is at k * nf + i.
            if (c.isNull) continue;
            switch (c.kind) {
                case ColBuf::Kind::Int:
                    if (c.isUnsigned) {
                        cell.type = Cell::Type::UInt;
                        // The unsigned value was fetched into a signed field; the cast gives it
                        // back, so a stored -1 reads as 18446744073709551615.
                        cell.u = static_cast<uint64_t>(c.i);
                    } else {
                        cell.type = Cell::Type::Int;
                        cell.i = c.i;
                    }
                    break;
                case ColBuf::Kind::Double:
                    cell.type = Cell::Type::Double;
                    cell.d = c.d;
                    break;
                case ColBuf::Kind::Time:
                    if (c.t.year == 0 && c.t.month == 0 && c.t.day == 0) break;  // zero date: NULL
                    cell.type = Cell::Type::Time;
                    cell.i = UnixSeconds(c.t);
                    cell.dateOnly = c.dateOnly;
                    break;
                case ColBuf::Kind::Text:
                    cell.type = Cell::Type::Text;
                    if (c.length > c.buf.size()) {
                        // Longer than the buffer: read the whole value and keep the larger
                        // buffer for the rows that follow.
                        c.buf.resize(c.length);
                        MYSQL_BIND whole = rbind_[i];
                        whole.buffer = c.buf.data();
                        whole.buffer_length = static_cast<unsigned long>(c.buf.size());
                        // Reads column i of the current row again from offset 0. For a 200-byte
                        // value and a 64-byte buffer, length already says 200, so the buffer has
                        // grown to 200 and receives the whole text.
                        if (mysql_stmt_fetch_column(h, &whole, i, 0) != 0) FailStmt(sql, h);
                        rbind_[i].buffer = c.buf.data();
                        rbind_[i].buffer_length = static_cast<unsigned long>(c.buf.size());
                        rebind = true;
                    }
                    cell.text.assign(c.buf.data(), c.length);
                    break;
            }
        }
        // The library works from its own copy of the binds. Without binding again, the next fetch
        // would write through the old pointer into memory the resize may have freed.
        if (rebind && mysql_stmt_bind_result(h, rbind_.data())) FailStmt(sql, h);
        if (sink) {
            // Counted before the call, so a row whose sink throws is included.
            ++streamed_;
            try {
                (*sink)(r);
            } catch (...) {
                // The rest of the result must still be read off the connection.
                mysql_stmt_free_result(h);
                // Leaves the cached statement ready for another execute before the sink's
                // exception goes on to the caller.
                mysql_stmt_reset(h);
                r.cells.clear();
                throw;
            }
            r.cells.clear();
        }
    }
    mysql_stmt_free_result(h);
}

// Sends one statement as plain text, without the cache, and discards any rows it returns.
void Conn::Simple(std::string_view sql) {
    if (mysql_real_query(m_, sql.data(), static_cast<unsigned long>(sql.size())) != 0) FailConn();
    // A null result has two meanings: with no columns the statement simply returns no rows, with
    // columns the result could not be read.
    if (MYSQL_RES* res = mysql_store_result(m_)) mysql_free_result(res);
    else if (mysql_field_count(m_) != 0) FailConn();
}

// Runs several statements sent as one text, with multi-statement mode on just for this call. It
// opens no transaction itself, so when one statement fails, the effects of those before it may
// remain.
void Conn::Script(std::string_view sql) {
    if (mysql_set_server_option(m_, MYSQL_OPTION_MULTI_STATEMENTS_ON) != 0) FailConn();
    bool failed = mysql_real_query(m_, sql.data(), static_cast<unsigned long>(sql.size())) != 0;
    if (!failed) {
        // Each result has to be taken off the connection before the next can be read.
        // mysql_next_result gives 0 when another follows, -1 after the last and a positive number
        // when the next statement failed.
        while (true) {
            if (MYSQL_RES* res = mysql_store_result(m_)) mysql_free_result(res);
            else if (mysql_field_count(m_) != 0) {
                failed = true;
                break;
            }
            int next = mysql_next_result(m_);
            if (next == -1) break;
            if (next > 0) {
                failed = true;
                break;
            }
        }
    }
    if (failed) {
        // Copied before the option call below, which would overwrite the connection's error.
        DbError err(mysql_errno(m_), mysql_error(m_));
        // After an ordinary server error the mode is switched off again; if that fails too, the
        // connection is marked broken, as it would go on accepting several statements per query.
        if (err.ConnectionLost() || err.Number() >= 2000) broken = true;
        else if (mysql_set_server_option(m_, MYSQL_OPTION_MULTI_STATEMENTS_OFF) != 0) broken = true;
        throw err;
    }
    if (mysql_set_server_option(m_, MYSQL_OPTION_MULTI_STATEMENTS_OFF) != 0) FailConn();
}

// Asks the server for a sign of life. As reconnecting is turned off in Open, a dead connection
// fails here instead of being replaced by a new session.
bool Conn::Ping() {
    if (mysql_ping(m_) != 0) {
        broken = true;
        return false;
    }
    return true;
}

// True when no transaction is open and the server's autocommit flag is the opposite of txMode_. It
// reads the status sent with the server's last reply, without a round trip. Outside transaction
// mode, a leftover SET autocommit = 0 makes it false.
bool Conn::Clean() const {
    unsigned int status = 0;
    mariadb_get_infov(m_, MARIADB_CONNECTION_SERVER_STATUS, &status);
    return (status & SERVER_STATUS_IN_TRANS) == 0 && ((status & SERVER_STATUS_AUTOCOMMIT) != 0) == !txMode_;
}

// The flag changes only after the server has accepted the switch, so the two stay in step. Turning
// autocommit back on commits a transaction that is still open.
void Conn::SetTxMode(bool on) {
    if (mysql_autocommit(m_, on ? 0 : 1) != 0) FailConn();
    txMode_ = on;
}

// Reports the server's state, not txMode_: with autocommit off, a transaction begins with the
// first statement that needs one, so this can be false right after SetTxMode(true).
bool Conn::InTransaction() const {
    unsigned int status = 0;
    mariadb_get_infov(m_, MARIADB_CONNECTION_SERVER_STATUS, &status);
    return (status & SERVER_STATUS_IN_TRANS) != 0;
}

unsigned long Conn::ThreadId() const { return mysql_thread_id(m_); }

}  // namespace db::detail
