// IGoogle: the search-console tools (console): the Google authorisation of a console user for
// a shop, its stored token, and the Search Console calls made with it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dao/sitemap_google.h"
#include "app/form/adminForm/sysconfig.h"
#include "app/model/context.h"
#include "app/model/entity/mall_seo_google.h"
#include "utility/datetime.h"

namespace service::admin {

// A Google token in clear, as the OAuth client uses it (never logged nor answered).
struct GoogleToken {
    std::string AccessToken;
    std::string TokenType;
    std::string RefreshToken;
    std::optional<utility::DateTime> Expiry;
};

// The caller's token, or the authorisation address to follow when there is none.
struct GoogleTokenOrUrl {
    std::optional<GoogleToken> Token;
    std::string OauthUrl;
};

struct GoogleSites {
    std::optional<dao::SitemapGoogleList> List;
    std::string OauthUrl;
};

struct GoogleUrlIndex {
    std::vector<entity::MallSeoGoogle> Rows;
    std::string OauthUrl;
    int64_t Total = 0;
};

struct GoogleAnalytics {
    std::vector<dao::SearchAnalyticsQueryResponse> List;
    std::string OauthUrl;
};

class IGoogle {
public:
    virtual ~IGoogle() = default;
    // The "oauth" setting with a Google client; 4100 for the administrator, 4101 otherwise.
    virtual adminForm::SysOauthConfig InitConfig(model::Context& ctx) = 0;
    // The consent address for that user and shop; its state is remembered as issued.
    virtual std::string MakeOauthUrl(model::Context& ctx, const adminForm::SysOauthConfig& config,
                                     int64_t userId, int64_t shopId) = 0;
    virtual GoogleTokenOrUrl GetToken(model::Context& ctx) = 0;
    // Exchanges the code of an issued, unused state of the caller and stores the token; any
    // other state is refused with 61 and nothing is exchanged or stored.
    virtual void OauthCallBack(model::Context& ctx, const std::string& code, const std::string& state) = 0;
    // Refreshes the stored search-console tokens that expire within 600 s; throws on failure.
    virtual void RefreshToken(model::Context& ctx) = 0;

    virtual GoogleSites ListSites(model::Context& ctx) = 0;
    // Answers the authorisation address when the caller has not authorised, else "".
    virtual std::string AddSites(model::Context& ctx, const std::string& siteUrl) = 0;
    virtual std::vector<dao::GetSitemapResponse> GetSitemap(model::Context& ctx,
                                                            const adminForm::SysOauthConfig& config,
                                                            const GoogleToken& token,
                                                            const std::string& siteUrl) = 0;
    // Answers the authorisation address when the caller has not authorised, else "".
    virtual std::string SitemapSubmit(model::Context& ctx, const std::string& siteUrl) = 0;
    virtual GoogleUrlIndex UrlIndexSite(model::Context& ctx, int64_t shopId, const std::string& siteUrl,
                                        const std::string& language, int page, int limit) = 0;
    virtual GoogleAnalytics SearchAnalytics(model::Context& ctx, int64_t days,
                                            const std::string& siteUrl) = 0;
    // Inspects every stored URL with its user's token and keeps Google's reply.
    virtual void UrlIndexCheck(model::Context& ctx) = 0;
};

IGoogle& Google();
void RegisterGoogle(std::shared_ptr<IGoogle> impl);

}  // namespace service::admin
