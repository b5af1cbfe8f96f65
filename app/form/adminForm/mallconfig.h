// Requests and replies of the console's shop configuration records (mall_configs) and plain
// shop settings (mall_shop_configs). "shop_id" is required by the record endpoints but always
// replaced by the caller's shop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/model/entity/mall_configs.h"
#include "utility/record/record.h"

namespace adminForm {

// Describes two separate stores of shop settings. The /mallconfig/ calls list and save JSON
// records that exist per name and language, while the /mall_config/ calls save and read one plain
// text value by name. The paths differ by a single underscore and the third route strings differ
// too, so take care which family a change belongs to.
struct MallConfigListReq {
    static constexpr rec::Route route{"/mallconfig/list", "POST", "mallConfig", "店铺配置列表"};
    int64_t shop_id = 0;
    std::string name;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &MallConfigListReq::shop_id, "required#店铺ID不能为空", "店铺ID（不使用）"},
        rec::Field{"name", &MallConfigListReq::name, "required#配置名称不能为空", "配置名称"},
    };
};

struct MallConfigListRes {
    // Holds one name's records in its languages. Secrets are masked as ******, so a config read
    // here can differ from the stored text and is not a faithful copy to save back.
    std::vector<entity::MallConfigs> list;
    static constexpr auto fields =
        std::tuple{rec::Field{"list", &MallConfigListRes::list, "", "各语言的配置（密钥显示为******）"}};
};

struct MallConfigSaveReq {
    static constexpr rec::Route route{"/mallconfig/save", "POST", "mallConfig", "保存店铺配置"};
    int64_t shop_id = 0;
    std::string name;
    std::string lang;
    // JSON carried as text. The json rule refuses malformed text with the second message, so
    // {"a":1} passes and {a:1 does not.
    std::string config;
    // Must be sent even for a record that is not the default. The label names 0 and 1 as its
    // values, but the rule does not check the range.
    int is_default = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &MallConfigSaveReq::shop_id, "required#店铺ID不能为空", "店铺ID（不使用）"},
        rec::Field{"name", &MallConfigSaveReq::name, "required#配置名称不能为空", "配置名称"},
        rec::Field{"lang", &MallConfigSaveReq::lang, "required", "语言"},
        rec::Field{"config", &MallConfigSaveReq::config, "required|json#配置不能为空#必须是json数据", "配置(JSON)"},
        rec::Field{"is_default", &MallConfigSaveReq::is_default, "required#是否默认不能为空", "是否默认 0或1"},
    };
};

struct ShopConfigSaveReq {
    static constexpr rec::Route route{"/mall_config/save", "POST", "mallconfigs", "保存店铺设置"};
    int64_t shop_id = 0;
    std::string name;
    // Plain text without a json or required rule, unlike config above, so an empty value passes
    // and clears nothing by itself at this level.
    std::string data;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &ShopConfigSaveReq::shop_id, "", "店铺ID（不使用）"},
        rec::Field{"name", &ShopConfigSaveReq::name, "", "设置名称"},
        rec::Field{"data", &ShopConfigSaveReq::data, "", "设置值"},
    };
};

struct ShopConfigGetReq {
    static constexpr rec::Route route{"/mall_config/get", "POST", "mallconfigs", "读取店铺设置"};
    int64_t shop_id = 0;
    std::string name;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &ShopConfigGetReq::shop_id, "", "店铺ID（不使用）"},
        rec::Field{"name", &ShopConfigGetReq::name, "", "设置名称"},
    };
};

struct ShopConfigGetRes {
    std::string data;
    static constexpr auto fields = std::tuple{rec::Field{"data", &ShopConfigGetRes::data, "", "设置值"}};
};

}  // namespace adminForm
