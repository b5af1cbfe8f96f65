// sOrderItem: writes the lines of placed orders into mall_order_items.
#pragma once

#include "app/service/mall/orderitem.h"

namespace logic::mall {

class sOrderItem : public service::mall::IOrderItem {
public:
    void Insert(model::Context& ctx, const std::vector<entity::MallOrderItems>& items) override;
};

}  // namespace logic::mall
