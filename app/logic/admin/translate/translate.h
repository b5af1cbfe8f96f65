// sTranslate: the AI translator over the chat-completion engines (the direct service or an
// Azure deployment), its Redis cache and the charging of the shop's balance.
#pragma once

#include <string>

#include "app/form/adminForm/sysconfig.h"
#include "app/service/admin/translate.h"
#include "utility/httpclient/httpclient.h"

namespace logic::admin {

class sTranslate : public service::admin::ITranslate {
public:
    adminForm::TranslateOut Translator(model::Context& ctx, adminForm::TranslateIn& in) override;
    service::admin::Translated TransText(model::Context& ctx, int64_t shopId, const std::string& lang,
                                         const std::string& text) override;
    service::admin::Translated TransCmd(model::Context& ctx, int64_t shopId, const std::string& lang,
                                        const std::string& text) override;
    service::admin::Translated TransJson(model::Context& ctx, int64_t shopId, const std::string& lang,
                                         const std::string& text) override;
    service::admin::Translated TransHtml(model::Context& ctx, int64_t shopId, const std::string& lang,
                                         const std::string& html) override;
    service::admin::TextTable Html2Json(const std::string& html) override;
    std::string Json2Html(const std::string& html, const service::admin::TextTable& source,
                          const service::admin::TextTable& translated) override;
    void Charging(model::Context& ctx, service::admin::Charging& charge) override;
    void CheckShopMoney(model::Context& ctx, int64_t shopId) override;

private:
    adminForm::TranslateOut openAI(model::Context& ctx, const adminForm::TranslateIn& in);
    adminForm::TranslateOut azure(model::Context& ctx, const adminForm::TranslateIn& in);
};

namespace translate {

// A chat completion's reply: the first choice's text (when there is a choice), the usage and the
// whole body.
struct Completion {
    std::string content;
    bool hasChoice = false;
    adminForm::Tokens usage;
    std::string body;
};

// One chat completion: the model and one "user" message. A transport failure, an HTTP error, an
// API error or an undecodable reply print "ChatCompletion error: <why>" and throw 7200
// TRANSLATE_FAILED.
Completion ChatCompletion(const std::string& url, httpclient::Headers headers, const std::string& model,
                          const std::string& prompt);

// The cache key of a prompt: "ai_trans_<shop>_" + md5hex("<shop>_<lang>_<prompt>_<source>").
std::string CacheKey(const adminForm::TranslateIn& in);
// The Azure chat-completion address of an end point and engine (the deployment is the engine
// without "." and ":").
std::string AzureUrl(const std::string& endPoint, const std::string& engine);
// The cost of a number of tokens: 0.3 per 1,000, to 5 places.
double TokensCost(int64_t tokens);

}  // namespace translate

}  // namespace logic::admin
