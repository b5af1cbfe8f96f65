// The validation rule language of request records.
//
// A field's rule text is a chain of rules joined by "|", then optionally "#" and one message per
// rule, in the order of the rules, separated by "#":
//
//     "required|min:1|max:100#the id is required#the id is too small#the id is too large"
//     "bail|required|min-length:1"
//
// A rule without a message (or with an empty one) answers a default English text naming the
// field ("The shop_id field is required"). `bail` is a flag, not a rule: it takes no message and
// stops the field's checking at its first failing rule (binding always stops at the first failure
// of the whole request; the flag matters when every failure is collected, see rec::Validate).
//
// Rules look at the request's raw value (before conversion to the member's type). A value that is
// absent, null, "", [] or {} is empty: only the required rules look at an empty value, every other
// rule passes it. Rules (arguments after ":"):
//
//   required                  not empty (0 and false are not empty)
//   required-if:f,v[,f,v...]  required when another field f of the same record has the value v
//                             (booleans and numbers compare by value; an absent boolean or number
//                             field counts as false / 0)
//   in:a,b,...  not-in:a,...  the value's text is (is not) one of the items
//   min:n  max:n  between:a,b the value is a number and >= n, <= n, within [a, b]
//   length:a,b  min-length:n  max-length:n  size:n
//                             the number of characters (UTF-8 code points; elements of a list)
//   integer  float  boolean   a whole number, a number, one of 1/0/true/false/on/off/yes/no
//   date                      a calendar date: YYYY-MM-DD (also "/" or "." between the parts,
//                             or YYYYMMDD), optionally followed by a time of day
//   date-format:fmt           a date in the layout fmt: Y year, m month, d day, H hour, i minute,
//                             s second (two digits each, Y four), y two-digit year, n/j month/day
//                             and G hour in one or two digits, "\" quotes the next character,
//                             anything else stands for itself
//   email  url  domain  ip    an e-mail address; an http, https, ftp or file URL; a domain name;
//                             an IPv4 or IPv6 address
//   ipv4                      an IPv4 address in dotted-decimal form
//   phone                     a mainland-China mobile number (11 digits starting with 13 to 19)
//   json                      valid JSON text (or a JSON object or list)
//   regex:pattern             the text matches the POSIX extended pattern (\d, \w, \s and their
//                             capitals are understood); the pattern takes the rest of the rule
//                             chain, so regex is written last, and cannot hold "#"
//
// Rule texts are checked when the record is compiled (rec::Bind asserts rec::RulesValid<T>());
// a chain is parsed once per field and cached.
#pragma once

#include <cstddef>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace rec {

using Json = nlohmann::ordered_json;

enum class RuleKind {
    Required,
    RequiredIf,
    In,
    NotIn,
    Between,
    Min,
    Max,
    Length,
    MinLength,
    MaxLength,
    Size,
    Integer,
    Float,
    Boolean,
    Date,
    DateFormat,
    Email,
    Url,
    Domain,
    Ip,
    Ipv4,
    Phone,
    JsonText,
    Regex,
};

struct Rule {
    RuleKind kind{};
    std::string_view name;                // as written ("min-length")
    std::string_view arg;                 // the text after ":" ("1", "0,3", "a,b")
    std::vector<std::string> items;       // in / not-in items, required-if field and value pairs
    double lo = 0, hi = 0;                // numeric arguments (one-argument rules use lo)
    std::string_view message;             // the declared message; empty means the default text
    std::shared_ptr<const void> pattern;  // compiled regex

    bool IsRequired() const { return kind == RuleKind::Required || kind == RuleKind::RequiredIf; }
};

struct RuleSet {
    bool bail = false;
    std::vector<Rule> rules;  // in order, bail left out

    bool Empty() const { return rules.empty(); }
    bool HasRequired() const;
    // Whether a rule judges the value's type itself (integer, float, boolean, date, json), with
    // a message of its own.
    bool JudgesType() const {
        for (const auto& r : rules)
            if (r.kind == RuleKind::Integer || r.kind == RuleKind::Float || r.kind == RuleKind::Boolean ||
                r.kind == RuleKind::Date || r.kind == RuleKind::DateFormat || r.kind == RuleKind::JsonText)
                return true;
        return false;
    }
};

// Parses a rule text; throws std::invalid_argument naming the fault. The views in the result
// point into `text`, which must outlive it (rule texts are string literals).
RuleSet ParseRules(std::string_view text);

// The text a failing rule answers: its declared message, else the default text for `field`.
std::string RuleMessage(const Rule& rule, std::string_view field);

// ---- checking one field ------------------------------------------------------------------

// A record's parameters as validation sees them: the request object with the fields' defaults
// laid over it.
struct DefaultValue {
    std::string_view field;
    const Json* value;
};
struct ParamView {
    const Json* object = nullptr;  // null when the record has no object to read from
    const DefaultValue* defaults = nullptr;
    size_t defaultCount = 0;

    // The parameter for a field name: a default first, else the request key (rec::FindKey).
    const Json* Find(std::string_view field) const;
};

struct FieldInput {
    std::string_view field;   // the field's name, used in default texts
    const Json* value;        // its raw value, null when absent
    const ParamView* params;  // the record's other parameters (required-if)
    // The type name (rec::TypeName) of another field of the same record, "" when unknown.
    std::string_view (*typeOf)(std::string_view field) = nullptr;
};

struct RuleFailure {
    const Rule* rule;
    std::string message;
};

// Checks the value against the rules in order and appends each failure to `out`. Stops after the
// first failure when `firstOnly` or when the chain has bail. Returns whether everything passed.
bool CheckField(const RuleSet& rules, const FieldInput& in, bool firstOnly, std::vector<RuleFailure>& out);

// Whether a raw value counts as empty for the rules: absent, null, "", [] or {}.
bool IsEmptyParam(const Json* value);

// ---- compile-time check of rule texts -----------------------------------------------------

namespace detail {

enum class ArgShape { None, Number, Count, TwoNumbers, TwoCounts, List, Pairs, Text };

struct RuleSpec {
    std::string_view name;
    RuleKind kind;
    ArgShape shape;
};

inline constexpr RuleSpec kRuleSpecs[] = {
    {"required", RuleKind::Required, ArgShape::None},
    {"required-if", RuleKind::RequiredIf, ArgShape::Pairs},
    {"in", RuleKind::In, ArgShape::List},
    {"not-in", RuleKind::NotIn, ArgShape::List},
    {"between", RuleKind::Between, ArgShape::TwoNumbers},
    {"min", RuleKind::Min, ArgShape::Number},
    {"max", RuleKind::Max, ArgShape::Number},
    {"length", RuleKind::Length, ArgShape::TwoCounts},
    {"min-length", RuleKind::MinLength, ArgShape::Count},
    {"max-length", RuleKind::MaxLength, ArgShape::Count},
    {"size", RuleKind::Size, ArgShape::Count},
    {"integer", RuleKind::Integer, ArgShape::None},
    {"float", RuleKind::Float, ArgShape::None},
    {"boolean", RuleKind::Boolean, ArgShape::None},
    {"date", RuleKind::Date, ArgShape::None},
    {"date-format", RuleKind::DateFormat, ArgShape::Text},
    {"email", RuleKind::Email, ArgShape::None},
    {"url", RuleKind::Url, ArgShape::None},
    {"domain", RuleKind::Domain, ArgShape::None},
    {"ip", RuleKind::Ip, ArgShape::None},
    {"ipv4", RuleKind::Ipv4, ArgShape::None},
    {"phone", RuleKind::Phone, ArgShape::None},
    {"json", RuleKind::JsonText, ArgShape::None},
    {"regex", RuleKind::Regex, ArgShape::Text},
};

inline constexpr size_t kNoRule = sizeof(kRuleSpecs) / sizeof(kRuleSpecs[0]);

// The index of a rule in kRuleSpecs, kNoRule when there is none of that name.
constexpr size_t FindRuleSpec(std::string_view name) {
    for (size_t i = 0; i < kNoRule; ++i) {
        if (kRuleSpecs[i].name == name) return i;
    }
    return kNoRule;
}

constexpr bool IsBlankChar(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr std::string_view TrimText(std::string_view s) {
    while (!s.empty() && IsBlankChar(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlankChar(s.back())) s.remove_suffix(1);
    return s;
}

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number: optional sign, digits with an optional fraction, optional exponent.
constexpr bool IsNumberText(std::string_view s) {
    s = TrimText(s);
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exp = 0;
        while (i < s.size() && IsDigit(s[i])) ++i, ++exp;
        if (exp == 0) return false;
    }
    return i == s.size();
}

constexpr bool IsCountText(std::string_view s) {
    s = TrimText(s);
    if (s.empty() || s.size() > 9) return false;
    for (char c : s) {
        if (!IsDigit(c)) return false;
    }
    return true;
}

// Counts the comma-separated items of a list, 0 when an item is empty.
constexpr size_t CountItems(std::string_view s) {
    size_t n = 0;
    while (true) {
        size_t comma = s.find(',');
        if (TrimText(s.substr(0, comma)).empty()) return 0;
        ++n;
        if (comma == std::string_view::npos) return n;
        s.remove_prefix(comma + 1);
    }
}

constexpr bool ItemsAre(std::string_view s, size_t count, bool (*ok)(std::string_view)) {
    if (CountItems(s) != count) return false;
    while (true) {
        size_t comma = s.find(',');
        if (!ok(s.substr(0, comma))) return false;
        if (comma == std::string_view::npos) return true;
        s.remove_prefix(comma + 1);
    }
}

// Splits a rule text into its rule chain and its messages.
struct RuleTextParts {
    std::string_view chain;
    std::string_view messages;  // after the first "#"; empty when there is none
    bool hasMessages = false;
};

constexpr RuleTextParts SplitRuleText(std::string_view text) {
    size_t hash = text.find('#');
    if (hash == std::string_view::npos) return {TrimText(text), {}, false};
    return {TrimText(text.substr(0, hash)), text.substr(hash + 1), true};
}

// Walks a rule chain: each Next gives one rule's name and argument. A regex takes the rest of
// the chain as its pattern. An empty item ("a||b", a trailing "|") comes out with an empty name.
struct RuleCursor {
    std::string_view rest;
    bool done;

    constexpr explicit RuleCursor(std::string_view chain) : rest(chain), done(chain.empty()) {}

    constexpr bool Next(std::string_view& name, std::string_view& arg) {
        if (done) return false;
        size_t bar = rest.find('|');
        std::string_view item = rest.substr(0, bar);
        size_t colon = item.find(':');
        name = TrimText(item.substr(0, colon));
        if (name == "regex" && colon != std::string_view::npos) {
            arg = TrimText(rest.substr(colon + 1));
            done = true;
            return true;
        }
        arg = colon == std::string_view::npos ? std::string_view{} : TrimText(item.substr(colon + 1));
        if (bar == std::string_view::npos)
            done = true;
        else
            rest.remove_prefix(bar + 1);
        return true;
    }
};

// Takes the next message of the message part.
constexpr bool NextMessage(std::string_view& messages, bool& more, std::string_view& message) {
    if (!more) return false;
    size_t hash = messages.find('#');
    message = TrimText(messages.substr(0, hash));
    if (hash == std::string_view::npos)
        more = false;
    else
        messages.remove_prefix(hash + 1);
    return true;
}

constexpr bool ArgFits(ArgShape shape, std::string_view arg) {
    switch (shape) {
        case ArgShape::None:
            return arg.empty();
        case ArgShape::Number:
            return IsNumberText(arg);
        case ArgShape::Count:
            return IsCountText(arg);
        case ArgShape::TwoNumbers:
            return ItemsAre(arg, 2, IsNumberText);
        case ArgShape::TwoCounts:
            return ItemsAre(arg, 2, IsCountText);
        case ArgShape::List:
            return CountItems(arg) > 0;
        case ArgShape::Pairs:
            return CountItems(arg) > 0 && CountItems(arg) % 2 == 0;
        case ArgShape::Text:
            return !arg.empty();
    }
    return false;
}

}  // namespace detail

// Why a rule text is not valid, or "" when it is. Usable at compile time.
constexpr std::string_view RuleTextError(std::string_view text) {
    auto parts = detail::SplitRuleText(text);
    detail::RuleCursor cursor(parts.chain);
    std::string_view name, arg;
    size_t checking = 0;
    bool any = false;
    while (cursor.Next(name, arg)) {
        any = true;
        if (name.empty()) return "empty rule in the chain";
        if (name == "bail") {
            if (!arg.empty()) return "bail takes no argument";
            continue;
        }
        size_t spec = detail::FindRuleSpec(name);
        if (spec == detail::kNoRule) return "unknown rule";
        if (!detail::ArgFits(detail::kRuleSpecs[spec].shape, arg)) return "bad rule argument";
        ++checking;
    }
    if (!any && parts.hasMessages) return "messages without rules";
    std::string_view messages = parts.messages, message;
    bool more = parts.hasMessages;
    size_t count = 0;
    while (detail::NextMessage(messages, more, message)) {
        if (message.find('|') != std::string_view::npos) return "messages are separated by \"#\", not \"|\"";
        ++count;
    }
    if (count > checking) return "more messages than rules";
    return {};
}

}  // namespace rec
