// The properties of a goods (colour, size...) and their values, with their per-view texts:
// ISkuProps, ISkuPropsSub, ISkuValues, ISkuValuesSub. Properties and values belong to one goods;
// a SKU names one value of every property (see app/service/admin/skus.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/dao/mall_sku_values.h"
#include "app/model/catalogue.h"
#include "app/model/context.h"
#include "app/model/entity/mall_sku_props.h"
#include "app/model/entity/mall_sku_props_sub.h"
#include "app/model/entity/mall_sku_values.h"
#include "app/model/entity/mall_sku_values_sub.h"
#include "utility/record/record.h"

namespace service::admin {

// A value as one view shows it.
struct OutputValue {
    int64_t value_id = 0;
    std::string prop_value;
    std::string img_url;
    int64_t view_id = 0;
    int32_t ai = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"value_id", &OutputValue::value_id, "", "规格值ID"},
        rec::Field{"prop_value", &OutputValue::prop_value, "", "规格值"},
        rec::Field{"img_url", &OutputValue::img_url, "", "图片"},
        rec::Field{"view_id", &OutputValue::view_id, "", "视图ID"},
        rec::Field{"ai", &OutputValue::ai, "", "ai"},
    };
};

// A property with its values as one view shows them.
struct OutputSkuInfo {
    int64_t prop_id = 0;
    std::string prop_name;
    std::string img_url;
    int64_t view_id = 0;
    int32_t ai = 0;
    std::vector<OutputValue> values;
    static constexpr auto fields = std::tuple{
        rec::Field{"prop_id", &OutputSkuInfo::prop_id, "", "规格ID"},
        rec::Field{"prop_name", &OutputSkuInfo::prop_name, "", "规格名称"},
        rec::Field{"img_url", &OutputSkuInfo::img_url, "", "图片"},
        rec::Field{"view_id", &OutputSkuInfo::view_id, "", "视图ID"},
        rec::Field{"ai", &OutputSkuInfo::ai, "", "ai"},
        rec::Field{"values", &OutputSkuInfo::values, "", "规格值"},
    };
};

class ISkuProps {
public:
    virtual ~ISkuProps() = default;
    // The goods must be the shop's (NO_GOODS_INFO, NO_PERMISSION_SHOP). A property id above 0
    // renames that property of the goods (in any view); otherwise, in the default view only
    // ("只有默认视图下才可以新增规格"), a name the goods has answers its id and changes nothing,
    // and a new name is inserted, together with the removal of the goods' SKUs. Answers the id.
    virtual int64_t Add(model::Context& ctx, int64_t goodId, int64_t propId, int64_t viewId,
                        const std::string& propName, int64_t shopId) = 0;
    // The property; UNKNOWN_ERROR ("sku_prop data is null" logged) when there is none.
    virtual entity::MallSkuProps Info(model::Context& ctx, int64_t propId) = 0;
    // The goods' properties with their values in storage order; NO_DATA when none.
    virtual std::vector<model::PropsAllValues> GetByGoodId(model::Context& ctx, int64_t goodId) = 0;
    // The goods' properties and values with the view's texts laid over them; empty when none.
    virtual std::vector<OutputSkuInfo> GetByGoodIdViewId(model::Context& ctx, int64_t goodId,
                                                         int64_t viewId) = 0;
    // GetByGoodIdViewId of each of the goods, read at once (a few statements for any number of
    // goods); goods without properties have no entry.
    virtual std::map<int64_t, std::vector<OutputSkuInfo>> GetByGoodIdsViewId(model::Context& ctx,
                                                                             const std::vector<int64_t>& goodIds,
                                                                             int64_t viewId) = 0;
    // Deletes the goods' properties of that name.
    virtual void Delete(model::Context& ctx, int64_t goodId, const std::string& propName) = 0;
    // Deletes the goods' property with its values and every SKU of the goods, in one
    // transaction; a property of another goods is missing (UNKNOWN_ERROR).
    virtual void DeleteByPropId(model::Context& ctx, int64_t goodId, int64_t propId) = 0;
};

class ISkuPropsSub {
public:
    virtual ~ISkuPropsSub() = default;
    // Inserts or overwrites the view row of the property: the goods must exist (NO_GOODS_INFO),
    // the view must be one of the goods' shop ("shop view data is null", VIEW_ERROR) and the
    // property one of the goods (UNKNOWN_ERROR).
    virtual void Add(model::Context& ctx, const entity::MallSkuPropsSub& row) = 0;
    // The goods' per-view property and value rows of the view.
    virtual model::SubPropsAllValues GetByGoodId(model::Context& ctx, int64_t goodId, int64_t viewId) = 0;
    // The names of the properties in the order of the ids (the view's name when not empty);
    // ids without a property are left out.
    virtual std::vector<std::string> GetSkuPropsByPropIds(model::Context& ctx, const std::vector<int64_t>& ids,
                                                          int64_t viewId) = 0;
};

class ISkuValues {
public:
    virtual ~ISkuValues() = default;
    // The goods must be the row's shop's and the property the goods'. A value id above 0
    // rewrites that value of the goods; otherwise, in the default view only
    // (NO_PERMISSION_SHOP), a text the property has answers its id, else the row is inserted.
    virtual int64_t Add(model::Context& ctx, int64_t viewId, const entity::MallSkuValues& row) = 0;
    // The value with its property; NO_DATA when the property has no such value.
    virtual dao::PropValueOne GetByPropIdValueId(model::Context& ctx, int64_t propId, int64_t valueId) = 0;
    // The value; "data is null" when there is none.
    virtual entity::MallSkuValues Info(model::Context& ctx, int64_t valueId) = 0;
    virtual std::vector<entity::MallSkuValues> GetAllByPropId(model::Context& ctx, int64_t propId) = 0;
    // Deletes the goods' value and the SKUs holding it, in one transaction; a value of another
    // goods is missing (UNKNOWN_ERROR).
    virtual void Delete(model::Context& ctx, int64_t goodId, int64_t propId, int64_t valueId) = 0;
    // The base texts of those values in storage order; NO_DATA when none.
    virtual std::vector<std::string> GetPropValueByValueIds(model::Context& ctx,
                                                            const std::vector<int64_t>& ids) = 0;
    // names[i] -> values[i]; the longer list's extra elements are ignored, a repeated name keeps
    // its last value.
    virtual std::map<std::string, std::string> BuildProperties(const std::vector<std::string>& names,
                                                               const std::vector<std::string>& values) = 0;
};

class ISkuValuesSub {
public:
    virtual ~ISkuValuesSub() = default;
    // Inserts or overwrites the view row of the value, checked like ISkuPropsSub::Add and the
    // value one of the property ("data is null").
    virtual void Add(model::Context& ctx, const entity::MallSkuValuesSub& row) = 0;
    // The texts of the values in the order of the ids (the view's text when not empty); ids
    // without a value are left out; NO_DATA when none is found.
    virtual std::vector<std::string> GetPropValueByValueIds(model::Context& ctx, const std::vector<int64_t>& ids,
                                                            int64_t viewId) = 0;
};

// Console requests on a goods' properties, values and SKUs: the goods must exist
// (NO_GOODS_INFO) and be one of the caller's shop (NO_PERMISSION_SHOP).
void RequireShopGoods(model::Context& ctx, int64_t goodId, int64_t shopId);

ISkuProps& SkuProps();
void RegisterSkuProps(std::shared_ptr<ISkuProps> impl);
ISkuPropsSub& SkuPropsSub();
void RegisterSkuPropsSub(std::shared_ptr<ISkuPropsSub> impl);
ISkuValues& SkuValues();
void RegisterSkuValues(std::shared_ptr<ISkuValues> impl);
ISkuValuesSub& SkuValuesSub();
void RegisterSkuValuesSub(std::shared_ptr<ISkuValuesSub> impl);

}  // namespace service::admin
