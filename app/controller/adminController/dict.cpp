/*
 * Hands dictionary requests to the system dictionary service, which takes the request forms as
 * they are and returns the finished replies. Dictionary entries and dictionary types have parallel
 * sets of calls. Edits and deletes of either kind are limited to the administrator, because the
 * records are shared by the whole platform rather than owned by a shop.
 */
#include "app/controller/adminController/dict.h"

#include "app/controller/adminController/base.h"
#include "app/service/sys/dict.h"

namespace adminController {

adminForm::DictUniqueRes dict::DataUnique(model::Context& ctx, const adminForm::DictDataUniqueReq& req) {
    return service::sys::Dict().DataUnique(ctx, req);
}

adminForm::DictMaxSortRes dict::DataMaxSort(model::Context& ctx, const adminForm::DictDataMaxSortReq& req) {
    return service::sys::Dict().DataMaxSort(ctx, req);
}

void dict::DataDelete(model::Context& ctx, const adminForm::DictDataDeleteReq& req) {
    // The check throws for other callers, so it must stay ahead of the service call.
    RequireAdmin(ctx);
    service::sys::Dict().DataDelete(ctx, req);
}

void dict::DataEdit(model::Context& ctx, const adminForm::DictDataEditReq& req) {
    RequireAdmin(ctx);
    service::sys::Dict().DataEdit(ctx, req);
}

entity::SysDictData dict::DataView(model::Context& ctx, const adminForm::DictDataViewReq& req) {
    return service::sys::Dict().DataView(ctx, req);
}

adminForm::DictDataListRes dict::DataList(model::Context& ctx, const adminForm::DictDataListReq& req) {
    // Paging and filters are left to the service; the reply comes back complete.
    return service::sys::Dict().DataList(ctx, req);
}

adminForm::DictAttributeRes dict::Attribute(model::Context& ctx, const adminForm::DictAttributeReq& req) {
    return service::sys::Dict().Attribute(ctx, req);
}

void dict::TypeExport(model::Context& ctx, const adminForm::DictTypeExportReq& req) {
    // Nothing is returned, so this layer adds no reply of its own to the export.
    service::sys::Dict().TypeExport(ctx, req);
}

void dict::TypeRefreshCache(model::Context&, const adminForm::DictTypeRefreshCacheReq&) {}

void dict::TypeDelete(model::Context& ctx, const adminForm::DictTypeDeleteReq& req) {
    // Types carry the same guard as their entries.
    RequireAdmin(ctx);
    service::sys::Dict().TypeDelete(ctx, req);
}

void dict::TypeEdit(model::Context& ctx, const adminForm::DictTypeEditReq& req) {
    RequireAdmin(ctx);
    service::sys::Dict().TypeEdit(ctx, req);
}

adminForm::DictUniqueRes dict::TypeUnique(model::Context& ctx, const adminForm::DictTypeUniqueReq& req) {
    return service::sys::Dict().TypeUnique(ctx, req);
}

entity::SysDictType dict::TypeView(model::Context& ctx, const adminForm::DictTypeViewReq& req) {
    return service::sys::Dict().TypeView(ctx, req);
}

adminForm::DictTypeListRes dict::TypeList(model::Context& ctx, const adminForm::DictTypeListReq& req) {
    return service::sys::Dict().TypeList(ctx, req);
}

}  // namespace adminController
