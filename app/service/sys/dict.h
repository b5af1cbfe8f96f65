// IDict (sys group): the dictionaries, named lists of values for the console's drop-downs and
// labels. A type (sys_dict_type) is named by its `type` key; its entries (sys_dict_data) name
// it in their own `type`, nothing more links them. Each operation takes the endpoint's request
// record; database failures are thrown as "sql执行异常: <database text>".
#pragma once

#include <memory>

#include "app/form/adminForm/dict.h"
#include "app/model/context.h"

namespace service::sys {

class IDict {
public:
    virtual ~IDict() = default;
    virtual adminForm::DictUniqueRes DataUnique(model::Context& ctx,
                                                const adminForm::DictDataUniqueReq& req) = 0;
    // The highest entry sort of the type plus 10; 10 for a type without entries.
    virtual adminForm::DictMaxSortRes DataMaxSort(model::Context& ctx,
                                                  const adminForm::DictDataMaxSortReq& req) = 0;
    virtual void DataDelete(model::Context& ctx, const adminForm::DictDataDeleteReq& req) = 0;
    // Fails "字典标签不能为空", "字典类型不能为空", "字典键值不能为空", "字典键值已存在".
    virtual void DataEdit(model::Context& ctx, const adminForm::DictDataEditReq& req) = 0;
    // A missing id fails with the no-row text.
    virtual entity::SysDictData DataView(model::Context& ctx, const adminForm::DictDataViewReq& req) = 0;
    // Every entry of the type, by sort ascending then id descending.
    virtual adminForm::DictAttributeRes Attribute(model::Context& ctx,
                                                  const adminForm::DictAttributeReq& req) = 0;
    virtual adminForm::DictDataListRes DataList(model::Context& ctx,
                                                const adminForm::DictDataListReq& req) = 0;
    // The page of types as the download "字典类型导出-<request id>.xlsx" into the reply.
    virtual void TypeExport(model::Context& ctx, const adminForm::DictTypeExportReq& req) = 0;
    virtual void TypeDelete(model::Context& ctx, const adminForm::DictTypeDeleteReq& req) = 0;
    // Fails "字典名称不能为空", "字典类型不能为空", "字典类型已存在".
    virtual void TypeEdit(model::Context& ctx, const adminForm::DictTypeEditReq& req) = 0;
    virtual adminForm::DictUniqueRes TypeUnique(model::Context& ctx,
                                                const adminForm::DictTypeUniqueReq& req) = 0;
    virtual entity::SysDictType TypeView(model::Context& ctx, const adminForm::DictTypeViewReq& req) = 0;
    virtual adminForm::DictTypeListRes TypeList(model::Context& ctx,
                                                const adminForm::DictTypeListReq& req) = 0;
};

IDict& Dict();
void RegisterDict(std::shared_ptr<IDict> impl);

}  // namespace service::sys
