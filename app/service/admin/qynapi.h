// IQynApi: the client of the sourcing platform's partner API (base URL `qyn.baseUrl`).
#pragma once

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
};

IQynApi& QynApi();
void RegisterQynApi(std::shared_ptr<IQynApi> impl);

}  // namespace service::admin
