// IMallConfig (storefront): a shop's configuration records as the storefront reads them, in
// the shopper's language with the default row standing in.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/model/context.h"
#include "app/model/entity/mall_configs.h"

namespace service::mall {

// The storefront name rule: at most five characters, or a name beginning with "mall_".
bool StorefrontName(std::string_view name);

class IMallConfig {
public:
    virtual ~IMallConfig() = default;
    // The shop's row of that name in that language, else its default row of the name, else a
    // row of zeros and empty strings. Never fails.
    virtual entity::MallConfigs List(model::Context& ctx, int64_t shopId, const std::string& name,
                                     const std::string& lang) = 0;
    // Name to config text: the shop's rows in that language, then for every other name its
    // first default row. Never fails.
    virtual std::map<std::string, std::string> All(model::Context& ctx, int64_t shopId, const std::string& lang) = 0;
};

IMallConfig& MallConfig();
void RegisterMallConfig(std::shared_ptr<IMallConfig> impl);

}  // namespace service::mall
