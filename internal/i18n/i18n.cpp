/*
 * Loads message catalogues from TOML files and answers lookups from memory. SetLanguages builds
 * one FileTranslator per code and stores it in the map behind Map(); Get returns a plain pointer
 * that the map still owns. Nothing locks the map, so it must be filled before other threads read
 * it.
 */
#include "internal/i18n/i18n.h"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <map>
#include <memory>
#include <toml++/toml.h>
#include <unordered_map>

namespace i18n {
namespace {

class FileTranslator : public Translator {
public:
    FileTranslator(std::string lang, const std::string& dir) : lang_(std::move(lang)) {
        auto path = std::filesystem::path(dir) / (lang_ + ".toml");
        if (!std::filesystem::exists(path)) return;
        try {
            toml::table tbl = toml::parse_file(path.string());
            for (auto&& [k, v] : tbl) {
                // A value that is not a string, such as a nested table, is skipped, so its key is
                // answered with itself.
                if (auto s = v.value<std::string>()) texts_.emplace(std::string(k.str()), *s);
            }
        } catch (const std::exception& e) {
            spdlog::error("i18n: cannot read {}: {}", path.string(), e.what());
        }
    }
    const std::string& Lang() const override { return lang_; }
    std::string T(std::string_view key) const override {
        auto it = texts_.find(std::string(key));
        return it == texts_.end() ? std::string(key) : it->second;
    }

private:
    std::string lang_;
    std::unordered_map<std::string, std::string> texts_;
};

std::map<std::string, std::unique_ptr<Translator>, std::less<>>& Map() {
    static std::map<std::string, std::unique_ptr<Translator>, std::less<>> m;
    return m;
}

}  // namespace

void SetLanguages(const std::vector<std::string>& codes, const std::string& dir) {
    auto& m = Map();
    // Assigning over an existing code destroys its old translator, and pointers Get returned for
    // it dangle.
    for (const auto& c : codes) m[c] = std::make_unique<FileTranslator>(c, dir);
}

const Translator* Get(std::string_view code) {
    auto& m = Map();
    auto it = m.find(code);
    return it == m.end() ? nullptr : it->second.get();
}

}  // namespace i18n
