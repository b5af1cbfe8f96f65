/*
 * Keeps article categories, each with a base row and optional per-view rows that can replace its
 * name, weight and ai. Base rows are created and updated through sArticleCats::Add, per-view rows
 * through sArticleCatsSub::Add, which first asks Info for the base row to compare shops. Reads
 * start from the base table and lay the per-view row over it, except that a name search within a
 * view tries the per-view table first and falls back to the base table when nothing matches.
 */
#include "app/logic/mall/articlecats/articlecats.h"

#include <optional>
#include <stdexcept>

#include "app/dao/mall_articles_cats.h"
#include "app/dao/mall_articles_cats_sub.h"
#include "app/dao/shop_ref.h"
#include "app/model/entity/mall_articles_cats.h"
#include "app/model/entity/mall_articles_cats_sub.h"
#include "app/service/mall/shopview.h"
#include "db/error.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace logic::mall {
namespace {

using service::mall::ArticleCatDetail;

ArticleCatDetail FromBase(const entity::MallArticlesCats& c) {
    // Filled by position, so the order here must follow the fields of ArticleCatDetail; the 0 is
    // the view id of a base row.
    return {c.CatId, c.ShopId, c.Name, c.PCatId, c.Sort, 0, c.Ai};
}

ArticleCatDetail FromSub(const entity::MallArticlesCatsSub& c) {
    return {c.CatId, c.ShopId, c.Name, c.PCatId, c.Sort, c.ViewId, c.Ai};
}

// The per-view row, or none (a failed read counts as none).
std::optional<entity::MallArticlesCatsSub> SubRow(model::Context& ctx, int64_t catId, int64_t viewId,
                                                  int64_t shopId) {
    const auto& cols = dao::MallArticlesCatsSub.Columns();
    try {
        auto q = dao::MallArticlesCatsSub.Ctx(ctx).Where(cols.CatId, catId).Where(cols.ViewId, viewId);
        // A shopId of 0 or less leaves the shop open, as Info does when it knows only the category
        // and the view.
        if (shopId > 0) q = q.Where(cols.ShopId, shopId);
        return q.First<entity::MallArticlesCatsSub>();
    } catch (const db::DbError&) {
        return std::nullopt;
    }
}

// The base search: newest first; a failed count "sql执行异常: ...", a failed page read empty.
service::mall::ArticleCatList SearchCat(model::Context& ctx, const service::mall::ArticleCatListInp& in) {
    utility::Info("searchCat name=" + in.Name + " page=" + std::to_string(in.Page) + " limit=" +
                  std::to_string(in.Limit) + " view_id=" + std::to_string(in.ViewId) +
                  " shop_id=" + std::to_string(in.ShopId));
    const auto& cols = dao::MallArticlesCats.Columns();
    auto q = dao::MallArticlesCats.Ctx(ctx);
    if (!in.Name.empty()) q = q.WhereLike(cols.Name, in.Name);
    if (in.ShopId > 0) q = q.Where(cols.ShopId, in.ShopId);
    service::mall::ArticleCatList out;
    out.TotalCount = db::Wrapped([&] { return q.Count(); });
    if (out.TotalCount <= 0) return out;
    try {
        for (const auto& c :
             q.OrderDesc(cols.CatId).Page(in.Page, in.Limit).All<entity::MallArticlesCats>())
            out.List.push_back(FromBase(c));
    } catch (const db::DbError&) {
        // Rows added before the failure are dropped too, while TotalCount keeps the number already
        // counted.
        out.List.clear();
    }
    return out;
}

}  // namespace

int64_t sArticleCats::Add(model::Context& ctx, const ArticleCatDetail& cat) {
    const auto& cols = dao::MallArticlesCats.Columns();
    entity::MallArticlesCats row{cat.CatId, cat.ShopId, cat.Name, cat.PCatId, cat.Weight, cat.Ai};
    // The parent category is checked before either branch writes.
    dao::RequireOfShop(ctx, dao::MallArticlesCats, cols.CatId, cat.PCatId, cat.ShopId);
    if (cat.CatId > 0) {
        // View 0 makes Info return the plain base row, whose shop must match before the update may
        // touch it.
        if (Info(ctx, cat.CatId, 0).ShopId != cat.ShopId) throw xerror::NO_PERMISSION;
        db::Mapped([&] { dao::MallArticlesCats.Ctx(ctx).Where(cols.CatId, cat.CatId).Update(row); });
        return cat.CatId;
    }
    if (cat.ViewId > 0) throw std::runtime_error("只有默认视图下才可以新增类目");
    // Ids of 0 and below both arrive here, so a negative one is reset before the insert.
    row.CatId = 0;
    return db::Mapped([&] { return dao::MallArticlesCats.Ctx(ctx).InsertAndGetId(row); });
}

ArticleCatDetail sArticleCats::Info(model::Context& ctx, int64_t catId, int64_t viewId) {
    auto base = dao::MallArticlesCats.Ctx(ctx)
                    .Where(dao::MallArticlesCats.Columns().CatId, catId)
                    .One<entity::MallArticlesCats>();
    ArticleCatDetail out = FromBase(base);
    if (viewId > 0) {
        auto sub = SubRow(ctx, catId, viewId, 0);
        // Ai does not fall back to the base row: without a per-view row it becomes 0. Name and
        // weight do fall back, so base weight 5 with a per-view Sort of 0 stays 5.
        out.Ai = sub ? sub->Ai : 0;
        if (sub && !sub->Name.empty()) out.Name = sub->Name;
        if (sub && sub->Sort > 0) out.Weight = sub->Sort;
    }
    return out;
}

// `in` is a copy, so the defaults set here (page 1, limit 10) and the cleared view id do not reach
// the caller.
service::mall::ArticleCatList sArticleCats::List(model::Context& ctx, service::mall::ArticleCatListInp in) {
    if (in.Page == 0) in.Page = 1;
    if (in.Limit == 0) in.Limit = 10;
    if (in.ViewId <= 0) return SearchCat(ctx, in);
    if (in.Name.empty()) {
        auto out = SearchCat(ctx, in);
        for (auto& c : out.List) {
            auto sub = SubRow(ctx, c.CatId, in.ViewId, in.ShopId);
            // ViewId tells the caller whether the view has its own row for this category; 0 means
            // the values are those of the base row.
            c.ViewId = sub ? sub->ViewId : 0;
            if (sub && !sub->Name.empty()) c.Name = sub->Name;
            if (sub && sub->Sort > 0) c.Weight = sub->Sort;
        }
        return out;
    }
    const auto& cols = dao::MallArticlesCatsSub.Columns();
    auto q = dao::MallArticlesCatsSub.Ctx(ctx)
                 .WhereLike(cols.Name, in.Name)
                 .Where(cols.ViewId, in.ViewId)
                 .Where(cols.ShopId, in.ShopId);
    service::mall::ArticleCatList out;
    out.TotalCount = db::Mapped([&] { return q.Count(); });
    if (out.TotalCount > 0) {
        for (const auto& c : db::Mapped([&] {
                 return q.Page(in.Page, in.Limit).All<entity::MallArticlesCatsSub>();
             }))
            out.List.push_back(FromSub(c));
        return out;
    }
    // No per-view name matched, so the same name is looked up among the base names and the answers
    // carry view id 0.
    in.ViewId = 0;
    return SearchCat(ctx, in);
}

int64_t sArticleCatsSub::Add(model::Context& ctx, const ArticleCatDetail& row) {
    // Both the category and the view must belong to the row's shop before anything is written: a
    // foreign category gives NO_PERMISSION, a foreign view VIEW_ERROR.
    if (service::mall::ArticleCats().Info(ctx, row.CatId, 0).ShopId != row.ShopId) throw xerror::NO_PERMISSION;
    auto view = service::mall::ShopView().GetOne(ctx, row.ViewId);
    if (view.ShopId != row.ShopId) throw xerror::VIEW_ERROR;
    entity::MallArticlesCatsSub sub{row.CatId, row.ShopId, row.ViewId, row.Name, row.PCatId, row.Weight, row.Ai};
    db::Mapped([&] { dao::MallArticlesCatsSub.Ctx(ctx).Upsert(sub); });
    return row.CatId;
}

}  // namespace logic::mall
