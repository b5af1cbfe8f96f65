// The `stock-pool` command: the stock pool's maintenance.
#pragma once

#include <cstdint>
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

}  // namespace boot
