// The client of the operator's store-service platform (shop funds, recharges, text messages):
// signed JSON over HTTPS with a 5 s time-out for the whole exchange. A client is made per use
// for one shop; making it for a shop that was never registered registers the shop first and
// keeps the credentials the platform hands out on the shop's row (the secret encrypted).
//
//   auto c = transport::NewClient(shopId, shop.AuthSerialNo.value_or(0));
//   FundsRes res;
//   c.SetResult(&res);
//   c.Do("POST", "/v1/service/store/funds", "");
//
// Failures are plain errors with the texts of the platform rules: "New_Http_Request_Err:...",
// "Do_Http_Request_Err:...", "Read_Response_Body_Err:...", "invalid response", the platform's
// "msg", "Scan_Response_Body_Err:...".
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "utility/record/record_json.h"

namespace transport {

// What a shop's stored `auth_secret` is sealed under.
inline constexpr std::string_view kAuthSecretContext = "mall_shops/auth_secret";

// What a client is made from; adjustments may change it before the client is built.
struct dialSettings {
    std::chrono::milliseconds timeout = std::chrono::seconds(5);
    std::string baseUrl;  // the operator service base URL (setting operator.baseUrl)
};
using DialOption = std::function<void(dialSettings&)>;

// The "data" of the registration reply.
struct ApplyData {
    uint64_t AuthSerialNo = 0;
    std::string AuthSecret;
    static constexpr auto fields = std::tuple{
        rec::Field{"auth_serial_no", &ApplyData::AuthSerialNo},
        rec::Field{"auth_secret", &ApplyData::AuthSecret},
    };
};

struct ApplyRes {
    int64_t Code = 0;
    std::string Msg;
    ApplyData Data;
    static constexpr auto fields = std::tuple{
        rec::Field{"code", &ApplyRes::Code},
        rec::Field{"msg", &ApplyRes::Msg},
        rec::Field{"data", &ApplyRes::Data},
    };
};

class Client {
public:
    Client(dialSettings settings, uint64_t serialNo) : settings_(std::move(settings)), serialNo_(serialNo) {}

    // The record the next successful reply is decoded into (it stays set until replaced);
    // nullptr: none.
    template <class T>
    void SetResult(T* rec) {
        if (!rec) {
            decode_ = nullptr;
            return;
        }
        decode_ = [rec](std::string_view body) {
            auto r = rec::FromJsonText(body, *rec, rec::DecodeOptions{false});
            return r.error;
        };
    }

    // Sends method + base URL + path with the body; checks the reply's "code".
    void Do(std::string_view method, std::string_view path, std::string_view body);
    // The raw body of the last successful Do.
    const std::string& RespContent() const { return respContent_; }
    uint64_t SerialNo() const { return serialNo_; }

    // Registers the shop at the platform, stores its serial number and (encrypted) secret on
    // the shop's row and takes the new serial number.
    void applyShop(int64_t shopId);

private:
    dialSettings settings_;
    std::function<std::string(std::string_view)> decode_;  // answers the decoding failure
    std::string respContent_;
    uint64_t serialNo_ = 0;
    std::shared_ptr<ApplyRes> applyRes_;  // shared: copies of the client keep decoding into it
};

// A client for the shop; serial number 0 registers the shop first (its failure is the answer).
Client NewClient(int64_t shopId, uint64_t serialNo, const std::vector<DialOption>& opts = {});

// The "Signature" value of a request: "t=<unix seconds>,sig=<hex HMAC-SHA-256 under the
// authorisation code of: t, serial number, method, path and hex SHA-256 of the body, each
// followed by a line break>".
std::string Sign(std::string_view method, std::string_view path, std::string_view body, uint64_t serialNo,
                 int64_t unixTime, std::string_view authCode);

}  // namespace transport
