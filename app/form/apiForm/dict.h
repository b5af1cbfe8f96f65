// Requests and replies of the open dictionary read: the console's record, at the same address.
#pragma once

#include "app/form/adminForm/dict.h"

namespace apiForm {

using DictAttributeReq = adminForm::DictAttributeReq;
using DictAttributeRes = adminForm::DictAttributeRes;

}  // namespace apiForm
