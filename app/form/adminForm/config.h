// Requests and replies of the console's configuration controller: the business settings by
// key (administrator only) and the system configuration records (sys_config).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/form/common.h"
#include "app/form/input/sys_config.h"
#include "utility/record/record.h"

namespace adminForm {

// Carries two groups of calls that address settings differently. The /config/sys calls and
// get_value name a setting by a text key, while the others work on records by numeric id, name or
// page. Changes use POST and record reads use GET, but /config/sys/get is a POST too. In a rule,
// the text after # is the message for that rule, so a missing key is answered with that text
// instead of a general one.
struct SysConfigGetReq {
    static constexpr rec::Route route{"/config/sys/get", "POST", "config", "获取指定系统级别配置的值"};
    std::string Key;
    static constexpr auto fields = std::tuple{
        rec::Field{"key", &SysConfigGetReq::Key, "required#配置键不能为空", "配置键"},
    };
};

// The setting as stored, secrets masked; for "oauth" also the Google sign-in address.
struct SysConfigGetRes {
    // One string whatever the setting is, so a setting with several parts travels as text inside
    // it.
    std::string Value;
    // OmitEmpty leaves the key out while this is empty, so a client tests whether the key is
    // there. value has no such mark.
    std::string GoogleOauthUrl;
    static constexpr auto fields = std::tuple{
        rec::Field{"value", &SysConfigGetRes::Value, "", "配置值"},
        rec::Field{"google_oauth_url", &SysConfigGetRes::GoogleOauthUrl, "", "谷歌授权地址"}.OmitEmpty(),
    };
};

struct SysConfigSetReq {
    static constexpr rec::Route route{"/config/sys/set", "POST", "config", "设置指定系统级别配置的值"};
    std::string Key;
    std::string Value;
    static constexpr auto fields = std::tuple{
        rec::Field{"key", &SysConfigSetReq::Key, "required#配置键不能为空", "配置键"},
        rec::Field{"value", &SysConfigSetReq::Value, "required#配置值不能为空", "配置值"},
    };
};

struct SysConfigSetRes {
    static constexpr auto fields = std::tuple{};
};

struct ConfigGetValueReq {
    static constexpr rec::Route route{"/config/get_value", "GET", "config", "获取指定配置键的值"};
    std::string Key;
    static constexpr auto fields = std::tuple{
        rec::Field{"key", &ConfigGetValueReq::Key, "required#配置键不能为空", "配置键"},
    };
};

struct ConfigNameUniqueReq {
    static constexpr rec::Route route{"/config/name_unique", "GET", "config", "配置名称是否唯一"};
    std::string Name;
    // Has no rule, so a name can be checked before its record exists; the id then stays 0.
    int64_t Id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"name", &ConfigNameUniqueReq::Name, "required#配置名称不能为空", "配置名称"},
        rec::Field{"id", &ConfigNameUniqueReq::Id, "", "配置ID"},
    };
};

struct ConfigDeleteReq {
    static constexpr rec::Route route{"/config/delete", "POST", "config", "删除配置"};
    int64_t Id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &ConfigDeleteReq::Id, "required#配置ID不能为空", "配置ID"},
    };
};

struct ConfigEditReq {
    static constexpr rec::Route route{"/config/edit", "POST", "config", "修改/新增配置"};
    // The entity's own fields are the parameters: adding or renaming a field in entity::SysConfig
    // changes what this call accepts.
    entity::SysConfig Config;
    static constexpr auto fields = std::tuple{rec::Embed{&ConfigEditReq::Config}};
};

struct ConfigMaxSortReq {
    static constexpr rec::Route route{"/config/max_sort", "GET", "config", "配置最大排序"};
    int64_t Id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"id", &ConfigMaxSortReq::Id, "", "配置ID"}};
};

struct ConfigViewReq {
    static constexpr rec::Route route{"/config/view", "GET", "config", "获取指定信息"};
    int64_t Id = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &ConfigViewReq::Id, "required#配置ID不能为空", "配置ID"},
    };
};

struct ConfigListReq {
    static constexpr rec::Route route{"/config/list", "GET", "config", "获取配置列表"};
    // The three shared parts put their keys beside "name" at the top level, so a key added to one
    // of them must not equal a key already used here.
    form::PageReq Page;
    form::RangeDateReq Range;
    form::StatusReq Status;
    std::string Name;
    static constexpr auto fields = std::tuple{
        rec::Embed{&ConfigListReq::Page},
        rec::Embed{&ConfigListReq::Range},
        rec::Embed{&ConfigListReq::Status},
        rec::Field{"name", &ConfigListReq::Name, "", "配置名称"},
    };
};

struct ConfigListRes {
    // optional keeps "no list" apart from "a list without rows": nullopt is the first, a vector of
    // size 0 the second. Code that reads List has to test it before dereferencing.
    std::optional<std::vector<input::SysConfigListModel>> List;
    form::PageRes Page;
    static constexpr auto fields = std::tuple{
        rec::Field{"list", &ConfigListRes::List, "", "配置列表"},
        rec::Embed{&ConfigListRes::Page},
    };
};

}  // namespace adminForm
