/*
 * Loads the properties of a good together with their values, deletes them by good, and corrects
 * their shop ids. GetAllByGoodId joins the two tables in memory: one query for the properties, one
 * for the values of all of them.
 */
#include "app/dao/mall_sku_props.h"

#include <map>

#include "app/dao/helpers.h"
#include "app/dao/mall_sku_values.h"

namespace dao {
namespace {

constexpr int64_t kPropCorrectionBatch = 100;

}  // namespace

entity::MallSkuProps MallSkuPropsDao::Info(model::Context& ctx, int64_t propId) const {
    return detail::OneOr<entity::MallSkuProps>(Ctx(ctx), columns.PropId, propId, "sku_prop data is null");
}

std::optional<std::vector<model::PropsAllValues>> MallSkuPropsDao::GetAllByGoodId(model::Context& ctx,
                                                                                  int64_t goodId) const {
    return db::Mapped([&]() -> std::optional<std::vector<model::PropsAllValues>> {
        auto props = Ctx(ctx).Where(columns.GoodId, goodId).All<entity::MallSkuProps>();
        // Leaving here also keeps an empty id list out of the WhereIn below.
        if (props.empty()) return std::nullopt;
        std::vector<int64_t> ids;
        for (const auto& p : props) ids.push_back(p.PropId);
        std::map<int64_t, std::vector<entity::MallSkuValues>> byProp;
        for (auto& v :
             MallSkuValues.Ctx(ctx).WhereIn(MallSkuValues.Columns().PropId, ids).All<entity::MallSkuValues>())
            byProp[v.PropId].push_back(std::move(v));
        std::vector<model::PropsAllValues> out;
        out.reserve(props.size());
        for (auto& p : props) {
            model::PropsAllValues pv;
            // Indexing the map yields an empty list for a property without values, so that
            // property is still returned. The id is read before `p` is moved from on the next
            // line. With properties 5 and 6 and values only under 5, the result has two entries,
            // the second with no values.
            pv.Values = std::move(byProp[p.PropId]);
            pv.MallSkuProps = std::move(p);
            out.push_back(std::move(pv));
        }
        return out;
    });
}

void MallSkuPropsDao::DeleteSkuPropsFromGoodId(model::Context& ctx, int64_t goodId) const {
    detail::DeleteWhere(Ctx(ctx), columns.GoodId, goodId, "DeleteSkuPropsFromGoodId error");
}

void MallSkuPropsDao::UpdateShopId(model::Context& ctx) const {
    // The lambda must return the same key as the column passed in, as the batches are walked by
    // that key.
    detail::CorrectShopIds<entity::MallSkuProps>(ctx, Ctx(ctx), columns.PropId, kPropCorrectionBatch,
                                                 [](const entity::MallSkuProps& r) { return r.PropId; });
}

}  // namespace dao
