// The storefront's sitemap request: nothing but the storefront cookies.
#pragma once

#include <tuple>

#include "utility/record/record.h"

namespace mallForm {

struct SiteMapReq {
    static constexpr rec::Route route{"/sitemap.xml", "GET", "siteMap", "站点地图"};
    static constexpr auto fields = std::tuple{};
};

}  // namespace mallForm
