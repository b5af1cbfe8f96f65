// The sign-in part of the search-console tools: whether the "oauth" setting names a Google
// client, and the authorisation address a console user follows to grant the shop's access.
// The search-console service (IGoogle) answers its InitConfig and MakeOauthUrl with these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/form/adminForm/sysconfig.h"
#include "app/model/context.h"

namespace logic::admin::google {

// Google's authorisation endpoint and the two Search Console scopes asked for.
inline constexpr std::string_view kAuthEndpoint = "https://accounts.google.com/o/oauth2/v2/auth";
inline constexpr std::string_view kScopes =
    "https://www.googleapis.com/auth/webmasters https://www.googleapis.com/auth/webmasters.readonly";
// Where Google sends the user back, under `server.domain`.
inline constexpr std::string_view kCallbackPath = "admin/google/oauth/callback";
// An issued state is remembered in Redis under this prefix followed by the state, for
// kStateTtl seconds; the callback accepts only a remembered state and forgets it.
inline constexpr std::string_view kStateKeyPrefix = "google_oauth_state:";
inline constexpr int64_t kStateTtl = 3600;

// The "oauth" setting when its "google" entry has a client id and a client secret. Otherwise
// 4100 AUTH_CONFIG_SET_ERROR for the administrator (role 1), 4101 SEO_GOOGLE_USER_ROLE_ERROR for
// anyone else; a setting that cannot be read fails with the reader's text.
adminForm::SysOauthConfig InitConfig(model::Context& ctx);

// "<user id>-<shop id>".
std::string State(int64_t userId, int64_t shopId);

// The authorisation-code request address (access_type offline, client_id, prompt consent,
// redirect_uri, response_type code, scope, state; query-escaped in the order of the keys).
// The redirect address is `server.domain` (with "/" appended when it lacks one) followed by
// kCallbackPath; an empty or unreadable domain fails. The state is remembered as issued.
std::string MakeOauthUrl(model::Context& ctx, const adminForm::SysOauthConfig& config, int64_t userId,
                         int64_t shopId);

}  // namespace logic::admin::google
