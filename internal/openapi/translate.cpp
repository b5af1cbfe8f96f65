#include "internal/openapi/translate.h"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>
#include <unordered_map>

namespace openapi {
namespace {

using Json = nlohmann::ordered_json;
using Catalogue = std::unordered_map<std::string, std::string>;

const Catalogue& CatalogueOf(const std::string& dir, std::string_view lang) {
    static std::mutex mu;
    static std::map<std::string, Catalogue> loaded;
    std::lock_guard lk(mu);
    std::string path = (std::filesystem::path(dir) / (std::string(lang) + ".toml")).string();
    auto it = loaded.find(path);
    if (it != loaded.end()) return it->second;
    Catalogue& c = loaded[path];
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        spdlog::warn("API document: no catalogue {}, the {} document keeps its texts", path, lang);
        return c;
    }
    try {
        toml::table tbl = toml::parse_file(path);
        for (auto&& [k, v] : tbl)
            if (auto s = v.value<std::string>()) c.emplace(std::string(k.str()), *s);
    } catch (const std::exception& e) {
        spdlog::error("API document: cannot read {}: {}", path, e.what());
    }
    return c;
}

void Replace(Json& text, const Catalogue& c) {
    if (!text.is_string()) return;
    auto it = c.find(text.get_ref<const std::string&>());
    if (it != c.end()) text = it->second;
}

// Whether `v`, found under a key, is a schema (a property of that name) rather than a value.
bool IsSchema(const Json& v) {
    return v.is_object() && (v.contains("type") || v.contains("$ref") || v.contains("description") ||
                             v.contains("properties") || v.contains("items"));
}

// The texts meant for a reader: never a key, a path, a name of a field, an enumerated or default
// value. A property may bear the name of one of the text keys ("title", "description"): its
// schema is walked like any other.
void Walk(Json& node, const Catalogue& c) {
    if (node.is_array()) {
        for (auto& e : node) Walk(e, c);
        return;
    }
    if (!node.is_object()) return;
    for (auto it = node.begin(); it != node.end(); ++it) {
        const std::string& key = it.key();
        Json& v = it.value();
        if (IsSchema(v)) {
            Walk(v, c);
        } else if (key == "summary" || key == "description" || key == "title" || key == "example") {
            Replace(v, c);
        } else if (key == "tags" && v.is_array()) {
            // An operation's tags, or the document's list of tags with their names.
            for (auto& t : v) {
                if (t.is_string()) {
                    Replace(t, c);
                } else if (t.is_object()) {
                    if (t.contains("name")) Replace(t["name"], c);
                    Walk(t, c);
                }
            }
        } else if (key != "enum" && key != "default" && key != "required") {
            Walk(v, c);
        }
    }
}

}  // namespace

std::string_view DocLanguage(std::string_view lang) {
    for (std::string_view l : kDocLanguages)
        if (l == lang) return l;
    return {};
}

std::string TranslateDocument(const std::string& json, std::string_view lang, const std::string& dir) {
    if (DocLanguage(lang).empty() || lang == kDocLanguages[0]) return json;
    const Catalogue& c = CatalogueOf(dir, lang);
    if (c.empty()) return json;
    Json doc = Json::parse(json, nullptr, false);
    if (doc.is_discarded()) return json;
    Walk(doc, c);
    return doc.dump();
}

std::string TranslateText(const std::string& text, std::string_view lang, const std::string& dir) {
    if (DocLanguage(lang).empty() || lang == kDocLanguages[0]) return text;
    const Catalogue& c = CatalogueOf(dir, lang);
    auto it = c.find(text);
    return it == c.end() ? text : it->second;
}

}  // namespace openapi
