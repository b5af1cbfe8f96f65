/*
 * Answers the storefront's category tree and single category from the admin category service,
 * scoped to the request's shop and view. The tree goes out as cached bytes when it can, while a
 * single category goes through the service on each call.
 */
#include "app/controller/mallController/cats.h"

#include <stdexcept>

#include "app/com/ctxcache/ctxcache.h"
#include "app/com/response.h"
#include "app/controller/mallController/base.h"
#include "utility/record/record_json.h"

namespace mallController {

mallForm::CatListRes cat::List(model::Context& ctx, const mallForm::CatListReq& req) {
    service::admin::CatListParam in{req.name, req.Page.page, req.Page.limit, GetViewId(ctx), GetShopId(ctx)};
    mallForm::CatListRes res;
    // Set by the builder and read by the keep test, so a partly read tree is still sent but does
    // not become the stored reply.
    bool complete = true;
    // Kept as its bytes while the catalogue (the shop's categories and goods) and the shop's
    // settings stay as they were, when every read of the tree answered.
    auto written = ctxcache::BothThrough<std::shared_ptr<const std::string>>(
        ctx, "cat-tree-reply",
        {std::to_string(in.ShopId), std::to_string(in.ViewId), std::to_string(req.Page.page),
         std::to_string(req.Page.limit)},
        [&] {
            auto tree = service::admin::Cats().MallList(ctx, in);
            complete = tree.complete;
            res = {std::move(tree.List), {req.Page.page, req.Page.limit, tree.Total}, nullptr};
            return response::WriteData(rec::ToJson(res));
        },
        [&](const std::shared_ptr<const std::string>& w) { return w != nullptr && complete; });
    // With bytes in hand the list and page parts stay empty.
    if (written) return {{}, {}, std::move(written)};
    return res;
}

mallForm::CatInfoRes cat::Info(model::Context& ctx, const mallForm::CatInfoReq& req) {
    int64_t shopId = GetShopId(ctx);
    auto d = service::admin::Cats().Info(ctx, req.cat_id, GetViewId(ctx));
    // The service is asked by id and view alone, so the shop has to be compared here.
    if (d.shop_id != shopId) throw std::runtime_error("data is null");
    return {d};
}

}  // namespace mallController
