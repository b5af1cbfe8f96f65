// sMallConfig (console): a shop's configuration records over mall_configs.
#pragma once

#include "app/service/admin/mallconfig.h"

namespace logic::admin {

class sMallConfig : public service::admin::IMallConfig {
public:
    std::vector<entity::MallConfigs> One(model::Context& ctx, int64_t shopId) override;
    std::vector<entity::MallConfigs> All(model::Context& ctx, int64_t shopId, const std::string& name) override;
    // Only an isDefault of 1 takes the flag from the name's other rows. Any other value is stored
    // as given and leaves them alone, so a name can end up without a default.
    bool Save(model::Context& ctx, int64_t shopId, const std::string& name, const std::string& lang,
              const std::string& config, int isDefault) override;
};

}  // namespace logic::admin
