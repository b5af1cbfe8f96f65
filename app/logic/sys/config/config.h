// sConfig (sys group): the system configuration records over sys_config.
#pragma once

#include "app/service/sys/config.h"

namespace logic::sys {

// Holds no fields, so nothing is carried from one call to the next: each method works from its
// arguments and the table alone. GetValue throws for an absent key, while View returns an
// optional, so callers must handle a missing record differently for each.
class sConfig : public service::sys::IConfig {
public:
    input::SysConfigGetValueModel GetValue(model::Context& ctx, const std::string& key) override;
    input::SysConfigNameUniqueModel NameUnique(model::Context& ctx, const std::string& name,
                                               int64_t id) override;
    void Delete(model::Context& ctx, const input::SysConfigDeleteInp& in) override;
    void Edit(model::Context& ctx, const input::SysConfigEditInp& in) override;
    input::SysConfigMaxSortModel MaxSort(model::Context& ctx, int64_t id) override;
    std::optional<entity::SysConfig> View(model::Context& ctx, int64_t id) override;
    service::sys::SysConfigList List(model::Context& ctx, const input::SysConfigListInp& in) override;
};

}  // namespace logic::sys
