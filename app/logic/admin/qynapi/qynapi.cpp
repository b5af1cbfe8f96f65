/*
 * Exchanges item, customs and tax-rate data with the sourcing platform in both directions. An
 * outgoing call takes the shop's account, builds a JSON record or a few fields, wraps them as a
 * plain or signed form, posts it and reads the reply through the same few helpers. An incoming
 * rate is decoded, its sender is proved against the stored accounts, and only then are SKU rows
 * written. Both directions store rates through one function, so the rule that an older rate never
 * replaces a newer one holds for queried and pushed rates alike. Nothing is kept in memory between
 * calls; the shared state is the config and tax tables.
 */
#include "app/logic/admin/qynapi/qynapi.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/dao/mall_configs.h"
#include "app/dao/mall_sku_tax.h"
#include "app/dao/mall_skus.h"
#include "app/model/entity/mall_configs.h"
#include "app/model/entity/mall_sku_tax.h"
#include "app/model/entity/mall_skus.h"
#include "db/error.h"
#include "utility/base64.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/datetime.h"
#include "utility/digest/digest.h"
#include "utility/httpclient/httpclient.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"
#include "utility/secret/schema.h"
#include "utility/secret/secret_json.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/plain.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace qynapi {
namespace {

using Json = nlohmann::json;

// The China rate is the sourcing platform's row of the SKU tax table.
constexpr const char* kChina = "CN";

// A partner reply body as a JSON object; anything else throws.
Json Reply(const std::string& body) {
    // With exceptions off, broken text comes back as a discarded value and meets the same refusal
    // as valid JSON of another shape, such as a list or a bare number.
    Json j = Json::parse(body, nullptr, false);
    // The error quotes at most 200 bytes, so a long HTML page does not fill it; a shorter or empty
    // body is quoted whole.
    if (j.is_discarded() || !j.is_object())
        throw xerror::PlainError("合作方接口返回不是JSON: %s", {body.substr(0, 200)});
    return j;
}

// A text member of a reply (a number is read as its digits, a missing member as "").
std::string ReplyText(const Json& reply, const char* name) {
    auto m = reply.find(name);
    if (m == reply.end() || m->is_null()) return "";
    if (m->is_string()) return m->get<std::string>();
    // A code sent as the number 1 becomes "1" and so equals the text the callers compare with.
    // Booleans, lists and objects fall through to the error below.
    if (m->is_number()) return m->dump();
    throw xerror::PlainError("合作方接口返回的%s无法解析", {std::string(name)});
}

// The shop's "pushConfig" account of the partner calls that need a complete one: no record
// or a failed read is NO_DATA, an empty business number or secret LACK_CONFIG_FIELD_ERROR.
dao::PushConfig PushSettings(model::Context& ctx, int64_t shopId) {
    std::optional<dao::PushConfig> push;
    try {
        // Only the data layer's error becomes NO_DATA. The runtime_error ReadPush throws for a
        // record it cannot decode goes on to the caller unchanged.
        push = ReadPush(ctx, shopId);
    } catch (const db::DbError&) {
        throw xerror::NO_DATA;
    }
    if (!push) throw xerror::NO_DATA;
    // WmsId and ShopCode are not required, so either may go out empty in a request.
    if (push->BusinessNo.empty() || push->Secret.empty()) throw xerror::LACK_CONFIG_FIELD_ERROR;
    return *push;
}

// The "data" list of a reply as JSON text: a list as sent, none (or an empty text) "[]".
std::string ReplyList(const Json& reply) {
    auto m = reply.find("data");
    // The text is read only after is_string() has held; get<std::string>() on another type would
    // throw the JSON library's own error instead of the one below.
    if (m == reply.end() || m->is_null() || (m->is_string() && m->get<std::string>().empty())) return "[]";
    if (!m->is_array()) throw std::runtime_error("合作方接口返回的data无法解析");
    return m->dump();
}

// The filing record: its keys in this order, every value a text (the console fills them; only
// the account members are the system's).
struct GoodFilingsRecord {
    std::string business_no;
    std::string wms_id;
    std::string sku;
    std::string bar_code;
    std::string goods_name;
    std::string ciq_code;
    std::string goods_spec;
    std::string declare_unit;
    std::string legal_unit;
    std::string conv_legal_unit_num;
    std::string hs_code;
    std::string in_area_unit;
    std::string conv_in_area_unit_num;
    std::string origin_country_code;
    std::string trade_country;
    std::string gtin_code;
    std::string gross_weight;
    std::string shop_code;
    std::string is_cnca_por;
    std::string fajian;
    std::string shidianshangpin;
    std::string ewaijiliang;
    // Ties each JSON key to its member for decoding and for writing the record out. A member added
    // above needs its entry here as well, at the place its key should have in the output.
    static constexpr auto fields = std::tuple{
        rec::Field{"business_no", &GoodFilingsRecord::business_no},
        rec::Field{"wms_id", &GoodFilingsRecord::wms_id},
        rec::Field{"sku", &GoodFilingsRecord::sku},
        rec::Field{"bar_code", &GoodFilingsRecord::bar_code},
        rec::Field{"goods_name", &GoodFilingsRecord::goods_name},
        rec::Field{"ciq_code", &GoodFilingsRecord::ciq_code},
        rec::Field{"goods_spec", &GoodFilingsRecord::goods_spec},
        rec::Field{"declare_unit", &GoodFilingsRecord::declare_unit},
        rec::Field{"legal_unit", &GoodFilingsRecord::legal_unit},
        rec::Field{"conv_legal_unit_num", &GoodFilingsRecord::conv_legal_unit_num},
        rec::Field{"hs_code", &GoodFilingsRecord::hs_code},
        rec::Field{"in_area_unit", &GoodFilingsRecord::in_area_unit},
        rec::Field{"conv_in_area_unit_num", &GoodFilingsRecord::conv_in_area_unit_num},
        rec::Field{"origin_country_code", &GoodFilingsRecord::origin_country_code},
        rec::Field{"trade_country", &GoodFilingsRecord::trade_country},
        rec::Field{"gtin_code", &GoodFilingsRecord::gtin_code},
        rec::Field{"gross_weight", &GoodFilingsRecord::gross_weight},
        rec::Field{"shop_code", &GoodFilingsRecord::shop_code},
        rec::Field{"is_cnca_por", &GoodFilingsRecord::is_cnca_por},
        rec::Field{"fajian", &GoodFilingsRecord::fajian},
        rec::Field{"shidianshangpin", &GoodFilingsRecord::shidianshangpin},
        rec::Field{"ewaijiliang", &GoodFilingsRecord::ewaijiliang},
    };
};

// The rate record the platform pushes: the query record of QuerySkuTaxRate with "rate" filled.
struct SearchRate {
    // Of a pushed record, ReceiveRate uses business_no to find the account, bar_code to find the
    // SKUs and rate as the value to store; wms_id and price are decoded but not used there.
    std::string business_no;
    std::string wms_id;
    std::string bar_code;
    double price = 0;
    double rate = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"business_no", &SearchRate::business_no},
        rec::Field{"wms_id", &SearchRate::wms_id},
        rec::Field{"bar_code", &SearchRate::bar_code},
        rec::Field{"price", &SearchRate::price},
        rec::Field{"rate", &SearchRate::rate},
    };
};

// Writes the SKU's "CN" row of the SKU tax table: an existing row gets the rate alone, a new
// one the ids, the rate and the time; *inserting (when given) tells a failure of the insert from
// one of the read or update. Failures as the older console queries.
// The "CN" rate of a SKU as the platform gave it at `rateTime`: a rate given before the stored
// one's time changes nothing (the same receipt again writes what is already there).
void WriteChinaTax(model::Context& ctx, int64_t shopId, int64_t goodId, int64_t skuId, double rate,
                   utility::DateTime rateTime, bool* inserting = nullptr) {
    const auto& c = dao::MallSkuTax.Columns();
    auto row = db::Wrapped([&] {
        return dao::MallSkuTax.Ctx(ctx)
            .Where(c.ShopId, shopId)
            .Where(c.GoodId, goodId)
            .Where(c.SkuId, skuId)
            .Where(c.CountryCode, kChina)
            .First<entity::MallSkuTax>();
    });
    // An older receipt is answered as a success all the same (the platform is told of no failure
    // it could mend by sending it again); the log says it changed nothing.
    auto stale = [&] {
        utility::Info("partner rate of " + rateTime.Format() + " for SKU " + std::to_string(skuId) + " of shop " +
                      std::to_string(shopId) + " is older than the stored rate: nothing changed");
    };
    if (row) {
        // Only a strictly later stored time wins. With 10:00:00 stored, a rate of 09:59:59 is
        // dropped and one of 10:00:00 is written again. A row without a rate time accepts whatever
        // comes.
        if (row->RateTime && *row->RateTime > rateTime) return stale();
        db::Wrapped([&] {
            // The query is named first because its own Cond() builds the two halves of the OR. The
            // null half is needed since in SQL a comparison with NULL is not true, so a row that
            // has no time yet would never match the second half. The rate and its time are written
            // together, as the next call compares against that time.
            auto q = dao::MallSkuTax.Ctx(ctx);
            // Conditional on the time, so that a newer rate stored meanwhile stays.
            q.Where(c.Id, row->Id)
                .WhereOr({q.Cond().WhereNull(c.RateTime), q.Cond().WhereLTE(c.RateTime, rateTime)})
                .Update(db::Data{{c.Tax, rate}, {c.RateTime, rateTime}});
        });
        return;
    }
    // Set before the insert runs, so the caller already sees true if it throws; a throw from the
    // read or the update above leaves the flag as it was.
    if (inserting) *inserting = true;
    db::Wrapped([&] {
        // A new row carries two times: UpdateTime is the server's clock now, RateTime the moment
        // the rate was given. Only RateTime decides later whether a rate is stale.
        dao::MallSkuTax.Ctx(ctx).Insert(db::Data{{c.ShopId, shopId},
                                                 {c.GoodId, goodId},
                                                 {c.SkuId, skuId},
                                                 {c.CountryCode, kChina},
                                                 {c.Tax, rate},
                                                 {c.UpdateTime, utility::DateTime::Now()},
                                                 {c.RateTime, rateTime}});
    });
}

// Accepts a text only if the whole of it is one number. "9.1" gives 9.1; "9.1%" stops before the
// end and is refused, and so is " 9.1", because from_chars skips no leading space. The decimal
// sign is a point whatever the locale.
double RateOf(const std::string& text) {
    double rate = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), rate);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        throw xerror::PlainError("合作方接口返回的税率无法解析: %s", {text});
    return rate;
}

}  // namespace

std::string FormEscape(std::string_view text) {
    std::string out;
    size_t from = 0;
    // Spaces are cut out before encoding because a "+" passed through UrlEncode would itself be
    // escaped. "a  b" with two spaces gives the pieces "a", "" and "b", hence "a++b". After a
    // trailing space the last piece is empty, which substr allows.
    for (size_t at = text.find(' '); at != std::string_view::npos; at = text.find(' ', from)) {
        out += httpclient::UrlEncode(text.substr(from, at - from)) + "+";
        from = at + 1;
    }
    return out + httpclient::UrlEncode(text.substr(from));
}

std::string PlainForm(Form fields) {
    // Only names are compared and the sort is stable, so fields with the same name keep the order
    // the caller gave them.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out += '&';
        out += FormEscape(name) + "=" + FormEscape(value);
    }
    return out;
}

// The three parts are joined without separators in exactly this order. Outgoing forms and the
// check of posted ones both come through here, so a change alters both. The data part is the
// Base64 text, not the JSON inside it.
std::string Sign(std::string_view secret, std::string_view time, std::string_view data) {
    std::string text;
    text.append(secret).append(time).append(data);
    return digest::Hex(digest::Md5(text));
}

std::string SignedForm(const std::string& json, const std::string& secret) {
    std::string data = utility::Base64Encode(json);
    std::string time = utility::DateTime::Now().Format();
    // Computed before data and time are moved into the form below. It covers the raw Base64 text;
    // PlainForm escapes its "+", "/" and "=" afterwards, and the receiver gets the signed text
    // back by undoing the form encoding.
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
    // A setting of 0 or less counts as 1 second, here and for the whole request below, so the
    // configuration cannot ask for a zero or negative limit.
    req.connectTimeout = std::chrono::seconds(std::max<int64_t>(1, cfgutil::GetInt("qyn.connectTimeout", 5)));
    req.timeout = std::chrono::seconds(std::max<int64_t>(1, cfgutil::GetInt("qyn.timeout", 20)));
    try {
        // Only the body goes back, so an HTML error page is noticed later, when Reply finds that
        // it is not a JSON object.
        return httpclient::Do(req).body;
    } catch (const httpclient::Error& e) {
        throw xerror::PlainError("合作方接口请求失败: %s", {e.what()});
    }
}

std::optional<dao::PushConfig> ReadPush(model::Context& ctx, int64_t shopId) {
    const auto& c = dao::MallConfigs.Columns();
    auto row = dao::MallConfigs.Ctx(ctx)
                   .Where(c.ShopId, shopId)
                   .Where(c.Name, dao::kPushConfigName)
                   .First<entity::MallConfigs>();
    if (!row) return std::nullopt;
    const auto& schema = secret::SchemaOf<dao::PushConfig>();
    dao::PushConfig push;
    // The secret members are opened first, then the text is parsed without exceptions: broken text
    // reaches Decode as a discarded value and is refused there with its error.
    auto decoded = rec::Decode(
        rec::Json::parse(secret::OpenMembers(schema, dao::kPushConfigName, row->Config).text, nullptr, false),
        push);
    if (!decoded) throw std::runtime_error(decoded.error);
    return push;
}

dao::PushConfig FilingAccount(model::Context& ctx, int64_t shopId) {
    // Only the read is inside Mapped; the missing record is tested outside it, so
    // SHOP_DOES_NOT_EXIST reaches the caller as it is. Empty account members are not refused here,
    // unlike in PushSettings.
    auto push = db::Mapped([&] { return ReadPush(ctx, shopId); });
    if (!push) throw xerror::SHOP_DOES_NOT_EXIST;
    return *push;
}

service::admin::FilingResponse SearchItemWith(const dao::PushConfig& push, const std::string& barcode) {
    // ordered_json writes the keys in the order listed, where the plain Json type would sort them
    // by name. The text dumped from it is what gets encoded and signed.
    nlohmann::ordered_json record = {
        {"business_no", push.BusinessNo}, {"wms_id", push.WmsId}, {"bar_code", barcode}};
    return ParseFiling(Post("/extorder/searchitems", SignedForm(record.dump(), push.Secret)));
}

service::admin::FilingResponse ParseFiling(const std::string& body) {
    auto reply = Reply(body);
    service::admin::FilingResponse out;
    // Flag and code are copied without being judged: a refusal by the platform is returned like a
    // success, and the caller has to look at them.
    out.flag = ReplyText(reply, "flag");
    out.code = ReplyText(reply, "code");
    out.message = ReplyText(reply, "message");
    out.data = ReplyList(reply);
    return out;
}

rec::Json PostedRecord(const std::string& data) {
    auto bytes = utility::Base64Decode(data);
    if (!bytes) throw std::runtime_error("data不是有效的Base64文本");
    rec::Json record = rec::Json::parse(*bytes, nullptr, false);
    if (record.is_discarded() || !record.is_object()) throw std::runtime_error("data不是有效的JSON对象");
    return record;
}

void NotAuthorized() { throw xerror::Error(61, "Not Authorized"); }

int64_t CallbackWindow() { return std::max<int64_t>(1, cfgutil::GetInt("qyn.callbackWindow", 300)); }

utility::DateTime FreshTime(const std::string& time) {
    auto at = utility::DateTime::Parse(time);
    // Only the platform's own text counts: no bare date, no "T", nothing before or after.
    if (!at || at->Format() != time)
        throw xerror::Error(xerror::REQUEST_PARAMETER_WRONG.Code(),
                            "REQUEST_PARAMETER_WRONG::time is not \"YYYY-MM-DD HH:MM:SS\"");
    // Positive when the form's time is ahead of the server, negative when it is behind; the two
    // tests below cover both sides. With a window of 300, a form exactly 300 seconds off still
    // passes and one 301 seconds off does not.
    const int64_t off = at->unix - timeutil::NowUTC().unix;
    if (off > CallbackWindow() || -off > CallbackWindow())
        throw xerror::Error(xerror::REQUEST_PARAMETER_WRONG.Code(),
                            "REQUEST_PARAMETER_WRONG::time " + time + " is outside the accepted window of " +
                                std::to_string(CallbackWindow()) + " s");
    return *at;
}

Signer CheckSigner(model::Context& ctx, const std::string& businessNo, const std::string& time,
                   const std::string& data, const std::string& sign) {
    const utility::DateTime signedAt = FreshTime(time);
    // Without this, an empty number would equal that of a stored record whose own business number
    // is empty.
    if (businessNo.empty()) NotAuthorized();
    const auto& c = dao::MallConfigs.Columns();
    // The business number sits inside the Config text, so the query cannot filter on it; the
    // default records are fetched and decoded one by one, lowest id first.
    auto rows = db::Mapped([&] {
        return dao::MallConfigs.Ctx(ctx)
            .Where(c.Name, dao::kPushConfigName)
            .Where(c.IsDefault, 1)
            .Where(c.Lang, "zh-CN")
            .OrderAsc(c.Id)
            .All<entity::MallConfigs>();
    });
    const auto& schema = secret::SchemaOf<dao::PushConfig>();
    for (const auto& row : rows) {
        dao::PushConfig push;
        try {
            auto opened = secret::OpenMembers(schema, dao::kPushConfigName, row.Config);
            if (!rec::Decode(rec::Json::parse(opened.text, nullptr, false), push)) continue;
        } catch (const std::exception&) {
            continue;  // a record that cannot be read signs for nobody
        }
        // The first record with this number settles the result: from here the loop returns or
        // refuses and tries no later record, even one with the same number and another secret.
        if (push.BusinessNo != businessNo) continue;
        // With an empty secret the sign would be the MD5 of time and data alone, which proves
        // nothing about the sender.
        if (push.Secret.empty()) NotAuthorized();
        std::string expected = Sign(push.Secret, time, data);
        // The lengths are compared first because CRYPTO_memcmp reads expected.size() bytes, 32 for
        // a hex MD5, from both texts. Upper-case hex does not match.
        if (sign.size() != expected.size() ||
            CRYPTO_memcmp(sign.data(), expected.data(), expected.size()) != 0)
            NotAuthorized();
        return Signer{row.ShopId, std::move(push), signedAt};
    }
    NotAuthorized();
}

}  // namespace qynapi

// Works from the numbers passed in and reads no stored record, so an account can be tried before
// it is saved. A reply without a code counts as false; one that is not a JSON object throws.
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
    auto reply =
        qynapi::Reply(qynapi::Post("/extorder/searchrate", qynapi::SignedForm(record.dump(), push.Secret)));
    // Any other answer leaves the stored rate as it is and ends the call without an error.
    if (qynapi::ReplyText(reply, "flag") != "success" || qynapi::ReplyText(reply, "code") != "1") return;
    // The rate counts as given now, by the server's clock. If it is stored at 12:00:05, a pushed
    // form signed at 12:00:00 that arrives afterwards is stale and changes nothing.
    qynapi::WriteChinaTax(ctx, shopId, goodId, skuId, qynapi::RateOf(qynapi::ReplyText(reply, "data")),
                          timeutil::NowUTC());
}

std::string sQynApi::QueryHsCode(model::Context& ctx, const std::string& goodName, int64_t shopId) {
    auto push = qynapi::PushSettings(ctx, shopId);
    auto reply = qynapi::Reply(
        qynapi::Post("/extorder/searchhs",
                     qynapi::PlainForm({{"business_no", push.BusinessNo}, {"good_name", goodName}})));
    std::string code = qynapi::ReplyText(reply, "code");
    // Three outcomes: "1" gives the list, "0" is reported as an error that the goods have no code,
    // and anything else, a missing code included, gives an empty list.
    if (code == "1") return qynapi::ReplyList(reply);
    if (code == "0") throw std::runtime_error("没有该商品的hscode信息");
    return "[]";
}

service::admin::SearchCustomsItemRes sQynApi::QueryCustomsItem(model::Context& ctx, int64_t shopId,
                                                               const std::string& goodName,
                                                               const std::string& barCode, int page) {
    auto push = qynapi::PushSettings(ctx, shopId);
    // The platform names the business number "businessNo" in this record only.
    nlohmann::ordered_json record = {{"businessNo", push.BusinessNo}, {"wms_id", push.WmsId},
                                     {"shop_code", push.ShopCode},    {"good_name", goodName},
                                     {"bar_code", barCode},           {"page", page}};
    auto reply =
        qynapi::Reply(qynapi::Post("/extorder/searchitem", qynapi::SignedForm(record.dump(), push.Secret)));
    service::admin::SearchCustomsItemRes out;
    out.flag = qynapi::ReplyText(reply, "flag");
    out.code = qynapi::ReplyText(reply, "code");
    out.message = qynapi::ReplyText(reply, "message");
    // Taken only when it is an integer; if it is missing or sent as text, the result keeps the
    // default of its struct.
    if (auto t = reply.find("total_count"); t != reply.end() && t->is_number_integer())
        out.total_count = t->get<int64_t>();
    out.data = qynapi::ReplyList(reply);
    return out;
}

service::admin::FilingResponse sQynApi::GoodFilings(model::Context& ctx, const std::string& data,
                                                    int64_t shopId) {
    auto push = qynapi::FilingAccount(ctx, shopId);
    rec::Json parsed = rec::Json::parse(data, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) throw std::runtime_error("备案数据不是JSON对象");
    qynapi::GoodFilingsRecord record;
    // Passing the console's text through the struct means the record sent is written from the
    // listed fields, in their order, instead of forwarding the text as it came.
    if (auto decoded = rec::Decode(parsed, record); !decoded) throw std::runtime_error(decoded.error);
    // The filing goes under the shop's own account whatever the record names.
    record.business_no = push.BusinessNo;
    record.wms_id = push.WmsId;
    record.shop_code = push.ShopCode;
    // Built once and used for both the log and the post: the form holds the current time and a
    // sign over it, so a second build could differ from what was sent.
    std::string form = qynapi::SignedForm(rec::ToJson(record).dump(), push.Secret);
    // The form carries the sign, never the secret itself.
    utility::Info("GoodFilings form: " + form);
    return qynapi::ParseFiling(qynapi::Post("/extorder/hgitemsadd", form));
}

void sQynApi::ReceiveRate(model::Context& ctx, const std::string& data, const std::string& time,
                          const std::string& sign) {
    // The record has to be decoded before the sender is proved, because the business number that
    // selects the secret is inside it. Nothing is stored on the strength of it yet.
    qynapi::SearchRate rate;
    if (auto decoded = rec::Decode(qynapi::PostedRecord(data), rate); !decoded)
        throw std::runtime_error(decoded.error);
    // Gets data exactly as posted, since the sign covers that Base64 text and encoding the record
    // again could give another one. A refusal throws, so no SKU is looked up or written.
    auto signer = qynapi::CheckSigner(ctx, rate.business_no, time, data, sign);
    // An empty bar code names no SKU (not every SKU that has none).
    if (rate.bar_code.empty()) return;
    const auto& s = dao::MallSkus.Columns();
    // The shop comes from the account that signed, not from the record. Several SKUs of a shop may
    // share a bar code, and each of them gets the rate.
    auto skus = db::Wrapped([&] {
        return dao::MallSkus.Ctx(ctx)
            .Where(s.ShopId, signer.ShopId)
            .Where(s.Barcode, rate.bar_code)
            .OrderAsc(s.SkuId)
            .All<entity::MallSkus>();
    });
    std::exception_ptr first;
    for (const auto& sku : skus) {
        // Fresh for each SKU, so that an insert tried for one does not make a failed read of the
        // next look like a failed insert.
        bool inserting = false;
        try {
            qynapi::WriteChinaTax(ctx, sku.ShopId, sku.GoodId, sku.SkuId, rate.rate, signer.SignedAt, &inserting);
        } catch (const std::exception& e) {
            // A failed read or update stops the pass; a failed insert is only remembered.
            if (!inserting) throw;
            utility::Error("ReceiveRate: the CN rate of SKU " + std::to_string(sku.SkuId) +
                           " was not stored: " + e.what());
            // Keeps the exception with its real type for the rethrow after the loop. If the
            // inserts for the second and third of four SKUs fail, the fourth is still written and
            // the caller gets the second's error.
            if (!first) first = std::current_exception();
        }
    }
    // Thrown only after the pass, so the sender learns that something is missing. Sending the same
    // form again while its time is fresh rewrites equal values for the stored SKUs and tries the
    // failed inserts anew.
    if (first) std::rethrow_exception(first);
}

service::admin::FilingResponse sQynApi::SearchItem(model::Context& ctx, int64_t shopId,
                                                   const std::string& barcode) {
    return qynapi::SearchItemWith(qynapi::FilingAccount(ctx, shopId), barcode);
}

}  // namespace logic::admin
