// The search-console records: one sitemap listing of a site, as the checkout cache keeps
// it under "pre_google_sitemap_" + site URL, the site list and the search-analytics replies.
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

namespace dao {

// One Search Console property of the authorised account, with its sitemaps (verified sites).
struct SiteEntry {
    std::string PermissionLevel;
    std::string SiteUrl;
    std::string Url;
    std::vector<GetSitemapResponse> SitemapResponse;
    static constexpr auto fields = std::tuple{
        rec::Field{"permissionLevel", &SiteEntry::PermissionLevel},
        rec::Field{"siteUrl", &SiteEntry::SiteUrl},
        rec::Field{"url", &SiteEntry::Url},
        rec::Field{"sitemapResponse", &SiteEntry::SitemapResponse}.OmitEmpty(),
    };
};

struct SitemapGoogleList {
    std::vector<dao::SiteEntry> SiteEntry;
    static constexpr auto fields = std::tuple{
        rec::Field{"siteEntry", &SitemapGoogleList::SiteEntry},
    };
};

// One row of a search-analytics answer.
struct Rows {
    double Clicks = 0;
    double Ctr = 0;
    double Impressions = 0;
    std::vector<std::string> Keys;
    double Position = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"clicks", &Rows::Clicks}.OmitEmpty(), rec::Field{"ctr", &Rows::Ctr}.OmitEmpty(),
        rec::Field{"impressions", &Rows::Impressions},   rec::Field{"keys", &Rows::Keys},
        rec::Field{"position", &Rows::Position},
    };
};

struct SearchAnalyticsQueryResponse {
    std::string Url;
    std::string ResponseAggregationType;
    std::vector<dao::Rows> Rows;
    static constexpr auto fields = std::tuple{
        rec::Field{"url", &SearchAnalyticsQueryResponse::Url},
        rec::Field{"responseAggregationType", &SearchAnalyticsQueryResponse::ResponseAggregationType},
        rec::Field{"rows", &SearchAnalyticsQueryResponse::Rows},
    };
};

}  // namespace dao
