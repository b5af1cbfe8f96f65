// sPrepay (storefront side): reads of mall_prepay and mall_prepay_details.
#pragma once

#include "app/service/mall/prepay.h"

namespace logic::mall {

class sPrepay : public service::mall::IPrepay {
public:
    entity::MallPrepayDetails GetPrepayDetailsByDetailID(model::Context& ctx,
                                                         const std::string& orderId) override;
};

}  // namespace logic::mall
