/*
 * Maps the console's category requests to the category services, adding the caller's shop id to
 * each call that saves, lists or deletes. Info is different: it looks a category up by id and
 * view, then compares the shop itself. Saving a base category also queues the shop's category
 * translation.
 */
#include "app/controller/adminController/cats.h"

#include <exception>

#include "app/controller/adminController/base.h"
#include "app/service/admin/cats.h"
#include "app/service/admin/transtask.h"
#include "xerror/xerror.h"

namespace adminController {

adminForm::CatIdRes cat::Add(model::Context& ctx, const adminForm::CatAddReq& req) {
    model::CatDetail in;
    in.cat_id = req.cat_id;
    in.shop_id = GetShopId(ctx);
    in.name = req.name;
    in.p_cat_id = req.p_cat_id;
    in.weight = req.weight;
    in.image_url = req.image_url;
    in.view_id = req.view_id;
    in.slug = req.slug;
    in.ai = req.ai;
    // A failed save throws here, before the translation is queued, so no job is started for a
    // category that was not stored.
    int64_t id = service::admin::Cats().Add(ctx, in);
    try {
        service::admin::TransTask().JobAddCats(ctx, in.shop_id, "");
    } catch (const std::exception&) {
        // The category is saved; its translation waits for the next save.
    }
    return {id};
}

adminForm::CatListRes cat::List(model::Context& ctx, const adminForm::CatListReq& req) {
    service::admin::CatListParam in{req.name, req.Page.page, req.Page.limit, req.view_id, GetShopId(ctx)};
    auto page = service::admin::Cats().List(ctx, in);
    adminForm::CatListRes res;
    res.list = std::move(page.List);
    // The total is still valid after the move above, which took only the list.
    res.Page = {req.Page.page, req.Page.limit, page.Total};
    return res;
}

adminForm::CatInfoRes cat::Info(model::Context& ctx, const adminForm::CatInfoReq& req) {
    int64_t shopId = GetShopId(ctx);
    auto d = service::admin::Cats().Info(ctx, req.cat_id, req.view_id);
    // The row is known only by its id until this check, so it must stay ahead of the return.
    if (d.shop_id != shopId) throw xerror::NO_PERMISSION;
    return {d};
}

void cat::Delete(model::Context& ctx, const adminForm::CatDeleteReq& req) {
    // The shop id goes along with the category id, as the service needs both to tell whose
    // category is meant.
    service::admin::Cats().Delete(ctx, GetShopId(ctx), req.cat_id);
}

adminForm::CatParentListRes cat::ParentList(model::Context& ctx, const adminForm::CatParentListReq& req) {
    // The 0 is the parent id whose children are listed, which makes these the top level.
    return {service::admin::Cats().ParentList(ctx, 0, req.view_id, GetShopId(ctx))};
}

adminForm::CatIdRes cat::SubAdd(model::Context& ctx, const adminForm::CatSubAddReq& req) {
    service::admin::CatSubInp in{req.cat_id, GetShopId(ctx), req.view_id, req.name,
                                 req.weight, req.image_url,  req.ai};
    return {service::admin::CatsSub().Add(ctx, in)};
}

}  // namespace adminController
