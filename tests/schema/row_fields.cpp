/*
 * Expands the table list into one TableFields per table, pairing its name with its entity's
 * fields.
 */
#include "app/dao/internal/table_list.h"
#include "app/model/entity/entity.h"
#include "tests/schema/record_fields.h"

namespace schematest {

std::vector<TableFields> RowRecordFields() {
#define ROW(Type, name) {#name, {}, kFields<entity::Type>},
    return {TARVO_FOR_EACH_TABLE(ROW)};
#undef ROW
}

}  // namespace schematest
