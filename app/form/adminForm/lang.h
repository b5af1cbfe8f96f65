// Request and reply of the console's language list.
#pragma once

#include <string>

#include "utility/record/record.h"

namespace adminForm {

struct LangGetReq {
    static constexpr rec::Route route{"/lang/get", "POST", "lang", "获取语言"};
    static constexpr auto fields = std::tuple{};
};

// "lang": the languages as a JSON text (an array of {"code", "name"}), "null" when none.
struct LangRes {
    std::string Lang;
    static constexpr auto fields = std::tuple{
        rec::Field{"lang", &LangRes::Lang, "", "语言列表（JSON文本）"},
    };
};

}  // namespace adminForm
