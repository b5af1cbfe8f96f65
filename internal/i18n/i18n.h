// The language map: one message translator per configured language, filled once at start.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace i18n {

class Translator {
public:
    virtual ~Translator() = default;
    virtual const std::string& Lang() const = 0;
    // The catalogue text of key, or the key itself when the catalogue has none.
    virtual std::string T(std::string_view key) const = 0;
};

// Builds one translator per code, reading "<dir>/<code>.toml" (a flat table of key to text;
// a missing file gives a translator that answers every key with itself). A later duplicate
// code replaces the earlier one. Called once at start, before any reader exists.
void SetLanguages(const std::vector<std::string>& codes, const std::string& dir = "i18n");

// The translator of a language, or nullptr when none was created for it.
const Translator* Get(std::string_view code);

}  // namespace i18n
