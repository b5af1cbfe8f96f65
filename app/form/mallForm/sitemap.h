// The storefront's sitemap request: the storefront cookies, and for a shop served a sitemap
// index the number of the part document ("page", from 1).
#pragma once

#include <tuple>

#include "utility/record/record.h"

namespace mallForm {

struct SiteMapReq {
    static constexpr rec::Route route{"/sitemap.xml", "GET", "siteMap", "站点地图"};
    int64_t page = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"page", &SiteMapReq::page, "min:1#页码最小值不能低于1", "页码"},
    };
};

}  // namespace mallForm
