// The accessor of `admin_configs` (business settings, one row per setting) and its one instance. The generated part is
// app/dao/internal/admin_configs.h; the hand-written queries of this table go here.
#pragma once

#include <string>
#include <string_view>

#include "app/dao/internal/admin_configs.h"
#include "app/model/context.h"

namespace dao {

class AdminConfigsDao : public internal::AdminConfigsDao {
public:
    // The stored text of a setting, through the process's 600 s cache; empty when the setting
    // is absent or cannot be read. Never fails. Secret members stay encrypted here.
    std::string GetValue(model::Context& ctx, std::string_view name) const;
    // Inserts or replaces the setting (secret members are encrypted before they are stored)
    // and drops this process's cached copy. Throws the database failure.
    void SetValue(model::Context& ctx, std::string_view name, std::string_view value) const;
};

extern AdminConfigsDao AdminConfigs;

}  // namespace dao
