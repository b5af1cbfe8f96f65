/*
 * Fetches the language settings at each call and leaves the search to the header's template.
 */
#include "app/com/config/langname.h"

#include "app/service/admin/config.h"

namespace config {

std::string GetLangCnName(model::Context& ctx, std::string_view code) {
    return GetLangCnName(service::admin::Config().Lang(ctx), code);
}

}  // namespace config
