// IPaymentMethod: the payment methods recorded locally (`mall_payment_method`), by payment
// currency and by the gateway's pay way. Reads that find nothing answer NO_DATA (2201);
// database failures are mapped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/model/context.h"
#include "app/model/entity/mall_payment_method.h"

namespace service::mall {

class IPaymentMethod {
public:
    virtual ~IPaymentMethod() = default;
    // Every method of that payment currency.
    virtual std::vector<entity::MallPaymentMethod> GetByTransCurrency(model::Context& ctx,
                                                                      const std::string& currency) = 0;
    // The methods of that pay way and payment currency.
    virtual std::vector<entity::MallPaymentMethod> GetTransCurrenciesByPayWayId(model::Context& ctx,
                                                                                const std::string& currency,
                                                                                int64_t payWayId) = 0;
    // The method of that pay way.
    virtual entity::MallPaymentMethod GetByPayWayId(model::Context& ctx, int64_t payWayId) = 0;
};

IPaymentMethod& PaymentMethod();
void RegisterPaymentMethod(std::shared_ptr<IPaymentMethod> impl);

}  // namespace service::mall
