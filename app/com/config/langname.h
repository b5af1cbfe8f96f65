// The Chinese name of a language, from the "lang" settings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/model/context.h"

namespace config {

// `lang` is the decoded "lang" settings record (absent when not set): its list `All` holds
// entries with `Code` and `Cname`. Answers the `Cname` of the first entry whose code equals
// `code` exactly, else the code itself.
template <class LangSettings>
std::string GetLangCnName(const std::optional<LangSettings>& lang, std::string_view code) {
    if (lang) {
        for (const auto& e : lang->All)
            if (e.Code == code) return e.Cname;
    }
    return std::string(code);
}

// The Chinese name of a language from the "lang" business setting, or the code itself.
std::string GetLangCnName(model::Context& ctx, std::string_view code);

}  // namespace config
