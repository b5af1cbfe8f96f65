/*
 * Reads and writes the views of a shop, with each query filtered by shop_id so that one shop's
 * view ids never reach another's rows. The queries run inside db::Mapped, which hands database
 * failures on as the application's error codes. InsertDefaultShopView creates the row that
 * GetDefaultViewByShopId later finds by its is_default flag.
 */
#include "app/dao/mall_shop_view.h"

#include "db/error.h"

namespace dao {

void MallShopViewDao::UpdateShopViewAutoTrans(model::Context& ctx, const do_::MallShopView& view) const {
    // Both ids go into the filter even when the record leaves one unset; dropping an unset id
    // instead would widen the update to other views.
    db::Mapped([&] {
        Ctx(ctx)
            .Where(columns.ViewId, db::Value(view.ViewId))
            .Where(columns.ShopId, db::Value(view.ShopId))
            .Update(view);
    });
}

std::optional<entity::MallShopView> MallShopViewDao::GetViewInfoByShopIdViewId(model::Context& ctx,
                                                                               int64_t shopId,
                                                                               int64_t viewId) const {
    return db::Mapped([&] {
        return Ctx(ctx)
            .Where(columns.ShopId, shopId)
            .Where(columns.ViewId, viewId)
            .First<entity::MallShopView>();
    });
}

std::optional<entity::MallShopView> MallShopViewDao::GetViewIdByLanguage(model::Context& ctx, int64_t shopId,
                                                                         const std::string& language) const {
    return db::Mapped([&] {
        return Ctx(ctx)
            .Where(columns.ShopId, shopId)
            .Where(columns.Language, language)
            .First<entity::MallShopView>();
    });
}

std::optional<std::vector<entity::MallShopView>> MallShopViewDao::GetShopAllAutoTransView(
    model::Context& ctx, int64_t shopId, const std::string& language) const {
    return db::Mapped([&] {
        auto q = Ctx(ctx).Where(columns.AutoTrans, 1).Where(columns.ShopId, shopId);
        // The language condition is added only on request: "" returns the shop's views with
        // auto_trans 1 in whatever language, "en-US" just those in that one.
        if (!language.empty()) q = q.Where(columns.Language, language);
        return db::NullIfEmpty(q.All<entity::MallShopView>());
    });
}

// Looks for no existing default view, so calling it once per shop is up to the caller. With
// auto_trans 0 the new view stays out of GetShopAllAutoTransView.
void MallShopViewDao::InsertDefaultShopView(model::Context& ctx, int64_t shopId) const {
    db::Mapped([&] {
        Ctx(ctx).Insert(db::Data{{columns.ShopId, shopId},
                                 {columns.Name, "default"},
                                 {columns.Language, "en-US"},
                                 {columns.Currency, "USD"},
                                 {columns.AutoTrans, 0},
                                 {columns.IsDefault, 1}});
    });
}

std::optional<entity::MallShopView> MallShopViewDao::GetDefaultViewByShopId(model::Context& ctx,
                                                                            int64_t shopId) const {
    return db::Mapped([&] {
        return Ctx(ctx)
            .Where(columns.ShopId, shopId)
            .Where(columns.IsDefault, 1)
            .First<entity::MallShopView>();
    });
}

}  // namespace dao
