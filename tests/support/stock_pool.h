// The stock of a warehouse's SKU as the tests set it: in the database (the judge of what can be
// reserved) and in the Redis pool (the fast copy), the pool's hash marked as built on the data
// the Redis server holds now, so that a pick trusts it.
//
//   testsupport::FreeUnits(101, 5, 50);     // 50 units free in both
//   testsupport::SetPoolCount(101, 5, 3);   // the pool alone (a pool that drifted)
#pragma once

#include <cstdint>

namespace testsupport {

// Sets the SKU's count in the warehouse's pool hash and marks the hash built.
void SetPoolCount(uint64_t warehouseId, int64_t skuId, int64_t n);
// Makes n units free for new orders, none held (for a test's start, its orders gone): the stock
// row (made when missing, of the warehouse's shop) holds n, and the pool's count is n.
void FreeUnits(uint64_t warehouseId, int64_t skuId, int64_t n);

}  // namespace testsupport
