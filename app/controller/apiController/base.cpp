/*
 * Serves the open utility endpoints. The spreadsheet download is built completely in memory before
 * the reply is touched, so a failing workbook step leaves no half-written file or download headers
 * behind.
 */
#include "app/controller/apiController/base.h"

#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/model/response.h"
#include "app/utils/excel.h"
#include "internal/http/request.h"
#include "utility/logger.h"

namespace apiController {
namespace {

constexpr const char* kSheet = "Sheet1";

// Runs one step of the workbook; a failure is logged under `step` and answered.
template <class F>
void Step(const char* step, F&& f) {
    // Only workbook errors are logged; the rethrow keeps the remaining steps from running. Other
    // exceptions pass through unlogged.
    try {
        f();
    } catch (const utils::ExcelError& e) {
        utility::Error(std::string(step) + e.what());
        throw;
    }
}

}  // namespace

void base::Lang(model::Context&, const apiForm::BaseLangReq&) {}

apiForm::IpLocationRes base::IpLocation(model::Context& ctx, const apiForm::IpLocationReq& req) {
    return {ip::GetLocation(ctx, req.ip)};
}

void base::Export(model::Context& ctx, const apiForm::ExportReq&) {
    // Checked first because the file goes directly into the reply of the request.
    if (!ctx.Request) throw std::runtime_error("no reply to write the spreadsheet into");
    auto book = utils::Excel.NewFile();
    Step("SetCellValue:", [&] { book->SetCellValue(kSheet, "A1", std::string("Hello world.")); });
    Step("SetCellValue2:", [&] { book->SetCellValue(kSheet, "B1", int64_t{100}); });
    book->SetActiveSheet(kSheet);
    std::string bytes;
    Step("Write:", [&] { bytes = book->Bytes(); });

    http::Response& w = ctx.Request->Reply();
    w.SetHeader("Content-Disposition", "attachment; filename=demo.xlsx");
    w.SetHeader("Content-Type", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    // Drops what was buffered earlier, as stray bytes before the workbook would corrupt the file.
    w.ClearBuffer();
    w.Write(bytes);

    // Records a success result with the request's id in the context, beside the body already
    // written.
    auto done = std::make_shared<model::Response>();
    done->Code = 0;
    done->Timestamp = static_cast<int64_t>(std::time(nullptr));
    done->ReqId = ctx.ReqId;
    ctx.ComResponse = std::move(done);
}

}  // namespace apiController
