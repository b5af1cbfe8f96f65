// The open utility endpoints of /api: language, IP location and a sample spreadsheet download.
#pragma once

#include "app/form/apiForm/base.h"
#include "app/model/context.h"

namespace apiController {

struct base {
    // Accepts the language and changes nothing.
    void Lang(model::Context& ctx, const apiForm::BaseLangReq& req);
    // By the IP location service (`tarvo.ipMethod`).
    apiForm::IpLocationRes IpLocation(model::Context& ctx, const apiForm::IpLocationReq& req);
    // "demo.xlsx": "Hello world." in A1 and 100 in B1 of "Sheet1". The file is the reply body.
    void Export(model::Context& ctx, const apiForm::ExportReq& req);
};

}  // namespace apiController
