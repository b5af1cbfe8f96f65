// sShopView: the views of a shop over mall_shop_view.
#pragma once

#include "app/service/mall/shopview.h"

namespace logic::mall {

// Implements the IShopView service interface and adds no data members of its own, so whatever a
// call works on comes through its context and arguments. GetOne and GetByLanguage return a row by
// value, while Info returns an optional, so only Info can express an absent view in its result.
class sShopView : public service::mall::IShopView {
public:
    int64_t Add(model::Context& ctx, const service::mall::ShopViewAddInp& in) override;
    entity::MallShopView GetOne(model::Context& ctx, int64_t viewId) override;
    entity::MallShopView GetByLanguage(model::Context& ctx, int64_t shopId,
                                       const std::string& language) override;
    std::optional<entity::MallShopView> Info(model::Context& ctx, int64_t viewId) override;
    service::mall::ShopViewList List(model::Context& ctx, const service::mall::ShopViewListInp& in) override;
    std::vector<entity::MallShopView> All(model::Context& ctx, int64_t shopId) override;
    void OpenShopViewAutoTrans(model::Context& ctx, const service::mall::ShopViewAutoTransInp& in) override;
    void CloseShopViewAutoTrans(model::Context& ctx, const service::mall::ShopViewAutoTransInp& in) override;
};

}  // namespace logic::mall
