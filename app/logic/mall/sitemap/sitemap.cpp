#include "app/logic/mall/sitemap/sitemap.h"

#include <exception>
#include <string>

#include "app/dao/mall_goods.h"
#include "app/service/mall/article.h"
#include "utility/datetime.h"
#include "utility/logger.h"
#include "utility/sitemap/sitemap.h"

namespace logic::mall {
namespace {

constexpr const char* kPriority = "0.5";

// RFC 3339 in UTC: "YYYY-MM-DDThh:mm:ssZ".
std::string Rfc3339(const utility::DateTime& t) {
    std::string s = t.Format();
    s[10] = 'T';
    return s + "Z";
}

}  // namespace

std::vector<entity::MallGoods> sSiteMap::ReadAtOnce(model::Context& ctx, int64_t shopId, int64_t viewId) {
    return dao::MallGoods.GetGoodByShopIdViewIdAtOnce(ctx, shopId, viewId);
}

std::vector<entity::MallGoods> sSiteMap::ReadPerGoods(model::Context& ctx, int64_t shopId, int64_t viewId) {
    return dao::MallGoods.GetGoodByShopIdViewId(ctx, shopId, viewId);
}

std::string sSiteMap::GenerateSiteMapXml(model::Context& ctx, int64_t shopId, const std::string& domain,
                                         const std::string& locale, int64_t viewId) {
    std::string base = "https://" + domain;
    if (locale != "en-US") base += "/" + sitemap::EscapePath(locale);
    const std::string lastmod = Rfc3339(utility::DateTime::Now());

    auto goods = readGoods_(ctx, shopId, viewId);
    sitemap::UrlSet set;
    set.Add({base, lastmod, "daily", kPriority, std::nullopt});
    for (const auto& g : goods) {
        std::string loc = base + "/p/" + std::to_string(g.GoodId) + "/" + sitemap::EscapePath(g.Slug);
        if (!set.Add({std::move(loc), lastmod, "weekly", kPriority, sitemap::Image{g.ImageUrl, g.Title}})) break;
    }
    if (!set.Cut()) {
        std::vector<entity::MallArticlesSub> articles;
        try {
            service::mall::Article().GetAllArticle(ctx, shopId, viewId, locale, &articles);
        } catch (const std::exception&) {
            // The articles read before the failure are listed.
        }
        for (const auto& a : articles)
            if (!set.Add({base + "/a/" + std::to_string(a.ArticleId), lastmod, "weekly", kPriority, std::nullopt}))
                break;
    }
    if (set.Cut())
        utility::Info("sitemap of shop " + std::to_string(shopId) + " cut at " + std::to_string(set.Count()) +
                      " addresses");
    return set.Finish();
}

}  // namespace logic::mall
