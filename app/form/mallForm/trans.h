// The request that records a UI phrase met without a translation.
#pragma once

#include <string>
#include <tuple>

#include "utility/record/record.h"

namespace mallForm {

struct TransAddReq {
    static constexpr rec::Route route{"/trans/add", "POST", "翻译", "前端翻译添加"};
    std::string Name;
    std::string Value;
    std::string Lang;
    static constexpr auto fields = std::tuple{
        rec::Field{"name", &TransAddReq::Name, "required#主词不能为空", "主词"},
        rec::Field{"value", &TransAddReq::Value, "required#翻译词不能为空", "翻译词"},
        rec::Field{"lang", &TransAddReq::Lang, "required#语言不能为空", "语言"},
    };
};

}  // namespace mallForm
