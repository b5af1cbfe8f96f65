// sGoogle: the search-console tools of IGoogle over the token rows (admin_oauth_google), the
// inspected URLs (mall_seo_google), the Google clients of client.h and the sitemap cache.
#pragma once

#include "app/service/admin/google.h"
#include "utility/stringutil/stringutil.h"

namespace logic::admin {

class sGoogle : public service::admin::IGoogle {
public:
    // `resolve` judges the site URLs' hosts (stringutil::IsValidDomain).
    explicit sGoogle(stringutil::Resolver resolve = stringutil::SystemResolve);

    adminForm::SysOauthConfig InitConfig(model::Context& ctx) override;
    std::string MakeOauthUrl(model::Context& ctx, const adminForm::SysOauthConfig& config, int64_t userId,
                             int64_t shopId) override;
    service::admin::GoogleTokenOrUrl GetToken(model::Context& ctx) override;
    void OauthCallBack(model::Context& ctx, const std::string& code, const std::string& state) override;
    void RefreshToken(model::Context& ctx) override;

    service::admin::GoogleSites ListSites(model::Context& ctx) override;
    std::string AddSites(model::Context& ctx, const std::string& siteUrl) override;
    std::vector<dao::GetSitemapResponse> GetSitemap(model::Context& ctx,
                                                    const adminForm::SysOauthConfig& config,
                                                    const service::admin::GoogleToken& token,
                                                    const std::string& siteUrl) override;
    std::string SitemapSubmit(model::Context& ctx, const std::string& siteUrl) override;
    service::admin::GoogleUrlIndex UrlIndexSite(model::Context& ctx, int64_t shopId,
                                                const std::string& siteUrl, const std::string& language,
                                                int page, int limit) override;
    service::admin::GoogleAnalytics SearchAnalytics(model::Context& ctx, int64_t days,
                                                    const std::string& siteUrl) override;
    void UrlIndexCheck(model::Context& ctx) override;

private:
    service::admin::GoogleTokenOrUrl TokenOf(model::Context& ctx, const adminForm::SysOauthConfig& config);
    // The site URL with "/" appended; 4102 when its host does not resolve.
    std::string CheckedSite(const std::string& siteUrl) const;

    stringutil::Resolver resolve_;
};

// Stores the token of that user and shop, encrypted: the row's four token fields are replaced,
// or a row is inserted.
void checkOauth(model::Context& ctx, int64_t userId, int64_t shopId,
                const service::admin::GoogleToken& token);

// Records an inspection reply for the URL: a new row, or the row's resp_data and update_time
// replaced when the reply is not empty.
void checkSeoSite(model::Context& ctx, int64_t userId, int64_t shopId, const std::string& domain,
                  const std::string& urlIndex, const std::string& language, const std::string& respData);

}  // namespace logic::admin
