#include "app/dao/mall_goods.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string>
#include <utility>

#include "app/dao/helpers.h"
#include "app/dao/mall_goods_sub.h"
#include "app/dao/mall_sku_props.h"
#include "app/dao/mall_skus.h"
#include "app/model/entity/mall_goods_sub.h"

namespace dao {
namespace {

// Every goods of the shop, whatever its shelf state, with the columns of its page address and
// image only, in good_id order.
std::vector<entity::MallGoods> GoodsOfShop(model::Context& ctx, int64_t shopId) {
    return db::Mapped([&] {
        return MallGoods.Ctx(ctx)
            .Fields("title, slug, good_id, image_url")
            .Where(MallGoods.Columns().ShopId, shopId)
            .OrderAsc(MallGoods.Columns().GoodId)
            .All<entity::MallGoods>();
    });
}

// The view's non-empty title and slug over the goods'; a goods with a view row but no slug
// takes its title as slug.
void LayViewOver(entity::MallGoods& g, const std::string& title, const std::string& slug) {
    if (!title.empty()) g.Title = title;
    if (!slug.empty()) g.Slug = slug;
    if (g.Slug.empty()) g.Slug = g.Title;
}

// Rows of (good_id, text), in the order read.
std::vector<GoodText> Texts(const db::Result& r) {
    std::vector<GoodText> out;
    out.reserve(r.Rows());
    for (size_t i = 0; i < r.Rows(); ++i)
        out.emplace_back(db::detail::CellInt(r.At(i, 0), "good_id"), db::detail::CellText(r.At(i, 1)));
    return out;
}

// The text of goods `id` in `texts` (good_id order), looked for from `at` on, which moves up to
// it: so goods asked for in good_id order walk the list once. Nothing when it is not there.
const std::string* TextOf(const std::vector<GoodText>& texts, size_t& at, int64_t id) {
    while (at < texts.size() && texts[at].first < id) ++at;
    return at < texts.size() && texts[at].first == id ? &texts[at].second : nullptr;
}

// The view's texts over a page of the shop's goods (good_id order).
void LayViewsOver(model::Context& ctx, int64_t shopId, int64_t viewId, std::vector<entity::MallGoods>& goods) {
    try {
        // The view's slugs and titles along keys of (shop_id, view_id, good_id) that hold them:
        // no view row (nor another shop's or view's) is read. A row found by one read only
        // (written between them) counts as none.
        const int64_t from = goods.front().GoodId, to = goods.back().GoodId;
        auto slugs = Texts(MallGoodsSub.DB().Query(
            "SELECT `good_id`, `slug` FROM `mall_goods_sub` FORCE INDEX (`idx_shop_id_view_id_good_id_slug`)"
            " WHERE `shop_id` = ? AND `view_id` = ? AND `good_id` BETWEEN ? AND ? ORDER BY `good_id`",
            {shopId, viewId, from, to}, &ctx));
        if (slugs.empty()) return;
        auto titles = Texts(MallGoodsSub.DB().Query(
            "SELECT `good_id`, `title` FROM `mall_goods_sub` FORCE INDEX (`idx_shop_id_view_id_good_id_title`)"
            " WHERE `shop_id` = ? AND `view_id` = ? AND `good_id` BETWEEN ? AND ? ORDER BY `good_id`",
            {shopId, viewId, from, to}, &ctx));
        size_t slug = 0, title = 0;
        for (auto& g : goods) {
            const std::string* s = TextOf(slugs, slug, g.GoodId);
            const std::string* t = s != nullptr ? TextOf(titles, title, g.GoodId) : nullptr;
            if (t != nullptr) LayViewOver(g, *t, *s);
        }
    } catch (const std::exception&) {
        // View rows that cannot be read count as none.
    }
}

}  // namespace

std::vector<entity::MallGoods> JoinGoodTexts(std::vector<GoodText> slugs, const std::vector<GoodText>& images,
                                             const std::vector<GoodText>& titles) {
    std::vector<entity::MallGoods> goods;
    goods.reserve(slugs.size());
    size_t image = 0, title = 0;
    for (auto& [id, slug] : slugs) {
        const std::string* imageUrl = TextOf(images, image, id);
        const std::string* titleText = TextOf(titles, title, id);
        if (imageUrl == nullptr || titleText == nullptr) continue;
        entity::MallGoods& g = goods.emplace_back();
        g.GoodId = id;
        g.Slug = std::move(slug);
        g.ImageUrl = *imageUrl;
        g.Title = *titleText;
    }
    return goods;
}

GoodAndSkusInfo MallGoodsDao::Info(model::Context& ctx, int64_t goodId) const {
    GoodAndSkusInfo info;
    try {
        if (auto props = MallSkuProps.GetAllByGoodId(ctx, goodId)) info.SkuProps = std::move(*props);
    } catch (const std::exception&) {
        // Properties that cannot be read leave the goods without them.
    }
    info.MallGoods = Ctx(ctx).Where(columns.GoodId, goodId).One<entity::MallGoods>();
    info.Skus = MallSkus.Ctx(ctx).Where(MallSkus.Columns().GoodId, goodId).All<entity::MallSkus>();
    return info;
}

std::optional<entity::MallGoods> MallGoodsDao::GetGoodsInfoByGoodsId(model::Context& ctx,
                                                                     int64_t goodId) const {
    return db::Mapped([&] { return Ctx(ctx).Where(columns.GoodId, goodId).First<entity::MallGoods>(); });
}

std::vector<entity::MallGoods> MallGoodsDao::GetGoodByShopIdViewId(model::Context& ctx, int64_t shopId,
                                                                   int64_t viewId) const {
    auto goods = GoodsOfShop(ctx, shopId);
    const auto& sc = MallGoodsSub.Columns();
    for (auto& g : goods) {
        std::optional<entity::MallGoodsSub> sub;
        try {
            sub = MallGoodsSub.Ctx(ctx)
                      .Where(sc.GoodId, g.GoodId)
                      .Where(sc.ViewId, viewId)
                      .Where(sc.ShopId, shopId)
                      .First<entity::MallGoodsSub>();
        } catch (const std::exception&) {
            // A view row that cannot be read counts as none.
        }
        if (sub) LayViewOver(g, sub->Title, sub->Slug);
    }
    return goods;
}

int64_t MallGoodsDao::CountOfShop(model::Context& ctx, int64_t shopId) const {
    // The narrowest key of the shop's goods: (shop_id, sales_num) and the primary key.
    db::Result r = DB().Query("SELECT COUNT(*) FROM `mall_goods` FORCE INDEX (`idx_shop_id_sales_num`) WHERE `shop_id` = ?",
                              {shopId}, &ctx);
    return db::detail::CellInt(r.At(0, 0), "COUNT(*)");
}

std::optional<int64_t> MallGoodsDao::GoodIdAt(model::Context& ctx, int64_t shopId, int64_t offset) const {
    db::Result r = DB().Query(
        "SELECT `good_id` FROM `mall_goods` FORCE INDEX (`idx_shop_id_good_id_slug`) WHERE `shop_id` = ?"
        " ORDER BY `good_id` LIMIT ?, 1",
        {shopId, offset}, &ctx);
    if (r.Rows() == 0) return std::nullopt;
    return db::detail::CellInt(r.At(0, 0), "good_id");
}

void MallGoodsDao::EachGoodByShopIdViewId(
    model::Context& ctx, int64_t shopId, int64_t viewId, size_t pageSize,
    const std::function<bool(std::vector<entity::MallGoods>&)>& page, std::optional<int64_t> afterGoodId) const {
    const auto limit = static_cast<int64_t>(std::max<size_t>(pageSize, 1));
    int64_t after = afterGoodId.value_or(std::numeric_limits<int64_t>::min());
    for (;;) {
        // Each text along a key that holds it, so that no goods row (with its description) is
        // read: the page is the next goods of the slug's key, their images and titles read over
        // the same good_id range. No key holds slug and image together (past the key length).
        std::vector<GoodText> slugs, images, titles;
        db::Mapped([&] {
            slugs = Texts(DB().Query(
                "SELECT `good_id`, `slug` FROM `mall_goods` FORCE INDEX (`idx_shop_id_good_id_slug`)"
                " WHERE `shop_id` = ? AND `good_id` > ? ORDER BY `good_id` LIMIT ?",
                {shopId, after, limit}, &ctx));
            if (slugs.empty()) return;
            const int64_t first = slugs.front().first, last = slugs.back().first;
            images = Texts(DB().Query(
                "SELECT `good_id`, `image_url` FROM `mall_goods` FORCE INDEX (`idx_shop_id_good_id_image_url`)"
                " WHERE `shop_id` = ? AND `good_id` BETWEEN ? AND ? ORDER BY `good_id`",
                {shopId, first, last}, &ctx));
            // The titles along the gift mark's key (shop_id, isgift, good_id, title): the range of
            // each mark the shop's goods carry, merged. The next mark is one dive into the key
            // (MIN over it); a DISTINCT would walk all of the shop's entries.
            size_t runs = 0;
            for (db::Value mark = std::numeric_limits<int64_t>::min();; ++runs) {
                db::Result next = DB().Query(
                    "SELECT MIN(`isgift`) FROM `mall_goods` FORCE INDEX (`idx_shop_id_isgift_good_id_title`)"
                    " WHERE `shop_id` = ? AND `isgift` > ?",
                    {shopId, mark}, &ctx);
                if (next.Rows() == 0 || next.At(0, 0).IsNull()) break;
                mark = next.At(0, 0).Value();
                auto run = Texts(DB().Query(
                    "SELECT `good_id`, `title` FROM `mall_goods` FORCE INDEX (`idx_shop_id_isgift_good_id_title`)"
                    " WHERE `shop_id` = ? AND `isgift` = ? AND `good_id` BETWEEN ? AND ? ORDER BY `good_id`",
                    {shopId, mark, first, last}, &ctx));
                titles.insert(titles.end(), std::make_move_iterator(run.begin()), std::make_move_iterator(run.end()));
            }
            if (runs > 1)
                std::stable_sort(titles.begin(), titles.end(),
                                 [](const GoodText& a, const GoodText& b) { return a.first < b.first; });
        });
        if (slugs.empty()) return;
        after = slugs.back().first;
        const bool last = slugs.size() < static_cast<size_t>(limit);
        auto goods = JoinGoodTexts(std::move(slugs), images, titles);
        if (!goods.empty()) {
            LayViewsOver(ctx, shopId, viewId, goods);
            if (!page(goods)) return;
        }
        if (last) return;
    }
}

bool MallGoodsDao::AiEnable(model::Context& ctx, int64_t goodId) const {
    return detail::AiIsOne(Ctx(ctx), columns.GoodId, goodId);
}

void MallGoodsDao::DeleteGoodsFromGoodsId(model::Context& ctx, int64_t goodId) const {
    detail::DeleteWhere(Ctx(ctx), columns.GoodId, goodId, "DeleteGoodsFromGoodsId err:");
}

}  // namespace dao
