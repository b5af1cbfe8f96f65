/*
 * Handles the console's post requests for the logged-in user. The owner is taken from the context
 * with GetUserId in each method and handed to the service along with the form's values, so
 * lookups, uniqueness checks and changes are made for that owner. Nothing is stored between calls,
 * and errors from the service are not caught.
 */
#include "app/controller/adminController/post.h"

#include <nlohmann/json.hpp>
#include <string>

#include "app/controller/adminController/base.h"
#include "app/service/admin/post.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"

namespace adminController {

void post::Delete(model::Context& ctx, const adminForm::PostDeleteReq& req) {
    service::admin::Post().Delete(ctx, req.Id, GetUserId(ctx));
}

void post::Edit(model::Context& ctx, const adminForm::PostEditReq& req) {
    int64_t owner = GetUserId(ctx);
    utility::Info("添加：" + std::to_string(owner));
    entity::AdminPost row;
    // The row is filled field by field, so a column not named here keeps the entity's default when
    // it reaches the service.
    row.Id = req.Id;
    row.Code = req.Code;
    row.Name = req.Name;
    row.Remark = req.Remark;
    row.Sort = req.Sort;
    row.Status = req.Status;
    // The owner comes from the login, not from the form, so a client cannot name another one.
    row.MemberId = owner;
    service::admin::Post().Edit(ctx, row);
}

form::SortRes post::MaxSort(model::Context& ctx, const adminForm::PostMaxSortReq& req) {
    return {service::admin::Post().MaxSort(ctx, req.Id, GetUserId(ctx))};
}

form::UniqueRes post::NameUnique(model::Context& ctx, const adminForm::PostNameUniqueReq& req) {
    return {service::admin::Post().NameUnique(ctx, req.Name, req.Id, GetUserId(ctx))};
}

form::UniqueRes post::CodeUnique(model::Context& ctx, const adminForm::PostCodeUniqueReq& req) {
    return {service::admin::Post().CodeUnique(ctx, req.Code, req.Id, GetUserId(ctx))};
}

adminForm::PostViewRes post::View(model::Context& ctx, const adminForm::PostViewReq& req) {
    auto row = service::admin::Post().View(ctx, req.Id, GetUserId(ctx));
    // An unknown post gives an empty object, so the reply is an object in both cases.
    return row ? rec::ToJson(*row) : adminForm::PostViewRes::object();
}

adminForm::PostListRes post::List(model::Context& ctx, const adminForm::PostListReq& req) {
    int64_t owner = GetUserId(ctx);
    utility::Info("当前登录人员编号：" + std::to_string(owner));
    auto page = service::admin::Post().List(ctx, req.Page.page, req.Page.limit, owner, req.Name, req.Code,
                                            req.Status.status);
    adminForm::PostListRes res;
    res.List = std::move(page.list);
    // Page and limit are echoed from the request; the total comes from the service.
    res.Page = {req.Page.page, req.Page.limit, page.total};
    return res;
}

}  // namespace adminController
