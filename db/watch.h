// Writes to chosen tables, told to their listeners (process-wide caches of their rows).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace model {
class Context;
}

namespace db {

// At most this many listeners.
inline constexpr int kMaxWatches = 4;

// Adds a listener: `changed(true)` runs after a write statement (INSERT, UPDATE, DELETE, REPLACE,
// TRUNCATE, ALTER, DROP, CREATE, RENAME, LOAD) whose text names one of `tables` is committed:
// once per outermost transaction after its commit (never after a rollback, nor for a write undone
// with its savepoint), at once for a write outside a transaction, and after every script
// (Database::ExecScript). `changed(false)` runs when a database is configured anew (it may now
// be another one). Each listener is told only of its own tables. Add them before the first
// statement; past kMaxWatches a listener is refused (std::logic_error).
void WatchWrites(std::vector<std::string> tables, std::function<void(bool committed)> changed);
// Whether the context's open transaction has run a watched write (of any listener's tables) that
// is not rolled back: its reads must not be answered from copies made before it.
bool WroteWatched(const model::Context& ctx);

}  // namespace db
