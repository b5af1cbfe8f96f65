// Requests and replies of the storefront's shop configuration records and shop settings, for
// the request's shop (its "domain" cookie) and language ("vsf-locale").
#pragma once

#include <map>
#include <string>

#include "app/model/entity/mall_configs.h"
#include "utility/record/record.h"

namespace mallForm {

// Carries two parallel sets of calls, one for configuration records and one for shop settings,
// each with a lookup by name and a fetch of everything. The lookups require a name and answer one
// record or one value; the fetch-all requests have empty field tuples, so nothing in their body
// selects the shop or the language.
struct ConfigListReq {
    static constexpr rec::Route route{"/config/list", "POST", "mallconfigs", "店铺配置"};
    std::string name;
    static constexpr auto fields =
        std::tuple{rec::Field{"name", &ConfigListReq::name, "required#配置名称不能为空", "配置名称"}};
};

struct ConfigListRes {
    // One entity, not a sequence, although its wire name is list.
    entity::MallConfigs list;
    static constexpr auto fields = std::tuple{rec::Field{"list", &ConfigListRes::list, "", "配置"}};
};

struct ConfigAllReq {
    static constexpr rec::Route route{"/config/all", "POST", "mallconfigs", "店铺全部配置"};
    static constexpr auto fields = std::tuple{};
};

struct ConfigAllRes {
    // Keyed by configuration name, so a name occurs once and iteration runs in name order; the
    // values are JSON text.
    std::map<std::string, std::string> list;
    static constexpr auto fields =
        std::tuple{rec::Field{"list", &ConfigAllRes::list, "", "配置名称到配置(JSON)，含 mall_currency"}};
};

struct ShopConfigGetReq {
    static constexpr rec::Route route{"/shop-config/get", "POST", "mallShopConfigs", "店铺设置"};
    std::string name;
    static constexpr auto fields =
        std::tuple{rec::Field{"name", &ShopConfigGetReq::name, "required#配置名称不能为空", "设置名称"}};
};

struct ShopConfigGetRes {
    // Empty when the shop has no such setting, so a setting stored as empty text looks the same to
    // the client.
    std::string data;
    static constexpr auto fields = std::tuple{rec::Field{"data", &ShopConfigGetRes::data, "", "设置值，无则为空"}};
};

struct ShopConfigAllReq {
    static constexpr rec::Route route{"/shop-config/all", "POST", "mallShopConfigs", "店铺全部设置"};
    static constexpr auto fields = std::tuple{};
};

struct ShopConfigAllRes {
    std::map<std::string, std::string> data;
    static constexpr auto fields =
        std::tuple{rec::Field{"data", &ShopConfigAllRes::data, "", "设置名称到值，含登录开关、默认语言与币种"}};
};

}  // namespace mallForm
