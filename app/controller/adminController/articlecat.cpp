/*
 * Saves, lists and reads article categories under the caller's shop id. A saved base category
 * queues a translation job for the shop, while a per-view text is saved without one.
 */
#include "app/controller/adminController/articlecat.h"

#include <exception>

#include "app/controller/adminController/base.h"
#include "app/service/admin/transtask.h"
#include "xerror/xerror.h"

namespace adminController {

adminForm::ArticleCatIdRes articleCat::Add(model::Context& ctx, const adminForm::ArticleCatAddReq& req) {
    int64_t shopId = GetShopId(ctx);
    // Filled by position: the order must follow the fields of ArticleCatDetail. The shop id comes
    // from the caller, not the request.
    service::mall::ArticleCatDetail cat{req.cat_id, shopId, req.name, req.p_cat_id, req.weight, req.view_id, req.ai};
    int64_t id = service::mall::ArticleCats().Add(ctx, cat);
    try {
        // Runs only after a successful save, and its failure is dropped so the client still gets
        // the saved id.
        service::admin::TransTask().JobAddArticleCats(ctx, shopId, "");
    } catch (const std::exception&) {
    }
    return {id};
}

adminForm::ArticleCatListRes articleCat::List(model::Context& ctx, const adminForm::ArticleCatListReq& req) {
    service::mall::ArticleCatListInp in{req.name, req.Page.page, req.Page.limit, req.view_id, GetShopId(ctx)};
    auto page = service::mall::ArticleCats().List(ctx, in);
    return {std::move(page.List), {in.Page, in.Limit, page.TotalCount}};
}

adminForm::ArticleCatInfoRes articleCat::Info(model::Context& ctx, const adminForm::ArticleCatInfoReq& req) {
    service::mall::ArticleCatDetail cat;
    // A failed lookup gets the same error as a foreign category, so the reply does not tell which
    // ids exist.
    try {
        cat = service::mall::ArticleCats().Info(ctx, req.cat_id, req.view_id);
    } catch (const std::exception&) {
        throw xerror::NO_PERMISSION;
    }
    if (cat.ShopId != GetShopId(ctx)) throw xerror::NO_PERMISSION;
    return {cat};
}

adminForm::ArticleCatIdRes articleCat::SubAdd(model::Context& ctx, const adminForm::ArticleCatSubAddReq& req) {
    // Here req.sort takes the position that Add fills with req.weight.
    service::mall::ArticleCatDetail row{req.cat_id, GetShopId(ctx), req.name, req.p_cat_id, req.sort, req.view_id,
                                        req.ai};
    return {service::mall::ArticleCatsSub().Add(ctx, row)};
}

}  // namespace adminController
