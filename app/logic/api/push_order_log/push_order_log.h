// sPushOrderLog: the sourcing platform's declaration and shipment receipts.
#pragma once

#include "app/service/api/push_order_log.h"

namespace logic::api {

class sPushOrderLog : public service::api::IPushOrderLog {
public:
    // The first receipt for an order and status adds a row; a differing one overwrites it.
    void ReceiveExamineLog(model::Context& ctx, const std::string& data, const std::string& time,
                           const std::string& sign) override;
    // True when this call shipped the order, false for a repeat with the same waybill.
    bool ReceiveOrderShip(model::Context& ctx, const std::string& data, const std::string& time,
                          const std::string& sign) override;
};

}  // namespace logic::api
