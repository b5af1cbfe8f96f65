// Requests and replies of the console's product-import connections and the import start. Every
// call works in the caller's shop.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "app/model/entity/admin_syn_config.h"
#include "utility/record/record.h"

namespace adminForm {

// Keeps the connections to outside shop platforms and starts the import from them. Listing and
// saving are made to fit together: the list shows app_secret and token as "******", and saving
// that same text keeps the stored value, so a client can send a listed row back with only api_url
// changed and lose neither secret. An id of 0 creates a connection, and the id in the reply is
// what a later save or delete takes.
struct SynConfigSaveReq {
    static constexpr rec::Route route{"/synconfig/save", "POST", "sync_goods", "保存配置"};
    int64_t id = 0;
    std::string api_url;
    std::string syntype;
    std::string app_key;
    std::string app_secret;
    std::string token;
    // Required for every platform type, since settings that have no field of their own travel here
    // as JSON text.
    std::string data;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &SynConfigSaveReq::id, "", "配置ID，0为新增"},
        rec::Field{"api_url", &SynConfigSaveReq::api_url, "required", "接口地址（https）"},
        rec::Field{"syntype", &SynConfigSaveReq::syntype, "required", "平台类型：qyn、shopify、amazon"},
        rec::Field{"app_key", &SynConfigSaveReq::app_key, "", "应用Key"},
        rec::Field{"app_secret", &SynConfigSaveReq::app_secret, "", "应用密钥（\"******\"保持原值）"},
        rec::Field{"token", &SynConfigSaveReq::token, "", "访问令牌（\"******\"保持原值）"},
        rec::Field{"data", &SynConfigSaveReq::data, "required", "平台所需的其他JSON"},
    };
};

struct SynConfigSaveRes {
    int64_t id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"id", &SynConfigSaveRes::id, "", "配置ID"}};
};

struct SynConfigListReq {
    static constexpr rec::Route route{"/synconfig/list", "POST", "sync_goods", "配置列表"};
    // Optional, and 0 when left out; it narrows the list to one connection.
    int64_t id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"id", &SynConfigListReq::id, "", "配置ID（可选）"}};
};

// The rows with app_secret and token masked as "******".
struct SynConfigListRes {
    std::vector<entity::AdminSynConfig> list;
    static constexpr auto fields = std::tuple{rec::Field{"list", &SynConfigListRes::list, "", "配置列表"}};
};

struct SynConfigDelReq {
    static constexpr rec::Route route{"/synconfig/del", "POST", "sync_goods", "删除配置"};
    int64_t id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"id", &SynConfigDelReq::id, "required", "配置ID"}};
};

// Has no fields at all: the caller's shop is the only input, so a client cannot pick a single
// connection here.
struct SynGoodsTriggerReq {
    static constexpr rec::Route route{"/syngoods/trigger", "POST", "sync_goods", "同步商品"};
    static constexpr auto fields = std::tuple{};
};

}  // namespace adminForm
