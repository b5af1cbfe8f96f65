// The settings cache of the servers a test runs (app/com/ctxcache), told of rows written past the
// system's data layer: ScratchDb::Exec calls SettingsChanged, so that a test may change a shop or
// a setting by SQL and see the change in the servers' next replies.
#pragma once

#include <string>

namespace testsupport {

// The key prefixes of the server processes this process runs (TarvoDir adds and removes its own).
void AddServerPrefix(const std::string& redisPrefix);
void RemoveServerPrefix(const std::string& redisPrefix);
// Drops this process's copies and gives every server process above a new version token (one that
// has none yet makes one on its next read).
void SettingsChanged();

}  // namespace testsupport
