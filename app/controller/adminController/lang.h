// The languages the platform offers, from the "lang" business setting.
#pragma once

#include <string>

#include "app/form/adminForm/lang.h"
#include "app/model/context.h"
#include "utility/record/record.h"

namespace adminController {

// One language of the reply ("cname" of the setting is left out).
struct LangList {
    std::string Code;
    std::string Name;
    static constexpr auto fields = std::tuple{
        rec::Field{"code", &LangList::Code},
        rec::Field{"name", &LangList::Name},
    };
};

struct lang {
    adminForm::LangRes Get(model::Context& ctx, const adminForm::LangGetReq& req);
};

}  // namespace adminController
