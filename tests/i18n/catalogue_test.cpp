// The shipped message catalogues: every message key has a real text in every supported
// language, placeholders survive translation, and the files hold nothing the system never asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <toml++/toml.h>
#include <vector>

#include "internal/i18n/i18n.h"
#include "tests/i18n/cjk.h"
#include "tests/support/env.h"
#include "xerror/plain.h"
#include "xerror/xerror.h"

namespace i18n_catalogue_test {
namespace {

const std::vector<std::string> kLangs{"zh-CN", "en-US", "fr-FR"};

// Keys translated through the catalogues besides the coded errors and the plain texts: the
// success message and the plain errors of a full shopping cart and of a refused upload type.
const std::vector<std::string> kExtraKeys{"SUCCESS", "SHOPPING_CART_IS_FULL", "UPLOAD_FILE_TYPE_REFUSED"};

using i18ntest::HasCjk;

size_t Placeholders(std::string_view text) {
    size_t n = 0;
    for (size_t at = text.find("%s"); at != std::string_view::npos; at = text.find("%s", at + 2)) ++n;
    return n;
}

std::string Dir() { return testsupport::SourceDir() + "/i18n"; }

std::set<std::string> CodedKeys() {
    std::set<std::string> keys(kExtraKeys.begin(), kExtraKeys.end());
    for (const auto* e : xerror::All()) keys.insert(e->Message());
    return keys;
}

toml::table Load(const std::string& lang) { return toml::parse_file(Dir() + "/" + lang + ".toml"); }

// The plain texts of the catalogues: the zh-CN keys that are neither coded errors nor extras.
std::set<std::string> PlainKeys() {
    std::set<std::string> out;
    const auto coded = CodedKeys();
    for (auto&& [k, v] : Load("zh-CN"))
        if (!coded.count(std::string(k.str()))) out.insert(std::string(k.str()));
    return out;
}

// Every source file of the system, as one text.
const std::string& Sources() {
    static const std::string all = [] {
        std::string text;
        for (const char* dir : {"app", "boot", "db", "internal", "xerror", "utility"}) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(testsupport::SourceDir() + "/" + dir)) {
                auto ext = e.path().extension();
                if (ext != ".cpp" && ext != ".h" && ext != ".inc") continue;
                std::ifstream in(e.path());
                std::stringstream buf;
                buf << in.rdbuf();
                text += buf.str();
            }
        }
        return text;
    }();
    return all;
}

// Whether the code says the text: each of its pieces between the "%s" of its values.
bool Said(std::string_view text) {
    for (size_t from = 0; from <= text.size();) {
        size_t at = text.find("%s", from);
        std::string_view piece = text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
        if (!piece.empty() && Sources().find(piece) == std::string::npos) return false;
        if (at == std::string_view::npos) break;
        from = at + 2;
    }
    return true;
}

class Catalogues : public ::testing::Test {
protected:
    static void SetUpTestSuite() { i18n::SetLanguages(kLangs, Dir()); }
};

TEST_F(Catalogues, EveryKeyHasATextInEveryLanguage) {
    for (const auto& lang : kLangs) {
        const auto* t = i18n::Get(lang);
        ASSERT_NE(t, nullptr) << lang;
        for (const auto& key : CodedKeys()) {
            std::string text = t->T(key);
            EXPECT_NE(text, key) << lang << " has no text for " << key;
            EXPECT_FALSE(text.empty()) << lang << " " << key;
        }
    }
}

TEST_F(Catalogues, FilesHoldOnlyKnownKeysWithTextValues) {
    // A misspelt key would leave the real one untranslated; the loader skips it silently. A plain
    // text is known while the code still says it.
    const auto coded = CodedKeys();
    const auto plain = PlainKeys();
    for (const auto& key : plain) EXPECT_TRUE(Said(key)) << "no code says " << key;
    for (const auto& lang : kLangs) {
        toml::table tbl;
        ASSERT_NO_THROW(tbl = Load(lang)) << lang;
        EXPECT_EQ(tbl.size(), coded.size() + plain.size()) << lang;
        for (auto&& [k, v] : tbl) {
            std::string key(k.str());
            EXPECT_TRUE(coded.count(key) || plain.count(key)) << lang << ": unknown key " << key;
            EXPECT_TRUE(v.is_string()) << lang << ": " << key << " is not a text";
        }
    }
}

TEST_F(Catalogues, PlainTextsKeepTheirChineseAndReadInEveryLanguage) {
    const auto plain = PlainKeys();
    ASSERT_GT(plain.size(), 250u);
    for (const auto& key : plain) {
        const std::string zh = i18n::Get("zh-CN")->T(key);
        EXPECT_EQ(zh, key) << "zh-CN changes the text " << key;
        for (const char* lang : {"en-US", "fr-FR"}) {
            const std::string text = i18n::Get(lang)->T(key);
            EXPECT_FALSE(HasCjk(text)) << lang << " " << key << ": " << text;
            const bool sameInEnglish = key == "Not Authorized" && std::string_view(lang) == "en-US";
            if (!sameInEnglish) {
                EXPECT_NE(text, key) << lang << " " << key;
            }
            EXPECT_EQ(Placeholders(text), Placeholders(key)) << lang << " " << key << ": " << text;
        }
    }
}

TEST_F(Catalogues, SuccessTextInChinese) {
    EXPECT_EQ(i18n::Get("zh-CN")->T("SUCCESS"), "操作成功");
}

TEST_F(Catalogues, PlaceholderTextsKeepTheirPlaceholders) {
    struct Case {
        const xerror::Error& err;
        std::vector<std::string> placeholders;
    };
    const std::vector<Case> cases{
        {xerror::ORDER_PAYING, {"{time}"}},
        {xerror::ORDER_PAYMENT_AMOUNT_NOT_MEET_DISCOUNT_INFO_ERROR, {"{min_amount}", "{amount}"}},
        {xerror::ORDER_ITEM_COUNT_NOT_MEET_DISCOUNT_INFO_ERROR, {"{min_num}", "{count}"}},
        {xerror::DISCOUNT_ITEM_MATCHING_ERROR, {"{goods_name}"}},
    };
    for (const auto& lang : kLangs) {
        for (const auto& c : cases) {
            std::string text = c.err.Translate(lang).Message();
            for (const auto& p : c.placeholders)
                EXPECT_NE(text.find(p), std::string::npos) << lang << " " << c.err.Message() << ": " << text;
        }
    }
}

TEST_F(Catalogues, RawPartFollowsTheTranslatedKey) {
    std::string msg = xerror::Error(3102, "ORDER_CLOSED::123").Translate("en-US").Message();
    ASSERT_GT(msg.size(), 4u);
    EXPECT_EQ(msg.substr(msg.size() - 4), ":123");
    EXPECT_NE(msg, "ORDER_CLOSED:123");
    // A fixed text as the raw part is read in the locale too; zh-CN reads as it was written.
    const xerror::Error state(2002, "REQUEST_PARAMETER_WRONG::状态不合法");
    EXPECT_EQ(state.Translate("en-US").Message(), i18n::Get("en-US")->T("REQUEST_PARAMETER_WRONG") + ":Invalid state");
    EXPECT_EQ(state.Translate("zh-CN").Message(), i18n::Get("zh-CN")->T("REQUEST_PARAMETER_WRONG") + ":状态不合法");
}

TEST_F(Catalogues, PlainErrorsFillTheirValuesIntoTheLocaleText) {
    const xerror::PlainError e("%s字段不可作为查询条件", {"price"});
    EXPECT_STREQ(e.what(), "price字段不可作为查询条件");
    EXPECT_EQ(e.In("zh-CN"), "price字段不可作为查询条件");
    EXPECT_EQ(e.In("en-US"), "price cannot be used as a query condition");
    EXPECT_EQ(e.In("fr-FR"), "price ne peut pas servir de condition de recherche");
    EXPECT_EQ(e.In("de-DE"), "price字段不可作为查询条件");  // no catalogue: the format as written
    // A value's own "%s" is not filled; a "%s" without a value stays.
    EXPECT_EQ(xerror::Fill("%s-%s", {"%s"}), "%s-%s");
    EXPECT_EQ(xerror::Fill("a%sb", {"1", "2"}), "a1b");
}

}  // namespace
}  // namespace i18n_catalogue_test
