// IShopView: the views of a shop, each one language and currency edition of its storefront.
// View ids: 0 stands for the shop's default view, -1 (on save) for a new view, above 0 for
// that view.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/context.h"
#include "app/model/entity/mall_shop_view.h"

namespace service::mall {

// What a save writes: the view (0, -1 or an id) and its shop, name, language and currency.
struct ShopViewAddInp {
    int64_t ViewId = 0;
    int64_t ShopId = 0;
    std::string Name;
    std::string Language;
    std::string Currency;
};

// shop_id above 0 keeps that shop's views.
struct ShopViewListInp {
    int64_t ShopId = 0;
    int Page = 1;
    int Limit = 10;
};

struct ShopViewList {
    std::vector<entity::MallShopView> List;
    int64_t TotalCount = 0;
};

// The view whose automatic translation is switched.
struct ShopViewAutoTransInp {
    int64_t ShopId = 0;
    int64_t ViewId = 0;
};

class IShopView {
public:
    virtual ~IShopView() = default;
    // Saves a view and answers its id: SHOP_LANG_EXIST when the shop has a view of the same
    // name, language and currency (except when editing the default view through 0); 0 edits
    // the default view (NO_DATA without one); -1 inserts (other negative ids OPERATION_FAILED);
    // an id above 0 must be a view of the shop (NO_PERMISSION_SHOP). Database errors coded.
    virtual int64_t Add(model::Context& ctx, const ShopViewAddInp& in) = 0;
    // The view of that id; the plain error "shop view data is null" when there is none.
    virtual entity::MallShopView GetOne(model::Context& ctx, int64_t viewId) = 0;
    // The shop's first view in that language; "shop view data is null" when there is none.
    virtual entity::MallShopView GetByLanguage(model::Context& ctx, int64_t shopId,
                                               const std::string& language) = 0;
    // The view of that id, or none.
    virtual std::optional<entity::MallShopView> Info(model::Context& ctx, int64_t viewId) = 0;
    // One page, highest id first, with the default view's id shown as 0, and the number of all
    // matching views; failures "sql执行异常: ...".
    virtual ShopViewList List(model::Context& ctx, const ShopViewListInp& in) = 0;
    // Every view of the shop by id, real ids; failures "sql执行异常: ...".
    virtual std::vector<entity::MallShopView> All(model::Context& ctx, int64_t shopId) = 0;
    // Switches automatic translation on: LANG_NOT_EXIST for no such view of the shop,
    // AUTO_TRANS_CANNOT_ENABLED_FOR_DEFAULT_LANG for the default view.
    virtual void OpenShopViewAutoTrans(model::Context& ctx, const ShopViewAutoTransInp& in) = 0;
    // Switches it off: REQUEST_PARAMETER_WRONG for a view id of 0 or less; no error when the
    // shop has no such view.
    virtual void CloseShopViewAutoTrans(model::Context& ctx, const ShopViewAutoTransInp& in) = 0;
};

IShopView& ShopView();
void RegisterShopView(std::shared_ptr<IShopView> impl);

}  // namespace service::mall
