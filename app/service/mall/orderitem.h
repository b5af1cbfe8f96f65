// IOrderItem: the lines of placed orders.
#pragma once

#include <memory>
#include <vector>

#include "app/model/context.h"
#include "app/model/entity/mall_order_items.h"

namespace service::mall {

class IOrderItem {
public:
    virtual ~IOrderItem() = default;
    // Inserts the lines (of any number of orders) in one statement: a duplicate key fails the
    // whole statement with DATA_EXISTS and writes no line; database failures mapped.
    virtual void Insert(model::Context& ctx, const std::vector<entity::MallOrderItems>& items) = 0;
};

IOrderItem& OrderItem();
void RegisterOrderItem(std::shared_ptr<IOrderItem> impl);

}  // namespace service::mall
