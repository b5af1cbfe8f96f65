/*
 * Keeps goods and their per-view copies in two separately registered slots.
 */
#include "app/service/admin/goods.h"

#include "app/service/registry.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IGoods, Goods)
TARVO_SERVICE_SLOT(IGoodsSub, GoodsSub)
}  // namespace service::admin
