#include "app/dao/admin_configs.h"

#include <chrono>
#include <mutex>
#include <unordered_map>

#include "app/model/entity/admin_configs.h"
#include "app/service/admin/config.h"
#include "db/error.h"
#include "utility/logger.h"
#include "utility/secret/secret_json.h"

namespace dao {
namespace {

constexpr std::chrono::seconds kTtl{600};
constexpr std::string_view kCachePrefix = "admin_system_config_";

// The settings cache: in-process, safe for many tasks, entries live 600 s.
class SettingsCache {
public:
    std::string Get(const std::string& key) {
        std::lock_guard lk(mu_);
        auto it = entries_.find(key);
        if (it == entries_.end()) return {};
        if (std::chrono::steady_clock::now() >= it->second.expires) {
            entries_.erase(it);
            return {};
        }
        return it->second.value;
    }
    void Set(const std::string& key, std::string value) {
        std::lock_guard lk(mu_);
        entries_[key] = Entry{std::move(value), std::chrono::steady_clock::now() + kTtl};
    }
    void Remove(const std::string& key) {
        std::lock_guard lk(mu_);
        entries_.erase(key);
    }

private:
    struct Entry {
        std::string value;
        std::chrono::steady_clock::time_point expires;
    };
    std::mutex mu_;
    std::unordered_map<std::string, Entry> entries_;
};

SettingsCache& Cache() {
    static SettingsCache c;
    return c;
}

}  // namespace

std::string AdminConfigsDao::Stored(model::Context& ctx, std::string_view name) const {
    std::string key = std::string(kCachePrefix) + std::string(name);
    std::string cached = Cache().Get(key);
    if (!cached.empty()) return cached;
    try {
        auto row = Ctx(ctx).Where(columns.Name, std::string(name)).First<entity::AdminConfigs>();
        if (!row) return {};
        // An empty value is never cached: every read of it goes to the database.
        if (!row->Value.empty()) Cache().Set(key, row->Value);
        return row->Value;
    } catch (const std::exception& e) {
        utility::Error(std::string("adminConfigsDao get error: ") + e.what());
        return {};
    }
}

SettingText AdminConfigsDao::Read(model::Context& ctx, std::string_view name) const {
    SettingText out;
    out.text = Stored(ctx, name);
    const secret::Schema* schema = service::admin::SettingSchema(name);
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
    row.Value = schema ? secret::SealMembers(*schema, name, value) : std::string(value);
    try {
        Ctx(ctx).Upsert(row);
    } catch (const std::exception& e) {
        utility::Info(std::string("adminConfigsDao set db error:") + e.what());
        throw;
    }
    Cache().Remove(std::string(kCachePrefix) + std::string(name));
}

}  // namespace dao
