// The `stock-pool` command: the stock pool's maintenance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>

namespace model {
class Context;
}

namespace boot {

// `tarvo stock-pool rebuild [--shop N]`: sets the pool of every warehouse (of shop N only, with
// --shop) from the database under the stock lock, and writes one line per count it changed
// and a closing line with the number of warehouses and changes to `out`. Throws what the
// rebuild throws ("lock is in use" while a pick or another rebuild holds the lock).
void RebuildStockPool(model::Context& ctx, int64_t shopId, std::ostream& out);

// Builds from the database, one warehouse at a time, the pool of every warehouse whose hash is
// not trusted whole (Redis new, emptied, failed over or back from older data): the server runs it
// once it serves, and picks go on between its slices (each sets the counts it needs). A warehouse
// whose build cannot take the lock or fails is left to the picks and the reconciliation. Answers
// the number of warehouses built; `stop` ends it between two.
size_t WarmStockPool(model::Context& ctx, const std::function<bool()>& stop);

}  // namespace boot
