// sRecharge: the recharge slips of shops in mall_recharge_slip.
#pragma once

#include "app/service/mall/recharge.h"

namespace logic::mall {

class sRecharge : public service::mall::IRecharge {
public:
    // Inserts a new slip; changes to an existing one go through UpdateByRechargeID.
    void Save(model::Context& ctx, const entity::MallRechargeSlip& slip) override;
    // Looks the slip up by its recharge id, the same key the update uses.
    entity::MallRechargeSlip GetByRechargeID(model::Context& ctx, const std::string& rechargeId) override;
    // Writes just the columns passed in.
    int64_t UpdateByRechargeID(model::Context& ctx, const std::string& rechargeId,
                               const db::Data& columns) override;
    std::vector<entity::MallRechargeSlip> Paging(model::Context& ctx, int64_t shopId, int page,
                                                 int size) override;
};

}  // namespace logic::mall
