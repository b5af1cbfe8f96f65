/*
 * Fills an identity for the account and has the jwt module turn it into a token string.
 */
#include "tests/support/console_token.h"

#include <ctime>

#include "app/com/jwt/jwt.h"
#include "app/model/context.h"

namespace testsupport {

std::string ConsoleToken(int64_t id, int64_t role, int64_t subMemberId, int64_t shopId) {
    model::Context ctx = model::Context::Background();
    model::Identity u;
    u.Id = id;
    u.Role = role;
    u.ShopId = shopId;
    u.SubMemberId = subMemberId;
    // Id 7 with sub-account 3 gives PmemberId 7 and the name u7_3; without one, 0 and u7_0.
    u.PmemberId = subMemberId ? id : 0;
    u.Username = "u" + std::to_string(id) + "_" + std::to_string(subMemberId);
    u.App = "admin";
    u.Expires = 3600;
    u.Exp = static_cast<int64_t>(std::time(nullptr)) + 3600;
    return jwt::GenerateLoginToken(ctx, u, false);
}

}  // namespace testsupport
