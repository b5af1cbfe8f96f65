// A write held with the inserts of a WriteBatch (database.h): one whose answer nobody reads and
// whose failure fails the transaction, such as a conditional block that signals when it changes
// nothing. Held while a WriteBatch of the context's transaction lives, else run at once.
//
//   db::ExecHeld(db::DB(), "BEGIN NOT ATOMIC UPDATE ...; IF ROW_COUNT() = 0 THEN SIGNAL ...; END IF; END",
//                {n, id}, ctx);
#pragma once

#include <vector>

#include "app/model/context.h"
#include "db/sql.h"
#include "db/value.h"

namespace db {

class Database;

void ExecHeld(Database& db, Sql sql, const std::vector<Value>& args, model::Context& ctx);

}  // namespace db
