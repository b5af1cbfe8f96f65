// The caller's departments (a staff sub-account: its merchant's).
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <vector>

#include "app/form/adminForm/dept.h"
#include "app/model/context.h"

namespace adminController {

struct dept {
    adminForm::DeptNameUniqueRes NameUnique(model::Context& ctx, const adminForm::DeptNameUniqueReq& req);
    void Delete(model::Context& ctx, const adminForm::DeptDeleteReq& req);
    void Edit(model::Context& ctx, const adminForm::DeptEditReq& req);
    adminForm::DeptMaxSortRes MaxSort(model::Context& ctx, const adminForm::DeptMaxSortReq& req);
    // The department's fields, or an empty object for an id that is not the caller's.
    nlohmann::ordered_json View(model::Context& ctx, const adminForm::DeptViewReq& req);
    std::vector<input::AdminDeptListModel> List(model::Context& ctx, const adminForm::DeptListReq& req);
    std::vector<input::AdminDeptListTreeModel> ListTree(model::Context& ctx,
                                                        const adminForm::DeptListTreeReq& req);
};

}  // namespace adminController
