// The request log of /api. The group checks no login, so the list and the export check the
// console token themselves, as the console guard does, and answer only the administrator
// (role 1, not a staff sub-account); anyone else gets 61 "Not Authorized".
#pragma once

#include "app/form/apiForm/log.h"
#include "app/model/context.h"

namespace apiController {

struct log {
    // Always refused: the log is emptied in the database, not through the API.
    void Clear(model::Context& ctx, const apiForm::LogClearReq& req);
    apiForm::LogListRes List(model::Context& ctx, const apiForm::LogListReq& req);
    // The file is the reply body.
    void Export(model::Context& ctx, const apiForm::LogExportReq& req);
};

}  // namespace apiController
