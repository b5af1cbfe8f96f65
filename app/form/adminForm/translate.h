// The AI translator's request, result and token usage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "utility/record/record.h"

namespace adminForm {

// The token usage an engine reported for one call.
struct Tokens {
    int64_t PromptTokens = 0;
    int64_t CompletionTokens = 0;
    int64_t TotalTokens = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"prompt_tokens", &Tokens::PromptTokens},
        rec::Field{"completion_tokens", &Tokens::CompletionTokens},
        rec::Field{"total_tokens", &Tokens::TotalTokens},
    };
};

struct TranslateIn {
    int64_t ShopId = 0;             // the shop that pays
    std::string Lang;               // target language code
    std::string Words;              // the complete prompt
    std::string TranslationSource;  // the "use" setting, filled by the translator
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &TranslateIn::ShopId},
        rec::Field{"lang", &TranslateIn::Lang},
        rec::Field{"words", &TranslateIn::Words},
        rec::Field{"translation_source", &TranslateIn::TranslationSource},
    };
};

// A translation; also the value of the translator's cache.
struct TranslateOut {
    int64_t ShopId = 0;
    std::string Lang;
    std::string TranslatedWord;
    std::optional<Tokens> Usage;  // null on failure
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &TranslateOut::ShopId},
        rec::Field{"lang", &TranslateOut::Lang},
        rec::Field{"translated_word", &TranslateOut::TranslatedWord},
        rec::Field{"usage", &TranslateOut::Usage},
    };
};

// The console's direct translation of one object.
struct AiTransReq {
    static constexpr rec::Route route{"/ai/trans", "POST", "ai", "AI翻译"};
    std::string Text;
    std::string Type;
    std::string Lang;
    static constexpr auto fields = std::tuple{
        rec::Field{"text", &AiTransReq::Text, "", "要翻译的内容"},
        rec::Field{"type", &AiTransReq::Type, "", "类型: txt, json, html, cmd"},
        rec::Field{"lang", &AiTransReq::Lang, "", "目标语言代码"},
    };
};

struct AiTransRes {
    std::string Text;
    static constexpr auto fields = std::tuple{
        rec::Field{"text", &AiTransRes::Text, "", "翻译结果"},
    };
};

}  // namespace adminForm
