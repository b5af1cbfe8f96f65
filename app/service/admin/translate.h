// ITranslate: the one gate to the chat-completion engines for translations, with the prompt
// builders for text, markdown, JSON and HTML.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/form/adminForm/translate.h"
#include "app/model/context.h"

namespace service::admin {

// A translated text and the usage that paid for it (none when nothing was sent).
struct Translated {
    std::string Text;
    std::optional<adminForm::Tokens> Usage;
};

// One charge of a shop's balance: the caller sets ShopId and Tokens, Charging sets Money.
struct Charging {
    int64_t ShopId = 0;
    int64_t Tokens = 0;
    double Money = 0;
};

// Numbered texts of a document, in ascending number.
using TextTable = std::map<int64_t, std::string>;

class ITranslate {
public:
    virtual ~ITranslate() = default;
    // The prompt through the cache or an engine: 7203 TRANSLATE_CONFIG_ERROR when AI is off,
    // 3508 NO_MONEY when the shop's balance is 0 or less (before the cache), 7200
    // TRANSLATE_FAILED when the engine call fails.
    virtual adminForm::TranslateOut Translator(model::Context& ctx, adminForm::TranslateIn& in) = 0;
    virtual Translated TransText(model::Context& ctx, int64_t shopId, const std::string& lang,
                                 const std::string& text) = 0;
    virtual Translated TransCmd(model::Context& ctx, int64_t shopId, const std::string& lang,
                                const std::string& text) = 0;
    virtual Translated TransJson(model::Context& ctx, int64_t shopId, const std::string& lang,
                                 const std::string& text) = 0;
    // The text nodes of an HTML document in chunks through TransJson, written back into the
    // document; the body's children rendered. A failed chunk stays untranslated (logged); the
    // usage is the sum over the answered chunks. A document without text: "" and no usage.
    virtual Translated TransHtml(model::Context& ctx, int64_t shopId, const std::string& lang,
                                 const std::string& html) = 0;
    // The distinct, trimmed and escaped texts of the document, numbered in document order.
    virtual TextTable Html2Json(const std::string& html) = 0;
    // The document with every text whose number has a non-empty translation replaced.
    virtual std::string Json2Html(const std::string& html, const TextTable& source,
                                  const TextTable& translated) = 0;
    // Takes the cost of the tokens off the shop's balance (nothing for 0 tokens).
    virtual void Charging(model::Context& ctx, service::admin::Charging& charge) = 0;
    // 3508 NO_MONEY when the shop's balance is 0 or less.
    virtual void CheckShopMoney(model::Context& ctx, int64_t shopId) = 0;
};

ITranslate& Translate();
void RegisterTranslate(std::shared_ptr<ITranslate> impl);

}  // namespace service::admin
