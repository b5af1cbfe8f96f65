// The console's start information: its portal layout (one fixed configuration), permissions,
// roles, notices and the caller's identity.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/model/entity/admin_notice.h"
#include "app/model/identity.h"
#include "utility/datetime.h"
#include "utility/record/record.h"

namespace adminForm {

// Builds the console's start reply in nested layers. MemberInfoRes holds lists of PortalConfig,
// and each of those carries its blocks as JSON text in `content`, written from PortalConfigContent
// values whose `options` lists hold the innermost struct. A client therefore parses twice: the
// reply first, then each `content` string. Each struct ends in a `fields` tuple pairing a wire
// name with a member pointer, so renaming a C++ member leaves the wire name alone. That tuple
// refers to members by address and has to stay below their declarations.
struct PortalConfigContentOptions {
    bool titleRequired = false;
    std::string moreUrl;
    int refresh = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"titleRequired", &PortalConfigContentOptions::titleRequired},
        rec::Field{"moreUrl", &PortalConfigContentOptions::moreUrl},
        rec::Field{"refresh", &PortalConfigContentOptions::refresh},
    };
};

// One block of a layout. It travels inside the `content` text of a PortalConfig, so a changed wire
// name here alters that inner JSON, not the outer reply's own keys.
struct PortalConfigContent {
    int id = 0;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    int i = 0;
    std::string key;
    // Text, although `isAllowDrag` below is a real bool; a client has to compare this one as a
    // string, since a non-empty text such as "false" is truthy in JavaScript.
    std::string isShowTitle;
    bool isAllowDrag = false;
    std::string name;
    std::string type;
    std::string url;
    // A list even when a block has a single set of options, so one set is written as an array of
    // one object and none as an empty array.
    std::vector<PortalConfigContentOptions> options;
    bool moved = false;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &PortalConfigContent::id},
        rec::Field{"x", &PortalConfigContent::x},
        rec::Field{"y", &PortalConfigContent::y},
        rec::Field{"w", &PortalConfigContent::w},
        rec::Field{"h", &PortalConfigContent::h},
        rec::Field{"i", &PortalConfigContent::i},
        rec::Field{"key", &PortalConfigContent::key},
        rec::Field{"isShowTitle", &PortalConfigContent::isShowTitle},
        rec::Field{"isAllowDrag", &PortalConfigContent::isAllowDrag},
        rec::Field{"name", &PortalConfigContent::name},
        rec::Field{"type", &PortalConfigContent::type},
        rec::Field{"url", &PortalConfigContent::url},
        rec::Field{"options", &PortalConfigContent::options},
        rec::Field{"moved", &PortalConfigContent::moved},
    };
};

// One portal layout; `content` is the JSON text of a list of PortalConfigContent.
struct PortalConfig {
    // Values that look numeric or boolean, here and in the list below (`sort`, `version`,
    // `isDefault`), are strings, so in JSON they appear in quotes: a sort of 1 is "1".
    std::string createByName, createDeptName, importErrInfo, id, searchValue, createBy, createDept;
    // Optional, so a layout without a creation time is distinct from one with a default date;
    // `updateTime` works the same way.
    std::optional<utility::DateTime> createTime;
    std::string updateBy;
    std::optional<utility::DateTime> updateTime;
    // `content` holds a complete JSON document as one string, so its quotes are escaped once more
    // when the reply is serialized. Putting an array there instead would break clients that parse
    // the text.
    std::string updateIp, remark, version, delFlag, handleType, params, name, code, applicationRange,
        isDefault, resourceId, resourceName, systemDefinedId, sort, saveType, status, recordLog, content;
    // Each wire name repeats its member's spelling. A new column needs both the member and an
    // entry here, since C++ offers no way for the tuple to pick the member up by itself.
    static constexpr auto fields = std::tuple{
        rec::Field{"createByName", &PortalConfig::createByName},
        rec::Field{"createDeptName", &PortalConfig::createDeptName},
        rec::Field{"importErrInfo", &PortalConfig::importErrInfo},
        rec::Field{"id", &PortalConfig::id},
        rec::Field{"searchValue", &PortalConfig::searchValue},
        rec::Field{"createBy", &PortalConfig::createBy},
        rec::Field{"createDept", &PortalConfig::createDept},
        rec::Field{"createTime", &PortalConfig::createTime},
        rec::Field{"updateBy", &PortalConfig::updateBy},
        rec::Field{"updateTime", &PortalConfig::updateTime},
        rec::Field{"updateIp", &PortalConfig::updateIp},
        rec::Field{"remark", &PortalConfig::remark},
        rec::Field{"version", &PortalConfig::version},
        rec::Field{"delFlag", &PortalConfig::delFlag},
        rec::Field{"handleType", &PortalConfig::handleType},
        rec::Field{"params", &PortalConfig::params},
        rec::Field{"name", &PortalConfig::name},
        rec::Field{"code", &PortalConfig::code},
        rec::Field{"applicationRange", &PortalConfig::applicationRange},
        rec::Field{"isDefault", &PortalConfig::isDefault},
        rec::Field{"resourceId", &PortalConfig::resourceId},
        rec::Field{"resourceName", &PortalConfig::resourceName},
        rec::Field{"systemDefinedId", &PortalConfig::systemDefinedId},
        rec::Field{"sort", &PortalConfig::sort},
        rec::Field{"saveType", &PortalConfig::saveType},
        rec::Field{"status", &PortalConfig::status},
        rec::Field{"recordLog", &PortalConfig::recordLog},
        rec::Field{"content", &PortalConfig::content},
    };
};

// The outermost reply. Both layout lists share the PortalConfig type, so a change to that struct
// reaches the default and the user's layouts together.
struct MemberInfoRes {
    std::vector<PortalConfig> defaultPortalConfig;
    std::vector<std::string> permissions;
    std::vector<std::string> roles;
    std::vector<entity::AdminNotice> sysNoticeList;
    std::vector<PortalConfig> userPortalConfig;
    // The caller's identity is nested under the key "user" with Field, not merged with Embed, so
    // its keys cannot clash with `roles` or `permissions` beside it.
    model::Identity user;
    static constexpr auto fields = std::tuple{
        rec::Field{"defaultPortalConfig", &MemberInfoRes::defaultPortalConfig, "", "默认门户配置"},
        rec::Field{"permissions", &MemberInfoRes::permissions, "", "权限"},
        rec::Field{"roles", &MemberInfoRes::roles, "", "角色"},
        rec::Field{"sysNoticeList", &MemberInfoRes::sysNoticeList, "", "系统公告"},
        rec::Field{"userPortalConfig", &MemberInfoRes::userPortalConfig, "", "用户门户配置"},
        rec::Field{"user", &MemberInfoRes::user, "", "当前用户"},
    };
};

}  // namespace adminForm
