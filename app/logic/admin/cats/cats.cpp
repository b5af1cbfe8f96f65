/*
 * Stores shop categories in one table and their per-view texts in another, and merges the two on
 * reading. Base rows read here become CatDetail records through FromRow, and Overlay then lays a
 * view's row over them, so a category without one keeps its base texts. Writes to the base table
 * take their columns from RowData. The shopper's tree is built whole by ReadTree, and MallList has
 * it cached only when every part could be read.
 */
#include "app/logic/admin/cats/cats.h"

#include <map>
#include <stdexcept>

#include "app/com/ctxcache/ctxcache.h"
#include "app/dao/mall_cats.h"
#include "app/dao/mall_cats_sub.h"
#include "app/dao/mall_goods.h"
#include "app/dao/mall_shop_view.h"
#include "app/dao/shop_ref.h"
#include "app/model/entity/mall_cats_sub.h"
#include "db/error.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace {

// Leaves view_id unset, because a base row belongs to no view; Overlay or OverlayView fills it in
// later.
model::CatDetail FromRow(const entity::MallCats& c) {
    model::CatDetail d;
    d.cat_id = c.CatId;
    d.shop_id = c.ShopId;
    d.name = c.Name;
    d.p_cat_id = c.PCatId;
    d.weight = c.Weight;
    d.image_url = c.ImageUrl;
    d.slug = c.Slug;
    d.ai = c.Ai;
    return d;
}

// Serves inserts and updates alike. The category id is left out, so an update cannot renumber a
// row and an insert leaves the key to the database. Every listed column is written, so an empty
// field in `in` replaces the stored value.
db::Data RowData(const model::CatDetail& in) {
    const auto& c = dao::MallCats.Columns();
    return db::Data{{c.ShopId, in.shop_id}, {c.Name, in.name},          {c.PCatId, in.p_cat_id},
                    {c.Weight, in.weight},  {c.ImageUrl, in.image_url}, {c.Slug, in.slug},
                    {c.Ai, in.ai}};
}

// Lays a view row over the category (name, weight, icon, slug) and takes its view_id and ai.
void Overlay(model::CatDetail& d, const entity::MallCatsSub& sub) {
    // An empty text or a weight of 0 in the view row means "use the base value". With a base
    // weight of 50, a view weight of 80 gives 80 and a view weight of 0 leaves 50. The view_id and
    // ai below are taken without such a test.
    if (!sub.Name.empty()) d.name = sub.Name;
    if (sub.Weight > 0) d.weight = sub.Weight;
    if (!sub.ImageUrl.empty()) d.image_url = sub.ImageUrl;
    if (!sub.Slug.empty()) d.slug = sub.Slug;
    d.view_id = sub.ViewId;
    d.ai = sub.Ai;
}

// Lays the view row of each category over it; categories without a row in the view show
// view_id and ai as 0.
void OverlayView(model::Context& ctx, std::vector<model::CatDetail>& cats, int64_t viewId, int64_t shopId) {
    const auto& sc = dao::MallCatsSub.Columns();
    // One query runs per category, so a page of 20 costs 20 queries; ReadTree avoids this by
    // reading the view's rows in one go. A failed read is not caught here and ends the whole
    // listing.
    for (auto& d : cats) {
        auto sub = dao::MallCatsSub.Ctx(ctx)
                       .Where(sc.CatId, d.cat_id)
                       .Where(sc.ViewId, viewId)
                       .Where(sc.ShopId, shopId)
                       .First<entity::MallCatsSub>();
        if (!sub) {
            d.view_id = 0;
            d.ai = 0;
            continue;
        }
        Overlay(d, *sub);
    }
}

// The shop's own on-shelf goods filed under the category; a failed count reads as 0.
// The shop's on-shelf goods of the category; 0 when the count failed (`complete` then turns false).
int64_t OnShelfGoods(model::Context& ctx, int64_t shopId, int64_t catId, bool& complete) {
    const auto& gc = dao::MallGoods.Columns();
    try {
        return dao::MallGoods.Ctx(ctx)
            .Where(gc.ShopId, shopId)
            .Where(gc.CatId, catId)
            .Where(gc.OnShelves, 1)
            .Count();
    } catch (const db::DbError&) {
        // The flag is only ever cleared, so one failed count marks the whole tree even when the
        // later counts succeed.
        complete = false;
        return 0;
    }
}

service::admin::CatTreeList ReadTree(model::Context& ctx, const service::admin::CatListParam& in) {
    const auto& c = dao::MallCats.Columns();
    service::admin::CatTreeList out;
    auto q = dao::MallCats.Ctx(ctx).Where(c.ShopId, in.ShopId);
    // Counts every category of the shop, children included. Two top categories with three children
    // each give a Total of 8, while List holds 2 entries.
    out.Total = db::Wrapped([&] { return q.Count(); });
    std::vector<model::CatDetail> cats;
    // Without the categories there is no tree, so a failure here goes to the caller, unlike a
    // failure of the view texts or the goods counts. The descending id order carries over to both
    // levels of the tree.
    for (const auto& row : db::Wrapped([&] { return q.OrderDesc(c.CatId).All<entity::MallCats>(); }))
        cats.push_back(FromRow(row));

    std::map<int64_t, entity::MallCatsSub> subs;
    try {
        const auto& sc = dao::MallCatsSub.Columns();
        for (auto& s : dao::MallCatsSub.Ctx(ctx)
                           .Where(sc.ShopId, in.ShopId)
                           .Where(sc.ViewId, in.ViewId)
                           .All<entity::MallCatsSub>())
            subs.emplace(s.CatId, std::move(s));
    } catch (const db::DbError&) {
        // Without the view's texts the tree shows the base texts.
        out.complete = false;
    }
    for (auto& d : cats) {
        auto it = subs.find(d.cat_id);
        if (it != subs.end()) Overlay(d, it->second);
    }

    for (const auto& top : cats) {
        // The tree has two levels: a parent id of 0 makes a top entry, and the inner loop takes
        // its direct children. A category whose parent is itself a child does not appear.
        if (top.p_cat_id != 0) continue;
        service::admin::CatTree tree{top, 0, {}};
        for (const auto& child : cats) {
            if (child.p_cat_id != top.cat_id) continue;
            int64_t n = OnShelfGoods(ctx, in.ShopId, child.cat_id, out.complete);
            tree.sub_cats.push_back({child, n});
            // The top entry's count is the sum over its children, so 3 and 4 goods give 7. Goods
            // filed directly under the top category are not counted.
            tree.count += n;
        }
        out.List.push_back(std::move(tree));
    }
    return out;
}

}  // namespace

// Updates when cat_id is set and otherwise inserts, unless the shop already has a category of that
// name. In each case the id of the category concerned is returned.
int64_t sCats::Add(model::Context& ctx, const model::CatDetail& in) {
    const auto& c = dao::MallCats.Columns();
    // Stands before both branches, so the parent is checked against the shop for an edit as well
    // as for a new category.
    dao::RequireOfShop(ctx, dao::MallCats, c.CatId, in.p_cat_id, in.shop_id);
    if (in.cat_id > 0) {
        auto cur = Info(ctx, in.cat_id, 0);
        // The update below filters on the category id alone, so this comparison with the stored
        // shop id is what keeps one shop from writing another's category.
        if (cur.shop_id != in.shop_id) throw xerror::NO_PERMISSION;
        dao::MallCats.Ctx(ctx).Where(c.CatId, in.cat_id).Update(RowData(in));
        return in.cat_id;
    }
    // Reached only for a new category. An edit that carries a view_id has already returned and has
    // written the base row.
    if (in.view_id > 0) throw std::runtime_error("只有默认视图下才可以新增类目");
    auto same =
        dao::MallCats.Ctx(ctx).Where(c.ShopId, in.shop_id).Where(c.Name, in.name).First<entity::MallCats>();
    // Adding a name twice yields the first row's id and no second row; the other fields of `in`
    // are then not written.
    if (same) return same->CatId;
    return dao::MallCats.Ctx(ctx).InsertAndGetId(RowData(in));
}

void sCats::Update(model::Context& ctx, const entity::MallCats& row) {
    // Passing the row through FromRow and RowData picks the columns to write. The row must be
    // complete, since its empty fields are stored too.
    dao::MallCats.Ctx(ctx).Where(dao::MallCats.Columns().CatId, row.CatId).Update(RowData(FromRow(row)));
}

// Searches the view's own names first when both a view and a name are given, and turns to the base
// table when that finds nothing.
service::admin::CatList sCats::List(model::Context& ctx, const service::admin::CatListParam& in) {
    service::admin::CatList out;
    const auto& sc = dao::MallCatsSub.Columns();
    int64_t viewId = in.ViewId;
    if (viewId > 0 && !in.Name.empty()) {
        auto q = dao::MallCatsSub.Ctx(ctx)
                     .Where(sc.ShopId, in.ShopId)
                     .Where(sc.ViewId, viewId)
                     .WhereLike(sc.Name, in.Name);
        int64_t n = q.Count();
        if (n > 0) {
            for (const auto& s : q.Page(in.Page, in.Limit).All<entity::MallCatsSub>()) {
                // Built from the view row alone: p_cat_id is not filled in, and an empty text
                // stays empty instead of falling back to the base one.
                model::CatDetail d;
                d.cat_id = s.CatId;
                d.shop_id = s.ShopId;
                d.name = s.Name;
                d.weight = s.Weight;
                d.image_url = s.ImageUrl;
                d.slug = s.Slug;
                d.view_id = s.ViewId;
                d.ai = s.Ai;
                out.List.push_back(std::move(d));
            }
            out.Total = n;
            return out;
        }
        // Switches off the overlay at the end, so a search that fell back shows the base texts its
        // name was matched against.
        viewId = 0;
    }
    const auto& c = dao::MallCats.Columns();
    auto q = dao::MallCats.Ctx(ctx);
    // A shop id of 0 lists the categories of all shops.
    if (in.ShopId > 0) q = q.Where(c.ShopId, in.ShopId);
    if (!in.Name.empty()) q = q.WhereLike(c.Name, in.Name);
    out.Total = db::Wrapped([&] { return q.Count(); });
    if (out.Total > 0) {
        // The page is read in full before the first row is added, so a failure leaves List empty
        // while Total keeps the count.
        try {
            for (const auto& row : q.Page(in.Page, in.Limit).All<entity::MallCats>())
                out.List.push_back(FromRow(row));
        } catch (const db::DbError&) {
            // A page that cannot be read is answered empty.
        }
    }
    if (viewId > 0) OverlayView(ctx, out.List, viewId, in.ShopId);
    return out;
}

// The key holds the shop and the view, the only fields of `in` that ReadTree uses, so calls that
// differ in name or page share one copy. If ReadTree comes to use another field, that field must
// join the key.
service::admin::CatTreeList sCats::MallList(model::Context& ctx, const service::admin::CatListParam& in) {
    // Kept with the catalogue's copies (categories and goods among them) while every read of it
    // answered: a shopper's every page shows the tree, and a warm one reads no SQL.
    return ctxcache::CatalogueThrough<service::admin::CatTreeList>(
        ctx, ctxcache::Key("cat-tree", {std::to_string(in.ShopId), std::to_string(in.ViewId)}),
        [&] { return ReadTree(ctx, in); }, [](const service::admin::CatTreeList& t) { return t.complete; });
}

model::CatDetail sCats::Info(model::Context& ctx, int64_t catId, int64_t viewId) {
    auto d = dao::MallCats.Info(ctx, static_cast<uint64_t>(catId), viewId);
    if (viewId > 0) {
        // A category without text in the view is not the view's translation.
        const auto& sc = dao::MallCatsSub.Columns();
        try {
            if (dao::MallCatsSub.Ctx(ctx).Where(sc.CatId, catId).Where(sc.ViewId, viewId).Count() == 0)
                d.ai = 0;
        } catch (const db::DbError&) {
            // The view's row is not known; the category reads as stored.
        }
    }
    return d;
}

// Matching on the shop as well as the id means another shop's category is left alone; a call that
// matches nothing raises no error here.
void sCats::Delete(model::Context& ctx, int64_t shopId, int64_t catId) {
    const auto& c = dao::MallCats.Columns();
    db::Wrapped([&] { dao::MallCats.Ctx(ctx).Where(c.ShopId, shopId).Where(c.CatId, catId).Delete(); });
}

std::vector<model::CatDetail> sCats::ParentList(model::Context& ctx, int64_t parentId, int64_t viewId,
                                                int64_t shopId) {
    const auto& c = dao::MallCats.Columns();
    std::vector<model::CatDetail> out;
    try {
        for (const auto& row :
             dao::MallCats.Ctx(ctx).Where(c.ShopId, shopId).Where(c.PCatId, parentId).All<entity::MallCats>())
            out.push_back(FromRow(row));
    } catch (const db::DbError&) {
        out.clear();
    }
    // A failed read and a parent without children both end here with the same error. A parentId of
    // 0 asks for the top categories.
    if (out.empty()) throw std::runtime_error("父级类目列表为空");
    if (viewId > 0) OverlayView(ctx, out, viewId, shopId);
    return out;
}

// Writes the text of one category in one view, updating the row if that pair has one and inserting
// it otherwise. The category and the view are both checked against the shop before anything is
// written.
int64_t sCatsSub::Add(model::Context& ctx, const service::admin::CatSubInp& in) {
    auto cat = dao::MallCats.Info(ctx, static_cast<uint64_t>(in.cat_id), 0);
    if (cat.shop_id != in.shop_id) throw xerror::NO_PERMISSION;
    dao::RequireOfShop(ctx, dao::MallShopView, dao::MallShopView.Columns().ViewId, in.view_id, in.shop_id);
    const auto& sc = dao::MallCatsSub.Columns();
    db::Data set{{sc.ShopId, in.shop_id},     {sc.Name, in.name}, {sc.Weight, in.weight},
                 {sc.ImageUrl, in.image_url}, {sc.Slug, in.name}, {sc.Ai, in.ai}};
    auto q = dao::MallCatsSub.Ctx(ctx).Where(sc.CatId, in.cat_id).Where(sc.ViewId, in.view_id);
    if (q.Count() > 0) {
        q.Update(set);
    } else {
        // The two keys join the data only for an insert; an update already finds its row by them
        // and leaves them alone.
        set.Set(sc.CatId, in.cat_id);
        set.Set(sc.ViewId, in.view_id);
        dao::MallCatsSub.Ctx(ctx).Insert(set);
    }
    // This is the category's id, not the id of the text row.
    return in.cat_id;
}

}  // namespace logic::admin
