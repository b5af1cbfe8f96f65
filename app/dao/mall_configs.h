// The accessor of `mall_configs` (storefront configuration records of a shop, per language) and its one instance. The generated part is
// app/dao/internal/mall_configs.h; the hand-written queries of this table go here.
#pragma once

#include <string>
#include <tuple>

#include "app/dao/internal/mall_configs.h"
#include "utility/record/record.h"

namespace dao {

class MallConfigsDao : public internal::MallConfigsDao {};

extern MallConfigsDao MallConfigs;

// The record name of a shop's credentials at the sourcing platform.
inline constexpr const char* kPushConfigName = "pushConfig";

// The "pushConfig" record: the shop's account at the sourcing platform. "secret" is kept
// encrypted in the row (secret::SealMembers under the setting name kPushConfigName) and never
// shown; a member missing from the text reads as "".
struct PushConfig {
    std::string BusinessNo, Secret, WmsId, ShopCode;
    static constexpr auto fields = std::tuple{
        rec::Field{"business_no", &PushConfig::BusinessNo, "", "商户编号"},
        rec::Field{"secret", &PushConfig::Secret, "", "签名密钥"}.Secret(),
        rec::Field{"wms_id", &PushConfig::WmsId, "", "仓库ID"},
        rec::Field{"shop_code", &PushConfig::ShopCode, "", "店铺编码"},
    };
};

}  // namespace dao
