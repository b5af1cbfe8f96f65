/*
 * Loads an install script into a scratch database and reads query results back as text. A script
 * runs statement by statement on one connection, so session settings made in it hold for its later
 * statements, whereas each query opens a connection of its own.
 */
#include "tests/support/schema.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "release/sqlscript.h"
#include "tests/support/mysql_conn.h"

namespace testsupport {
void LoadSchema(const ScratchDb& db) { LoadSchemaFile(db, SourceDir() + "/storage/init/init.sql"); }

void LoadSchemaFile(const ScratchDb& db, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    MysqlConn m = MysqlConnect(db.Params(), db.Name().c_str());
    release::ExecuteSqlScript(text.str(), [&](const std::string& sql) { MysqlRun(m.get(), sql); });
}

const ScratchDb& SchemaDb() {
    static ScratchDb db;
    // Runs once, after the database has been made. If loading throws, the static stays
    // uninitialised and the next call loads again.
    static bool loaded = [] {
        LoadSchema(db);
        return true;
    }();
    (void)loaded;
    return db;
}

TextRows QueryText(const ScratchDb& db, const std::string& sql) {
    MysqlConn m = MysqlConnect(db.Params(), db.Name().c_str());
    if (mysql_real_query(m.get(), sql.data(), sql.size()) != 0)
        throw std::runtime_error("Error " + std::to_string(mysql_errno(m.get())) + ": " + mysql_error(m.get()));
    TextRows rows;
    MYSQL_RES* r = mysql_store_result(m.get());
    // A statement without a result set, such as an INSERT, ends here with no rows.
    if (!r) return rows;
    unsigned n = mysql_num_fields(r);
    while (MYSQL_ROW row = mysql_fetch_row(r)) {
        // The lengths are needed because a value may contain zero bytes, at which a plain C string
        // would end.
        unsigned long* len = mysql_fetch_lengths(r);
        auto& out = rows.emplace_back();
        for (unsigned i = 0; i < n; ++i) {
            if (row[i]) out.emplace_back(std::string(row[i], len[i]));
            else out.emplace_back(std::nullopt);
        }
    }
    mysql_free_result(r);
    return rows;
}

std::vector<std::string> ColumnText(const ScratchDb& db, const std::string& sql) {
    std::vector<std::string> out;
    for (const auto& row : QueryText(db, sql)) out.push_back(row.at(0).value_or("NULL"));
    return out;
}

}  // namespace testsupport
