// The open dictionary read of /api.
#pragma once

#include "app/form/apiForm/dict.h"
#include "app/model/context.h"

namespace apiController {

struct dict {
    // The entries of the type by "sort asc,id desc"; a database error answers "sql执行异常".
    apiForm::DictAttributeRes Attribute(model::Context& ctx, const apiForm::DictAttributeReq& req);
};

}  // namespace apiController
