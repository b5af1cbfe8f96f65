// The system's schema in a scratch database: all tables of storage/init/init.sql with its seed
// rows, run by the same script rules as the install step.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/env.h"

namespace testsupport {

// Runs storage/init/init.sql in the scratch database on one connection. Throws on failure.
void LoadSchema(const ScratchDb& db);
// Runs another install script (a path) the same way.
void LoadSchemaFile(const ScratchDb& db, const std::string& path);

// One scratch database with the schema for the whole test binary, made on first use and
// dropped when the binary exits.
const ScratchDb& SchemaDb();

// One query on a connection of its own: every row, each column as text (nullopt for NULL).
using TextRows = std::vector<std::vector<std::optional<std::string>>>;
TextRows QueryText(const ScratchDb& db, const std::string& sql);
// The first column of every row as text ("NULL" for NULL).
std::vector<std::string> ColumnText(const ScratchDb& db, const std::string& sql);

}  // namespace testsupport
