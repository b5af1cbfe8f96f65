// The search-console sitemap records: one sitemap listing of a site, as the checkout cache keeps
// it under "pre_google_sitemap_" + site URL.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "utility/record/record.h"

namespace dao {

struct SitemapContent {
    int64_t Submitted = 0;
    std::string Type;
    static constexpr auto fields = std::tuple{
        rec::Field{"submitted", &SitemapContent::Submitted},
        rec::Field{"type", &SitemapContent::Type},
    };
};

struct Sitemap {
    std::vector<SitemapContent> Contents;
    std::string LastDownloaded;
    std::string LastSubmitted;
    std::string Path;
    std::string Type;
    static constexpr auto fields = std::tuple{
        rec::Field{"contents", &Sitemap::Contents},
        rec::Field{"lastDownloaded", &Sitemap::LastDownloaded},
        rec::Field{"lastSubmitted", &Sitemap::LastSubmitted},
        rec::Field{"path", &Sitemap::Path},
        rec::Field{"type", &Sitemap::Type},
    };
};

// The sitemaps of one site.
struct GetSitemapResponse {
    std::vector<dao::Sitemap> Sitemap;
    std::string Url;  // the site URL
    static constexpr auto fields = std::tuple{
        rec::Field{"sitemap", &GetSitemapResponse::Sitemap},
        rec::Field{"url", &GetSitemapResponse::Url},
    };
};

}  // namespace dao
