/*
 * Manages a shop's storefront views, each a name, language and currency, and switches their
 * automatic translation. Add creates or edits depending on the view id. List shows a default view
 * under id 0, and Add turns 0 back into the real id, so the two must keep the same convention.
 */
#include "app/logic/mall/shopview/shopview.h"

#include <stdexcept>
#include <string>

#include "app/com/ctxcache/ctxcache.h"
#include "app/dao/mall_shop_view.h"
#include "app/model/do/mall_shop_view.h"
#include "app/service/admin/viewcurrency.h"
#include "db/error.h"
#include "xerror/xerror.h"

namespace logic::mall {
namespace {

// Shared by GetOne and GetByLanguage, which treat a missing view as an error; Info returns an
// empty optional instead.
constexpr const char* kNoView = "shop view data is null";

}  // namespace

// The view id selects the action: -1 creates a view, 0 edits the shop's default view, and a
// positive id edits that view.
int64_t sShopView::Add(model::Context& ctx, const service::mall::ShopViewAddInp& in) {
    // A view shows its currency in the storefront, which takes only the platform's view
    // currencies: a view in any other would answer its shoppers 3503 on every call. Its
    // language needs no such check: the storefront finds the view by it, whatever it is.
    service::admin::RequireViewCurrency(ctx, in.Currency);
    const auto& cols = dao::MallShopView.Columns();
    int64_t same = db::Mapped([&] {
        return dao::MallShopView.Ctx(ctx)
            .Where(cols.ShopId, in.ShopId)
            .Where(cols.Name, in.Name)
            .Where(cols.Language, in.Language)
            .Where(cols.Currency, in.Currency)
            .Count();
    });
    // The count is ignored for id 0, so the default view can be saved again with unchanged values.
    if (in.ViewId != 0 && same > 0) throw xerror::SHOP_LANG_EXIST;

    int64_t viewId = in.ViewId;
    // From here on the real id is used, and it is also what the call returns for the default view.
    if (viewId == 0) {
        auto def = dao::MallShopView.GetDefaultViewByShopId(ctx, in.ShopId);
        if (!def) throw xerror::NO_DATA;
        viewId = def->ViewId;
    }
    if (viewId < 0) {
        // Only -1 asks for a new view; -2, for example, is refused. A new view starts as
        // non-default with automatic translation off.
        if (viewId != -1) throw xerror::OPERATION_FAILED;
        return db::Mapped([&] {
            return dao::MallShopView.Ctx(ctx).InsertAndGetId(db::Data{{cols.ShopId, in.ShopId},
                                                                      {cols.Name, in.Name},
                                                                      {cols.Language, in.Language},
                                                                      {cols.Currency, in.Currency},
                                                                      {cols.AutoTrans, 0},
                                                                      {cols.IsDefault, 0}});
        });
    }
    // The view must belong to the given shop, otherwise one shop could edit another's view by its
    // id.
    if (!dao::MallShopView.GetViewInfoByShopIdViewId(ctx, in.ShopId, viewId))
        throw xerror::NO_PERMISSION_SHOP;
    try {
        db::Mapped([&] {
            dao::MallShopView.Ctx(ctx)
                .Where(cols.ViewId, viewId)
                .Where(cols.ShopId, in.ShopId)
                .Update(db::Data{
                    {cols.Name, in.Name}, {cols.Language, in.Language}, {cols.Currency, in.Currency}});
        });
    } catch (const xerror::Error& e) {
        // The earlier count cannot see a duplicate written after it. The database's own refusal is
        // turned into the same error, so callers handle one case.
        if (e == xerror::DATA_EXISTS) throw xerror::SHOP_LANG_EXIST;
        throw;
    }
    return viewId;
}

entity::MallShopView sShopView::GetOne(model::Context& ctx, int64_t viewId) {
    auto view = Info(ctx, viewId);
    if (!view) throw std::runtime_error(kNoView);
    return *view;
}

// When several views of a shop share a language, for example with different currencies, the lowest
// view id wins: of 4 and 9, view 4 is returned. The result is cached under shop id and language,
// so both must stay in the key.
entity::MallShopView sShopView::GetByLanguage(model::Context& ctx, int64_t shopId,
                                              const std::string& language) {
    const auto& cols = dao::MallShopView.Columns();
    auto view = ctxcache::Through<std::optional<entity::MallShopView>>(
        ctx, ctxcache::Key("view", {std::to_string(shopId), language}), [&] {
            return dao::MallShopView.Ctx(ctx)
                .Where(cols.ShopId, shopId)
                .Where(cols.Language, language)
                .OrderAsc(cols.ViewId)
                .First<entity::MallShopView>();
        });
    // The check sits outside the cached read, so a missing view raises the same error whether or
    // not the answer came from the cache.
    if (!view) throw std::runtime_error(kNoView);
    return *view;
}

std::optional<entity::MallShopView> sShopView::Info(model::Context& ctx, int64_t viewId) {
    return dao::MallShopView.Ctx(ctx)
        .Where(dao::MallShopView.Columns().ViewId, viewId)
        .First<entity::MallShopView>();
}

service::mall::ShopViewList sShopView::List(model::Context& ctx, const service::mall::ShopViewListInp& in) {
    const auto& cols = dao::MallShopView.Columns();
    service::mall::ShopViewList out;
    db::Wrapped([&] {
        auto q = dao::MallShopView.Ctx(ctx);
        // A shop id of 0 or less lists the views of all shops.
        if (in.ShopId > 0) q = q.Where(cols.ShopId, in.ShopId);
        // Counted before the page is cut, so the total covers all matching views.
        out.TotalCount = q.Count();
        out.List = q.OrderDesc(cols.ViewId).Page(in.Page, in.Limit).All<entity::MallShopView>();
    });
    // Done after the read, so only the returned copies carry id 0 and the stored rows keep theirs.
    for (auto& v : out.List)
        if (v.IsDefault == 1) v.ViewId = 0;
    return out;
}

// Unlike List, this keeps the real id of the default view and returns everything in one go, lowest
// id first.
std::vector<entity::MallShopView> sShopView::All(model::Context& ctx, int64_t shopId) {
    const auto& cols = dao::MallShopView.Columns();
    return db::Wrapped([&] {
        return dao::MallShopView.Ctx(ctx)
            .Where(cols.ShopId, shopId)
            .OrderAsc(cols.ViewId)
            .All<entity::MallShopView>();
    });
}

void sShopView::OpenShopViewAutoTrans(model::Context& ctx, const service::mall::ShopViewAutoTransInp& in) {
    // Looking the view up by shop and id together keeps a shop from switching on a view it does
    // not own, and provides the default flag tested next.
    auto view = dao::MallShopView.GetViewInfoByShopIdViewId(ctx, in.ShopId, in.ViewId);
    if (!view) throw xerror::LANG_NOT_EXIST;
    if (view->IsDefault == 1) throw xerror::AUTO_TRANS_CANNOT_ENABLED_FOR_DEFAULT_LANG;
    do_::MallShopView set;
    set.ShopId = in.ShopId;
    set.ViewId = in.ViewId;
    set.AutoTrans = 1;
    dao::MallShopView.UpdateShopViewAutoTrans(ctx, set);
}

void sShopView::CloseShopViewAutoTrans(model::Context& ctx, const service::mall::ShopViewAutoTransInp& in) {
    // Closing does not load the view first. Ids of 0 or less are rejected, which includes the 0
    // that List shows for a default view.
    if (in.ViewId <= 0) throw xerror::REQUEST_PARAMETER_WRONG;
    do_::MallShopView set;
    set.ShopId = in.ShopId;
    set.ViewId = in.ViewId;
    set.AutoTrans = 0;
    dao::MallShopView.UpdateShopViewAutoTrans(ctx, set);
}

}  // namespace logic::mall
