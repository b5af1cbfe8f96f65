/*
 * Keeps the shipping weights of a shop's warehouses, where one weight may be used once per shop.
 * Creating looks up the warehouse and the weight first, but the key in the database has the last
 * word; updating relies on that key alone.
 */
#include "app/controller/adminController/shippingpolicy.h"

#include <stdexcept>

#include "app/controller/adminController/base.h"
#include "app/service/admin/warehouse.h"
#include "utility/datetime.h"
#include "xerror/xerror.h"

namespace adminController {
namespace {

constexpr const char* kNoWarehouse = "warehouse does not exist";
constexpr const char* kSameWeight = "warehouse weights cannot be the same";

// Runs f; a weight the shop already uses (the key over shop and weight) reads as kSameWeight.
template <class F>
void SameWeightAs(F&& f) {
    try {
        f();
    } catch (const xerror::Error& e) {
        // Only the duplicate key is reworded; every other error is rethrown unchanged.
        if (e == xerror::DATA_EXISTS) throw std::runtime_error(kSameWeight);
        throw;
    }
}

}  // namespace

adminForm::PriorityCreateRes cShippingPolicy::PriorityCreate(model::Context& ctx,
                                                             const adminForm::PriorityCreateReq& req) {
    int64_t shopId = GetShopId(ctx);
    // Any failure of this lookup, a failed read included, answers as a missing warehouse.
    try {
        service::admin::WareHouse().GetByWareHouseId(ctx, shopId, req.WarehouseId);
    } catch (const std::exception&) {
        throw std::runtime_error(kNoWarehouse);
    }
    auto& policy = service::admin::WareHousePriorityShipping();
    // The flag carries the result out of the try: a throw of kSameWeight inside it would be
    // swallowed by the catch below.
    bool taken = false;
    try {
        policy.GetByWeight(ctx, shopId, req.Weight);
        taken = true;
    } catch (const std::exception&) {
        // None, or a failed read: the insert below decides.
    }
    if (taken) throw std::runtime_error(kSameWeight);
    do_::MallWarehousePriorityShipping row;
    row.WarehouseId = req.WarehouseId;
    row.Weight = req.Weight;
    row.ShopId = shopId;
    row.CreateTime = utility::DateTime::Now();
    // Another request may take the weight between the lookup and this insert.
    SameWeightAs([&] { policy.Insert(ctx, row); });
    return {req.WarehouseId, req.Weight};
}

void cShippingPolicy::PriorityUpdate(model::Context& ctx, const adminForm::PriorityUpdateReq& req) {
    int64_t shopId = GetShopId(ctx);
    auto& policy = service::admin::WareHousePriorityShipping();
    // Order matters: with A at 1 and B at 2, moving B to 3 first frees 2 for A.
    for (const auto& s : req.Settings)
        SameWeightAs([&] { policy.Update(ctx, shopId, s.WarehouseId, db::Data{{"weight", s.Weight}}); });
}

}  // namespace adminController
