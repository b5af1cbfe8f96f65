// Static settings from config/config.yaml, read on use: the file is parsed once and parsed
// again when it changes. Keys are dotted paths ("server.serverRoot"); a missing key reads as
// empty.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cfgutil {

// The file could not be read or is not valid YAML.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kDefaultPath = "config/config.yaml";

// Points the reader at another file (tests); the default is config/config.yaml under the
// working directory.
void SetPath(std::string path);
const std::string& Path();
bool Exists();

// Parses the file now; throws ConfigError with the parser's reason.
void Check();

// While one is open on a thread (one request's steps), the thread's reads see the version of
// the file that its first read in the scope found: the file is looked at once per scope, not
// once per read. Outside a scope every read looks (a change is seen by the very next read).
// Scopes nest; SetPath takes effect at once in them too.
class RequestScope {
public:
    RequestScope();
    ~RequestScope();
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;
};

// The value of a scalar key as text; empty when absent or not a scalar. Throws ConfigError.
std::string Get(std::string_view key);
// Whether the key exists (with any value, null excluded).
bool Has(std::string_view key);
int64_t GetInt(std::string_view key, int64_t dflt = 0);
double GetDouble(std::string_view key, double dflt = 0);
bool GetBool(std::string_view key, bool dflt = false);
// A list of scalars (a single scalar reads as a one-element list).
std::vector<std::string> GetStrings(std::string_view key);
// The value (scalar, list or map) as JSON text; "null" when absent.
std::string GetJson(std::string_view key);

}  // namespace cfgutil
