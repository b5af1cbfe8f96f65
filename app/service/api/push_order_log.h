// IPushOrderLog: the sourcing platform's receipts about pushed orders, each a signed form as
// posted ("data" the Base64 of the receipt's JSON, "time", "sign"). The signer is the shop whose
// default zh-CN "pushConfig" record holds the receipt's business number and whose secret signs
// time + data; the receipt acts only on an order of that shop. Data that is not Base64 or not
// the receipt's JSON: a plain error; a sender not proved, an unknown order or another shop's:
// 61 "Not Authorized"; nothing is written in either case.
#pragma once

#include <memory>
#include <string>

#include "app/model/context.h"

namespace service::api {

class IPushOrderLog {
public:
    virtual ~IPushOrderLog() = default;
    // The customs declaration receipt {"businessNo", "orderNo", "status", "msgInfo"}: the
    // order's "receive" log row of that status (status "4" kept as 2) gets the receipt, or one
    // is added.
    virtual void ReceiveExamineLog(model::Context& ctx, const std::string& data, const std::string& time,
                                   const std::string& sign) = 0;
    // The shipment receipt {"businessNo", "commitTime", "logisticsName", "logisticsNo",
    // "orderNo"}: an order waiting for shipment moves to waiting for receipt with the carrier,
    // the waybill and the ship time, a "receive" row (status 2) keeps the receipt, and the
    // cargo is insured after the commit; answers true. The same receipt again (the order already
    // waiting for receipt with that waybill) answers false and writes nothing; an order in any
    // other state: WRONG_ORDER_STATUS, nothing written.
    virtual bool ReceiveOrderShip(model::Context& ctx, const std::string& data, const std::string& time,
                                  const std::string& sign) = 0;
};

IPushOrderLog& PushOrderLog();
void RegisterPushOrderLog(std::shared_ptr<IPushOrderLog> impl);

}  // namespace service::api
