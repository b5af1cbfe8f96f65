/*
 * Sends signed requests to the operator's platform and registers shops there. NewClient prepares
 * the settings and, for serial number 0, runs applyShop, which itself goes through Do with a
 * decoder of its own and then stores the credentials on the shop's row. Do signs, sends, checks
 * the reply's code and only then hands the body to the decoder.
 */
#include "app/service/transport/transport.h"

#include <ctime>
#include <stdexcept>

#include "app/dao/mall_shops.h"
#include "app/model/context.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/digest/digest.h"
#include "utility/httpclient/body_error.h"
#include "utility/httpclient/httpclient.h"
#include "utility/logger.h"
#include "utility/secret/secret.h"
#include "xerror/xerror.h"

namespace transport {
namespace {

// A failing lookup counts as an empty setting, so that Do can report what is missing with its own
// text.
std::string Setting(std::string_view key) {
    try {
        return cfgutil::Get(key);
    } catch (const std::exception&) {
        return {};
    }
}

// Whether the body is a JSON object with an integer "code" and a text "msg" (names in any
// letter case); answers the code and the message.
bool ReadReply(std::string_view body, int64_t& code, std::string& msg) {
    rec::Json j = rec::Json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return false;
    const rec::Json* c = nullptr;
    const rec::Json* m = nullptr;
    for (auto it = j.begin(); it != j.end(); ++it) {
        std::string k = it.key();
        for (auto& ch : k) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // Of several keys that differ only in letter case, the first one met is used.
        if (k == "code" && !c) c = &it.value();
        if (k == "msg" && !m) m = &it.value();
    }
    // Both outputs are written only after both fields have passed, so a refused body leaves the
    // caller's values untouched.
    if (!c || !m || !c->is_number_integer() || !m->is_string()) return false;
    code = c->get<int64_t>();
    msg = m->get<std::string>();
    return true;
}

}  // namespace

std::string Sign(std::string_view method, std::string_view path, std::string_view body, uint64_t serialNo,
                 int64_t unixTime, std::string_view authCode) {
    std::string t = std::to_string(unixTime);
    // For time 1700000000, serial number 7 and POST, the text starts with the lines "1700000000",
    // "7" and "POST". The path is signed without the base URL, and an empty body still adds its
    // hash.
    std::string text = t + "\n" + std::to_string(serialNo) + "\n" + std::string(method) + "\n" +
                       std::string(path) + "\n" + digest::Hex(digest::Sha256(body)) + "\n";
    return "t=" + t + ",sig=" + digest::Hex(digest::HmacSha256(authCode, text));
}

void Client::Do(std::string_view method, std::string_view path, std::string_view body) {
    httpclient::Request req;
    req.method = std::string(method);
    req.url = settings_.baseUrl + std::string(path);
    req.body = std::string(body);
    req.timeout = settings_.timeout;
    if (settings_.baseUrl.empty() || req.method.empty())
        throw std::runtime_error(
            "New_Http_Request_Err:the operator service base URL (operator.baseUrl) is not set");

    // Signing: the platform's access token and the operator's authorisation code.
    std::string token = Setting("operator.accessToken");
    std::string authCode = Setting("operator.authCode");
    if (token.empty() || authCode.empty())
        throw std::runtime_error(
            "store-service credentials are not set (operator.accessToken, operator.authCode)");
    // The serial number in the header must be the one that was signed; during a registration both
    // are 0.
    req.headers = {
        {"Content-Type", "application/json;charset=UTF-8"},
        {"Authorization", "Bearer " + token},
        {"Signature",
         Sign(method, path, body, serialNo_, static_cast<int64_t>(std::time(nullptr)), authCode)},
        {"Authorization-Serial-No", std::to_string(serialNo_)},
    };

    httpclient::Response res;
    try {
        // Handlers are tried in order, so BodyError comes first to keep its own prefix even where
        // Error would match it too.
        res = httpclient::Do(req);
    } catch (const httpclient::BodyError& e) {
        throw std::runtime_error(std::string("Read_Response_Body_Err:") + e.what());
    } catch (const httpclient::Error& e) {
        throw std::runtime_error(std::string("Do_Http_Request_Err:") + e.what());
    }
    // The HTTP status is not examined: the reply's "code" decides.
    int64_t code = 0;
    std::string msg;
    if (!ReadReply(res.body, code, msg)) throw std::runtime_error("invalid response");
    if (code != 0) throw std::runtime_error(msg);
    // Replaced only once the code is 0, so a refused reply leaves the earlier content; the decoder
    // then reads from this stored copy.
    respContent_ = std::move(res.body);
    if (decode_) {
        std::string err = decode_(respContent_);
        if (!err.empty()) throw std::runtime_error("Scan_Response_Body_Err:" + err);
    }
}

void Client::applyShop(int64_t shopId) {
    rec::Json body = {{"store_id", shopId}};
    applyRes_ = std::make_shared<ApplyRes>();
    // Holds the record by shared pointer rather than through the client, so the decoder stays
    // valid when the client is moved or copied.
    decode_ = [res = applyRes_](std::string_view text) {
        return rec::FromJsonText(text, *res, rec::DecodeOptions{false}).error;
    };
    Do("POST", "/v1/service/store/apply", body.dump());
    // A registration without credentials would be repeated on every use: refused instead.
    if (applyRes_->Data.AuthSerialNo == 0 || applyRes_->Data.AuthSecret.empty()) {
        respContent_.clear();
        throw std::runtime_error("invalid response");
    }

    // The secret is kept only encrypted, and leaves neither the reply text nor the record.
    std::string sealed = secret::Encrypt(applyRes_->Data.AuthSecret, kAuthSecretContext);
    // Must follow the encryption, which still needs the plain secret.
    applyRes_->Data.AuthSecret.clear();
    respContent_.clear();
    uint64_t serial = applyRes_->Data.AuthSerialNo;

    model::Context ctx = model::Context::Background();
    try {
        db::Data d;
        d.Set(dao::MallShops.Columns().AuthSerialNo, db::Value(serial));
        d.Set(dao::MallShops.Columns().AuthSecret, db::Value(sealed));
        dao::MallShops.Ctx(ctx).Where(dao::MallShops.Columns().ShopId, db::Value(shopId)).Update(d);
    } catch (const db::DbError& e) {
        utility::Error(std::string("更新店铺信息失败:") + e.what());
        throw *xerror::ormError::Handle(std::current_exception());
    }
    // Taken over only after the row was updated, so a failed save leaves the client with its old
    // serial number.
    serialNo_ = serial;
}

Client NewClient(int64_t shopId, uint64_t serialNo, const std::vector<DialOption>& opts) {
    dialSettings s;
    s.baseUrl = Setting("operator.baseUrl");
    while (!s.baseUrl.empty() && s.baseUrl.back() == '/') s.baseUrl.pop_back();
    // Options run after the trailing slashes are stripped, so one that sets baseUrl must leave
    // them off itself; empty options are skipped.
    for (const auto& o : opts)
        if (o) o(s);
    Client c(std::move(s), serialNo);
    if (serialNo == 0) c.applyShop(shopId);
    return c;
}

}  // namespace transport
