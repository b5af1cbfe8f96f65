// ISiteMap: the storefront's sitemap for search engines. The served document is kept in a file
// for a short time (setting sitemap.cacheSeconds) and built by one request at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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
    // The same document as a file to serve: the one built for the same shop, view, domain
    // and locale within the cache lifetime, else built now (requests that ask meanwhile wait
    // for it and share its outcome). The goods are read and the file written page by page, so
    // a build holds a page and never the document. A failed goods read is thrown as by
    // GenerateSiteMapXml; nothing when no file can be written (the caller falls back to it).
    virtual std::optional<std::string> SiteMapFile(model::Context& ctx, int64_t shopId,
                                                   const std::string& domain, const std::string& locale,
                                                   int64_t viewId) = 0;
};

ISiteMap& SiteMap();
void RegisterSiteMap(std::shared_ptr<ISiteMap> impl);

}  // namespace service::mall
