// The accessor of `mall_shop_domain` (storefront domains of a shop) and its one instance. The generated part
// is app/dao/internal/mall_shop_domain.h; the hand-written queries of this table go here.
#pragma once

#include "app/dao/internal/mall_shop_domain.h"

namespace dao {

class MallShopDomainDao : public internal::MallShopDomainDao {};

extern MallShopDomainDao MallShopDomain;

}  // namespace dao
