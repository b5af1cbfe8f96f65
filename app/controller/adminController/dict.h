// The console's dictionaries: each request goes unchanged to the dictionary service. The
// dictionaries are platform-wide: only the administrator (role 1) changes them.
#pragma once

#include "app/form/adminForm/dict.h"
#include "app/model/context.h"

namespace adminController {

struct dict {
    adminForm::DictUniqueRes DataUnique(model::Context& ctx, const adminForm::DictDataUniqueReq& req);
    adminForm::DictMaxSortRes DataMaxSort(model::Context& ctx, const adminForm::DictDataMaxSortReq& req);
    void DataDelete(model::Context& ctx, const adminForm::DictDataDeleteReq& req);
    void DataEdit(model::Context& ctx, const adminForm::DictDataEditReq& req);
    entity::SysDictData DataView(model::Context& ctx, const adminForm::DictDataViewReq& req);
    adminForm::DictDataListRes DataList(model::Context& ctx, const adminForm::DictDataListReq& req);
    adminForm::DictAttributeRes Attribute(model::Context& ctx, const adminForm::DictAttributeReq& req);
    // The file is the reply body.
    void TypeExport(model::Context& ctx, const adminForm::DictTypeExportReq& req);
    // Dictionaries are cached nowhere: nothing to refresh.
    void TypeRefreshCache(model::Context& ctx, const adminForm::DictTypeRefreshCacheReq& req);
    void TypeDelete(model::Context& ctx, const adminForm::DictTypeDeleteReq& req);
    void TypeEdit(model::Context& ctx, const adminForm::DictTypeEditReq& req);
    adminForm::DictUniqueRes TypeUnique(model::Context& ctx, const adminForm::DictTypeUniqueReq& req);
    entity::SysDictType TypeView(model::Context& ctx, const adminForm::DictTypeViewReq& req);
    adminForm::DictTypeListRes TypeList(model::Context& ctx, const adminForm::DictTypeListReq& req);
};

}  // namespace adminController
