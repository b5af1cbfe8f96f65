/*
 * Lists and exports the console's request log through the Log service and refuses to clear it.
 * Both calls build their input with the filter's Inp().
 */
#include "app/controller/adminController/log.h"

#include <stdexcept>

#include "app/com/admission/admission.h"
#include "app/service/sys/log.h"
#include "db/result.h"

namespace adminController {

void log::Clear(model::Context&, const adminForm::LogClearReq&) {
    throw std::runtime_error("考虑安全，请到数据库清空");
}

adminForm::LogListRes log::List(model::Context& ctx, const adminForm::LogListReq& req) {
    auto turn = admission::ListRead();  // a long list: one of the process's few at once
    // Kept in a local because the reply below reports the page and limit the service was given,
    // not the raw request's.
    input::LogListInp in = req.Filter.Inp();
    service::sys::LogList page = service::sys::Log().List(ctx, in);
    adminForm::LogListRes res;
    res.List = db::NullIfEmpty(std::move(page.list));
    res.Page = {in.Page, in.Limit, page.totalCount};
    return res;
}

void log::Export(model::Context& ctx, const adminForm::LogExportReq& req) {
    service::sys::Log().Export(ctx, req.Filter.Inp());
}

}  // namespace adminController
