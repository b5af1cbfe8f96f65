// IPrepay: the storefront's reads of prepays and their details.
#pragma once

#include <memory>
#include <string>

#include "app/model/context.h"
#include "app/model/entity/mall_prepay_details.h"

namespace service::mall {

class IPrepay {
public:
    virtual ~IPrepay() = default;
    // The `mall_prepay_details` row whose `detail_id` is the order id; NO_DATA when there is none;
    // database failures mapped.
    virtual entity::MallPrepayDetails GetPrepayDetailsByDetailID(model::Context& ctx,
                                                                 const std::string& orderId) = 0;
};

IPrepay& Prepay();
void RegisterPrepay(std::shared_ptr<IPrepay> impl);

}  // namespace service::mall
