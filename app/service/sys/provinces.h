// IProvinces: the province service of the sys group. Its one operation does nothing; the
// codes of an IP location are found by the IP location itself (app/com/ip).
#pragma once

#include <memory>

#include "app/com/ip/ip.h"
#include "app/model/context.h"

namespace service::sys {

class IProvinces {
public:
    virtual ~IProvinces() = default;
    virtual void GetLocationCode(model::Context& ctx, const ip::IpLocationData& location) = 0;
};

IProvinces& Provinces();
void RegisterProvinces(std::shared_ptr<IProvinces> impl);

}  // namespace service::sys
