// sPaymentMethod: the reads of `mall_payment_method`.
#pragma once

#include "app/service/mall/pmethod.h"

namespace logic::mall {

// Holds no state of its own: each call runs one query on the given context. The two list reads
// throw NO_DATA when nothing matches, so callers need no check for an empty list.
class sPaymentMethod : public service::mall::IPaymentMethod {
public:
    std::vector<entity::MallPaymentMethod> GetByTransCurrency(model::Context& ctx,
                                                              const std::string& currency) override;
    std::vector<entity::MallPaymentMethod> GetTransCurrenciesByPayWayId(model::Context& ctx,
                                                                        const std::string& currency,
                                                                        int64_t payWayId) override;
    entity::MallPaymentMethod GetByPayWayId(model::Context& ctx, int64_t payWayId) override;
};

}  // namespace logic::mall
