// Tokens of the console and of the storefront: HS256 JSON web tokens in compact form, signed
// and checked here with HMAC. Console tokens are also recorded in Redis, so that logout can
// revoke them and `jwt.multiPort: false` can keep one login per account:
//   "jwtToken:" + md5(token)            -> the token
//   "jwtUserBind:" + app + ":" + id     -> the "jwtToken:" key of the account's latest token
//   (a staff sub-account binds under "jwtUserBind:" + app + ":sub:" + its own id)
// Storefront tokens are not recorded; one that was ended (logout, or replaced by a refresh) is
// recorded until its own expiry, so that it is refused from then on:
//   "jwtMallRevoked:" + md5(token)     -> "1"
// A member's tokens are ended together (a password change, a ban of the platform or of a shop)
// by the time of the end, one field per scope ("*" every shop, else the shop id), the value
// that Unix millisecond, a blank and "banned" or "ended". A token tells its issue only to the
// second: one signed in the second of an end, after it, is marked in the same hash
// ("after:" + md5 of the token -> its millisecond), and every end drops those marks:
//   "jwtMallEnded:" + member id        -> {"*": "1790000000123 ended", "801": "1790000100456 banned"}
// These marks are the fast copy: every end is first recorded in the database (ended.h), which
// judges. Should Redis lose them (a restart without its data, a flush), every storefront token
// issued before Redis took the first token again is refused: "jwtMallEpoch" holds the Unix
// second it was set, once, by the first issue or check that found it missing. Should Redis come
// back older (a host crash, a failover, a restored snapshot), the database's ends still refuse
// every token ended since. Console logouts are recorded there too.
// Tokens are never written to a log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/model/identity.h"

namespace http {
class Request;
}
namespace redisservice {
class Args;
struct Reply;
}  // namespace redisservice
namespace model {
class Context;
}

namespace jwt {

using Json = nlohmann::ordered_json;

// The settings of the two token kinds.
inline constexpr std::string_view kConsoleSign = "jwt.sign";
inline constexpr std::string_view kConsoleVersion = "jwt.version";
inline constexpr std::string_view kConsoleExpires = "jwt.expires";
inline constexpr std::string_view kMultiPort = "jwt.multiPort";
inline constexpr std::string_view kMallSign = "jwtmall.sign";
inline constexpr std::string_view kMallVersion = "jwtmall.version";
inline constexpr std::string_view kMallExpires = "jwtmall.expires";

// A signing key shorter than this (bytes) is refused: HS256 wants at least 256 bits.
inline constexpr size_t kMinKeyBytes = 32;
// The lifetime when the expires setting is absent or not positive.
inline constexpr int64_t kDefaultExpires = 86400;

inline constexpr std::string_view kTokenKeyPrefix = "jwtToken:";
inline constexpr std::string_view kBindKeyPrefix = "jwtUserBind:";
inline constexpr std::string_view kMallRevokedPrefix = "jwtMallRevoked:";
inline constexpr std::string_view kMallEndedPrefix = "jwtMallEnded:";
inline constexpr std::string_view kMallEpochKey = "jwtMallEpoch";

// A token that does not parse or verify; the text says why (never the token).
class TokenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The signing key of a setting (kConsoleSign or kMallSign), as raw bytes. Throws
// std::runtime_error naming the setting when it is absent or shorter than kMinKeyBytes.
std::string SignKey(std::string_view setting);
// Checks both signing keys; the server calls it at start and stops on its error.
void CheckSignKeys();
// The lifetime setting (kConsoleExpires or kMallExpires) in seconds; kDefaultExpires when
// absent or not positive.
int64_t Expires(std::string_view setting);

// Lower-case hex MD5 of the text.
std::string Md5Hex(std::string_view text);
// "jwtToken:" + md5(token).
std::string TokenKey(std::string_view token);
// The account's bind key: "jwtUserBind:<app>:<id>", or "jwtUserBind:<app>:sub:<sub id>" for a
// staff sub-account, so that a staff login does not replace its merchant's login.
std::string BindKey(const model::Identity& user);

// Compact token of the claims, signed with HS256, HS384 or HS512 under the key.
std::string Sign(const Json& claims, std::string_view key, std::string_view alg = "HS256");

// The console token (18 claims) of the identity, recorded in Redis for `Expires` seconds.
// Throws std::runtime_error when it cannot be signed or recorded.
std::string GenerateLoginToken(model::Context& ctx, const model::Identity& user, bool refresh);
// The storefront token (10 claims); not recorded. A token of the same text ended earlier (one
// made in the same second for the same member) is taken off the ended list.
std::string GenerateLoginMallMemberToken(model::Context& ctx, const model::Identity& user, bool refresh);
// Ends a storefront token: it is recorded as ended until `exp` (Unix seconds; at least one
// second from now), in the database and then in Redis. Throws xerror::SERVICE_BUSY when the
// database cannot be reached (nothing ended); Redis's failure is only logged.
void RevokeMallToken(std::string_view token, int64_t exp);

// The claims of a token whose "alg" is HS256/384/512, whose signature checks under the key and
// whose "exp" has not passed (nor "nbf"/"iat" lie ahead). Throws TokenError otherwise: "token 为空",
// "token不存在", "Unexpected signing method: <alg>", or the reason it does not verify. An
// empty key verifies nothing.
Json ParseToken(std::string_view token, std::string_view key);

// A token that a guard refuses; the text is the refusal's message (reply code 61).
class Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The caller in a token: present ("请先登录！"), verified under the key of the setting
// (kConsoleSign or kMallSign; "token不正确或已过期！") and its claims an identity
// ("登录信息解析异常，请重新登录！"). Throws Refused. A token that passed is remembered with its
// identity (at most 16,384 of them), so that its next checks under the same key look only at
// its time claims.
model::Identity TokenIdentity(std::string_view token, std::string_view signSetting);
// The caller of a console token, checked as the console guard checks every request:
// TokenIdentity under kConsoleSign, then its "jwtToken:" entry ("token已过期！" when gone) and,
// under `jwt.multiPort: false`, the account's latest login
// ("token已过期！", "账号已在其他地方登录！"); one whose logout the database recorded is refused
// too ("token已过期！"), whatever Redis holds. Throws Refused; a Redis that cannot be reached
// throws xerror::SERVICE_BUSY (2600), which says nothing about the token.
model::Identity ConsoleIdentity(std::string_view token);

// What Redis holds on the end of a storefront token, read in one round trip (MallEndsCommand):
// its own mark, the epoch (set by that command when it was missing) and its member's ends.
struct MallEnds {
    bool revoked = false;
    int64_t epoch = 0;
    bool madeAfter = false;  // the token was marked as made after its member's ends
    std::map<std::string, std::string> member;  // scope ("*" or a shop id) -> "<millisecond> <kind>"
};
// The command that marks a token of the member, made at `madeMs`, as made after the member's
// ends (when it was: every end is older), for a sign-in in the second of an end.
redisservice::Args MadeAfterEndsCommand(int64_t memberId, std::string_view token, int64_t madeMs);
// The command that reads them (the member's ends by the token's member id; a token that does
// not verify reads none).
redisservice::Args MallEndsCommand(std::string_view token);
MallEnds ParseMallEnds(const redisservice::Reply& reply);
// Refuses a token of `user` (its claims) ended in `scope` ("*", or a shop id): the banned code
// (xerror::ACCOUNT_DISABLE_LOGIN) after a ban, else Refused ("token已过期！").
void RefuseIfEnded(const model::Identity& user, const MallEnds& ends, const std::string& scope);

// The caller of a storefront token: TokenIdentity under kMallSign, then refused when the token
// was ended ("token已过期！"), was issued before the epoch ("token已过期！"), or its member's
// tokens were ended in every shop (RefuseIfEnded with "*"): `ends` when the caller has read them
// from Redis already, else asked of Redis, with the database's ends merged in (ended.h). Throws
// Refused; a Redis or a database that cannot be reached throws xerror::SERVICE_BUSY (2600).
model::Identity MallIdentity(std::string_view token, std::optional<MallEnds> ends = std::nullopt);
// The key (before the Redis prefix) whose presence marks a storefront token as ended.
std::string MallRevokedKey(std::string_view token);
// Ends every storefront token of the member issued until now, in every shop (`shopId` 0) or in
// one; `banned` refuses them with the banned code. Recorded in the database, then in Redis;
// throws xerror::SERVICE_BUSY when the database cannot be reached (nothing ended), Redis's
// failure is only logged.
void EndMemberTokens(int64_t memberId, int64_t shopId, bool banned);

// The request's token: the "Authorization" header, else the cookie "token", with every
// "Bearer " removed; else the request parameter "authorization" as it is. Empty when none.
std::string GetAuthorization(const http::Request& r);

}  // namespace jwt
