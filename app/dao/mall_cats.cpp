/*
 * Reads one category row, then lets the row of the requested view override it field by field; the
 * view is optional, so only the category read can fail the call.
 */
#include "app/dao/mall_cats.h"

#include "app/dao/helpers.h"
#include "app/dao/mall_cats_sub.h"
#include "app/model/entity/mall_cats.h"
#include "app/model/entity/mall_cats_sub.h"

namespace dao {

model::CatDetail MallCatsDao::Info(model::Context& ctx, uint64_t catId, int64_t viewId) const {
    auto cat = detail::OneOr<entity::MallCats>(Ctx(ctx), columns.CatId, catId, "data is null");
    model::CatDetail d;
    d.cat_id = cat.CatId;
    d.shop_id = cat.ShopId;
    d.name = cat.Name;
    d.p_cat_id = cat.PCatId;
    d.weight = cat.Weight;
    d.image_url = cat.ImageUrl;
    d.slug = cat.Slug;
    d.ai = cat.Ai;
    if (viewId <= 0) return d;
    std::optional<entity::MallCatsSub> sub;
    try {
        const auto& sc = MallCatsSub.Columns();
        sub =
            MallCatsSub.Ctx(ctx).Where(sc.CatId, catId).Where(sc.ViewId, viewId).First<entity::MallCatsSub>();
    } catch (const std::exception&) {
        // A view row that cannot be read leaves the category as stored.
    }
    if (!sub) return d;
    if (!sub->Name.empty()) d.name = sub->Name;
    if (!sub->ImageUrl.empty()) d.image_url = sub->ImageUrl;
    // A weight of 0 counts as not set: category weight 5 stays 5 under view weight 0 and becomes 2
    // under view weight 2.
    if (sub->Weight > 0) d.weight = sub->Weight;
    // Copied without a test, because a view's 0 must be able to replace the category's 1.
    d.ai = sub->Ai;
    return d;
}

}  // namespace dao
