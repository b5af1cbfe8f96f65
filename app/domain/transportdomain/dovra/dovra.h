// The legacy payment service: a client-credentials token (`dOvra.tokenUrl`, `dOvra.clientId`,
// `dOvra.clientSecret`), kept by the process for an hour, then HTML form posts to a service URL
// with "Authorization: <token_type> <access_token>". Every request opens its own connection.
//
//   CustomsRes res;
//   dovra::DoRequest(ctx, cfgutil::Get("dOvra.customs_url"), {{"order_id", id}, ...}, &res);
//
// Failures: "failed to get access_token:<error>", "failed to parse access_token:<error>",
// "wrong token" (std::runtime_error), the form post's transport failure (httpclient::Error)
// unchanged, and the result's decoding failure.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/model/context.h"
#include "utility/record/record_json.h"

namespace dovra {

struct AccessToken {
    std::string Token;
    std::string TokenType;
    int64_t ExpiresIn = 0;
    std::vector<std::string> Scope;
    static constexpr auto fields = std::tuple{
        rec::Field{"access_token", &AccessToken::Token},
        rec::Field{"token_type", &AccessToken::TokenType},
        rec::Field{"expires_in", &AccessToken::ExpiresIn},
        rec::Field{"scope", &AccessToken::Scope},
    };
};

struct OauthResponse {
    int64_t Code = 0;
    std::string Msg;
    AccessToken Rlt;
    static constexpr auto fields = std::tuple{
        rec::Field{"code", &OauthResponse::Code},
        rec::Field{"msg", &OauthResponse::Msg},
        rec::Field{"rlt", &OauthResponse::Rlt},
    };
};

// How long a token is kept at most.
inline constexpr int64_t kTokenLifeSeconds = 3600;

// The process's token cache: one entry, "access_token", the token reply as JSON text, forgotten
// when its life is over by the process's clock (timeutil::NowUTC).
class TokenCache {
public:
    std::optional<std::string> Get(const std::string& key);
    void Set(const std::string& key, std::string value, int64_t lifeSeconds);
    void Clear();

private:
    struct Entry {
        std::string value;
        int64_t expiresAt = 0;
    };
    std::mutex mu_;
    std::map<std::string, Entry> entries_;
};
TokenCache& Tokens();

// Reads the reply body into a result record: the decoding failure, empty when none.
using Decoder = std::function<std::string(std::string_view body)>;

void DoRequest(const model::Context& ctx, const std::string& url,
               const std::map<std::string, std::string>& data, const Decoder& decode = {});

template <class T>
void DoRequest(const model::Context& ctx, const std::string& url,
               const std::map<std::string, std::string>& data, T* result) {
    Decoder decode;
    if (result) decode = [result](std::string_view body) { return rec::FromJsonText(body, *result).error; };
    DoRequest(ctx, url, data, decode);
}

// name=value pairs joined by "&", names and values percent-encoded.
std::string FormBody(const std::map<std::string, std::string>& data);

}  // namespace dovra
