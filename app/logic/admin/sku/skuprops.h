// sSkuProps, sSkuPropsSub, sSkuValues, sSkuValuesSub: properties and values of a goods over
// mall_sku_props, mall_sku_values and their per-view tables.
#pragma once

#include "app/service/admin/skuprops.h"

namespace logic::admin {

// Keeps no state between calls. Base rows are shared by all views, so inserting is tied to the
// default view, while the merged reads take a viewId to lay that view's texts over the result.
class sSkuProps : public service::admin::ISkuProps {
public:
    // A positive propId renames that property. Otherwise one is added, or the id of an equal name
    // is answered; only a real insert deletes the goods' SKUs.
    int64_t Add(model::Context& ctx, int64_t goodId, int64_t propId, int64_t viewId, const std::string& propName,
                int64_t shopId) override;
    entity::MallSkuProps Info(model::Context& ctx, int64_t propId) override;
    std::vector<model::PropsAllValues> GetByGoodId(model::Context& ctx, int64_t goodId) override;
    std::vector<service::admin::OutputSkuInfo> GetByGoodIdViewId(model::Context& ctx, int64_t goodId,
                                                                 int64_t viewId) override;
    // A goods without properties has no key in the map, so look it up with find.
    std::map<int64_t, std::vector<service::admin::OutputSkuInfo>> GetByGoodIdsViewId(
        model::Context& ctx, const std::vector<int64_t>& goodIds, int64_t viewId) override;
    void Delete(model::Context& ctx, int64_t goodId, const std::string& propName) override;
    void DeleteByPropId(model::Context& ctx, int64_t goodId, int64_t propId) override;
};

// Handles the overriding rows of a view; Add finds the shop the view must belong to through the
// goods.
class sSkuPropsSub : public service::admin::ISkuPropsSub {
public:
    void Add(model::Context& ctx, const entity::MallSkuPropsSub& row) override;
    model::SubPropsAllValues GetByGoodId(model::Context& ctx, int64_t goodId, int64_t viewId) override;
    std::vector<std::string> GetSkuPropsByPropIds(model::Context& ctx, const std::vector<int64_t>& ids,
                                                  int64_t viewId) override;
};

// Deleting a value takes along the SKUs whose props_ids name it.
class sSkuValues : public service::admin::ISkuValues {
public:
    int64_t Add(model::Context& ctx, int64_t viewId, const entity::MallSkuValues& row) override;
    dao::PropValueOne GetByPropIdValueId(model::Context& ctx, int64_t propId, int64_t valueId) override;
    entity::MallSkuValues Info(model::Context& ctx, int64_t valueId) override;
    std::vector<entity::MallSkuValues> GetAllByPropId(model::Context& ctx, int64_t propId) override;
    void Delete(model::Context& ctx, int64_t goodId, int64_t propId, int64_t valueId) override;
    // Does not keep the order of ids; the per-view method of the same name does.
    std::vector<std::string> GetPropValueByValueIds(model::Context& ctx, const std::vector<int64_t>& ids) override;
    std::map<std::string, std::string> BuildProperties(const std::vector<std::string>& names,
                                                       const std::vector<std::string>& values) override;
};

// Overrides value texts per view; the read falls back to the base text where an override is empty
// or absent.
class sSkuValuesSub : public service::admin::ISkuValuesSub {
public:
    void Add(model::Context& ctx, const entity::MallSkuValuesSub& row) override;
    std::vector<std::string> GetPropValueByValueIds(model::Context& ctx, const std::vector<int64_t>& ids,
                                                    int64_t viewId) override;
};

}  // namespace logic::admin
