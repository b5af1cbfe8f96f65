#include "app/logic/admin/qynapi/qynapi.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "utility/cfgutil/cfgutil.h"
#include "utility/httpclient/httpclient.h"

namespace logic::admin {
namespace qynapi {
namespace {

using Json = nlohmann::json;

// The "code" of a partner reply (a text; a number is read as its digits). A body that is not
// a JSON object throws.
std::string ReplyCode(const std::string& body) {
    Json j = Json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw std::runtime_error("合作方接口返回不是JSON: " + body.substr(0, 200));
    auto code = j.find("code");
    if (code == j.end() || code->is_null()) return "";
    if (code->is_string()) return code->get<std::string>();
    if (code->is_number_integer()) return std::to_string(code->get<int64_t>());
    throw std::runtime_error("合作方接口返回的code无法解析");
}

}  // namespace

std::string FormEscape(std::string_view text) {
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(' '); at != std::string_view::npos; at = text.find(' ', from)) {
        out += httpclient::UrlEncode(text.substr(from, at - from)) + "+";
        from = at + 1;
    }
    return out + httpclient::UrlEncode(text.substr(from));
}

std::string PlainForm(Form fields) {
    std::stable_sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out += '&';
        out += FormEscape(name) + "=" + FormEscape(value);
    }
    return out;
}

std::string Post(const std::string& path, const std::string& body) {
    std::string base = cfgutil::Get("qyn.baseUrl");
    if (base.empty()) throw std::runtime_error("合作方接口地址未配置 (qyn.baseUrl)");
    httpclient::Request req;
    req.method = "POST";
    req.url = base + path;
    req.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    req.body = body;
    req.keepAlive = false;
    req.connectTimeout = std::chrono::seconds(std::max<int64_t>(1, cfgutil::GetInt("qyn.connectTimeout", 5)));
    req.timeout = std::chrono::seconds(std::max<int64_t>(1, cfgutil::GetInt("qyn.timeout", 20)));
    try {
        return httpclient::Do(req).body;
    } catch (const httpclient::Error& e) {
        throw std::runtime_error(std::string("合作方接口请求失败: ") + e.what());
    }
}

}  // namespace qynapi

bool sQynApi::CheckConfig(model::Context&, const std::string& businessNo, const std::string& wmsId) {
    std::string body = qynapi::Post("/extorder/searchbusiness",
                                    qynapi::PlainForm({{"business_no", businessNo}, {"wms_id", wmsId}}));
    return qynapi::ReplyCode(body) == "1";
}

}  // namespace logic::admin
