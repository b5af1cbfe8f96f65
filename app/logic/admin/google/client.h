// The two outside clients of the search-console tools, over httpclient, built per use from the
// current settings (nothing is shared between uses):
// - Google's OAuth 2.0 token endpoint: authorization-code and refresh grants, the client
//   credentials sent in the Basic header first and in the form when the endpoint refuses that;
// - the Search Console API, authorised with a stored token; an expired access token is renewed
//   with the refresh token for this client's own use (the stored row is left to the job).
// Hosts are the static settings oauth.google.authorizeBase, oauth.google.tokenBase and
// oauth.google.searchConsoleBase; the paths are Google's. Tokens never appear in errors or logs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/dao/sitemap_google.h"
#include "app/service/admin/google.h"

namespace logic::admin::google {

inline constexpr std::string_view kAuthPath = "/o/oauth2/v2/auth";
inline constexpr std::string_view kTokenPath = "/oauth2/v4/token";

// Google's authorisation endpoint, under oauth.google.authorizeBase.
std::string AuthEndpoint();

struct OauthClient {
    std::string ClientId;
    std::string ClientSecret;
};

// authorization_code grant with the redirect address of the authorisation request.
service::admin::GoogleToken ExchangeCode(const OauthClient& client, const std::string& code,
                                         const std::string& redirect);
// refresh_token grant; a reply without a refresh token keeps the one given.
service::admin::GoogleToken RefreshGrant(const OauthClient& client, const std::string& refreshToken);

struct SiteItem {
    std::string PermissionLevel;
    std::string SiteUrl;
};

class SearchConsole {
public:
    SearchConsole(OauthClient client, service::admin::GoogleToken token);

    std::vector<SiteItem> SitesList();
    void SitesAdd(const std::string& siteUrl);
    // The site's sitemaps (url = siteUrl); `raw` receives the reply's text for the log.
    dao::GetSitemapResponse SitemapsList(const std::string& siteUrl, std::string& raw);
    void SitemapsSubmit(const std::string& siteUrl, const std::string& feedPath);
    // dimensions ["QUERY"], rowLimit 5, searchType "WEB"; url left empty.
    dao::SearchAnalyticsQueryResponse SearchAnalyticsQuery(const std::string& siteUrl,
                                                           const std::string& startDate,
                                                           const std::string& endDate);
    // The inspection reply as JSON text in the API's field names.
    std::string Inspect(const std::string& siteUrl, const std::string& inspectionUrl);

private:
    std::string Call(const std::string& method, const std::string& path, const std::string& body);

    OauthClient client_;
    service::admin::GoogleToken token_;
};

}  // namespace logic::admin::google
