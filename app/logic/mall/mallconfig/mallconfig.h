// sMallConfig (storefront): a shop's configuration records in the shopper's language.
#pragma once

#include "app/service/mall/mallconfig.h"

namespace logic::mall {

class sMallConfig : public service::mall::IMallConfig {
public:
    entity::MallConfigs List(model::Context& ctx, int64_t shopId, const std::string& name,
                             const std::string& lang) override;
    std::map<std::string, std::string> All(model::Context& ctx, int64_t shopId, const std::string& lang) override;
};

}  // namespace logic::mall
