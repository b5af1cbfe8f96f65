/*
 * Answers the platform's languages as JSON text with the code and name of each; a missing setting
 * and an empty list both give "null".
 */
#include "app/controller/adminController/lang.h"

#include <vector>

#include "app/service/admin/config.h"
#include "utility/record/record_json.h"

namespace adminController {

adminForm::LangRes lang::Get(model::Context& ctx, const adminForm::LangGetReq&) {
    std::vector<LangList> list;
    if (auto setting = service::admin::Config().Lang(ctx))
        for (const auto& l : setting->All) list.push_back({l.Code, l.Name});
    if (list.empty()) return {"null"};
    return {rec::ToJson(list).dump()};
}

}  // namespace adminController
