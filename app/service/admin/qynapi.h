// IQynApi: the client of the sourcing platform's partner API (base URL `qyn.baseUrl`).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/model/context.h"

namespace service::admin {

class IQynApi {
public:
    virtual ~IQynApi() = default;
    // Whether the platform knows the account (business number and warehouse id): true when it
    // answers code "1", false for any other code. A failed exchange or a reply that is not the
    // expected JSON throws (a plain error naming the failure).
    virtual bool CheckConfig(model::Context& ctx, const std::string& businessNo, const std::string& wmsId) = 0;
    // Asks the platform for the China tax rate of a SKU by bar code and price (signed form of
    // the shop's "pushConfig" account) and, when it answers flag "success" and code "1", files
    // the answer as the SKU's "CN" row of the SKU tax table. No "pushConfig" record: NO_DATA;
    // an empty business number or secret: LACK_CONFIG_FIELD_ERROR; a failed exchange, a reply
    // that is not the expected JSON or a failed write throws. Any other answer stores nothing.
    virtual void QuerySkuTaxRate(model::Context& ctx, int64_t shopId, int64_t goodId, int64_t skuId,
                                 const std::string& barcode, double price) = 0;
};

IQynApi& QynApi();
void RegisterQynApi(std::shared_ptr<IQynApi> impl);

}  // namespace service::admin
