// ISiteMap: the storefront's sitemap for search engines, built anew on every request.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/model/context.h"

namespace service::mall {

class ISiteMap {
public:
    virtual ~ISiteMap() = default;
    // The sitemap document of the shop in the view: the home page, every goods (on shelf or
    // not) and every published article, with addresses under "https://<domain>" and, for a
    // locale other than "en-US", "/<locale>". At most 50,000 addresses: the rest is cut. A
    // failed goods read is thrown (mapped); a failed article read keeps the articles read.
    virtual std::string GenerateSiteMapXml(model::Context& ctx, int64_t shopId, const std::string& domain,
                                           const std::string& locale, int64_t viewId) = 0;
};

ISiteMap& SiteMap();
void RegisterSiteMap(std::shared_ptr<ISiteMap> impl);

}  // namespace service::mall
