// The sourcing platform's callbacks in /api. No login: the signature of each form proves the
// sender (61 "Not Authorized" otherwise); a success is the envelope with code 0 and no data.
#pragma once

#include "app/form/apiForm/qyn.h"
#include "app/model/context.h"

namespace apiController {

struct qyn {
    void ReceiveExamine(model::Context& ctx, const apiForm::ReceiveExamineReq& req);
    void ReceiveOrderShip(model::Context& ctx, const apiForm::ReceiveOrderShipReq& req);
    void ReceiveBarCodeRate(model::Context& ctx, const apiForm::ReceiveBarCodeRateReq& req);
};

}  // namespace apiController
