// sDict: the dictionaries over sys_dict_type and sys_dict_data.
#pragma once

#include "app/service/sys/dict.h"

namespace logic::sys {

// Data methods work on the entries and Type methods on the types that group them. There are no
// fields, so every call depends only on its request and the tables. A type should be saved before
// its entries by convention of use alone: DataEdit requires a type text but does not look it up
// among the types.
class sDict : public service::sys::IDict {
public:
    adminForm::DictUniqueRes DataUnique(model::Context& ctx,
                                        const adminForm::DictDataUniqueReq& req) override;
    // Gives the next sort to offer, already raised by 10, and not the highest one in use. Nothing
    // is reserved, so two calls with no save between them return the same number.
    adminForm::DictMaxSortRes DataMaxSort(model::Context& ctx,
                                          const adminForm::DictDataMaxSortReq& req) override;
    void DataDelete(model::Context& ctx, const adminForm::DictDataDeleteReq& req) override;
    void DataEdit(model::Context& ctx, const adminForm::DictDataEditReq& req) override;
    entity::SysDictData DataView(model::Context& ctx, const adminForm::DictDataViewReq& req) override;
    adminForm::DictAttributeRes Attribute(model::Context& ctx,
                                          const adminForm::DictAttributeReq& req) override;
    adminForm::DictDataListRes DataList(model::Context& ctx, const adminForm::DictDataListReq& req) override;
    // Returns nothing to the caller, since the sheet goes out as the reply of the context.
    void TypeExport(model::Context& ctx, const adminForm::DictTypeExportReq& req) override;
    void TypeDelete(model::Context& ctx, const adminForm::DictTypeDeleteReq& req) override;
    void TypeEdit(model::Context& ctx, const adminForm::DictTypeEditReq& req) override;
    adminForm::DictUniqueRes TypeUnique(model::Context& ctx,
                                        const adminForm::DictTypeUniqueReq& req) override;
    entity::SysDictType TypeView(model::Context& ctx, const adminForm::DictTypeViewReq& req) override;
    adminForm::DictTypeListRes TypeList(model::Context& ctx, const adminForm::DictTypeListReq& req) override;
};

// The export's text of a type status: "1" 启用, "2" 禁用, "3" 已删除, anything else unchanged.
std::string DictStatusText(const std::string& status);

}  // namespace logic::sys
