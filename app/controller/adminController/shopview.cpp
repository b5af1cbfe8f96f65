/*
 * Manages the views of the caller's shop through the mall service. The shop id is taken from the
 * request context and goes into the service input, except for Info, which reads by view id and
 * compares the shop itself.
 */
#include "app/controller/adminController/shopview.h"

#include <algorithm>
#include <string>

#include "app/controller/adminController/base.h"
#include "app/service/mall/shopview.h"
#include "utility/logger.h"
#include "xerror/xerror.h"

namespace adminController {

adminForm::ShopViewAddRes shopView::Add(model::Context& ctx, const adminForm::ShopViewAddReq& req) {
    service::mall::ShopViewAddInp in{req.view_id, GetShopId(ctx), req.name, req.language, req.currency};
    return {service::mall::ShopView().Add(ctx, in)};
}

adminForm::ShopViewInfoRes shopView::Info(model::Context& ctx, const adminForm::ShopViewInfoReq& req) {
    int64_t shopId = GetShopId(ctx);
    utility::Info("shop view info: view_id=" + std::to_string(req.view_id));
    auto view = service::mall::ShopView().Info(ctx, req.view_id);
    // The view is read without a shop, so ownership is decided here. The empty case is tested
    // first, as the comparison dereferences the view.
    if (!view || view->ShopId != shopId) throw xerror::NO_PERMISSION_SHOP;
    return {*view};
}

adminForm::ShopViewListRes shopView::List(model::Context& ctx, const adminForm::ShopViewListReq& req) {
    service::mall::ShopViewListInp in{GetShopId(ctx), req.Page.page, req.Page.limit};
    service::mall::ShopViewList page = service::mall::ShopView().List(ctx, in);
    adminForm::ShopViewListRes res;
    res.list = std::move(page.List);
    // Reorders only the rows of this page, not the whole list: a page holding ids 9, 8, 0 is shown
    // as 0, 8, 9.
    std::stable_sort(res.list.begin(), res.list.end(),
                     [](const auto& a, const auto& b) { return a.ViewId < b.ViewId; });
    res.Page = {in.Page, in.Limit, page.TotalCount};
    return res;
}

void shopView::OpenAutoTrans(model::Context& ctx, const adminForm::ShopViewOpenAutoTransReq& req) {
    // The pair is positional: the caller's shop first, then the view.
    service::mall::ShopView().OpenShopViewAutoTrans(ctx, {GetShopId(ctx), req.View.view_id});
}

void shopView::CloseAutoTrans(model::Context& ctx, const adminForm::ShopViewCloseAutoTransReq& req) {
    service::mall::ShopView().CloseShopViewAutoTrans(ctx, {GetShopId(ctx), req.View.view_id});
}

}  // namespace adminController
