// The scratch database of the table-wrapper tests: the system's schema, configured as the
// group "default", with helpers to seed rows and read them back behind the data layer.
#pragma once

#include <initializer_list>
#include <string>

#include "app/model/context.h"
#include "tests/support/env.h"
#include "tests/support/schema.h"
#include "xerror/xerror.h"

namespace daotest {

// Made on first use (schema loaded, config written and read); dropped at exit.
const testsupport::ScratchDb& Db();
// Empties the tables.
void Clear(std::initializer_list<const char*> tables);
// The first cell of the first row as text ("" for no row or NULL).
std::string Cell(const std::string& sql);
// The number of rows a query returns.
size_t Rows(const std::string& sql);

// Expects f to throw the coded error `code`.
template <class F>
int64_t CodeOf(F&& f) {
    try {
        f();
    } catch (const xerror::Error& e) {
        return e.Code();
    } catch (...) {
        return -1;
    }
    return 0;
}

}  // namespace daotest
