/*
 * Reads and writes a shop's configuration rows, which Save tells apart by shop, name and language.
 * Save reads the ids of the matching rows, updates or inserts, then clears the default flag
 * elsewhere under that name, in one transaction. All reads through the context cache, while One
 * queries the table each time.
 */
#include "app/logic/admin/mallconfig/mallconfig.h"

#include <string>

#include "app/com/ctxcache/ctxcache.h"
#include "app/dao/mall_configs.h"
#include "db/error.h"

namespace logic::admin {

std::vector<entity::MallConfigs> sMallConfig::One(model::Context& ctx, int64_t shopId) {
    const auto& c = dao::MallConfigs.Columns();
    return dao::MallConfigs.Ctx(ctx).Where(c.ShopId, shopId).All<entity::MallConfigs>();
}

std::vector<entity::MallConfigs> sMallConfig::All(model::Context& ctx, int64_t shopId, const std::string& name) {
    const auto& c = dao::MallConfigs.Columns();
    // The key holds the same two values the query filters by, so different shops or names do not
    // share an entry.
    return ctxcache::Through<std::vector<entity::MallConfigs>>(
        ctx, ctxcache::Key("shop-configs", {std::to_string(shopId), name}),
        [&] { return dao::MallConfigs.Ctx(ctx).Where(c.ShopId, shopId).Where(c.Name, name).All<entity::MallConfigs>(); });
}

bool sMallConfig::Save(model::Context& ctx, int64_t shopId, const std::string& name, const std::string& lang,
                       const std::string& config, int isDefault) {
    const auto& c = dao::MallConfigs.Columns();
    db::Wrapped([&] {
        dao::MallConfigs.Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
            auto same = dao::MallConfigs.Ctx(ctx).Where(c.ShopId, shopId).Where(c.Name, name).Where(c.Lang, lang);
            std::vector<int64_t> kept = same.Array<int64_t>(c.Id);
            db::Data row{{c.ShopId, shopId}, {c.Name, name}, {c.Lang, lang}, {c.Config, config},
                         {c.IsDefault, isDefault}};
            if (kept.empty()) {
                // The new id joins the kept ones, or the clearing step would take the flag from
                // the row just inserted. With "en" as row 4 and a new default "fr" inserted as row
                // 9, kept is {9} and row 4 drops to 0.
                kept.push_back(dao::MallConfigs.Ctx(ctx).InsertAndGetId(row));
            } else {
                same.Update(row);
            }
            // One default per name: the rows just written keep the flag, the others lose it.
            if (isDefault == 1)
                dao::MallConfigs.Ctx(ctx)
                    .Where(c.ShopId, shopId)
                    .Where(c.Name, name)
                    .WhereNotIn(c.Id, kept)
                    .Update(db::Data{{c.IsDefault, 0}});
        });
    });
    // There is no false result; a failure can reach the caller only as an exception.
    return true;
}

}  // namespace logic::admin
