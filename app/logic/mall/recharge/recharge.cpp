/*
 * Stores, reads and updates recharge slips, with the recharge id as the key for reads and updates.
 * These statements run inside db::Mapped, so callers see database failures as application errors.
 */
#include "app/logic/mall/recharge/recharge.h"

#include "app/dao/mall_recharge_slip.h"
#include "app/dao/prepay_orders.h"
#include "db/error.h"

namespace logic::mall {

void sRecharge::Save(model::Context& ctx, const entity::MallRechargeSlip& slip) {
    db::Mapped([&] { dao::MallRechargeSlip.Ctx(ctx).Insert(dao::SetFieldsOf(slip)); });
}

entity::MallRechargeSlip sRecharge::GetByRechargeID(model::Context& ctx, const std::string& rechargeId) {
    return db::Mapped([&] {
        return dao::MallRechargeSlip.Ctx(ctx)
            .Where(dao::MallRechargeSlip.Columns().RechargeId, rechargeId)
            .One<entity::MallRechargeSlip>();
    });
}

// The recharge id is the only condition, so the given columns are written whatever the slip holds;
// the result is what the update reports.
int64_t sRecharge::UpdateByRechargeID(model::Context& ctx, const std::string& rechargeId,
                                      const db::Data& columns) {
    return db::Mapped([&] {
        return dao::MallRechargeSlip.Ctx(ctx)
            .Where(dao::MallRechargeSlip.Columns().RechargeId, rechargeId)
            .Update(columns);
    });
}

std::vector<entity::MallRechargeSlip> sRecharge::Paging(model::Context&, int64_t, int, int) { return {}; }

}  // namespace logic::mall
