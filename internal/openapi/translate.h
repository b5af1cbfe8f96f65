// The API document in the reader's language. The document's texts are written in Chinese
// (zh-CN); the catalogues i18n/apidoc/<lang>.toml (en-US, fr-FR) map each of them, the whole text
// as the key, to its translation.
#pragma once

#include <string>
#include <string_view>

namespace openapi {

// The languages of the document, zh-CN first (the texts as written).
inline constexpr std::string_view kDocLanguages[] = {"zh-CN", "en-US", "fr-FR"};

// `lang` when it is one of kDocLanguages, else empty.
std::string_view DocLanguage(std::string_view lang);

// The document (JSON text) in `lang`: every summary, description, title, tag and example text
// the catalogue of `lang` under `dir` holds is replaced by its translation; everything else
// (paths, names, types, enumerations) stays. zh-CN, an unknown language or a missing catalogue
// answer the text unchanged. Catalogues are read once per process.
std::string TranslateDocument(const std::string& json, std::string_view lang,
                              const std::string& dir = "i18n/apidoc");

// The translation of one text, or the text itself when the catalogue has none.
std::string TranslateText(const std::string& text, std::string_view lang, const std::string& dir = "i18n/apidoc");

}  // namespace openapi
