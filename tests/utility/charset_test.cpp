/*
 * Pins down small helpers with fixed expectations: random strings, membership checks, the current
 * time, the currency table and the Chinese name of a language. The tests share no state and can
 * run in any order. Lookups here are exact in case, and a miss gives a plain result, such as
 * false, nullptr or the code itself, instead of an error.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "app/com/config/langname.h"
#include "app/consts/currency.h"
#include "utility/charset/charset.h"
#include "utility/timeutil/timeutil.h"

namespace utility_charset_test {
namespace {

TEST(Charset, RandomCreateBytes) {
    std::string s = charset::RandomCreateBytes(6);
    ASSERT_EQ(s.size(), 6u);
    for (char c : s) EXPECT_NE(charset::kAlphanumeric.find(c), std::string_view::npos) << c;

    // If both letters are equally likely, the chance that 200 draws miss one of them is 2 *
    // 2^-200, so the two finds below do not fail by bad luck.
    std::string t = charset::RandomCreateBytes(200, "ab");
    EXPECT_EQ(t.find_first_not_of("ab"), std::string::npos);
    EXPECT_NE(t.find('a'), std::string::npos);
    EXPECT_NE(t.find('b'), std::string::npos);

    std::set<std::string> seen;
    // The set drops duplicates, so a size of 100 means that no two of the strings were equal.
    for (int i = 0; i < 100; ++i) seen.insert(charset::RandomCreateBytes(20));
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_EQ(charset::RandomCreateBytes(0), "");
}

TEST(Charset, IsExists) {
    std::vector<std::string> list{"/member/login", "/captcha"};
    EXPECT_TRUE(charset::IsExists(list, "/captcha"));
    EXPECT_FALSE(charset::IsExists(list, "/Captcha"));
    EXPECT_FALSE(charset::IsExists(std::vector<std::string>{}, ""));
    EXPECT_TRUE(charset::IsExists("admin", "admin"));
    EXPECT_FALSE(charset::IsExists("admin", "admin "));
    EXPECT_TRUE(charset::IsExists(int64_t{42}, "42"));
}

TEST(TimeUtil, NowUtcIsNow) {
    // The bounds come from the clock the time is read from: std::time reads the kernel's coarse
    // clock, which lags it by up to a tick and so can still show the second before.
    auto seconds = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    int64_t before = seconds();
    int64_t now = timeutil::NowUTC().unix;
    EXPECT_GE(now, before);
    // The upper bound is read after NowUTC, so a second that turns during the test does not fail
    // it.
    EXPECT_LE(now, seconds());
}

TEST(Currency, BuiltInTable) {
    const auto& t = consts::AllCurrencys();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t.at("CNY").Label, "人民币");
    EXPECT_EQ(t.at("CNY").Symbol, "\u00A5");
    EXPECT_EQ(t.at("JPY").Symbol, "\u00A5");
    EXPECT_EQ(t.at("EUR").Symbol, "\u20AC");
    EXPECT_EQ(t.at("USD").Label, "US Dollar");
    EXPECT_EQ(consts::CurrencyUSD().Name, "USD");
    EXPECT_EQ(consts::CurrencyCNY().Name, "CNY");
    EXPECT_EQ(consts::FindCurrency("GBP"), nullptr);
    EXPECT_EQ(consts::FindCurrency("usd"), nullptr);
}

// GetLangCnName accepts these local types, so their member names must stay the ones it reads.
struct LangEntry {
    std::string Code, Name, Cname;
};
struct LangSettings {
    std::string Default;
    std::vector<LangEntry> All;
};

TEST(LangName, ChineseNameOrTheCode) {
    // "en" stands twice and the first entry wins: the result is 英语, not 重复.
    std::optional<LangSettings> lang = LangSettings{"en", {{"en", "English", "英语"}, {"fr", "Français", "法语"}, {"en", "x", "重复"}}};
    EXPECT_EQ(config::GetLangCnName(lang, "en"), "英语");
    EXPECT_EQ(config::GetLangCnName(lang, "fr"), "法语");
    EXPECT_EQ(config::GetLangCnName(lang, "FR"), "FR");
    EXPECT_EQ(config::GetLangCnName(lang, "de"), "de");
    EXPECT_EQ(config::GetLangCnName(std::optional<LangSettings>{}, "en"), "en");
}

}  // namespace
}  // namespace utility_charset_test
