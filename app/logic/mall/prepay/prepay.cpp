/*
 * Reads one prepay detail by its detail id through db::Mapped, which hands database failures on as
 * the application's own errors.
 */
#include "app/logic/mall/prepay/prepay.h"

#include "app/dao/mall_prepay_details.h"
#include "db/error.h"

namespace logic::mall {

// The orderId is matched against the detail id column: a detail carries the id of the order it
// pays for.
entity::MallPrepayDetails sPrepay::GetPrepayDetailsByDetailID(model::Context& ctx,
                                                              const std::string& orderId) {
    return db::Mapped([&] {
        return dao::MallPrepayDetails.Ctx(ctx)
            .Where(dao::MallPrepayDetails.Columns().DetailId, orderId)
            .One<entity::MallPrepayDetails>();
    });
}

}  // namespace logic::mall
