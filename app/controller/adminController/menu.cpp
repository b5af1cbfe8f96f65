/*
 * Passes the console's menu requests on to the menu service: each method unpacks its form, makes
 * one call on a freshly built service object and returns or wraps the result. No state is held
 * here and no error is caught, so an exception from the service goes straight to whoever called
 * the handler. List is the one method that puts its reply together in steps.
 */
#include "app/controller/adminController/menu.h"

#include "app/logic/admin/guard.h"
#include "app/service/admin/menu.h"

namespace adminController {

model::MenuRoleListModel menu::RoleList(model::Context& ctx, const adminForm::MenuRoleListReq& req) {
    // The role id goes through IdOf before the service sees it, as the id in Delete does; the
    // other methods pass their ids as they came.
    return service::admin::Menu().RoleList(ctx, logic::admin::IdOf(req.RoleId));
}

model::MenuRoleListModel menu::SubRoleList(model::Context& ctx, const adminForm::MenuSubRoleListReq& req) {
    return service::admin::Menu().SubRoleList(ctx, req.MemberId, req.PostId);
}

std::vector<model::TreeMenu> menu::SearchList(model::Context& ctx, const adminForm::MenuSearchListReq& req) {
    return service::admin::Menu().SearchList(ctx, req.Name, req.Status.status);
}

form::SortRes menu::MaxSort(model::Context& ctx, const adminForm::MenuMaxSortReq& req) {
    return {service::admin::Menu().MaxSort(ctx, req.Id)};
}

form::UniqueRes menu::NameUnique(model::Context& ctx, const adminForm::MenuNameUniqueReq& req) {
    return {service::admin::Menu().NameUnique(ctx, req.Name, req.Id)};
}

form::UniqueRes menu::CodeUnique(model::Context& ctx, const adminForm::MenuCodeUniqueReq& req) {
    return {service::admin::Menu().CodeUnique(ctx, req.Code, req.Id)};
}

void menu::Delete(model::Context& ctx, const adminForm::MenuDeleteReq& req) {
    service::admin::Menu().Delete(ctx, logic::admin::IdOf(req.Id));
}

void menu::Edit(model::Context& ctx, const adminForm::MenuEditReq& req) {
    // The menu and its resource groups travel in one input, so the service receives both in a
    // single call.
    service::admin::Menu().Edit(ctx, input::MenuEditInp{req.Menu, req.ResGroups});
}

std::optional<input::MenuViewModel> menu::View(model::Context& ctx, const adminForm::MenuViewReq& req) {
    return service::admin::Menu().View(ctx, req.Id);
}

adminForm::MenuListRes menu::List(model::Context& ctx, const adminForm::MenuListReq& req) {
    auto page = service::admin::Menu().List(ctx, req.Pid, req.Page.page, req.Page.limit);
    adminForm::MenuListRes res;
    // Moving the rows out leaves page.total untouched, so it can still be read below.
    res.List = std::move(page.list);
    res.Page = {req.Page.page, req.Page.limit, page.total};
    return res;
}

}  // namespace adminController
