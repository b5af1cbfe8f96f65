/*
 * Translates text by sending a prompt to a chat-completion engine and charging the shop for the
 * tokens used. TransText, TransCmd and TransJson wrap their text in an instruction through
 * Prompted, which calls Translator. Translator reads the settings, checks the balance and looks in
 * Redis; without a usable entry it goes on to openAI or azure. Both of these call ChatCompletion
 * and end in Finish, which charges before it looks for a choice. Redis errors are logged and
 * passed over, while engine failures are thrown.
 */
#include "app/logic/admin/translate/translate.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/com/config/langname.h"
#include "app/dao/mall_shops.h"
#include "app/service/admin/config.h"
#include "app/service/redisservice/pool.h"
#include "app/service/redisservice/redisservice.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/digest/digest.h"
#include "utility/httpclient/httpclient.h"
#include "utility/logger.h"
#include "utility/money/decimal.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace logic::admin {
namespace translate {
namespace {

using Json = nlohmann::json;

constexpr int64_t kCacheTtl = 2592000;  // 30 days
// Sent by openAI only; azure takes its model name from the settings.
constexpr const char* kOfficialModel = "gpt-3.5-turbo-16k-0613";
constexpr const char* kAzureApiVersion = "2023-05-15";

// The engine call failed: its text goes to standard output, the caller gets 7200.
[[noreturn]] void Failed(const std::string& why) {
    std::fprintf(stdout, "ChatCompletion error: %s\n", why.c_str());
    std::fflush(stdout);
    throw xerror::TRANSLATE_FAILED;
}

// The AI settings as the engines need them: 7203 when unset or switched off.
adminForm::SysAiConfig AiSettings(model::Context& ctx) {
    auto setting = service::admin::Config().Ai(ctx);
    // A failed read stays apart from a missing setting: it carries its own error text and not the
    // 7203 code.
    if (!setting.ok()) throw std::runtime_error(setting.error);
    if (!setting.value || setting.value->Use.empty() || setting.value->Use == "none")
        throw xerror::TRANSLATE_CONFIG_ERROR;
    return *setting.value;
}

// Settings below 1 are raised to one second. The return converts to milliseconds, so 10 becomes
// 10000.
std::chrono::milliseconds Seconds(const char* key, int64_t dflt) {
    return std::chrono::seconds(std::max<int64_t>(1, cfgutil::GetInt(key, dflt)));
}

}  // namespace

Completion ChatCompletion(const std::string& url, httpclient::Headers headers, const std::string& model,
                          const std::string& prompt) {
    // Json::array makes the single message a list, which nested braces alone would leave open to
    // being read as an object.
    Json body = {{"model", model}, {"messages", Json::array({{{"role", "user"}, {"content", prompt}}})}};
    httpclient::Request req;
    req.method = "POST";
    req.url = url;
    req.headers = std::move(headers);
    req.headers.emplace_back("Content-Type", "application/json");
    // The prompt must be valid UTF-8, as dump otherwise throws the JSON library's own exception.
    req.body = body.dump();
    req.connectTimeout = Seconds("ai.connectTimeout", 10);
    req.timeout = Seconds("ai.timeout", 120);
    httpclient::Response res;
    try {
        res = httpclient::Do(req);
    } catch (const httpclient::Error& e) {
        Failed(e.what());
    }
    // Parsed before the status is looked at, so that the message of an HTTP error reply can be
    // added to the failure text. A body that is not JSON does not throw here.
    Json reply = Json::parse(res.body, nullptr, false);
    if (res.status < 200 || res.status >= 300) {
        std::string why = "status code " + std::to_string(res.status);
        if (reply.is_object() && reply.contains("error") && reply["error"].is_object() &&
            reply["error"].contains("message") && reply["error"]["message"].is_string())
            why += ", message: " + reply["error"]["message"].get<std::string>();
        Failed(why);
    }
    if (!reply.is_object()) Failed("the reply is not JSON: " + res.body.substr(0, 200));
    Completion out;
    out.body = res.body;
    try {
        // A reply without usage is accepted and counts as zero tokens, which Charging then skips.
        // A count of the wrong type throws and ends in Failed.
        if (auto u = reply.find("usage"); u != reply.end() && u->is_object()) {
            out.usage.PromptTokens = u->value("prompt_tokens", int64_t{0});
            out.usage.CompletionTokens = u->value("completion_tokens", int64_t{0});
            out.usage.TotalTokens = u->value("total_tokens", int64_t{0});
        }
        // A missing or empty list is not an error yet: hasChoice stays false, so that Finish can
        // charge the usage first. A choice without a message, or with null content, throws into
        // the handler below.
        if (auto c = reply.find("choices"); c != reply.end() && c->is_array() && !c->empty()) {
            const Json& message = (*c)[0].at("message");
            out.content = message.value("content", std::string());
            out.hasChoice = true;
        }
    } catch (const std::exception& e) {
        Failed(std::string("the reply cannot be read: ") + e.what());
    }
    return out;
}

// TranslationSource must be set before the call. Being part of the hashed text, it keeps the
// results of one engine from being served after a switch to the other. The hash also keeps the key
// short for a long prompt.
std::string CacheKey(const adminForm::TranslateIn& in) {
    const std::string shop = std::to_string(in.ShopId);
    const std::string text = shop + "_" + in.Lang + "_" + in.Words + "_" + in.TranslationSource;
    return "ai_trans_" + shop + "_" + digest::Hex(digest::Md5(text));
}

// Trailing slashes are dropped so that the joined path has no double one. An engine
// "gpt-3.5-turbo" becomes the deployment "gpt-35-turbo".
std::string AzureUrl(const std::string& endPoint, const std::string& engine) {
    std::string base = endPoint;
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::string deployment;
    for (char c : engine)
        if (c != '.' && c != ':') deployment.push_back(c);
    return base + "/openai/deployments/" + deployment + "/chat/completions?api-version=" + kAzureApiVersion;
}

// For 1,234 tokens the first line gives 1.234 thousands, and 0.003 * 1.234 * 100 makes 0.3702. The
// products are taken in Decimal so that binary fractions do not creep into the amount.
double TokensCost(int64_t tokens) {
    using money::Decimal;
    const double thousands = Decimal(tokens).Div(Decimal(1000), 16).Round(5).ToDouble();
    return (Decimal::FromString("0.003") * Decimal::FromDouble(thousands) * Decimal(100)).Round(5).ToDouble();
}

}  // namespace translate

namespace {

// Bills the call and builds the output; a reply without a choice is charged by its usage and
// then fails as the call did.
adminForm::TranslateOut Finish(model::Context& ctx, sTranslate& self, const adminForm::TranslateIn& in,
                               const translate::Completion& reply) {
    // The last value is the money, left at 0 because Charging works it out from the tokens.
    service::admin::Charging charge{in.ShopId, reply.usage.TotalTokens, 0};
    self.Charging(ctx, charge);
    if (!reply.hasChoice) translate::Failed("the reply holds no choice");
    adminForm::TranslateOut out;
    out.ShopId = in.ShopId;
    out.Lang = in.Lang;
    out.TranslatedWord = reply.content;
    out.Usage = reply.usage;
    return out;
}

// Joins opening, the language's name, closing and text into one prompt. Going through Translator
// gives each wrapper the same balance check, cache and charge.
service::admin::Translated Prompted(model::Context& ctx, sTranslate& self, int64_t shopId,
                                    const std::string& lang, const char* opening, const char* closing,
                                    const std::string& text) {
    adminForm::TranslateIn in;
    in.ShopId = shopId;
    in.Lang = lang;
    in.Words = std::string(opening) + config::GetLangCnName(ctx, lang) + closing + text;
    auto out = self.Translator(ctx, in);
    return {out.TranslatedWord, out.Usage};
}

}  // namespace

adminForm::TranslateOut sTranslate::Translator(model::Context& ctx, adminForm::TranslateIn& in) {
    utility::Info("--------------翻译启动:" + rec::ToJson(in).dump());
    // Set before CacheKey reads it, and written into the caller's own input.
    in.TranslationSource = translate::AiSettings(ctx).Use;
    // Comes before the cache lookup, so a shop without money is refused even when the translation
    // is already stored.
    CheckShopMoney(ctx, in.ShopId);

    const std::string key = translate::CacheKey(in);
    auto rs = redisservice::NewRedisService();
    std::optional<std::string> cached;
    try {
        cached = rs.Get(key);
    } catch (const redisservice::RedisError& e) {
        utility::Error(std::string("翻译结果缓存读取失败:") + e.what());
    }
    // A hit returns without any charge. An entry that does not decode is treated as a miss, and
    // the fresh result is then stored under the same key.
    if (cached && !cached->empty()) {
        adminForm::TranslateOut hit;
        auto r = rec::FromJsonText(*cached, hit, rec::DecodeOptions{.lenient = false, .exactKeys = true});
        if (r) return hit;
        utility::Error("翻译结果缓存解析失败:" + r.error);
    }

    // Values other than "Official" go to azure; AiSettings has already refused an empty one and
    // "none".
    adminForm::TranslateOut out = in.TranslationSource == "Official" ? openAI(ctx, in) : azure(ctx, in);
    try {
        rs.Set(key, rec::ToJson(out).dump(), translate::kCacheTtl);
    } catch (const std::exception& e) {
        // The translation is already charged at this point, so a failed save must not lose it.
        utility::Error(std::string("翻译结果缓存保存失败:") + e.what());
    }
    return out;
}

adminForm::TranslateOut sTranslate::openAI(model::Context& ctx, const adminForm::TranslateIn& in) {
    const auto ai = translate::AiSettings(ctx);
    // The fallback for an unset address also means that the slash loop does not start on an empty
    // string.
    std::string base = cfgutil::Get("ai.officialBaseUrl");
    if (base.empty()) base = "https://api.openai.com/v1";
    while (base.back() == '/') base.pop_back();
    auto reply = translate::ChatCompletion(base + "/chat/completions",
                                           {{"Authorization", "Bearer " + ai.Official.AuthToken}},
                                           translate::kOfficialModel, in.Words);
    utility::Info("--------------翻译结果: " + reply.body);
    return Finish(ctx, *this, in, reply);
}

adminForm::TranslateOut sTranslate::azure(model::Context& ctx, const adminForm::TranslateIn& in) {
    const auto ai = translate::AiSettings(ctx);
    // Half-filled settings stop here, before a request is made or anything is charged.
    if (ai.Azure.Engine.empty() || ai.Azure.EndPoint.empty()) throw xerror::TRANSLATE_CONFIG_ERROR;
    // The address holds the shortened deployment name, while the model field carries the engine
    // name as configured.
    auto reply = translate::ChatCompletion(translate::AzureUrl(ai.Azure.EndPoint, ai.Azure.Engine),
                                           {{"api-key", ai.Azure.ApiKey}}, ai.Azure.Engine, in.Words);
    return Finish(ctx, *this, in, reply);
}

// Writes the cost into charge, so the caller can read Money afterwards. With zero tokens it leaves
// Money as it was and does not touch the balance.
void sTranslate::Charging(model::Context& ctx, service::admin::Charging& charge) {
    if (charge.Tokens == 0) return;
    charge.Money = translate::TokensCost(charge.Tokens);
    try {
        dao::MallShops.Charging(ctx, charge.ShopId, charge.Money);
    } catch (const std::exception&) {
        // Logged by the data layer; the translation stands.
    }
}

void sTranslate::CheckShopMoney(model::Context& ctx, int64_t shopId) {
    // A balance of exactly 0 is refused. The coming cost plays no part, since it is known only
    // after the reply.
    if (dao::MallShops.CheckMoney(ctx, shopId) <= 0) throw xerror::NO_MONEY;
}

service::admin::Translated sTranslate::TransText(model::Context& ctx, int64_t shopId, const std::string& lang,
                                                 const std::string& text) {
    return Prompted(ctx, *this, shopId, lang, "你是一个专业的翻译人员，请将指定的文字翻译成",
                    ",严格按照原格式返回给我，不需要任何注解。翻译的内容如下：", text);
}

service::admin::Translated sTranslate::TransCmd(model::Context& ctx, int64_t shopId, const std::string& lang,
                                                const std::string& text) {
    return Prompted(ctx, *this, shopId, lang,
                    "你是一个专业的翻译人员，这是一段mark down格式的代码，只需要将其中的文字翻译为",
                    "，严格按照原格式返回给我，不需要任何注解。翻译的内容如下：", text);
}

// The instruction to leave keys alone matters to TransHtml, which matches the reply to its source
// texts by those keys.
service::admin::Translated sTranslate::TransJson(model::Context& ctx, int64_t shopId, const std::string& lang,
                                                 const std::string& text) {
    return Prompted(ctx, *this, shopId, lang, "你是一个专业的翻译人员,请将指定的json格式内容翻译为",
                    "。\n翻译要求如下: a.不要翻译对象中的key;\n b.如果value是字符串,翻译value; \n\n3. "
                    "请严格按照原格式返回合法的json字符串,不需要任何注解。\n \n翻译的内容如下:\n",
                    text);
}

}  // namespace logic::admin
