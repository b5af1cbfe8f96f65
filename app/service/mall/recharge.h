// IRecharge: the recharge slips of shops.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/model/context.h"
#include "app/model/entity/mall_recharge_slip.h"
#include "db/value.h"

namespace service::mall {

// Database failures are mapped by the coded-error mapping.
class IRecharge {
public:
    virtual ~IRecharge() = default;
    // Inserts the slip, leaving out its empty fields.
    virtual void Save(model::Context& ctx, const entity::MallRechargeSlip& slip) = 0;
    // The slip of that number; NO_DATA when there is none.
    virtual entity::MallRechargeSlip GetByRechargeID(model::Context& ctx, const std::string& rechargeId) = 0;
    // Writes the columns of the slip of that number; answers the rows changed.
    virtual int64_t UpdateByRechargeID(model::Context& ctx, const std::string& rechargeId,
                                       const db::Data& columns) = 0;
    // Kept for the slips' list, which nothing offers yet: always an empty list.
    virtual std::vector<entity::MallRechargeSlip> Paging(model::Context& ctx, int64_t shopId, int page,
                                                         int size) = 0;
};

IRecharge& Recharge();
void RegisterRecharge(std::shared_ptr<IRecharge> impl);

}  // namespace service::mall
