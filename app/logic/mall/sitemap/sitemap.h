// sSiteMap: the sitemap over the shop's goods (GetGoodByShopIdViewId's answer) and its
// published articles (IArticle::GetAllArticle).
#pragma once

#include <cstdint>
#include <vector>

#include "app/model/entity/mall_goods.h"
#include "app/service/mall/sitemap.h"

namespace logic::mall {

class sSiteMap : public service::mall::ISiteMap {
public:
    // How the goods of a shop are read in a view: title, slug, id and image of each.
    using GoodsReader = std::vector<entity::MallGoods> (*)(model::Context& ctx, int64_t shopId, int64_t viewId);
    // The view rows of the shop in one statement.
    static std::vector<entity::MallGoods> ReadAtOnce(model::Context& ctx, int64_t shopId, int64_t viewId);
    // One view-row statement per goods.
    static std::vector<entity::MallGoods> ReadPerGoods(model::Context& ctx, int64_t shopId, int64_t viewId);

    explicit sSiteMap(GoodsReader readGoods = ReadAtOnce) : readGoods_(readGoods) {}
    std::string GenerateSiteMapXml(model::Context& ctx, int64_t shopId, const std::string& domain,
                                   const std::string& locale, int64_t viewId) override;

private:
    GoodsReader readGoods_;
};

}  // namespace logic::mall
