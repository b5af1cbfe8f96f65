// Requests and replies of the console's priority shipping: the warehouses of the caller's shop
// and their weights (a heavier warehouse is tried earlier at order placement).
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "utility/record/record.h"

namespace adminForm {

struct PriorityCreateReq {
    static constexpr rec::Route route{"/shippingpolicy/priority/create", "POST", "shippingpolicy",
                                      "创建优先发货策略"};
    uint64_t WarehouseId = 0;
    int32_t Weight = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"warehouse_id", &PriorityCreateReq::WarehouseId,
                   "required|min:1#仓库id不能为空#仓库id最小为1", "仓库id"},
        rec::Field{"weight", &PriorityCreateReq::Weight, "", "权重"},
    };
};

// One warehouse's weight.
struct WeightSetting {
    uint64_t WarehouseId = 0;
    int32_t Weight = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"warehouse_id", &WeightSetting::WarehouseId, "", "仓库id"},
        rec::Field{"weight", &WeightSetting::Weight, "", "权重"},
    };
};

// The reply of a create: the request's warehouse and weight.
using PriorityCreateRes = WeightSetting;

struct PriorityUpdateReq {
    static constexpr rec::Route route{"/shippingpolicy/priority/update", "POST", "shippingpolicy",
                                      "修改优先发货策略"};
    std::vector<WeightSetting> Settings;
    static constexpr auto fields = std::tuple{
        rec::Field{"weight_setting", &PriorityUpdateReq::Settings, "required#权重设置不能为空", "权重设置"},
    };
};

}  // namespace adminForm
