// IInternationalWaybill: the international parcel shipment (carrier UPS) of a paid order,
// created through the parcel-label API; the first successful answer of each order is kept in
// `mall_order_waybill`.
#pragma once

#include <memory>
#include <string>

#include "app/model/context.h"

namespace service::admin {

class IInternationalWaybill {
public:
    virtual ~IInternationalWaybill() = default;
    // Checks every line's customs filing (a "failure" flag with a code other than "1" stops
    // with the platform's message before anything is sent), sends the shipment and keeps the
    // first successful answer. A "success": false answer is only logged. A missing order,
    // goods, SKU or shipping warehouse fails before anything is sent; read, transport
    // (httpclient::Error, a time-out included), decoding and insert failures are thrown.
    virtual void GetWaybill(model::Context& ctx, const std::string& orderId) = 0;
};

IInternationalWaybill& InternationalWaybill();
void RegisterInternationalWaybill(std::shared_ptr<IInternationalWaybill> impl);

}  // namespace service::admin
