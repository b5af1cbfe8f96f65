// IMallConfig (console): a shop's named configuration records, one row per language, one row
// per name marked as the default for languages without a row of their own (mall_configs).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/model/context.h"
#include "app/model/entity/mall_configs.h"

namespace service::admin {

class IMallConfig {
public:
    virtual ~IMallConfig() = default;
    // Every record row of the shop. Database errors unmapped.
    virtual std::vector<entity::MallConfigs> One(model::Context& ctx, int64_t shopId) = 0;
    // The shop's rows of that name, every language. Database errors unmapped.
    virtual std::vector<entity::MallConfigs> All(model::Context& ctx, int64_t shopId, const std::string& name) = 0;
    // Writes the record's row of that language (updated when there is one, else inserted);
    // is_default 1 clears the flag on the name's other rows. One transaction: a failure
    // changes nothing and is the plain error "sql执行异常: <database text>".
    virtual bool Save(model::Context& ctx, int64_t shopId, const std::string& name, const std::string& lang,
                      const std::string& config, int isDefault) = 0;
};

IMallConfig& MallConfig();
void RegisterMallConfig(std::shared_ptr<IMallConfig> impl);

// IShopConfigs: the shop's plain named settings (mall_shop_configs).
class IShopConfigs {
public:
    virtual ~IShopConfigs() = default;
    // Stores `data` as the shop's "shop_default_lange".
    virtual void SaveShopDefaultLang(model::Context& ctx, int64_t shopId, const std::string& data) = 0;
    // The stored "shop_default_lange"; NO_DATA when there is none.
    virtual std::string GetShopDefaultLang(model::Context& ctx, int64_t shopId) = 0;
};

IShopConfigs& ShopConfigs();
void RegisterShopConfigs(std::shared_ptr<IShopConfigs> impl);

// The setting name of the shop's default language.
inline constexpr const char* kShopDefaultLang = "shop_default_lange";

}  // namespace service::admin
