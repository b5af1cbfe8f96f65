// The accessor of `mall_order_items` (lines of an order) and its one instance. The generated part is
// app/dao/internal/mall_order_items.h; the hand-written queries of this table go here.
#pragma once

#include <string>
#include <vector>

#include "app/dao/internal/mall_order_items.h"
#include "app/model/entity/mall_order_items.h"

namespace dao {

class MallOrderItemsDao : public internal::MallOrderItemsDao {
public:
    // The lines of the order in the order they were stored; database failures mapped.
    std::vector<entity::MallOrderItems> OfOrder(model::Context& ctx, const std::string& orderId) const;
};

extern MallOrderItemsDao MallOrderItems;

}  // namespace dao
