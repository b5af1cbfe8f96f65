// The accessor of `mall_order` (orders, one row per shop order) and its one instance. The generated part is
// app/dao/internal/mall_order.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_order.h"
#include "db/filter.h"

namespace dao {

class MallOrderDao : public internal::MallOrderDao {
public:
    // The columns an order list may filter on, with their types; built once, read-only after.
    const db::FilterFields& FilterFields() const;
};

extern MallOrderDao MallOrder;

}  // namespace dao
