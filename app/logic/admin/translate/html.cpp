// HTML translation: the text nodes of a document in numbered JSON chunks through TransJson,
// the translations written back into a fresh parse of the same document.
#include "utility/html/html.h"

#include <charconv>
#include <exception>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>
#include <vector>

#include "app/logic/admin/translate/htmltext.h"
#include "app/logic/admin/translate/translate.h"
#include "utility/logger.h"

namespace logic::admin {
namespace {

using service::admin::TextTable;

// A reply as a table: a JSON object of decimal numbers to texts, else none.
std::optional<TextTable> ReplyTable(const std::string& reply) {
    // With exceptions switched off, malformed JSON parses to a discarded value, which is not an
    // object and so ends like an array would.
    auto j = nlohmann::json::parse(reply, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    TextTable out;
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& key = it.key();
        int64_t n = 0;
        auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), n);
        // One bad member rejects the whole reply. The number must use up the key to its last
        // character, so "12a" fails, as does an empty key or a nested value.
        if (key.empty() || ec != std::errc() || end != key.data() + key.size() || !it->is_string())
            return std::nullopt;
        out[n] = it->get<std::string>();
    }
    return out;
}

}  // namespace

// A repeated text keeps its first number but still uses one up: the nodes "Home", "Cart", "Home",
// "Shop" give 0, 1 and 3. Blank nodes use no number.
TextTable sTranslate::Html2Json(const std::string& html) {
    TextTable out;
    std::set<std::string> seen;
    int64_t n = 0;
    html::Document doc(html);
    doc.EachText([&](const std::string& data) {
        std::string text = translate::EscapeText(translate::TrimSpace(data));
        if (text.empty()) return;
        if (seen.insert(text).second) out[n] = std::move(text);
        ++n;
    });
    return out;
}

std::string sTranslate::Json2Html(const std::string& html, const TextTable& source,
                                  const TextTable& translated) {
    // Keyed by source text and not by number, so one translation serves all nodes with that text,
    // including the repeats that Html2Json left out.
    std::unordered_map<std::string, std::string> replacement;
    for (const auto& [n, text] : source) {
        auto t = translated.find(n);
        if (t != translated.end() && !t->second.empty()) replacement[text] = t->second;
    }
    html::Document doc(html);
    return doc.RenderBody([&](const std::string& data) -> std::optional<std::string> {
        // The key needs the same trim and escape, in the same order, as in Html2Json, or the
        // lookup would miss.
        auto r = replacement.find(translate::EscapeText(translate::TrimSpace(data)));
        if (r == replacement.end()) return std::nullopt;
        // The engine answers in the escaped form it was sent: decoded once, it is plain text
        // again, which the serializer escapes.
        return html::UnescapeText(r->second);
    });
}

service::admin::Translated sTranslate::TransHtml(model::Context& ctx, int64_t shopId, const std::string& lang,
                                                 const std::string& html) {
    const TextTable texts = Html2Json(html);
    // A document without text costs no engine call and gives an empty result, which TransWords
    // tests for.
    if (texts.empty()) return {};
    adminForm::Tokens total;
    TextTable source, translated;
    for (const auto& chunk : translate::Chunks(texts)) {
        const std::string json = translate::ChunkJson(chunk);
        service::admin::Translated reply;
        try {
            reply = TransJson(ctx, shopId, lang, json);
        } catch (const std::exception& e) {
            utility::Error(std::string("翻译失败 ") + e.what() + " " + json + " ");
            // A failed chunk adds nothing to source or translated, so its texts get no replacement
            // while the other chunks go on.
            continue;
        }
        // Added up before the reply is read, because the tokens are spent even when the reply
        // turns out to be unusable.
        if (reply.Usage) {
            total.PromptTokens += reply.Usage->PromptTokens;
            total.CompletionTokens += reply.Usage->CompletionTokens;
            total.TotalTokens += reply.Usage->TotalTokens;
        }
        auto table = ReplyTable(reply.Text);
        if (!table) {
            utility::Error("解析翻译后的words失败 the reply is not an object of numbers to texts: " +
                           reply.Text);
            continue;
        }
        translated.insert(table->begin(), table->end());
        source.insert(chunk.begin(), chunk.end());
        // A differing count is only logged. A number that is absent from the reply is passed over
        // in Json2Html, and the rest of the chunk is still used.
        if (table->size() != chunk.size())
            utility::Info("翻译后的words长度不一致 " + json + " " + reply.Text);
    }
    try {
        return {Json2Html(html, source, translated), total};
    } catch (const std::exception& e) {
        utility::Error(std::string("Json2Html error:") + e.what());
        // Without the rendered document there is no partial result to give back, so this error
        // goes to the caller, unlike a chunk's.
        throw;
    }
}

}  // namespace logic::admin
