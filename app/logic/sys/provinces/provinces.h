// sProvinces: the province service; GetLocationCode leaves the location as it is.
#pragma once

#include "app/service/sys/provinces.h"

namespace logic::sys {

class sProvinces : public service::sys::IProvinces {
public:
    void GetLocationCode(model::Context&, const ip::IpLocationData&) override {}
};

}  // namespace logic::sys
