/*
 * Lists the views of the request's shop, sorted here by ascending ViewId so the reply does not
 * depend on the order the service returns.
 */
#include "app/controller/mallController/shopview.h"

#include <algorithm>

#include "app/controller/mallController/base.h"
#include "app/service/mall/shopview.h"

namespace mallController {

mallForm::ShopViewRes shopView::List(model::Context& ctx, const mallForm::ShopViewReq&) {
    mallForm::ShopViewRes res;
    res.list = service::mall::ShopView().All(ctx, GetShopId(ctx));
    std::stable_sort(res.list.begin(), res.list.end(),
                     [](const auto& a, const auto& b) { return a.ViewId < b.ViewId; });
    return res;
}

}  // namespace mallController
