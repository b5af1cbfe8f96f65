/*
 * Sets up the IPostfee slot and picks the freight template serving a country by a linear scan that
 * keeps no state.
 */
#include "app/service/admin/postfee.h"

#include <algorithm>

#include "app/service/registry.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"

namespace service::admin {
TARVO_SERVICE_SLOT(IPostfee, Postfee)

int64_t ChooseFareId(const std::vector<std::pair<int64_t, std::vector<std::string>>>& regions,
                     const std::string& country) {
    std::string logged;
    // The replace handler substitutes invalid UTF-8 in a country name; the default one would throw
    // and logging would stop the choice.
    for (const auto& [fareId, countries] : regions)
        logged += (logged.empty() ? "" : ", ") + std::to_string(fareId) + ": " +
                  rec::ToJson(countries).dump(-1, ' ', false, rec::Json::error_handler_t::replace);
    utility::Info("当前店铺模板所选国家：" + logged);
    // First match wins, so the caller's ascending fare_id order decides: with 3: ["US"] and 7:
    // ["US","CA"], "US" gives 3, "CA" 7 and "FR" 0.
    for (const auto& [fareId, countries] : regions)
        if (std::find(countries.begin(), countries.end(), country) != countries.end()) return fareId;
    return 0;
}
}  // namespace service::admin
