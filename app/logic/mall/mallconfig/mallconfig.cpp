/*
 * Reads a shop's configuration rows in the asked language and falls back to the rows marked
 * default. List looks for one name, All merges every name into a map, and both log a failed read
 * and return what they have instead of throwing.
 */
#include "app/logic/mall/mallconfig/mallconfig.h"

#include <exception>

#include "app/dao/mall_configs.h"
#include "utility/logger.h"

namespace logic::mall {

entity::MallConfigs sMallConfig::List(model::Context& ctx, int64_t shopId, const std::string& name,
                                      const std::string& lang) {
    const auto& c = dao::MallConfigs.Columns();
    try {
        auto named = dao::MallConfigs.Ctx(ctx).Where(c.ShopId, shopId).Where(c.Name, name);
        // The asked language wins; the default row is queried only when this finds nothing.
        if (auto row = named.Where(c.Lang, lang).First<entity::MallConfigs>()) return *row;
        if (auto row = named.Where(c.IsDefault, 1).First<entity::MallConfigs>()) return *row;
    } catch (const std::exception& e) {
        utility::Error(std::string("storefront config read: ") + e.what());
    }
    return {};
}

std::map<std::string, std::string> sMallConfig::All(model::Context& ctx, int64_t shopId, const std::string& lang) {
    const auto& c = dao::MallConfigs.Columns();
    std::map<std::string, std::string> out;
    try {
        auto shop = dao::MallConfigs.Ctx(ctx).Where(c.ShopId, shopId);
        // Ids ascend and assignment overwrites, so the highest id of a name wins within the
        // language.
        for (auto& row : shop.Where(c.Lang, lang).OrderAsc(c.Id).All<entity::MallConfigs>())
            out[row.Name] = std::move(row.Config);
        // emplace leaves existing names alone, so defaults only fill gaps. Should this read fail,
        // the language rows already collected are still returned.
        for (auto& row : shop.Where(c.IsDefault, 1).OrderAsc(c.Id).All<entity::MallConfigs>())
            out.emplace(row.Name, std::move(row.Config));  // the first default row of a name
    } catch (const std::exception& e) {
        utility::Error(std::string("storefront config read: ") + e.what());
    }
    return out;
}

}  // namespace logic::mall
