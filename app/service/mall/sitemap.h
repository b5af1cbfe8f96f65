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
    // locale other than "en-US", "/<locale>". Part 0 is the whole list in one document, cut at
    // 50,000 addresses, or for a shop past the part size of goods its sitemap index (IndexXml);
    // part N (1, 2, ...) holds the addresses from (N - 1) × the part size on, at most the part
    // size of them (see Parts). A failed goods read is thrown (mapped); a failed article read
    // keeps the articles read.
    virtual std::string GenerateSiteMapXml(model::Context& ctx, int64_t shopId, const std::string& domain,
                                           const std::string& locale, int64_t viewId, int64_t part) = 0;
    // The same document as a file to serve: the one built for the same shop, view, domain,
    // locale and part within the cache lifetime, else built now (requests that ask meanwhile
    // wait for it and share its outcome). The goods are read and the file written page by
    // page, so a build holds a page and never the document. A failed goods read is thrown as
    // by GenerateSiteMapXml; nothing when no file can be written (the caller falls back to it).
    virtual std::optional<std::string> SiteMapFile(model::Context& ctx, int64_t shopId,
                                                   const std::string& domain, const std::string& locale,
                                                   int64_t viewId, int64_t part) = 0;
    // 0 for a shop of at most the part size of goods (served one document, part 0); else the
    // number of part documents its addresses fill, which a sitemap index lists.
    virtual int64_t Parts(model::Context& ctx, int64_t shopId, const std::string& locale, int64_t viewId) = 0;
    // The sitemap index over the parts: "<base>/sitemap.xml?page=N" for N = 1 .. parts, the
    // base as the documents' addresses have it.
    virtual std::string IndexXml(const std::string& domain, const std::string& locale, int64_t parts) = 0;
};

ISiteMap& SiteMap();
void RegisterSiteMap(std::shared_ptr<ISiteMap> impl);

}  // namespace service::mall
