/*
 * Passes department requests to the service together with the caller's account id, which stands
 * for the owner. View is the one call whose service lookup takes no owner, so it compares the
 * owner here.
 */
#include "app/controller/adminController/dept.h"

#include "app/controller/adminController/base.h"
#include "app/service/admin/dept.h"
#include "utility/record/record_json.h"

namespace adminController {

adminForm::DeptNameUniqueRes dept::NameUnique(model::Context& ctx, const adminForm::DeptNameUniqueReq& req) {
    return {service::admin::Dept().NameUnique(ctx, req.name, req.id, GetUserId(ctx))};
}

void dept::Delete(model::Context& ctx, const adminForm::DeptDeleteReq& req) {
    service::admin::Dept().Delete(ctx, req.id, GetUserId(ctx));
}

void dept::Edit(model::Context& ctx, const adminForm::DeptEditReq& req) {
    entity::AdminDept row = req.Dept;
    // Overwrites whatever owner the request carried, so a client cannot save a department under
    // another account. The copy above exists because the request is const.
    row.MemberId = GetUserId(ctx);
    service::admin::Dept().Edit(ctx, row);
}

adminForm::DeptMaxSortRes dept::MaxSort(model::Context& ctx, const adminForm::DeptMaxSortReq& req) {
    return {service::admin::Dept().MaxSort(ctx, req.id, GetUserId(ctx))};
}

nlohmann::ordered_json dept::View(model::Context& ctx, const adminForm::DeptViewReq& req) {
    int64_t owner = GetUserId(ctx);
    auto row = service::admin::Dept().View(ctx, req.id);
    // A missing department and another account's look the same to the client. The null test must
    // come first, as the second half dereferences the row.
    if (!row || row->MemberId != owner) return nlohmann::ordered_json::object();
    return rec::ToJson(*row);
}

std::vector<input::AdminDeptListModel> dept::List(model::Context& ctx, const adminForm::DeptListReq& req) {
    return service::admin::Dept().List(ctx, req.pid, GetUserId(ctx));
}

std::vector<input::AdminDeptListTreeModel> dept::ListTree(model::Context& ctx,
                                                          const adminForm::DeptListTreeReq& req) {
    return service::admin::Dept().ListTree(ctx, req.id, GetUserId(ctx));
}

}  // namespace adminController
