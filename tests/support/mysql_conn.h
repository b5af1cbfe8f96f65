// Raw Connector/C connections of the test fixtures (outside the system's own data layer, so
// that fixtures do not depend on what they test).
#pragma once

#include <mysql.h>

#include <memory>
#include <string>

#include "tests/support/env.h"

namespace testsupport {

struct MysqlCloser {
    void operator()(MYSQL* m) const { mysql_close(m); }
};
using MysqlConn = std::unique_ptr<MYSQL, MysqlCloser>;

// Connects to `db` (nullptr: no database selected); throws on failure.
MysqlConn MysqlConnect(const DbParams& p, const char* db, unsigned long flags = 0);
// Runs a statement (several with CLIENT_MULTI_STATEMENTS) and drops its results; throws
// "Error <n>: <message>".
void MysqlRun(MYSQL* m, const std::string& sql);

}  // namespace testsupport
