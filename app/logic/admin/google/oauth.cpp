#include "app/logic/admin/google/oauth.h"

#include <stdexcept>

#include "app/com/cache/cache.h"
#include "app/service/admin/config.h"
#include "app/utils/excel.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/logger.h"
#include "xerror/xerror.h"

namespace logic::admin::google {

adminForm::SysOauthConfig InitConfig(model::Context& ctx) {
    auto setting = service::admin::Config().Oauth(ctx);
    if (!setting.ok()) throw std::runtime_error(setting.error);
    if (setting.value && !setting.value->Google.ClientId.empty() &&
        !setting.value->Google.ClientSecret.empty())
        return *setting.value;
    const bool admin = ctx.User && ctx.User->Role == 1;
    throw admin ? xerror::AUTH_CONFIG_SET_ERROR : xerror::SEO_GOOGLE_USER_ROLE_ERROR;
}

std::string State(int64_t userId, int64_t shopId) {
    return std::to_string(userId) + "-" + std::to_string(shopId);
}

std::string MakeOauthUrl(model::Context&, const adminForm::SysOauthConfig& config, int64_t userId,
                         int64_t shopId) {
    std::string domain = cfgutil::Get("server.domain");
    if (domain.empty()) throw std::runtime_error("server.domain is not set");
    if (domain.back() != '/') domain.push_back('/');
    const std::string state = State(userId, shopId);

    std::string url(kAuthEndpoint);
    url += "?access_type=offline";
    url += "&client_id=" + utils::QueryEscape(config.Google.ClientId);
    url += "&prompt=consent";
    url += "&redirect_uri=" + utils::QueryEscape(domain + std::string(kCallbackPath));
    url += "&response_type=code";
    url += "&scope=" + utils::QueryEscape(kScopes);
    url += "&state=" + utils::QueryEscape(state);

    cache::New().Set(std::string(kStateKeyPrefix) + state, "1", kStateTtl);
    utility::Info("authURL " + url);
    return url;
}

}  // namespace logic::admin::google
