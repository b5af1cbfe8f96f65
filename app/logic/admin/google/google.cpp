/*
 * Links a user's shop to Google: it obtains, seals, stores and renews the OAuth tokens and runs
 * the Search Console calls with them. Calls from the console get through Begin either the stored
 * token or an address to authorise, and with only the address they return it and go no further.
 * The callback and the refresh job both write through checkOauth, and TokenOfRow opens the fields
 * with the same user, shop and column they were sealed with. UrlIndexCheck has the stored page
 * addresses inspected and keeps each reply through checkSeoSite, and UrlIndexSite reads those rows
 * back.
 */
#include "app/logic/admin/google/google.h"

#include <ctime>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/com/comcontext.h"
#include "app/dao/admin_oauth_google.h"
#include "app/dao/mall_seo_google.h"
#include "app/domain/orderdomain/preorder/cache.h"
#include "app/logic/admin/google/client.h"
#include "app/logic/admin/google/oauth.h"
#include "app/model/entity/admin_oauth_google.h"
#include "app/service/admin/config.h"
#include "db/error.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"
#include "utility/secret/secret.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

using service::admin::GoogleToken;

// A stored access token this close to its expiry is refreshed by the job.
constexpr int64_t kRefreshWindow = 600;
constexpr const char* kNotVerifiedBase = "https://search.google.com/search-console/not-verified";

// The sealing context of a token field: a cipher text opens only in its own row and column.
std::string SealContext(int64_t userId, int64_t shopId, std::string_view column) {
    // User 7 and shop 3 give "admin_oauth_google:7-3:" and the column's name. Sealing and opening
    // must build the same text, so changing this format or renaming a column makes the tokens
    // already stored unreadable.
    return "admin_oauth_google:" + std::to_string(userId) + "-" + std::to_string(shopId) + ":" +
           std::string(column);
}

std::string Seal(int64_t userId, int64_t shopId, std::string_view column, const std::string& plain) {
    // An absent token is stored as an empty text, not as the cipher of one, so a row still shows
    // that it has none. Open mirrors this.
    if (plain.empty()) return {};
    return secret::Encrypt(plain, SealContext(userId, shopId, column));
}

// The clear text of a stored token field; empty when it is empty or does not open.
std::string Open(int64_t userId, int64_t shopId, std::string_view column, const std::string& stored) {
    if (stored.empty()) return {};
    return secret::Decrypt(stored, SealContext(userId, shopId, column)).value_or("");
}

// The ids for opening come from the row itself, not from the request, so the jobs can read the
// rows of every owner. Each field opens on its own: one token may come out empty while the other
// is usable, and callers have to test both.
GoogleToken TokenOfRow(const entity::AdminOauthGoogle& row) {
    const auto& c = dao::AdminOauthGoogle.Columns();
    GoogleToken t;
    t.AccessToken = Open(row.UserId, row.ShopId, c.AccessToken, row.AccessToken);
    t.TokenType = row.TokenType;
    t.RefreshToken = Open(row.UserId, row.ShopId, c.RefreshToken, row.RefreshToken);
    t.Expiry = row.Expiry;
    return t;
}

// Having no row is a normal answer (nullopt), not an error. If there were several, the lowest id
// would win.
std::optional<entity::AdminOauthGoogle> TokenRow(model::Context& ctx, int64_t userId, int64_t shopId) {
    const auto& c = dao::AdminOauthGoogle.Columns();
    return db::Mapped([&] {
        return dao::AdminOauthGoogle.Ctx(ctx)
            .Where(c.UserId, userId)
            .Where(c.ShopId, shopId)
            .OrderAsc(c.Id)
            .First<entity::AdminOauthGoogle>();
    });
}

logic::admin::google::OauthClient ClientOf(const adminForm::SysOauthConfig& config) {
    return {config.Google.ClientId, config.Google.ClientSecret};
}

// The slash matters to the callers: SitemapSubmit appends a file name directly, and UrlIndexSite
// compares the result with Google's address by plain equality. A text that already ends in one is
// left as it is.
std::string WithSlash(std::string url) {
    if (url.empty() || url.back() != '/') url.push_back('/');
    return url;
}

// The YYYY-MM-DD of today minus `days` days, in the process's time zone.
std::string LocalDate(int64_t days) {
    std::time_t now = static_cast<std::time_t>(timeutil::NowUTC().unix);
    std::tm tm{};
    localtime_r(&now, &tm);
    // The day may drop to zero or below; mktime carries it into the earlier month. 3 March minus 5
    // days is day -2, which becomes 26 February in a common year.
    tm.tm_mday -= static_cast<int>(days);
    tm.tm_hour = 12;  // away from a daylight-saving change
    // -1 lets mktime work out daylight saving for the target date instead of carrying over
    // today's.
    tm.tm_isdst = -1;
    std::mktime(&tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

}  // namespace

sGoogle::sGoogle(stringutil::Resolver resolve) : resolve_(std::move(resolve)) {}

adminForm::SysOauthConfig sGoogle::InitConfig(model::Context& ctx) { return google::InitConfig(ctx); }

std::string sGoogle::MakeOauthUrl(model::Context& ctx, const adminForm::SysOauthConfig& config,
                                  int64_t userId, int64_t shopId) {
    return google::MakeOauthUrl(ctx, config, userId, shopId);
}

service::admin::GoogleTokenOrUrl sGoogle::TokenOf(model::Context& ctx,
                                                  const adminForm::SysOauthConfig& config) {
    const int64_t userId = comContext::GetUserId(ctx);
    const int64_t shopId = comContext::GetShopId(ctx);
    service::admin::GoogleTokenOrUrl out;
    if (auto row = TokenRow(ctx, userId, shopId)) {
        // An expired access token is returned as well, since SearchConsole renews it before its
        // first request.
        GoogleToken t = TokenOfRow(*row);
        // A row whose tokens no longer open (another key) counts as no authorisation.
        if (!t.AccessToken.empty() || !t.RefreshToken.empty()) {
            out.Token = std::move(t);
            return out;
        }
    }
    out.OauthUrl = google::MakeOauthUrl(ctx, config, userId, shopId);
    return out;
}

service::admin::GoogleTokenOrUrl sGoogle::GetToken(model::Context& ctx) {
    return TokenOf(ctx, InitConfig(ctx));
}

void sGoogle::OauthCallBack(model::Context& ctx, const std::string& code, const std::string& state) {
    adminForm::SysOauthConfig config = InitConfig(ctx);
    // The tokens are stored for the user and shop the state names, not for those of the request's
    // context. The state is taken before the code is exchanged.
    google::StateOwner owner = google::TakeState(ctx, state);
    GoogleToken token;
    try {
        // The redirect address must equal the one sent with the authorisation request, or Google
        // refuses the code.
        token = google::ExchangeCode(ClientOf(config), code, google::RedirectUrl());
    } catch (const std::exception& e) {
        utility::Error(std::string("err ") + e.what());
        throw;
    }
    checkOauth(ctx, owner.UserId, owner.ShopId, token);
}

// Writes the token of one (user, shop), creating the row or replacing its token fields. Both the
// first authorisation and each renewal end here, so the caller must pass the complete token:
// whatever is empty in it is stored as empty.
void checkOauth(model::Context& ctx, int64_t userId, int64_t shopId, const GoogleToken& token) {
    const auto& c = dao::AdminOauthGoogle.Columns();
    db::Data fields{{c.AccessToken, Seal(userId, shopId, c.AccessToken, token.AccessToken)},
                    {c.TokenType, token.TokenType},
                    {c.RefreshToken, Seal(userId, shopId, c.RefreshToken, token.RefreshToken)}};
    // A token without an expiry writes NULL, so the expiry of the previous token does not stay
    // beside the new one.
    if (token.Expiry)
        fields.Set(c.Expiry, *token.Expiry);
    else
        fields.Set(c.Expiry, db::Value());
    db::Mapped([&] {
        auto byOwner = [&] {
            return dao::AdminOauthGoogle.Ctx(ctx).Where(c.UserId, userId).Where(c.ShopId, shopId);
        };
        if (byOwner().Count() > 0) {
            byOwner().Update(fields);
            return;
        }
        // The owner and the creation time belong to the insert alone. The updates use `fields`,
        // which leaves the creation time of an existing row untouched.
        db::Data row = fields;
        row.Set(c.UserId, userId);
        row.Set(c.ShopId, shopId);
        row.Set(c.CreateTime, timeutil::NowUTC());
        // The (user, shop) key is unique: a concurrent first authorisation that inserted first
        // is overwritten as a second authorisation would be.
        if (dao::AdminOauthGoogle.Ctx(ctx).InsertIgnore(row).rowsAffected == 0) byOwner().Update(fields);
    });
}

void sGoogle::RefreshToken(model::Context& ctx) {
    // A failed read of the settings raises an error, whereas settings without a Google client just
    // end the job: there is nothing to renew with.
    auto setting = service::admin::Config().Oauth(ctx);
    if (!setting.ok()) throw std::runtime_error(setting.error);
    if (!setting.value || setting.value->Google.ClientId.empty() ||
        setting.value->Google.ClientSecret.empty())
        return;
    const google::OauthClient client = ClientOf(*setting.value);
    const auto& c = dao::AdminOauthGoogle.Columns();
    auto rows = db::Mapped(
        [&] { return dao::AdminOauthGoogle.Ctx(ctx).OrderAsc(c.Id).All<entity::AdminOauthGoogle>(); });
    for (const auto& row : rows) {
        GoogleToken old = TokenOfRow(row);
        // A row with only a refresh token is passed over here; SearchConsole renews it for itself
        // when it is used.
        if (old.AccessToken.empty() || old.RefreshToken.empty()) continue;
        // With 601 seconds left the row waits for a later run, with 600 it is renewed now. A row
        // without an expiry is renewed on every run.
        if (old.Expiry && old.Expiry->unix - timeutil::NowUTC().unix > kRefreshWindow) continue;
        // RefreshGrant fills in the old refresh token when Google sends none. checkOauth
        // overwrites that column, so without this the row could not be renewed again.
        GoogleToken fresh = google::RefreshGrant(client, old.RefreshToken);
        checkOauth(ctx, row.UserId, row.ShopId, fresh);
        utility::Info("## GoogleOauth ## refresh token done :" + std::to_string(row.UserId));
    }
}

// The address is tested as it was given and only then gets its closing slash. A refusal throws, so
// callers go on with a usable, normalised site.
std::string sGoogle::CheckedSite(const std::string& siteUrl) const {
    if (!stringutil::IsValidDomain(siteUrl, resolve_)) throw xerror::SEO_GOOGLE_SITE_URL_ERROR;
    return WithSlash(siteUrl);
}

namespace {

// The common opening of the console calls: the caller's token, or the address to authorise.
struct Opening {
    // Kept beside the token because the SearchConsole client also needs the client id and secret,
    // to renew an expired token.
    adminForm::SysOauthConfig config;
    service::admin::GoogleTokenOrUrl token;
};

template <class F>
Opening Begin(model::Context& ctx, service::admin::IGoogle& self, F tokenOf) {
    // The settings are read once and handed to tokenOf. This happens outside the try, so a failure
    // to read them is not logged as a token failure.
    Opening o{self.InitConfig(ctx), {}};
    try {
        o.token = tokenOf(o.config);
    } catch (const std::exception& e) {
        utility::Error(std::string("获取谷歌授权token失败 ") + e.what());
        throw;
    }
    return o;
}

}  // namespace

service::admin::GoogleSites sGoogle::ListSites(model::Context& ctx) {
    Opening o = Begin(ctx, *this, [&](const auto& cfg) { return TokenOf(ctx, cfg); });
    service::admin::GoogleSites out;
    // List stays unset here, while an account without sites gets an empty one. UrlIndexSite relies
    // on this to tell the two cases apart.
    if (!o.token.Token) {
        out.OauthUrl = o.token.OauthUrl;
        return out;
    }
    google::SearchConsole api(ClientOf(o.config), *o.token.Token);
    std::vector<google::SiteItem> sites;
    try {
        sites = api.SitesList();
    } catch (const std::exception& e) {
        utility::Error(std::string("sites list ") + e.what());
        throw;
    }
    dao::SitemapGoogleList list;
    for (const auto& s : sites) {
        dao::SiteEntry entry;
        entry.PermissionLevel = s.PermissionLevel;
        entry.SiteUrl = s.SiteUrl;
        // Url keeps the address as Google gave it, because SiteUrl may be replaced by a link just
        // below. Comparisons with a site must use Url.
        entry.Url = s.SiteUrl;
        // For a site the user has not verified, the entry links to Google's page about that, and
        // its sitemaps are not requested.
        if (s.PermissionLevel == "siteUnverifiedUser") {
            entry.SiteUrl = std::string(kNotVerifiedBase) +
                            "?original_url=/search-console?resource_id=" + s.SiteUrl +
                            "&original_resource_id=" + s.SiteUrl;
        } else {
            try {
                // GetSitemap builds its own client from the token passed in, so a renewal made
                // inside `api` does not reach it.
                entry.SitemapResponse = GetSitemap(ctx, o.config, *o.token.Token, s.SiteUrl);
            } catch (const std::exception& e) {
                // That site is listed without its sitemaps.
                utility::Error(std::string("sitemaps of ") + s.SiteUrl + ": " + e.what());
            }
        }
        list.SiteEntry.push_back(std::move(entry));
    }
    out.List = std::move(list);
    return out;
}

std::vector<dao::GetSitemapResponse> sGoogle::GetSitemap(model::Context& ctx,
                                                         const adminForm::SysOauthConfig& config,
                                                         const GoogleToken& token,
                                                         const std::string& siteUrl) {
    preorder::Cache cache(ctx);
    std::vector<dao::GetSitemapResponse> out;
    // A cached list is returned without asking Google, so a sitemap submitted meanwhile may not
    // show yet. A cached text that cannot be decoded throws.
    if (std::string cached = cache.GetGoogleSiteMap(siteUrl); !cached.empty()) {
        if (auto r = rec::FromJsonText(cached, out); !r)
            throw std::runtime_error("cached sitemaps: " + r.error);
        return out;
    }
    google::SearchConsole api(ClientOf(config), token);
    std::string raw;
    // The vector holds this one site's answer. It is cached whole, so a cached and a fresh result
    // have the same shape.
    out.push_back(api.SitemapsList(siteUrl, raw));
    utility::Info("response " + raw);
    // Reached only after a good reply, so a failed request is not cached and the next call asks
    // again.
    cache.SetGoogleSiteMap(siteUrl, out);
    return out;
}

// The returned text is the address to authorise; an empty one means the site was added. The token
// is looked up before the site is checked, so a caller without authorisation gets the address
// whatever site was given.
std::string sGoogle::AddSites(model::Context& ctx, const std::string& siteUrl) {
    Opening o = Begin(ctx, *this, [&](const auto& cfg) { return TokenOf(ctx, cfg); });
    if (!o.token.Token) return o.token.OauthUrl;
    const std::string site = CheckedSite(siteUrl);
    google::SearchConsole api(ClientOf(o.config), *o.token.Token);
    try {
        api.SitesAdd(site);
    } catch (const std::exception& e) {
        utility::Error(std::string("添加网站失败 ") + e.what());
        throw;
    }
    return {};
}

// Answers like AddSites: an address when authorisation is needed, empty when the sitemap was
// submitted.
std::string sGoogle::SitemapSubmit(model::Context& ctx, const std::string& siteUrl) {
    Opening o = Begin(ctx, *this, [&](const auto& cfg) { return TokenOf(ctx, cfg); });
    if (!o.token.Token) return o.token.OauthUrl;
    const std::string site = CheckedSite(siteUrl);
    // `site` ends in a slash, so the feed is the sitemap.xml at the root of the site.
    google::SearchConsole(ClientOf(o.config), *o.token.Token).SitemapsSubmit(site, site + "sitemap.xml");
    return {};
}

service::admin::GoogleAnalytics sGoogle::SearchAnalytics(model::Context& ctx, int64_t days,
                                                         const std::string& siteUrl) {
    Opening o = Begin(ctx, *this, [&](const auto& cfg) { return TokenOf(ctx, cfg); });
    service::admin::GoogleAnalytics out;
    if (!o.token.Token) {
        out.OauthUrl = o.token.OauthUrl;
        return out;
    }
    const std::string site = CheckedSite(siteUrl);
    google::SearchConsole api(ClientOf(o.config), *o.token.Token);
    // Both dates are included: 7 days on 10 March asks for 3 to 10 March, which is eight dates.
    dao::SearchAnalyticsQueryResponse resp = api.SearchAnalyticsQuery(site, LocalDate(days), LocalDate(0));
    // The client leaves Url empty, so the checked site is filled in here before the record is
    // logged and returned.
    resp.Url = site;
    utility::Info("resp " + rec::ToJson(resp).dump());
    out.List.push_back(std::move(resp));
    return out;
}

service::admin::GoogleUrlIndex sGoogle::UrlIndexSite(model::Context& ctx, int64_t shopId,
                                                     const std::string& siteUrl, const std::string& language,
                                                     int page, int limit) {
    // Unlike in AddSites, the site is checked first, so a bad address fails even before any
    // authorisation is asked for.
    const std::string site = CheckedSite(siteUrl);
    service::admin::GoogleSites sites = ListSites(ctx);
    service::admin::GoogleUrlIndex out;
    if (!sites.List) {
        out.OauthUrl = sites.OauthUrl;
        return out;
    }
    // The account's list is read only for its permission levels: a listed site where the user is
    // restricted or unverified ends in an error before any row is read.
    for (const auto& e : sites.List->SiteEntry)
        if (e.Url == site &&
            (e.PermissionLevel == "siteRestrictedUser" || e.PermissionLevel == "siteUnverifiedUser"))
            throw std::runtime_error("no Permissions");
    const auto& c = dao::MallSeoGoogle.Columns();
    db::Mapped([&] {
        auto m = dao::MallSeoGoogle.Ctx(ctx)
                     .Where(c.ShopId, shopId)
                     .Where(c.Domain, site)
                     .Where(c.Language, language);
        // Counted before the page is cut, so Total is the number of all rows of this shop, site
        // and language.
        out.Total = m.Count();
        out.Rows = m.OrderDesc(c.Id).Page(page, limit).All<entity::MallSeoGoogle>();
    });
    utility::Info("resp " + rec::ToJson(out.Rows).dump());
    return out;
}

void sGoogle::UrlIndexCheck(model::Context& ctx) {
    adminForm::SysOauthConfig config = InitConfig(ctx);
    const auto& c = dao::MallSeoGoogle.Columns();
    auto rows =
        db::Mapped([&] { return dao::MallSeoGoogle.Ctx(ctx).OrderAsc(c.Id).All<entity::MallSeoGoogle>(); });
    for (const auto& row : rows) {
        if (row.UrlIndex.empty()) continue;
        // The token is looked up for each row, since the rows may belong to different users and
        // shops.
        auto tokenRow = TokenRow(ctx, row.UserId, row.ShopId);
        if (!tokenRow) continue;
        GoogleToken token = TokenOfRow(*tokenRow);
        // Stricter than TokenOf: the job wants all four fields, and a row whose owner lacks one is
        // skipped without an error.
        if (token.TokenType.empty() || token.AccessToken.empty() || token.RefreshToken.empty() ||
            !token.Expiry)
            continue;
        google::SearchConsole api(ClientOf(config), token);
        // The two parts are joined as stored, so the slash between them must already be in one of
        // them.
        const std::string url = row.Domain + row.UrlIndex;
        utility::Info("开始处理 " + url);
        std::string reply = api.Inspect(row.Domain, url);
        utility::Info("开始处理 " + url + " 同步回执 " + reply);
        // Each reply is stored before the next row is asked for, so an exception that ends the job
        // keeps the results so far.
        checkSeoSite(ctx, row.UserId, row.ShopId, row.Domain, row.UrlIndex, row.Language, reply);
    }
}

// Finds the row by user, shop, domain, page address and language together, then inserts it or
// updates its reply. For UrlIndexCheck the row normally exists, as the job has just read it.
void checkSeoSite(model::Context& ctx, int64_t userId, int64_t shopId, const std::string& domain,
                  const std::string& urlIndex, const std::string& language, const std::string& respData) {
    const auto& c = dao::MallSeoGoogle.Columns();
    db::Mapped([&] {
        auto found = dao::MallSeoGoogle.Ctx(ctx)
                         .Where(c.UserId, userId)
                         .Where(c.ShopId, shopId)
                         .Where(c.Domain, domain)
                         .Where(c.UrlIndex, urlIndex)
                         .Where(c.Language, language)
                         .OrderAsc(c.Id)
                         .First<entity::MallSeoGoogle>();
        // An insert accepts an empty reply: the row then only registers the address, and a later
        // run of UrlIndexCheck can fill it in.
        if (!found) {
            dao::MallSeoGoogle.Ctx(ctx).Insert(db::Data{{c.UserId, userId},
                                                        {c.ShopId, shopId},
                                                        {c.Domain, domain},
                                                        {c.UrlIndex, urlIndex},
                                                        {c.Language, language},
                                                        {c.RespData, respData},
                                                        {c.CreateTime, timeutil::NowUTC()}});
            return;
        }
        // An empty reply for a known address changes nothing, so the last stored reply and its
        // update time stay.
        if (respData.empty()) return;
        dao::MallSeoGoogle.Ctx(ctx)
            .Where(c.Id, found->Id)
            .Update(db::Data{{c.RespData, respData}, {c.UpdateTime, timeutil::NowUTC()}});
    });
}

}  // namespace logic::admin
