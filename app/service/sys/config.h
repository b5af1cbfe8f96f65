// IConfig (sys group): the system configuration records of sys_config, named key/value rows
// kept for the console. Not the typed business settings (service::admin::IConfig).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/form/input/sys_config.h"
#include "app/model/context.h"

namespace service::sys {

struct SysConfigList {
    std::vector<input::SysConfigListModel> list;
    int64_t totalCount = 0;
};

// Database failures are thrown as "sql执行异常: <database text>".
class IConfig {
public:
    virtual ~IConfig() = default;
    // The value of the newest row (highest id) with the key; no such row fails as a database
    // failure with the no-row text.
    virtual input::SysConfigGetValueModel GetValue(model::Context& ctx, const std::string& key) = 0;
    // Whether no row other than `id` (when above 0) has the name.
    virtual input::SysConfigNameUniqueModel NameUnique(model::Context& ctx, const std::string& name,
                                                       int64_t id) = 0;
    // Deleting a missing id succeeds.
    virtual void Delete(model::Context& ctx, const input::SysConfigDeleteInp& in) = 0;
    // Fails "名称不能为空" and "名称已存在".
    virtual void Edit(model::Context& ctx, const input::SysConfigEditInp& in) = 0;
    // 10: the records carry no sort value of their own.
    virtual input::SysConfigMaxSortModel MaxSort(model::Context& ctx, int64_t id) = 0;
    // None when there is no such row.
    virtual std::optional<entity::SysConfig> View(model::Context& ctx, int64_t id) = 0;
    // One page, newest first.
    virtual SysConfigList List(model::Context& ctx, const input::SysConfigListInp& in) = 0;
};

IConfig& Config();
void RegisterConfig(std::shared_ptr<IConfig> impl);

}  // namespace service::sys
