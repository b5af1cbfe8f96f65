/*
 * Forwards the open dictionary read to the system dictionary service and returns its answer
 * unchanged.
 */
#include "app/controller/apiController/dict.h"

#include "app/service/sys/dict.h"

namespace apiController {

apiForm::DictAttributeRes dict::Attribute(model::Context& ctx, const apiForm::DictAttributeReq& req) {
    return service::sys::Dict().Attribute(ctx, req);
}

}  // namespace apiController
