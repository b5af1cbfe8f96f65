#include "app/dao/mall_shop_view.h"

#include "app/model/do/mall_shop_view.h"
#include "db/error.h"

namespace dao {

void MallShopViewDao::InsertDefaultShopView(model::Context& ctx, int64_t shopId) const {
    do_::MallShopView view;
    view.ShopId = shopId;
    view.Name = "default";
    view.Language = "en-US";
    view.Currency = "USD";
    view.AutoTrans = 0;
    view.IsDefault = 1;
    db::Mapped([&] { return Ctx(ctx).Insert(view); });
}

}  // namespace dao
