// The console notices: the caller's shop's and the platform-wide ones (shop 0).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "app/form/adminForm/notice.h"
#include "app/model/context.h"

namespace adminController {

struct notice {
    adminForm::NoticeListRes List(model::Context& ctx, const adminForm::NoticeListReq& req);
    // The notice's fields, or an empty object for an unknown id.
    nlohmann::ordered_json View(model::Context& ctx, const adminForm::NoticeViewReq& req);
    void Edit(model::Context& ctx, const adminForm::NoticeEditReq& req);
    void Delete(model::Context& ctx, const adminForm::NoticeDeleteReq& req);
    adminForm::NoticeNameUniqueRes NameUnique(model::Context& ctx, const adminForm::NoticeNameUniqueReq& req);
    adminForm::NoticeMaxSortRes MaxSort(model::Context& ctx, const adminForm::NoticeMaxSortReq& req);
};

}  // namespace adminController
