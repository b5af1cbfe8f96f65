// sGoods and sGoodsSub: goods over mall_goods and their per-view copies over mall_goods_sub.
#pragma once

#include <string>
#include <vector>

#include "app/service/admin/goods.h"

namespace logic::admin {

class sGoods : public service::admin::IGoods {
public:
    int64_t Add(model::Context& ctx, const model::GoodDetail& detail,
                const std::vector<service::admin::GoodInfoValueInp>& values, int64_t tmpId) override;
    model::GoodAndSkusInfo Info(model::Context& ctx, int64_t goodId) override;
    model::GoodDetail GetOne(model::Context& ctx, int64_t goodId) override;
    service::admin::MallGoodAndSkusInfo MallInfo(model::Context& ctx, int64_t goodId, int64_t viewId) override;
    service::admin::MallGoodAndSkusInfo MallInfoWithCurrency(model::Context& ctx, int64_t goodId, int64_t viewId,
                                                             const std::string& currency, int64_t shopId) override;
    service::admin::GoodsPage List(model::Context& ctx, const service::admin::MallListInp& in, int64_t viewId,
                                   int64_t shopId, const std::string& currency) override;
    std::vector<service::admin::GoodListContent> SameCatGoods(model::Context& ctx, int64_t cid, int64_t goodId,
                                                              int64_t shopId, int64_t viewId,
                                                              const std::string& currency) override;
    service::admin::NewGoodAndSkusInfo AdminInfo(model::Context& ctx, int64_t goodId,
                                                 int64_t viewId) override;
    service::admin::GoodsPage AdminList(model::Context& ctx, const service::admin::AdminListInp& in) override;
    void Delete(model::Context& ctx, int64_t goodId) override;
    void IncrSalesNum(model::Context& ctx, int64_t goodId, int num) override;
    void DecrSalesNum(model::Context& ctx, int64_t goodId, int num) override;
    void OnShelves(model::Context& ctx, int64_t goodId, int state) override;
    service::admin::FilingResponse GoodFilings(model::Context& ctx, const std::string& data,
                                               int64_t shopId) override;
    service::admin::SkusContent SearchSkuInfo(model::Context& ctx, int64_t skuId, int64_t shopId) override;
    service::admin::FilingResponse SearchItem(model::Context& ctx, int64_t shopId,
                                              const std::string& barcode) override;
};

class sGoodsSub : public service::admin::IGoodsSub {
public:
    void Add(model::Context& ctx, const entity::MallGoodsSub& row) override;
    std::optional<model::GoodDetail> GetOne(model::Context& ctx, int64_t goodId, int64_t viewId) override;
    std::vector<model::GoodDetail> GetByGoodIds(model::Context& ctx, const std::vector<int64_t>& goodIds,
                                                int64_t viewId) override;
};

// A price of the shop's quote currency shown in a currency of that rate: price × rate in
// decimal arithmetic, rounded half away from zero to 2 places (19.99 at 7.1234 is 142.4).
double ShownPrice(double price, double rate);
// Sets is_filing of each SKU: 1 when the sourcing platform answers its bar code filed under
// its shop's account, else 0 (a failed lookup included). At most `parallel` lookups run at
// once (1: one after the other); the accounts are read before, on the caller's thread.
void MarkFiled(model::Context& ctx, std::vector<service::admin::SkusContent>& skus, int parallel);

}  // namespace logic::admin
