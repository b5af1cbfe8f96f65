// The settings cache of the servers a test runs (app/com/ctxcache), told of rows written past the
// system's data layer: ScratchDb::Exec calls SettingsChanged, so that a test may change a shop,
// its domain, view, settings or warehouses by SQL and see the change in the servers' next
// replies. Platform settings (admin_configs) written so stay unseen while cached, as they always
// were.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

// The key prefixes of the server processes this process runs (TarvoDir adds and removes its own).
void AddServerPrefix(const std::string& redisPrefix);
void RemoveServerPrefix(const std::string& redisPrefix);
// When `sql` names a cached table other than admin_configs: drops this process's copies and gives
// every server process above a new version token (one that has none yet makes one on its next
// read).
void SettingsChanged(std::string_view sql);

}  // namespace testsupport
