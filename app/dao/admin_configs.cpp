/*
 * Keeps the secret members of settings sealed in the table and the cache, and opens them on the
 * way out. A read runs from GetValue through Read to Stored, which fetches the sealed text; Read
 * then opens it if the setting has a schema. SetValue seals by the same schema before the upsert.
 * A failed fetch becomes empty text, while a failed write is thrown on.
 */
#include "app/dao/admin_configs.h"

#include "app/com/ctxcache/ctxcache.h"
#include "app/model/entity/admin_configs.h"
#include "app/service/admin/config.h"
#include "db/error.h"
#include "utility/logger.h"
#include "utility/secret/secret_json.h"

namespace dao {

std::string AdminConfigsDao::Stored(model::Context& ctx, std::string_view name) const {
    try {
        // An empty value (or none) is never kept: every read of it goes to the database.
        return ctxcache::Through<std::string>(
            ctx, ctxcache::Key("setting", {name}),
            [&] {
                auto row = Ctx(ctx).Where(columns.Name, std::string(name)).First<entity::AdminConfigs>();
                return row ? row->Value : std::string();
            },
            [](const std::string& value) { return !value.empty(); });
    } catch (const std::exception& e) {
        utility::Error(std::string("adminConfigsDao get error: ") + e.what());
        return {};
    }
}

SettingText AdminConfigsDao::Read(model::Context& ctx, std::string_view name) const {
    SettingText out;
    out.text = Stored(ctx, name);
    const secret::Schema* schema = service::admin::SettingSchema(name);
    // Empty text and settings without a schema are returned as stored. The error member stays
    // empty here, even when Stored logged a failed fetch.
    if (out.text.empty() || !schema) return out;
    auto opened = secret::OpenMembers(*schema, name, out.text);
    out.text = std::move(opened.text);
    out.error = std::move(opened.error);
    if (!out.error.empty()) utility::Error("adminConfigsDao: " + out.error);
    return out;
}

std::string AdminConfigsDao::GetValue(model::Context& ctx, std::string_view name) const { return Read(ctx, name).text; }

void AdminConfigsDao::SetValue(model::Context& ctx, std::string_view name, std::string_view value) const {
    entity::AdminConfigs row;
    row.Name = std::string(name);
    const secret::Schema* schema = service::admin::SettingSchema(name);
    // Sealing happens before the try block, so a refused value reaches the caller without the
    // database log line, and nothing is written.
    row.Value = schema ? secret::SealMembers(*schema, name, value) : std::string(value);
    try {
        Ctx(ctx).Upsert(row);
    } catch (const std::exception& e) {
        utility::Info(std::string("adminConfigsDao set db error:") + e.what());
        throw;
    }
}

}  // namespace dao
