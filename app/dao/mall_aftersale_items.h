// The accessor of `mall_aftersale_items` (goods of an after-sale case) and its one instance. The generated part is
// app/dao/internal/mall_aftersale_items.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_aftersale_items.h"

namespace dao {

class MallAftersaleItemsDao : public internal::MallAftersaleItemsDao {};

extern MallAftersaleItemsDao MallAftersaleItems;

}  // namespace dao
