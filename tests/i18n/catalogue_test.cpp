// The shipped message catalogues: every message key has a real text in every supported
// language, placeholders survive translation, and the files hold nothing the system never asks.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <toml++/toml.h>
#include <vector>

#include "internal/i18n/i18n.h"
#include "tests/support/env.h"
#include "xerror/xerror.h"

namespace i18n_catalogue_test {
namespace {

const std::vector<std::string> kLangs{"zh-CN", "en-US", "fr-FR"};

// Keys translated through the catalogues besides the coded errors: the success message, the
// plain errors of a full shopping cart and of a refused upload type, and the storefront's fixed
// texts and plain errors, whose key is their Chinese text (so zh-CN may keep it as it is), and
// the order export's refusal of a long period.
const std::vector<std::string> kExtraKeys{"SUCCESS",     "SHOPPING_CART_IS_FULL", "UPLOAD_FILE_TYPE_REFUSED",
                                          "sku信息不存在", "处理成功",             "密码不正确",
                                          "两次密码不一致", "数据不存在",          "用户信息错误",
                                          "ORDER_EXPORT_RANGE_TOO_LONG"};

bool IsChineseKey(const std::string& key) {
    return std::any_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::string Dir() { return testsupport::SourceDir() + "/i18n"; }

std::set<std::string> AllKeys() {
    std::set<std::string> keys(kExtraKeys.begin(), kExtraKeys.end());
    for (const auto* e : xerror::All()) keys.insert(e->Message());
    return keys;
}

class Catalogues : public ::testing::Test {
protected:
    static void SetUpTestSuite() { i18n::SetLanguages(kLangs, Dir()); }
};

TEST_F(Catalogues, EveryKeyHasATextInEveryLanguage) {
    for (const auto& lang : kLangs) {
        const auto* t = i18n::Get(lang);
        ASSERT_NE(t, nullptr) << lang;
        for (const auto& key : AllKeys()) {
            std::string text = t->T(key);
            if (lang != "zh-CN" || !IsChineseKey(key)) {
                EXPECT_NE(text, key) << lang << " has no text for " << key;
            }
            EXPECT_FALSE(text.empty()) << lang << " " << key;
        }
    }
}

TEST_F(Catalogues, FilesHoldOnlyKnownKeysWithTextValues) {
    // A misspelt key would leave the real one untranslated; the loader skips it silently.
    const auto known = AllKeys();
    for (const auto& lang : kLangs) {
        toml::table tbl;
        ASSERT_NO_THROW(tbl = toml::parse_file(Dir() + "/" + lang + ".toml")) << lang;
        EXPECT_EQ(tbl.size(), known.size()) << lang;
        for (auto&& [k, v] : tbl) {
            EXPECT_TRUE(known.count(std::string(k.str()))) << lang << ": unknown key " << k.str();
            EXPECT_TRUE(v.is_string()) << lang << ": " << k.str() << " is not a text";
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
}

}  // namespace
}  // namespace i18n_catalogue_test
