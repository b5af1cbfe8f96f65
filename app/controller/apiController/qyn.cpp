/*
 * Hands each callback's data, time and sign unchanged to a service: examine and shipping notices
 * to the push order log, bar code rates to QynApi. The signature is not checked at this level.
 */
#include "app/controller/apiController/qyn.h"

#include "app/service/admin/qynapi.h"
#include "app/service/api/push_order_log.h"

namespace apiController {

void qyn::ReceiveExamine(model::Context& ctx, const apiForm::ReceiveExamineReq& req) {
    service::api::PushOrderLog().ReceiveExamineLog(ctx, req.data, req.time, req.sign);
}

void qyn::ReceiveOrderShip(model::Context& ctx, const apiForm::ReceiveOrderShipReq& req) {
    service::api::PushOrderLog().ReceiveOrderShip(ctx, req.data, req.time, req.sign);
}

void qyn::ReceiveBarCodeRate(model::Context& ctx, const apiForm::ReceiveBarCodeRateReq& req) {
    service::admin::QynApi().ReceiveRate(ctx, req.data, req.time, req.sign);
}

}  // namespace apiController
