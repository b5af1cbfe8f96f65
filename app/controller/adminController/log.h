// The request log of the console: list, spreadsheet export, and the refused clear.
#pragma once

#include "app/form/adminForm/log.h"
#include "app/model/context.h"

namespace adminController {

struct log {
    // Always refused: the log is emptied in the database, not through the API.
    void Clear(model::Context& ctx, const adminForm::LogClearReq& req);
    adminForm::LogListRes List(model::Context& ctx, const adminForm::LogListReq& req);
    // The file is the reply body.
    void Export(model::Context& ctx, const adminForm::LogExportReq& req);
};

}  // namespace adminController
