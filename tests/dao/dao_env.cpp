/*
 * Builds one scratch database per process on first use and sends the helpers' SQL straight to it,
 * so tests can seed and inspect rows without the data layer they are checking.
 */
#include "tests/dao/dao_env.h"

#include "db/database.h"

namespace daotest {

const testsupport::ScratchDb& Db() {
    static testsupport::ScratchDb db;
    static bool ready = [] {
        testsupport::LoadSchema(db);
        testsupport::WriteTestConfig(db.Name(), testsupport::UniqueName("daotest:"));
        // Reloaded last, once the config naming the scratch database has been written.
        db::DB().Reload();
        return true;
    }();
    (void)ready;
    return db;
}

void Clear(std::initializer_list<const char*> tables) {
    std::string sql;
    for (const char* t : tables) sql += std::string("TRUNCATE `") + t + "`;";
    Db().Exec(sql);
}

std::string Cell(const std::string& sql) {
    auto rows = testsupport::QueryText(Db(), sql);
    if (rows.empty() || rows[0].empty()) return {};
    return rows[0][0].value_or("");
}

size_t Rows(const std::string& sql) { return testsupport::QueryText(Db(), sql).size(); }

}  // namespace daotest
