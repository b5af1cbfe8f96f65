/*
 * Turns the console's notice requests into calls on the notice service and shapes the replies. The
 * list is asked for with the caller's shop id, and an edit stamps that id on the row unless the
 * caller is an admin. Nothing is cached, and errors from the service pass through uncaught.
 */
#include "app/controller/adminController/notice.h"

#include "app/controller/adminController/base.h"
#include "app/service/admin/notice.h"
#include "utility/record/record_json.h"

namespace adminController {

adminForm::NoticeListRes notice::List(model::Context& ctx, const adminForm::NoticeListReq& req) {
    service::admin::NoticeListInp in{req.Page.page, req.Page.limit, req.title, req.type, req.Status.status,
                                     GetShopId(ctx)};
    auto page = service::admin::Notice().List(ctx, in);
    adminForm::NoticeListRes res;
    // Each row is moved into a reply entry whose two further strings start out empty.
    for (auto& row : page.List) res.list.push_back({std::move(row), "", ""});
    res.Page = {req.Page.page, req.Page.limit, page.TotalCount};
    return res;
}

nlohmann::ordered_json notice::View(model::Context& ctx, const adminForm::NoticeViewReq& req) {
    GetShopId(ctx);
    auto row = service::admin::Notice().View(ctx, req.id);
    // A null row becomes {} rather than null, so the client gets an object either way.
    return row ? rec::ToJson(*row) : nlohmann::ordered_json::object();
}

void notice::Edit(model::Context& ctx, const adminForm::NoticeEditReq& req) {
    entity::AdminNotice row = req.Notice;
    // A non-admin's row gets the caller's shop whatever the form said; an admin's keeps the shop
    // id sent, which is how a notice for shop 0 can be saved.
    if (!IsAdmin(ctx)) row.ShopId = GetShopId(ctx);
    service::admin::Notice().Edit(ctx, row);
}

void notice::Delete(model::Context& ctx, const adminForm::NoticeDeleteReq& req) {
    GetShopId(ctx);
    service::admin::Notice().Delete(ctx, req.id);
}

adminForm::NoticeNameUniqueRes notice::NameUnique(model::Context& ctx, const adminForm::NoticeNameUniqueReq& req) {
    return {service::admin::Notice().NameUnique(ctx, req.name, req.id)};
}

adminForm::NoticeMaxSortRes notice::MaxSort(model::Context& ctx, const adminForm::NoticeMaxSortReq& req) {
    return {service::admin::Notice().MaxSort(ctx, req.id)};
}

}  // namespace adminController
