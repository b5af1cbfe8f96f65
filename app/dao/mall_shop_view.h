// The accessor of `mall_shop_view` (views of a shop: one language and currency edition each) and its one
// instance. The generated part is app/dao/internal/mall_shop_view.h; the hand-written queries of this table
// go here.
#pragma once

#include <cstdint>

#include "app/dao/internal/mall_shop_view.h"
#include "app/model/context.h"

namespace dao {

class MallShopViewDao : public internal::MallShopViewDao {
public:
    // Inserts the view every new shop starts with: "default", en-US, USD, no automatic
    // translation, the default view. Database errors as coded errors.
    void InsertDefaultShopView(model::Context& ctx, int64_t shopId) const;
};

extern MallShopViewDao MallShopView;

}  // namespace dao
