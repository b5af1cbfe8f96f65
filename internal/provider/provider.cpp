#include "internal/provider/provider.h"

#include <string>
#include <vector>

#include "app/service/admin/config.h"
#include "internal/i18n/i18n.h"

namespace provider {

// One translator per language of the "lang" setting, in list order (a later duplicate code
// replaces the earlier one). Without the setting no translator exists and messages stay keys.
void Inject() {
    model::Context ctx = model::Context::Background();
    auto lang = service::admin::Config().Lang(ctx);
    if (!lang) return;
    std::vector<std::string> codes;
    for (const auto& l : lang->All) codes.push_back(l.Code);
    i18n::SetLanguages(codes);
}

}  // namespace provider
