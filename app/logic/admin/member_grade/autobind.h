// The automatic grade pass in set statements. Per shop it makes one grouped read of the
// customers' order counts and sums, one read of the pairs already bound and inserts only the
// pairs not yet bound. A pass over every shop (the scheduled job) reads only the customers whose
// orders or shop membership changed since the pass before; it reads a whole shop again when
// that shop's grades or thresholds changed, when a binding of the shop was removed or moved by
// hand, when no earlier pass is on record, and once a day.
//
// What an earlier pass saw is kept in Redis under kPassStateKey; without it (Redis emptied) the
// next pass reads every shop in full, which binds the same pairs.
#pragma once

#include <cstdint>

#include "app/model/context.h"

namespace logic::admin::autobind {

inline constexpr const char* kPassStateKey = "member_grade_auto_pass";

// What one pass did (logged, and read by tests).
struct Counts {
    int64_t shops = 0;          // shops with grades that were looked at
    int64_t fullShops = 0;      // of those, read in full
    int64_t members = 0;        // customers whose orders were read
    int64_t inserted = 0;       // pairs bound
};

// One pass: shopId > 0 reads that shop in full and keeps no state; 0 passes over every shop
// that has grades. Stops with db::Cancelled between statements once ctx.Cancel is set; the
// pairs bound before stay, and the state is saved only after a whole pass.
Counts Run(model::Context& ctx, int64_t shopId);

// The next pass reads the shop in full (a binding of it was removed or re-pointed by hand, which
// a pass must be able to bind again as it did before).
void ForgetShop(model::Context& ctx, int64_t shopId);

}  // namespace logic::admin::autobind
