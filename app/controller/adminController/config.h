// The console's configuration controller: the business settings by key (administrator only)
// and the system configuration records. Records are platform-wide: only the administrator
// (role 1) changes them.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "app/form/adminForm/config.h"
#include "app/model/context.h"

namespace adminController {

struct config {
    adminForm::SysConfigGetRes SysGet(model::Context& ctx, const adminForm::SysConfigGetReq& req);
    adminForm::SysConfigSetRes SysSet(model::Context& ctx, const adminForm::SysConfigSetReq& req);
    input::SysConfigGetValueModel GetValue(model::Context& ctx, const adminForm::ConfigGetValueReq& req);
    input::SysConfigNameUniqueModel NameUnique(model::Context& ctx,
                                               const adminForm::ConfigNameUniqueReq& req);
    void Delete(model::Context& ctx, const adminForm::ConfigDeleteReq& req);
    void Edit(model::Context& ctx, const adminForm::ConfigEditReq& req);
    input::SysConfigMaxSortModel MaxSort(model::Context& ctx, const adminForm::ConfigMaxSortReq& req);
    // The row's fields at the top level, or an empty object when there is no such row.
    nlohmann::ordered_json View(model::Context& ctx, const adminForm::ConfigViewReq& req);
    adminForm::ConfigListRes List(model::Context& ctx, const adminForm::ConfigListReq& req);
};

}  // namespace adminController
