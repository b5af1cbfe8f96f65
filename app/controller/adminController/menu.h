// Console menus: administration, the trees of the role and post editors.
#pragma once

#include <optional>
#include <vector>

#include "app/form/adminForm/menu.h"
#include "app/model/context.h"

namespace adminController {

// Declares the console's menu operations: role and post menu trees, a search, a paged list,
// uniqueness checks, the highest sort value, and viewing, editing and deleting. The struct has no
// data members, so handlers can be called in any order on any instance. Delete and Edit return
// nothing, which leaves an exception as their one way to report a failure.
struct menu {
    model::MenuRoleListModel RoleList(model::Context& ctx, const adminForm::MenuRoleListReq& req);
    model::MenuRoleListModel SubRoleList(model::Context& ctx, const adminForm::MenuSubRoleListReq& req);
    std::vector<model::TreeMenu> SearchList(model::Context& ctx, const adminForm::MenuSearchListReq& req);
    form::SortRes MaxSort(model::Context& ctx, const adminForm::MenuMaxSortReq& req);
    form::UniqueRes NameUnique(model::Context& ctx, const adminForm::MenuNameUniqueReq& req);
    form::UniqueRes CodeUnique(model::Context& ctx, const adminForm::MenuCodeUniqueReq& req);
    void Delete(model::Context& ctx, const adminForm::MenuDeleteReq& req);
    void Edit(model::Context& ctx, const adminForm::MenuEditReq& req);
    // No data for an unknown menu.
    std::optional<input::MenuViewModel> View(model::Context& ctx, const adminForm::MenuViewReq& req);
    adminForm::MenuListRes List(model::Context& ctx, const adminForm::MenuListReq& req);
};

}  // namespace adminController
