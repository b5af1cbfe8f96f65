#include "app/logic/admin/qynapi/qynapi.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/dao/mall_configs.h"
#include "app/dao/mall_sku_tax.h"
#include "app/model/entity/mall_configs.h"
#include "app/model/entity/mall_sku_tax.h"
#include "db/error.h"
#include "utility/base64.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/datetime.h"
#include "utility/digest/digest.h"
#include "utility/httpclient/httpclient.h"
#include "utility/record/record_json.h"
#include "utility/secret/schema.h"
#include "utility/secret/secret_json.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace qynapi {
namespace {

using Json = nlohmann::json;

// The China rate is the sourcing platform's row of the SKU tax table.
constexpr const char* kChina = "CN";

// A partner reply body as a JSON object; anything else throws.
Json Reply(const std::string& body) {
    Json j = Json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw std::runtime_error("合作方接口返回不是JSON: " + body.substr(0, 200));
    return j;
}

// A text member of a reply (a number is read as its digits, a missing member as "").
std::string ReplyText(const Json& reply, const char* name) {
    auto m = reply.find(name);
    if (m == reply.end() || m->is_null()) return "";
    if (m->is_string()) return m->get<std::string>();
    if (m->is_number()) return m->dump();
    throw std::runtime_error(std::string("合作方接口返回的") + name + "无法解析");
}

// The shop's "pushConfig" account with its secret open (the first record of the shop).
dao::PushConfig PushSettings(model::Context& ctx, int64_t shopId) {
    const auto& c = dao::MallConfigs.Columns();
    std::optional<entity::MallConfigs> row;
    try {
        row = dao::MallConfigs.Ctx(ctx).Where(c.ShopId, shopId).Where(c.Name, dao::kPushConfigName).First<entity::MallConfigs>();
    } catch (const std::exception&) {
        throw xerror::NO_DATA;
    }
    if (!row) throw xerror::NO_DATA;
    const auto& schema = secret::SchemaOf<dao::PushConfig>();
    dao::PushConfig push;
    auto decoded = rec::Decode(
        rec::Json::parse(secret::OpenMembers(schema, dao::kPushConfigName, row->Config).text, nullptr, false), push);
    if (!decoded) throw std::runtime_error(decoded.error);
    if (push.BusinessNo.empty() || push.Secret.empty()) throw xerror::LACK_CONFIG_FIELD_ERROR;
    return push;
}

double RateOf(const std::string& text) {
    double rate = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), rate);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw std::runtime_error("合作方接口返回的税率无法解析: " + text);
    return rate;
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

std::string Sign(std::string_view secret, std::string_view time, std::string_view data) {
    std::string text;
    text.append(secret).append(time).append(data);
    return digest::Hex(digest::Md5(text));
}

std::string SignedForm(const std::string& json, const std::string& secret) {
    std::string data = utility::Base64Encode(json);
    std::string time = utility::DateTime::Now().Format();
    std::string sign = Sign(secret, time, data);
    return PlainForm({{"data", std::move(data)}, {"sign", std::move(sign)}, {"time", std::move(time)}});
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
    return qynapi::ReplyText(qynapi::Reply(body), "code") == "1";
}

void sQynApi::QuerySkuTaxRate(model::Context& ctx, int64_t shopId, int64_t goodId, int64_t skuId,
                              const std::string& barcode, double price) {
    auto push = qynapi::PushSettings(ctx, shopId);
    // The rate query record: its keys in this order, "rate" 0 (filled only in pushed rates).
    nlohmann::ordered_json record = {{"business_no", push.BusinessNo},
                                     {"wms_id", push.WmsId},
                                     {"bar_code", barcode},
                                     {"price", price},
                                     {"rate", 0.0}};
    auto reply = qynapi::Reply(qynapi::Post("/extorder/searchrate", qynapi::SignedForm(record.dump(), push.Secret)));
    if (qynapi::ReplyText(reply, "flag") != "success" || qynapi::ReplyText(reply, "code") != "1") return;
    double rate = qynapi::RateOf(qynapi::ReplyText(reply, "data"));
    const auto& c = dao::MallSkuTax.Columns();
    auto row = db::Wrapped([&] {
        return dao::MallSkuTax.Ctx(ctx)
            .Where(c.ShopId, shopId)
            .Where(c.GoodId, goodId)
            .Where(c.SkuId, skuId)
            .Where(c.CountryCode, qynapi::kChina)
            .First<entity::MallSkuTax>();
    });
    if (row) {
        db::Wrapped([&] { dao::MallSkuTax.Ctx(ctx).Where(c.Id, row->Id).Update(db::Data{{c.Tax, rate}}); });
        return;
    }
    db::Wrapped([&] {
        dao::MallSkuTax.Ctx(ctx).Insert(db::Data{{c.ShopId, shopId},
                                                 {c.GoodId, goodId},
                                                 {c.SkuId, skuId},
                                                 {c.CountryCode, qynapi::kChina},
                                                 {c.Tax, rate},
                                                 {c.UpdateTime, utility::DateTime::Now()}});
    });
}

}  // namespace logic::admin
