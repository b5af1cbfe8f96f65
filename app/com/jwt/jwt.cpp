#include "app/com/jwt/jwt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <shared_mutex>
#include <unordered_map>

#include "app/com/cache/cache.h"
#include "app/com/jwt/ended.h"
#include "app/model/context.h"
#include "app/service/redisservice/pool.h"
#include "internal/http/request.h"
#include "utility/base64.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace jwt {
namespace {

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string Hex(const unsigned char* p, size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(n * 2, '0');
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = kDigits[p[i] >> 4];
        out[2 * i + 1] = kDigits[p[i] & 0xf];
    }
    return out;
}

std::string Base64Url(std::string_view bytes) {
    std::string s = utility::Base64Encode(bytes);
    while (!s.empty() && s.back() == '=') s.pop_back();
    for (char& c : s) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    return s;
}

std::optional<std::string> FromBase64Url(std::string_view text) {
    std::string s(text);
    for (char& c : s) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
        else if (c == '+' || c == '/' || c == '=')
            return std::nullopt;
    }
    while (s.size() % 4 != 0) s += '=';
    return utility::Base64Decode(s);
}

const EVP_MD* Digest(std::string_view alg) {
    if (alg == "HS256") return EVP_sha256();
    if (alg == "HS384") return EVP_sha384();
    if (alg == "HS512") return EVP_sha512();
    return nullptr;
}

std::string Hmac(const EVP_MD* md, std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(md, key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &len))
        throw std::runtime_error("HMAC signing failed");
    return std::string(reinterpret_cast<const char*>(out), len);
}

std::string Version(std::string_view setting) {
    std::string v = cfgutil::Get(setting);
    return v.empty() ? "1.0" : v;
}

Json ConsoleClaims(const model::Identity& u, bool refresh) {
    Json c = Json::object();
    c["id"] = u.Id;
    c["shop_id"] = u.ShopId;
    c["sub_member_id"] = u.SubMemberId;
    c["pmember_id"] = u.PmemberId;
    c["username"] = u.Username;
    c["realname"] = u.RealName;
    c["avatar"] = u.Avatar;
    c["email"] = u.Email;
    c["mobile"] = u.Mobile;
    c["last_time"] = u.LastTime;
    c["last_ip"] = u.LastIp;
    c["exp"] = u.Exp;
    c["expires"] = u.Expires;
    c["app"] = u.App;
    c["role"] = u.Role;
    c["visit_count"] = u.VisitCount;
    c["is_refresh"] = refresh;
    c["jwt_version"] = Version(kConsoleVersion);
    return c;
}

Json MallClaims(const model::Identity& u, bool refresh) {
    Json c = Json::object();
    c["id"] = u.Id;
    c["realname"] = u.RealName;
    c["exp"] = u.Exp;
    c["expires"] = u.Expires;
    c["app"] = u.App;
    c["role"] = u.Role;
    c["is_refresh"] = refresh;
    c["jwt_version"] = Version(kMallVersion);
    c["lang"] = u.Lang;
    c["zone"] = u.Zone;
    return c;
}

// A time claim: absent is fine, a number is its Unix second, anything else is invalid.
bool TimeClaim(const Json& claims, const char* name, int64_t& out) {
    auto it = claims.find(name);
    if (it == claims.end()) return false;
    if (!it->is_number()) throw TokenError(std::string("invalid type for claim ") + name);
    out = it->is_number_float() ? static_cast<int64_t>(it->get<double>()) : it->get<int64_t>();
    return true;
}

// A token's time claims, each absent or its Unix second.
struct Times {
    std::optional<int64_t> exp, nbf, iat;
};

Times TimesOf(const Json& claims) {
    Times out;
    int64_t t = 0;
    if (TimeClaim(claims, "exp", t)) out.exp = t;
    if (TimeClaim(claims, "nbf", t)) out.nbf = t;
    if (TimeClaim(claims, "iat", t)) out.iat = t;
    return out;
}

// The time claims against the clock now; throws TokenError when the token is out of its time.
void CheckTimes(const Times& t) {
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    if (t.exp && now > *t.exp) throw TokenError("token is expired");
    if (t.nbf && now < *t.nbf) throw TokenError("token is not valid yet");
    if (t.iat && now < *t.iat) throw TokenError("token used before issued");
}

}  // namespace

std::string SignKey(std::string_view setting) {
    std::string key = cfgutil::Get(setting);
    if (key.size() < kMinKeyBytes)
        throw std::runtime_error("the token signing key `" + std::string(setting) + "` is " +
                                 (key.empty() ? "not set" : "too short") + ": it needs at least " +
                                 std::to_string(kMinKeyBytes) + " characters");
    return key;
}

void CheckSignKeys() {
    SignKey(kConsoleSign);
    SignKey(kMallSign);
}

int64_t Expires(std::string_view setting) {
    int64_t v = cfgutil::GetInt(setting, kDefaultExpires);
    return v > 0 ? v : kDefaultExpires;
}

namespace {
std::string TokenMd5(std::string_view token);
}  // namespace

std::string Md5Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("md5 digest failed");
    return Hex(digest, len);
}

std::string TokenKey(std::string_view token) { return std::string(kTokenKeyPrefix) + TokenMd5(token); }

std::string BindKey(const model::Identity& user) {
    std::string key = std::string(kBindKeyPrefix) + user.App + ":";
    if (user.SubMemberId > 0) return key + "sub:" + std::to_string(user.SubMemberId);
    return key + std::to_string(user.Id);
}

std::string Sign(const Json& claims, std::string_view key, std::string_view alg) {
    const EVP_MD* md = Digest(alg);
    if (!md) throw std::runtime_error("unsupported signing method " + std::string(alg));
    if (key.empty()) throw std::runtime_error("key is invalid");
    Json header = Json::object();
    header["alg"] = alg;
    header["typ"] = "JWT";
    std::string signingInput = Base64Url(header.dump()) + "." + Base64Url(claims.dump());
    return signingInput + "." + Base64Url(Hmac(md, key, signingInput));
}

std::string GenerateLoginToken(model::Context&, const model::Identity& user, bool refresh) {
    std::string token = Sign(ConsoleClaims(user, refresh), SignKey(kConsoleSign));
    std::string tokenKey = TokenKey(token);
    int64_t ttl = user.Expires > 0 ? user.Expires : kDefaultExpires;
    cache::Cache store = cache::New();
    store.Set(tokenKey, token, ttl);
    try {
        store.Set(BindKey(user), tokenKey, ttl);
    } catch (const std::exception&) {
        // Without the bind key only the one-login-per-account check is weaker.
    }
    return token;
}

std::string GenerateLoginMallMemberToken(model::Context&, const model::Identity& user, bool refresh) {
    const int64_t made = NowMs();
    std::string token = Sign(MallClaims(user, refresh), SignKey(kMallSign));
    try {
        // The epoch is set no later than the first token Redis knows of: to that token's own
        // second, not to the clock's, which may have moved on since the token was made. A token
        // made after every end of its member, in the second of one, is marked as made after.
        redisservice::DefaultPool()->Pipeline(
            {redisservice::Args("DEL", redisservice::Key{MallRevokedKey(token)}),
             redisservice::Args("SET", redisservice::Key{kMallEpochKey}, user.Exp - user.Expires, "NX"),
             MadeAfterEndsCommand(user.Id, token, made)});
    } catch (const std::exception&) {
        // Only a token ended in this very second stays ended: the next login makes another.
    }
    try {
        RecordMadeAfterEnds(user.Id, TokenMd5(token), made, user.Exp);
    } catch (const std::exception&) {
        // As above: at worst a token of an end's own second counts as ended.
    }
    return token;
}

void RevokeMallToken(std::string_view token, int64_t exp) {
    int64_t member = 0;
    try {
        member = TokenIdentity(token, kMallSign).Id;
    } catch (const std::exception&) {
        // Recorded by its digest all the same.
    }
    // The database's record ends it; Redis's mark only tells every process at once.
    RecordTokenEnd(kAppMall, member, TokenMd5(token), exp);
    int64_t ttl = exp - static_cast<int64_t>(std::time(nullptr));
    try {
        cache::New().Set(MallRevokedKey(token), "1", ttl > 0 ? ttl : 1);
    } catch (const std::exception& e) {
        utility::Error(std::string("token end: Redis's mark was not set (the database's reaches every process "
                                   "within a second): ") + e.what());
    }
}

void RevokeConsoleToken(std::string_view token) {
    model::Identity user;
    try {
        user = TokenIdentity(token, kConsoleSign);
    } catch (const Refused&) {
        cache::New().Remove(TokenKey(token));  // expired or no console token: nothing to record
        return;
    }
    RecordTokenEnd(kAppConsole, user.Id, TokenMd5(token), user.Exp);
    cache::New().Remove(TokenKey(token));
}

Json ParseToken(std::string_view token, std::string_view key) {
    if (token.empty()) throw TokenError("token 为空");
    size_t dot1 = token.find('.');
    size_t dot2 = dot1 == std::string_view::npos ? dot1 : token.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos)
        throw TokenError("token不存在");

    auto headerText = FromBase64Url(token.substr(0, dot1));
    auto claimsText = FromBase64Url(token.substr(dot1 + 1, dot2 - dot1 - 1));
    auto signature = FromBase64Url(token.substr(dot2 + 1));
    if (!headerText || !claimsText || !signature) throw TokenError("illegal base64 data in token");
    Json header = Json::parse(*headerText, nullptr, false);
    Json claims = Json::parse(*claimsText, nullptr, false);
    if (!header.is_object() || !claims.is_object()) throw TokenError("token part is not a JSON object");

    std::string alg =
        header.contains("alg") && header["alg"].is_string() ? header["alg"].get<std::string>() : "";
    const EVP_MD* md = Digest(alg);
    if (!md) throw TokenError("Unexpected signing method: " + alg);
    if (key.empty()) throw TokenError("key is invalid");

    std::string expected = Hmac(md, key, token.substr(0, dot2));
    if (expected.size() != signature->size() ||
        CRYPTO_memcmp(expected.data(), signature->data(), expected.size()) != 0)
        throw TokenError("signature is invalid");

    CheckTimes(TimesOf(claims));
    return claims;
}

namespace {

// Tokens whose signature has been checked, with what they say, so that a client's next
// requests with the same token skip the signature, base64 and JSON work. An entry serves only
// a check under the key it was made with; its time claims are checked again at every use.
// Only tokens that passed every check come in; when the memory is full, half of it goes.
struct Verified {
    std::string key;
    model::Identity user;
    Times times;
    std::string md5;  // of the token
};

constexpr size_t kVerifiedMax = 16384;

class VerifiedTokens {
public:
    std::shared_ptr<const Verified> Find(std::string_view token) {
        std::shared_lock lk(mu_);
        auto it = entries_.find(token);
        return it == entries_.end() ? nullptr : it->second;
    }
    void Keep(std::string_view token, std::shared_ptr<const Verified> v) {
        std::unique_lock lk(mu_);
        if (entries_.size() >= kVerifiedMax)
            for (auto it = entries_.begin(); it != entries_.end() && entries_.size() > kVerifiedMax / 2;)
                it = entries_.erase(it);
        entries_.insert_or_assign(std::string(token), std::move(v));
    }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::shared_mutex mu_;
    std::unordered_map<std::string, std::shared_ptr<const Verified>, Hash, std::equal_to<>> entries_;
};

VerifiedTokens& Tokens() {
    static VerifiedTokens tokens;
    return tokens;
}

// The MD5 of a token, kept with it once it was checked.
std::string TokenMd5(std::string_view token) {
    if (auto known = Tokens().Find(token)) return known->md5;
    return Md5Hex(token);
}

}  // namespace

model::Identity TokenIdentity(std::string_view token, std::string_view signSetting) {
    if (token.empty()) throw Refused("请先登录！");
    std::string key;
    try {
        key = SignKey(signSetting);
    } catch (const std::exception&) {
        throw Refused("token不正确或已过期！");  // a key missing or too short verifies nothing
    }
    if (auto known = Tokens().Find(token); known && known->key == key) {
        try {
            CheckTimes(known->times);
        } catch (const TokenError&) {
            throw Refused("token不正确或已过期！");
        }
        return known->user;
    }
    Json claims;
    try {
        claims = ParseToken(token, key);
    } catch (const std::exception&) {
        throw Refused("token不正确或已过期！");
    }
    auto checked = std::make_shared<Verified>();
    if (!rec::Decode(claims, checked->user)) throw Refused("登录信息解析异常，请重新登录！");
    checked->key = std::move(key);
    checked->times = TimesOf(claims);
    checked->md5 = Md5Hex(token);
    model::Identity user = checked->user;
    Tokens().Keep(token, std::move(checked));
    return user;
}

std::string MallRevokedKey(std::string_view token) {
    return std::string(kMallRevokedPrefix) + TokenMd5(token);
}

namespace {

// KEYS: the token's mark, the epoch, the member's ends; ARGV: now, the token's digest.
// Answers the mark's presence, the epoch (set to now when missing), whether the token was
// marked as made after the ends, then the ends' fields and values.
constexpr const char* kEndsScript = R"lua(
local epoch = redis.call('GET', KEYS[2])
if not epoch then
  redis.call('SET', KEYS[2], ARGV[1], 'NX')
  epoch = redis.call('GET', KEYS[2])
end
local out = {redis.call('EXISTS', KEYS[1]), epoch, redis.call('HEXISTS', KEYS[3], 'after:' .. ARGV[2])}
local ends = redis.call('HGETALL', KEYS[3])
for i = 1, #ends, 2 do
  if string.sub(ends[i], 1, 6) ~= 'after:' then
    out[#out + 1] = ends[i]; out[#out + 1] = ends[i + 1]
  end
end
return out
)lua";

// KEYS: the member's ends; ARGV: the token's digest, the millisecond it was made. Marks the
// token as made after the ends when every end is older than it (none: nothing to mark).
constexpr const char* kMarkAfterScript = R"lua(
local ends = redis.call('HGETALL', KEYS[1])
local any = false
for i = 1, #ends, 2 do
  if string.sub(ends[i], 1, 6) ~= 'after:' then
    local at = tonumber(string.match(ends[i + 1], '^(%d+)'))
    if at == nil or at >= tonumber(ARGV[2]) then return 0 end
    any = true
  end
end
if not any then return 0 end
redis.call('HSET', KEYS[1], 'after:' .. ARGV[1], ARGV[2])
return 1
)lua";

// KEYS: the member's ends; ARGV: the scope, its value, the hash's life in seconds. Sets the end
// and drops every mark of a token made after the earlier ends.
constexpr const char* kEndScript = R"lua(
local fields = redis.call('HKEYS', KEYS[1])
for _, f in ipairs(fields) do
  if string.sub(f, 1, 6) == 'after:' then redis.call('HDEL', KEYS[1], f) end
end
redis.call('HSET', KEYS[1], ARGV[1], ARGV[2])
redis.call('EXPIRE', KEYS[1], ARGV[3])
return 1
)lua";

std::string MemberEndedKey(int64_t memberId) {
    return std::string(kMallEndedPrefix) + std::to_string(memberId);
}

// The second a token was issued: its expiry less its lifetime.
int64_t Issued(const model::Identity& user) { return user.Exp - user.Expires; }

}  // namespace

redisservice::Args MadeAfterEndsCommand(int64_t memberId, std::string_view token, int64_t madeMs) {
    return redisservice::Args("EVAL", kMarkAfterScript, 1, redisservice::Key{MemberEndedKey(memberId)},
                              TokenMd5(token), madeMs);
}

redisservice::Args MallEndsCommand(std::string_view token) {
    int64_t member = 0;
    try {
        member = TokenIdentity(token, kMallSign).Id;
    } catch (const std::exception&) {
        // Refused by the check that follows.
    }
    return redisservice::Args("EVAL", kEndsScript, 3, redisservice::Key{MallRevokedKey(token)},
                              redisservice::Key{kMallEpochKey}, redisservice::Key{MemberEndedKey(member)},
                              Now(), TokenMd5(token));
}

MallEnds ParseMallEnds(const redisservice::Reply& reply) {
    if (reply.IsError() || reply.elements.size() < 3) throw xerror::SERVICE_BUSY;
    MallEnds out;
    out.revoked = reply.elements[0].integer > 0;
    try {
        out.epoch = std::stoll(reply.elements[1].str);
    } catch (const std::exception&) {
        throw xerror::SERVICE_BUSY;
    }
    out.madeAfter = reply.elements[2].integer > 0;
    for (size_t i = 3; i + 1 < reply.elements.size(); i += 2)
        out.member[reply.elements[i].str] = reply.elements[i + 1].str;
    return out;
}

void RefuseIfEnded(const model::Identity& user, const MallEnds& ends, const std::string& scope) {
    auto it = ends.member.find(scope);
    if (it == ends.member.end()) return;
    int64_t at = 0;  // the end's Unix millisecond
    std::string kind;
    try {
        size_t blank = it->second.find(' ');
        at = std::stoll(it->second.substr(0, blank));
        if (blank != std::string::npos) kind = it->second.substr(blank + 1);
    } catch (const std::exception&) {
        throw Refused("token已过期！");  // a mark this process cannot read ends the token
    }
    // A token tells its issue to the second: one of a later second is not ended, one of the
    // end's own second only when its sign-in marked it as made after.
    const int64_t second = at / 1000;
    if (Issued(user) > second || (Issued(user) == second && ends.madeAfter)) return;
    if (kind == "banned") throw xerror::ACCOUNT_DISABLE_LOGIN;
    throw Refused("token已过期！");
}

void MergeRecordedEnds(const model::Identity& user, std::string_view token, MallEnds& ends) {
    RecordedEnds recorded = RecordedEndsOf(user.Id, TokenMd5(token));
    ends.revoked = ends.revoked || recorded.tokenEnded;
    std::set<std::string> replaced;
    bool afterRecorded = true;  // the database marked the token as made after every end taken from it
    for (const auto& [shop, end] : recorded.member) {
        const std::string scope = shop ? std::to_string(shop) : std::string("*");
        auto it = ends.member.find(scope);
        int64_t held = -1;  // Redis's end of the scope, in Unix milliseconds
        if (it != ends.member.end()) {
            try {
                held = std::stoll(it->second.substr(0, it->second.find(' ')));
            } catch (const std::exception&) {
                held = -1;
            }
        }
        if (held >= end.ms) continue;
        ends.member[scope] = std::to_string(end.ms) + (end.banned ? " banned" : " ended");
        replaced.insert(scope);
        afterRecorded = afterRecorded && recorded.madeAfterMs > end.ms;
    }
    if (replaced.empty()) return;
    // Redis lost these ends or holds older ones: its mark of a token made after the ends speaks
    // only of the ends it still holds; for those taken from the database, the database's mark.
    bool redisKept = false;
    for (const auto& [scope, mark] : ends.member) redisKept = redisKept || !replaced.count(scope);
    ends.madeAfter = (redisKept ? ends.madeAfter : true) && afterRecorded;
}

model::Identity MallIdentity(std::string_view token, std::optional<MallEnds> ends) {
    model::Identity user = TokenIdentity(token, kMallSign);
    if (!ends) {
        try {
            ends = ParseMallEnds(redisservice::DefaultPool()->Run(MallEndsCommand(token)));
        } catch (const xerror::Error&) {
            throw;
        } catch (const std::exception&) {
            throw xerror::SERVICE_BUSY;
        }
    }
    MergeRecordedEnds(user, token, *ends);
    if (ends->revoked || Issued(user) < ends->epoch) throw Refused("token已过期！");
    RefuseIfEnded(user, *ends, "*");
    return user;
}

void EndMemberTokens(int64_t memberId, int64_t shopId, bool banned) {
    const int64_t ms = NowMs();
    const int64_t life = Expires(kMallExpires) + 60;
    // The database's record ends them; Redis's mark only tells every process at once.
    RecordMemberEnd(memberId, shopId, banned, ms, Now() + life);
    try {
        redisservice::Reply r = redisservice::DefaultPool()->Run(redisservice::Args(
            "EVAL", kEndScript, 1, redisservice::Key{MemberEndedKey(memberId)},
            shopId ? std::to_string(shopId) : std::string("*"), std::to_string(ms) + (banned ? " banned" : " ended"),
            life));
        if (r.IsError()) throw redisservice::RedisError(r.str);
    } catch (const std::exception& e) {
        utility::Error(std::string("token end: Redis's mark was not set (the database's reaches every process "
                                   "within a second): ") + e.what());
    }
}

model::Identity ConsoleIdentity(std::string_view token) {
    model::Identity user = TokenIdentity(token, kConsoleSign);
    std::string tokenKey = TokenKey(token);
    bool recorded = false;
    try {
        recorded = cache::New().Contains(tokenKey);
    } catch (const std::exception&) {
        // Redis out of reach says nothing about the token: busy, not "log in again".
        throw xerror::SERVICE_BUSY;
    }
    if (!recorded || RecordedEndsOf(0, TokenMd5(token)).tokenEnded) throw Refused("token已过期！");
    if (!cfgutil::GetBool(kMultiPort, true)) {
        std::optional<std::string> bound;
        try {
            bound = cache::New().Get(BindKey(user));
        } catch (const std::exception&) {
            throw xerror::SERVICE_BUSY;
        }
        if (!bound || bound->empty()) throw Refused("token已过期！");
        if (*bound != tokenKey) throw Refused("账号已在其他地方登录！");
    }
    return user;
}

std::string GetAuthorization(const http::Request& r) {
    std::string value(r.Header("Authorization"));
    if (value.empty()) value = std::string(r.Cookie("token"));
    if (value.empty()) return r.Param("authorization");
    static constexpr std::string_view kBearer = "Bearer ";
    std::string out;
    size_t from = 0;
    for (size_t pos; (pos = value.find(kBearer, from)) != std::string::npos; from = pos + kBearer.size())
        out.append(value, from, pos - from);
    out.append(value, from);
    return out;
}

}  // namespace jwt
