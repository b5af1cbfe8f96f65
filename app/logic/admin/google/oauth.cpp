/*
 * Builds the Google consent address and later checks the state that comes back with the user; a
 * random state kept in Redis joins the two halves. MakeOauthUrl stores the state's owner before it
 * returns the address. TakeState parses the state, removes the stored entry and compares both with
 * the caller. State and TakeState must agree on the text's shape, so they change together.
 */
#include "app/logic/admin/google/oauth.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/com/comcontext.h"
#include "app/logic/admin/google/client.h"
#include "app/service/admin/config.h"
#include "app/service/redisservice/redisservice.h"
#include "app/utils/excel.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/charset/charset.h"
#include "utility/logger.h"
#include "xerror/xerror.h"

namespace logic::admin::google {
namespace {

constexpr size_t kNonceDigits = 32;

// Digits only: from_chars alone would accept a leading minus, so the loop rejects it first. A
// number beyond int64_t, such as 9223372036854775808, fails through ec.
bool ParseId(std::string_view text, int64_t& out) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && p == text.data() + text.size();
}

[[noreturn]] void Refuse() { throw xerror::Error(61, "Not Authorized"); }

}  // namespace

adminForm::SysOauthConfig InitConfig(model::Context& ctx) {
    auto setting = service::admin::Config().Oauth(ctx);
    if (!setting.ok()) throw std::runtime_error(setting.error);
    if (setting.value && !setting.value->Google.ClientId.empty() &&
        !setting.value->Google.ClientSecret.empty())
        return *setting.value;
    // A context without a user gets the same error as a non-administrator.
    const bool admin = ctx.User && ctx.User->Role == 1;
    throw admin ? xerror::AUTH_CONFIG_SET_ERROR : xerror::SEO_GOOGLE_USER_ROLE_ERROR;
}

std::string State(int64_t userId, int64_t shopId) {
    return std::to_string(userId) + "-" + std::to_string(shopId) + "-" +
           charset::RandomCreateBytes(kNonceDigits, "0123456789abcdef");
}

std::string RedirectUrl() {
    std::string domain = cfgutil::Get("server.domain");
    if (domain.empty()) throw std::runtime_error("server.domain is not set");
    if (domain.back() != '/') domain.push_back('/');
    return domain + std::string(kCallbackPath);
}

std::string MakeOauthUrl(model::Context&, const adminForm::SysOauthConfig& config, int64_t userId,
                         int64_t shopId) {
    // Read before the state is made: a missing domain throws here and leaves nothing in Redis.
    const std::string redirect = RedirectUrl();
    const std::string state = State(userId, shopId);

    std::string url = AuthEndpoint();
    url += "?access_type=offline";
    url += "&client_id=" + utils::QueryEscape(config.Google.ClientId);
    url += "&prompt=consent";
    url += "&redirect_uri=" + utils::QueryEscape(redirect);
    url += "&response_type=code";
    url += "&scope=" + utils::QueryEscape(kScopes);
    url += "&state=" + utils::QueryEscape(state);

    nlohmann::json owner{{"user_id", userId}, {"shop_id", shopId}};
    redisservice::RedisService().Set(std::string(kStateKeyPrefix) + state, owner.dump(), kStateTtl);
    utility::Info("authURL " + url);
    return url;
}

// The state is cut at its first two dashes: "12-5-" followed by the nonce gives first = 2 and
// second = 4, hence user 12 and shop 5.
StateOwner TakeState(model::Context& ctx, const std::string& state) {
    size_t first = state.find('-');
    size_t second = first == std::string::npos ? std::string::npos : state.find('-', first + 1);
    if (second == std::string::npos) Refuse();
    StateOwner named;
    std::string_view text(state);
    std::string_view nonce = text.substr(second + 1);
    if (!ParseId(text.substr(0, first), named.UserId) ||
        !ParseId(text.substr(first + 1, second - first - 1), named.ShopId) || nonce.size() != kNonceDigits ||
        nonce.find_first_not_of("0123456789abcdef") != std::string_view::npos)
        Refuse();
    // Taken only once the format holds, but before the owner is compared, so a state that fails a
    // later check is already used up.
    auto kept = redisservice::RedisService().Take(std::string(kStateKeyPrefix) + state);
    if (!kept) Refuse();
    nlohmann::json owner = nlohmann::json::parse(*kept, nullptr, false);
    // Unreadable text parses to a discarded value, which is not an object. The default -1 cannot
    // match, since ParseId yields no negative number.
    if (!owner.is_object() || owner.value("user_id", int64_t{-1}) != named.UserId ||
        owner.value("shop_id", int64_t{-1}) != named.ShopId)
        Refuse();
    if (comContext::GetUserId(ctx) != named.UserId || comContext::GetShopId(ctx) != named.ShopId) Refuse();
    return named;
}

}  // namespace logic::admin::google
