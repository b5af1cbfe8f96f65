// The sign-in part of the search-console tools: whether the "oauth" setting names a Google
// client, the authorisation address a console user follows to grant the shop's access, and the
// one-time state that the callback must bring back.
// The search-console service (IGoogle) answers its InitConfig and MakeOauthUrl with these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/form/adminForm/sysconfig.h"
#include "app/model/context.h"

namespace logic::admin::google {

// The two Search Console scopes asked for.
inline constexpr std::string_view kScopes =
    "https://www.googleapis.com/auth/webmasters https://www.googleapis.com/auth/webmasters.readonly";
// Where Google sends the user back, under `server.domain`.
inline constexpr std::string_view kCallbackPath = "admin/google/oauth/callback";
// An issued state is remembered in Redis under this prefix followed by the state, for
// kStateTtl seconds, with the user and shop it was issued to; the callback takes it once.
inline constexpr std::string_view kStateKeyPrefix = "google_oauth_state:";
inline constexpr int64_t kStateTtl = 600;

// The "oauth" setting when its "google" entry has a client id and a client secret. Otherwise
// 4100 AUTH_CONFIG_SET_ERROR for the administrator (role 1), 4101 SEO_GOOGLE_USER_ROLE_ERROR for
// anyone else; a setting that cannot be read fails with the reader's text.
adminForm::SysOauthConfig InitConfig(model::Context& ctx);

// "<user id>-<shop id>-<nonce>", the nonce 32 hexadecimal digits of the system's random source.
std::string State(int64_t userId, int64_t shopId);

// `server.domain` (with "/" appended when it lacks one) followed by kCallbackPath; an empty
// domain fails with "server.domain is not set".
std::string RedirectUrl();

// The authorisation-code request address (access_type offline, client_id, prompt consent,
// redirect_uri, response_type code, scope, state; query-escaped in the order of the keys).
// The state is remembered as issued to that user and shop.
std::string MakeOauthUrl(model::Context& ctx, const adminForm::SysOauthConfig& config, int64_t userId,
                         int64_t shopId);

struct StateOwner {
    int64_t UserId = 0;
    int64_t ShopId = 0;
};
// Takes an issued state once: it must be well formed, remembered, issued to the numbers it
// names and to the console caller. Anything else: "Not Authorized" (61).
StateOwner TakeState(model::Context& ctx, const std::string& state);

}  // namespace logic::admin::google
