#include "tests/support/schema.h"

#include <mysql.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "release/sqlscript.h"

namespace testsupport {
namespace {

struct Closer {
    void operator()(MYSQL* m) const { mysql_close(m); }
};
using Conn = std::unique_ptr<MYSQL, Closer>;

Conn Connect(const ScratchDb& db) {
    const DbParams& p = db.Params();
    Conn m(mysql_init(nullptr));
    mysql_options(m.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(m.get(), p.host.c_str(), p.user.c_str(), p.pass.c_str(), db.Name().c_str(), p.port,
                            nullptr, 0))
        throw std::runtime_error(std::string("test database: ") + mysql_error(m.get()));
    return m;
}

void Run(MYSQL* m, const std::string& sql) {
    if (mysql_real_query(m, sql.data(), sql.size()) != 0)
        throw std::runtime_error("Error " + std::to_string(mysql_errno(m)) + ": " + mysql_error(m));
    if (MYSQL_RES* r = mysql_store_result(m)) mysql_free_result(r);
}

}  // namespace

void LoadSchema(const ScratchDb& db) {
    std::ifstream in(SourceDir() + "/storage/init/init.sql", std::ios::binary);
    if (!in) throw std::runtime_error("cannot read storage/init/init.sql");
    std::stringstream text;
    text << in.rdbuf();
    Conn m = Connect(db);
    release::ExecuteSqlScript(text.str(), [&](const std::string& sql) { Run(m.get(), sql); });
}

TextRows QueryText(const ScratchDb& db, const std::string& sql) {
    Conn m = Connect(db);
    if (mysql_real_query(m.get(), sql.data(), sql.size()) != 0)
        throw std::runtime_error("Error " + std::to_string(mysql_errno(m.get())) + ": " + mysql_error(m.get()));
    TextRows rows;
    MYSQL_RES* r = mysql_store_result(m.get());
    if (!r) return rows;
    unsigned n = mysql_num_fields(r);
    while (MYSQL_ROW row = mysql_fetch_row(r)) {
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

}  // namespace testsupport
