// The rule language on its own: rule texts, and each rule passing and failing on raw values.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "utility/record/record_json.h"
#include "utility/record/validation.h"

namespace record_rules_test {
namespace {

using rec::Json;

// Rule texts are checked when a record compiles.
static_assert(rec::RuleTextError("bail|required|min-length:1").empty());
// The comma in required-if parts another field's name from the value to compare with, here
// pick_up_order and false, so this argument is a pair; the table below refuses "required-if:a"
// because the second half is missing.
static_assert(rec::RuleTextError("bail|required-if:pick_up_order,false|min:1").empty());
static_assert(rec::RuleTextError("required|json#配置不能为空#必须是json数据").empty());
// The "|" inside the parentheses belongs to the pattern, although the same character separates
// rules. A checker that cut at every "|" would see "regex:^(a" and "b)+$" and refuse this text.
static_assert(rec::RuleTextError("regex:^(a|b)+$#bad").empty());
// The misspelt name has to give a non-empty error. Since this is a static_assert, RuleTextError
// must stay usable in a constant expression, and a regression here stops the build instead of
// failing a test run.
static_assert(!rec::RuleTextError("requird").empty());

// Runs the checker and the parser over one table so that they cannot drift apart: ParseRules must
// accept exactly the texts for which RuleTextError returns an empty string.
TEST(RuleText, Errors) {
    struct Case {
        const char* text;
        bool ok;
    };
    // An empty text is a valid set without rules, but an empty piece beside a "|" is an error.
    // Messages pair with rules by position and bail is not counted, so "bail|required#msg" has one
    // message for one rule, while "required#a#b" has two for one and is refused.
    const Case cases[] = {
        {"", true},
        {"required", true},
        {"min:1|max:100#a#b", true},
        {"between:0.01,99.5", true},
        {"length:3,7", true},
        {"in:0,1,2,3", true},
        {"date-format:Y-m-d H:i:s", true},
        {"required#", true},          // empty message: the default text
        {"bail|required#msg", true},  // bail takes no message
        {"unknown", false},
        {"min", false},  // missing argument
        {"min:x", false},
        {"between:1", false},
        {"length:1,b", false},
        {"min-length:-1", false},  // lengths are counts
        {"in:", false},
        {"in:a,,b", false},
        {"required-if:a", false},  // pairs
        {"required||min:1", false},
        {"required|", false},
        {"bail:1", false},
        {"required#a#b", false},        // more messages than rules
        {"min:1|max:100#|a|b", false},  // messages are separated by "#"
        {"#message", false},
        {"regex", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rec::RuleTextError(c.text).empty(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_NO_THROW(rec::ParseRules(c.text)) << c.text;
        } else {
            // The exception type is part of the contract: throwing anything other than
            // std::invalid_argument fails the case too.
            EXPECT_THROW(rec::ParseRules(c.text), std::invalid_argument) << c.text;
        }
    }
}

// Spaces around rules and messages are trimmed, and bail becomes a flag instead of an entry in
// rules. The three messages therefore fall on the three remaining rules: "one" on required, the
// blank on min and "three" on max.
TEST(RuleText, ParsesChainMessagesAndBail) {
    auto set = rec::ParseRules(" bail | required | min:1 | max:100 # one # # three ");
    EXPECT_TRUE(set.bail);
    // An ASSERT, because the lines below index into rules and must not run if the count is wrong.
    ASSERT_EQ(set.rules.size(), 3u);
    EXPECT_EQ(set.rules[0].name, "required");
    EXPECT_EQ(set.rules[0].message, "one");
    EXPECT_EQ(set.rules[1].name, "min");
    EXPECT_EQ(set.rules[1].lo, 1);
    // The blank between two "#" still takes its place. If it were dropped, "three" would slide
    // from max to min.
    EXPECT_EQ(set.rules[1].message, "");
    EXPECT_EQ(set.rules[2].message, "three");
    EXPECT_TRUE(set.HasRequired());

    // Only the first ":" ends the rule name, so the later ":x" stays in the argument, and the "|"
    // in the group does not start a third rule.
    auto regex = rec::ParseRules("required|regex:^(ab|cd):x$");
    ASSERT_EQ(regex.rules.size(), 2u);
    EXPECT_EQ(regex.rules[1].arg, "^(ab|cd):x$");
}

// A value for a case: absent, or JSON text, or a raw string (bytes as given).
struct Value {
    // Kept apart from json because a missing field and a field holding JSON null are different
    // inputs: Check passes a null pointer for the first and a pointer to a null value for the
    // second.
    bool present = false;
    Json json;
};
Value Absent() { return {}; }
// The text is parsed, so J("3") is a number whereas S("3") is a string. Malformed text throws
// while the table is being built.
Value J(const char* text) { return {true, Json::parse(text)}; }
// Nothing is parsed or checked here, which lets a case carry invalid UTF-8 or an embedded NUL.
// Such a case must pass a std::string with its length, since a bare literal would end at the NUL.
Value S(std::string raw) { return {true, Json(std::move(raw))}; }

struct RuleCase {
    const char* rules;
    Value value;
    // The whole expected message: the rule's own text after "#", or else the default text, which
    // contains the field name that Check supplies.
    const char* failure;  // nullptr: passes
};

// Parses the rules, applies them to one field called shop_id and returns the first failure's
// message. An empty result means a pass, so a failure has to carry some text to be noticed.
std::string Check(const char* rules, const Value& v) {
    auto set = rec::ParseRules(rules);
    std::vector<rec::RuleFailure> out;
    // The input only points at the value, so v has to outlive the CheckField call; an absent value
    // goes in as nullptr.
    rec::FieldInput in{"shop_id", v.present ? &v.json : nullptr, nullptr, nullptr};
    rec::CheckField(set, in, true, out);
    return out.empty() ? std::string() : out.front().message;
}

TEST(Rules, EachRulePassesAndFails) {
    // Some rows turn on how a value is measured. "店铺" has length 2 although it takes six bytes in
    // UTF-8, and the number 1234 fails max-length:3 because its text has four characters. For in,
    // 2.0 matches the item "2", so a whole number is compared without its fraction. 1e400 is
    // beyond the range of a double and fails min even though it is written as a large number.
    const RuleCase cases[] = {
        // required: absent, null, "", [] and {} are empty; 0 and false are not.
        {"required", Absent(), "The shop_id field is required"},
        {"required", J("null"), "The shop_id field is required"},
        {"required", S(""), "The shop_id field is required"},
        {"required", J("[]"), "The shop_id field is required"},
        {"required", J("{}"), "The shop_id field is required"},
        {"required", J("0"), nullptr},
        {"required", J("false"), nullptr},
        {"required", S(" "), nullptr},
        {"required#店铺ID不能为空", Absent(), "店铺ID不能为空"},
        // Other rules pass an empty value.
        {"min:1", Absent(), nullptr},
        {"min:1", S(""), nullptr},
        {"email", J("null"), nullptr},
        // min / max / between on numbers and numeric text; anything else fails.
        {"min:1#too small", J("1"), nullptr},
        {"min:1#too small", J("0"), "too small"},
        {"min:1#too small", S("12"), nullptr},
        {"min:1#too small", S("abc"), "too small"},
        {"min:1#too small", J("[5]"), "too small"},
        {"min:1#too small", J("true"), "too small"},
        {"min:1#too small", S("inf"), "too small"},
        {"min:1#too small", S("1e400"), "too small"},
        {"min:0.01", J("0.001"), "The shop_id field must be at least 0.01"},
        {"max:100", J("100"), nullptr},
        {"max:100", J("100.5"), "The shop_id field must be at most 100"},
        {"max:100", J("1e300"), "The shop_id field must be at most 100"},
        {"max:100", J("-18446744073709551615"), nullptr},
        {"between:1,2", J("1.5"), nullptr},
        {"between:1,2", S("3"), "The shop_id field must be between 1 and 2"},
        // lengths count characters, or list elements
        {"length:3,7", S("abc"), nullptr},
        {"length:3,7", S("ab"), "The shop_id field length must be between 3 and 7"},
        {"length:2,2", S("店铺"), nullptr},
        {"min-length:1", S("x"), nullptr},
        {"max-length:3", S("abcd"), "The shop_id field length must be at most 3"},
        {"max-length:3", J("[1,2,3,4]"), "The shop_id field length must be at most 3"},
        {"max-length:3", J("1234"), "The shop_id field length must be at most 3"},
        {"size:4", S("abcd"), nullptr},
        {"size:4", S("abc"), "The shop_id field length must be 4"},
        // in / not-in compare the value's text
        {"in:0,1,2,3#状态可选范围：0~3", J("3"), nullptr},
        {"in:0,1,2,3#状态可选范围：0~3", S("2"), nullptr},
        {"in:0,1,2,3#状态可选范围：0~3", J("2.0"), nullptr},
        {"in:0,1,2,3#状态可选范围：0~3", J("4"), "状态可选范围：0~3"},
        {"in:0,1,2,3#状态可选范围：0~3", J("[1]"), "状态可选范围：0~3"},
        {"in:a,b", S("c"), "The shop_id field must be one of: a, b"},
        {"not-in:a,b", S("a"), "The shop_id field must not be one of: a, b"},
        {"not-in:a,b", S("c"), nullptr},
        // number kinds
        {"integer", J("12"), nullptr},
        {"integer", J("12.0"), nullptr},
        {"integer", S("12"), nullptr},
        {"integer", S("-12"), nullptr},
        {"integer", S("12.5"), "The shop_id field must be an integer"},
        {"integer", S("abc"), "The shop_id field must be an integer"},
        {"integer", S("99999999999999999999999"), "The shop_id field must be an integer"},
        {"float", S("1.5"), nullptr},
        {"float", J("2"), nullptr},
        {"float", S("1.5x"), "The shop_id field must be a number"},
        {"boolean", J("true"), nullptr},
        {"boolean", S("off"), nullptr},
        {"boolean", J("1"), nullptr},
        {"boolean", S("maybe"), "The shop_id field must be a boolean"},
        // dates
        {"date#开始日期格式不正确", S("2024-02-29"), nullptr},
        {"date#开始日期格式不正确", S("2024/2/9"), nullptr},
        {"date#开始日期格式不正确", S("20240229"), nullptr},
        {"date#开始日期格式不正确", S("2024-02-29 23:59:59"), nullptr},
        {"date#开始日期格式不正确", S("2024-02-29T23:59:59.5+08:00"), nullptr},
        {"date#开始日期格式不正确", S("2023-02-29"), "开始日期格式不正确"},
        {"date#开始日期格式不正确", S("2024-13-01"), "开始日期格式不正确"},
        {"date#开始日期格式不正确", S("2024-01-01 24:00:00"), "开始日期格式不正确"},
        {"date#开始日期格式不正确", S("yesterday"), "开始日期格式不正确"},
        {"date#开始日期格式不正确", S("2024-01-01x"), "开始日期格式不正确"},
        {"date-format:Y-m-d H:i:s", S("2024-01-31 08:05:00"), nullptr},
        {"date-format:Y-m-d H:i:s", S("2024-01-31"),
         "The shop_id field must be a date of the format Y-m-d H:i:s"},
        {"date-format:Y-m-d", S("2024-02-30"), "The shop_id field must be a date of the format Y-m-d"},
        {"date-format:Ymd", S("20240131"), nullptr},
        // addresses
        {"email", S("a.b+tag@example.co.uk"), nullptr},
        {"email", S("a@b"), "The shop_id field must be a valid e-mail address"},
        {"email", S("a..b@example.com"), "The shop_id field must be a valid e-mail address"},
        {"email", S("@example.com"), "The shop_id field must be a valid e-mail address"},
        {"url", S("https://shop.example.com/p?id=1&x=%20#top"), nullptr},
        {"url", S("javascript:alert(1)"), "The shop_id field must be a valid URL"},
        {"url", S("https://"), "The shop_id field must be a valid URL"},
        {"url", S("https://a b"), "The shop_id field must be a valid URL"},
        {"domain", S("shop.example.com"), nullptr},
        {"domain", S("localhost"), "The shop_id field must be a valid domain"},
        {"domain", S("-a.com"), "The shop_id field must be a valid domain"},
        {"domain", S("a.123"), "The shop_id field must be a valid domain"},
        {"ip", S("192.168.1.10"), nullptr},
        {"ip", S("::1"), nullptr},
        {"ip", S("256.1.1.1"), "The shop_id field must be a valid IP address"},
        {"ip", S(std::string("1.2.3.4\0x", 9)), "The shop_id field must be a valid IP address"},
        {"ipv4", S("8.8.8.8"), nullptr},
        {"ipv4", S("::1"), "The shop_id field must be a valid IPv4 address"},
        {"ipv4", S("x.y"), "The shop_id field must be a valid IPv4 address"},
        {"ipv4", S("1.2.3"), "The shop_id field must be a valid IPv4 address"},
        {"phone", S("13812345678"), nullptr},
        {"phone", S("12812345678"), "The shop_id field must be a valid mobile phone number"},
        {"phone", S("1381234567"), "The shop_id field must be a valid mobile phone number"},
        // json
        {"required|json#配置不能为空#必须是json数据", S("{\"a\":1}"), nullptr},
        {"required|json#配置不能为空#必须是json数据", J("{\"a\":1}"), nullptr},
        {"required|json#配置不能为空#必须是json数据", S("{a:1}"), "必须是json数据"},
        {"required|json#配置不能为空#必须是json数据", S(""), "配置不能为空"},
        // regex (POSIX extended with \d)
        {"regex:^\\d{6}$#six digits", S("123456"), nullptr},
        {"regex:^\\d{6}$#six digits", S("12345a"), "six digits"},
        {"regex:^(ab|cd)+$", S("abcdab"), nullptr},
        {"regex:^(ab|cd)+$", S("abc"), "The shop_id field is not in the expected format"},
        {"regex:^[\\w-]+$", S("a_b-c"), nullptr},
    };
    for (const auto& c : cases) {
        std::string got = Check(c.rules, c.value);
        // A std::string must not be built from a null pointer, so a passing case is turned into
        // the empty string that Check returns for it.
        std::string want = c.failure ? c.failure : "";
        EXPECT_EQ(got, want) << c.rules << " with " << (c.value.present ? c.value.json.dump() : "<absent>");
    }
}

// Crosses each rule with hostile values and asks only that no exception escapes; whether the value
// passes is left open in the loop. A stack overflow would not be caught here but would end the
// whole test program.
TEST(Rules, OddInputNeverCrashes) {
    // 0xff and 0xfe never occur in UTF-8, and 0xc3 opens a two-byte character whose second byte is
    // missing.
    std::string bad = "\xff\xfe\xc3";
    // Long enough to exhaust the stack of a regex matcher that recurses for each character, which
    // the pattern ^(a|b)*$ would provoke.
    std::string longText(200000, 'a');
    const char* ruleTexts[] = {
        "required|length:1,5", "min:1", "email",          "url",    "domain",  "ip",     "date",
        "date-format:Y-m-d",   "json",  "regex:^(a|b)*$", "in:a,b", "integer", "boolean"};
    for (const char* rules : ruleTexts) {
        // The last three values sit near the edge of double and at the ends of the signed and
        // unsigned 64-bit ranges, where a careless conversion would overflow.
        for (const Value& v : {S(bad), S(longText), J("[[[[1]]]]"), J("{\"a\":[1,{\"b\":2}]}"), J("1e308"),
                               J("-9223372036854775808"), J("18446744073709551615")}) {
            EXPECT_NO_THROW(Check(rules, v)) << rules;
        }
    }
    // Surviving the long text is not enough: the pattern has to match all 200000 characters, so
    // giving up with a failure would be wrong as well.
    EXPECT_EQ(Check("regex:^(a|b)*$", S(longText)), "");
    // Malformed bytes still count towards the length, so these three exceed 2 and give an ordinary
    // failure.
    EXPECT_EQ(Check("max-length:2", S(bad)), "The shop_id field length must be at most 2");
}

TEST(Rules, BailStopsAtTheFirstFailureOfTheField) {
    // Text that is no number breaks both rules, integer and min:1, so the number of failures shows
    // whether checking went on after the first.
    Json v = "abc";
    rec::FieldInput in{"num", &v, nullptr, nullptr};
    for (bool bail : {false, true}) {
        auto set = rec::ParseRules(bail ? "bail|integer|min:1#not a number#too small"
                                        : "integer|min:1#not a number#too small");
        std::vector<rec::RuleFailure> out;
        EXPECT_FALSE(rec::CheckField(set, in, false, out));
        // Stops the test when the count is wrong, as out[0] and out[1] are read next. Without bail
        // both failures are kept in rule order; with it only the first is.
        ASSERT_EQ(out.size(), bail ? 1u : 2u);
        EXPECT_EQ(out[0].message, "not a number");
        if (!bail) {
            EXPECT_EQ(out[1].message, "too small");
        }
    }
}

TEST(TypeNames, ForDocuments) {
    EXPECT_EQ(rec::TypeName<std::string>(), "string");
    EXPECT_EQ(rec::TypeName<int64_t>(), "integer");
    // The optional is looked through to the type it holds, and uint8_t counts as an integer
    // although C++ treats it as a character type.
    EXPECT_EQ(rec::TypeName<std::optional<uint8_t>>(), "integer");
    EXPECT_EQ(rec::TypeName<double>(), "number");
    EXPECT_EQ(rec::TypeName<bool>(), "boolean");
    EXPECT_EQ(rec::TypeName<std::vector<int>>(), "array");
    // The extra parentheses keep the comma between the map's template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((rec::TypeName<std::map<std::string, int>>()), "object");
    EXPECT_EQ(rec::TypeName<utility::DateTime>(), "string");
    // A Json value may be of any kind, so it has no single type name and gives an empty one.
    EXPECT_EQ(rec::TypeName<Json>(), "");
}

}  // namespace
}  // namespace record_rules_test
