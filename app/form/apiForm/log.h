// Requests and replies of the open request-log views: the console's records, at the same
// addresses.
#pragma once

#include "app/form/adminForm/log.h"

namespace apiForm {

using LogClearReq = adminForm::LogClearReq;
using LogListReq = adminForm::LogListReq;
using LogListRes = adminForm::LogListRes;
using LogExportReq = adminForm::LogExportReq;

}  // namespace apiForm
