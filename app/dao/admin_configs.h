// The accessor of `admin_configs` (business settings, one row per setting) and its one instance. The generated part is
// app/dao/internal/admin_configs.h; the hand-written queries of this table go here.
#pragma once

#include <string>
#include <string_view>

#include "app/dao/internal/admin_configs.h"
#include "app/model/context.h"

namespace dao {

// A setting as read: its text with secret members in clear, and why a secret did not open
// (that member then reads as ""; the failure is logged).
struct SettingText {
    std::string text;
    std::string error;
};

class AdminConfigsDao : public internal::AdminConfigsDao {
public:
    // The stored text of a setting, through the settings cache (app/com/ctxcache); empty when
    // the setting is absent or cannot be read. Never fails. Secret members of the well-known settings come
    // opened (the cache keeps them sealed); one that does not open is logged and reads as "".
    std::string GetValue(model::Context& ctx, std::string_view name) const;
    // As GetValue, with the failure to open a secret.
    SettingText Read(model::Context& ctx, std::string_view name) const;
    // Inserts or replaces the setting (the write drops the copies of every process). The text
    // of a well-known setting must use its record's member names exactly; its secret members are
    // encrypted, bound to the setting and member. Throws secret::Refused for a member the record
    // does not declare, a secret that is not a text or comes encrypted; secret::SecretError
    // when a secret is to be stored and no key is set; the database failure.
    void SetValue(model::Context& ctx, std::string_view name, std::string_view value) const;

private:
    std::string Stored(model::Context& ctx, std::string_view name) const;
};

extern AdminConfigsDao AdminConfigs;

}  // namespace dao
