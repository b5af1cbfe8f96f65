#include "app/controller/mallController/cats.h"

#include <stdexcept>

#include "app/controller/mallController/base.h"

namespace mallController {

mallForm::CatListRes cat::List(model::Context& ctx, const mallForm::CatListReq& req) {
    service::admin::CatListParam in{req.name, req.Page.page, req.Page.limit, GetViewId(ctx), GetShopId(ctx)};
    auto tree = service::admin::Cats().MallList(ctx, in);
    return {std::move(tree.List), {req.Page.page, req.Page.limit, tree.Total}};
}

mallForm::CatInfoRes cat::Info(model::Context& ctx, const mallForm::CatInfoReq& req) {
    int64_t shopId = GetShopId(ctx);
    auto d = service::admin::Cats().Info(ctx, req.cat_id, GetViewId(ctx));
    if (d.shop_id != shopId) throw std::runtime_error("data is null");
    return {d};
}

}  // namespace mallController
