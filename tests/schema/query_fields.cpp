/*
 * Turns the table list into one entry per query record, keeping listed and self-declared table
 * names apart.
 */
#include "app/dao/internal/table_list.h"
#include "app/model/do/do.h"
#include "tests/schema/record_fields.h"

namespace schematest {

std::vector<TableFields> QueryRecordFields() {
#define QUERY(Type, name) {#name, do_::Type::table, kFields<do_::Type>},
    return {TARVO_FOR_EACH_TABLE(QUERY)};
#undef QUERY
}

}  // namespace schematest
