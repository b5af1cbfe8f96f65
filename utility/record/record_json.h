// JSON encoding and decoding of records (see record.h). Key order follows the field table.
#pragma once

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "utility/datetime.h"
#include "utility/record/record.h"

namespace rec {

using Json = nlohmann::ordered_json;

// Lower-cases and drops "_", "-", "." and blanks: request keys match field names this way
// when they do not match exactly ("shopId" binds "shop_id").
std::string NormalizeKey(std::string_view key);

// Whether two names are equal once normalised (NormalizeKey), without building either.
bool SameKey(std::string_view a, std::string_view b);

// Finds the member of obj for a field: the exact name first, then the normalised name.
// Returns nullptr when the object has no such key.
const Json* FindKey(const Json& obj, std::string_view name, bool caseInsensitive = true);

struct DecodeOptions {
    // Lenient: scalars convert freely ("12" to 12, 1 to "1", "true" to true, unparseable
    // numbers to 0). Strict: a value of the wrong JSON type is an error (the field keeps its
    // value and decoding goes on with the next field).
    bool lenient = true;
    // Members match field names exactly (no case or separator folding).
    bool exactKeys = false;
    // Request binding (with lenient): a number member takes a number or a text that is exactly
    // one (a whole one for an integer member; "" and null read as 0), a text member a text or a
    // scalar; anything else (a boolean for a number, a list or object for a text, "12abc") is
    // an error.
    bool request = false;
};

struct DecodeResult {
    DecodeResult() = default;
    explicit DecodeResult(std::string failure) : error(std::move(failure)) {}
    std::string error;  // the first failure, empty when none
    // Of a value of the wrong type: what the member takes ("a whole number") and the value as
    // short JSON text; the error names the path to it in front.
    std::string expected, value;
    explicit operator bool() const { return error.empty(); }
};

// The JSON type of a member for documents: "string", "integer", "number", "boolean", "array" or
// "object"; "" for a member that holds any JSON value (rec::Json). Optionals give their inner type.
template <class M>
constexpr std::string_view TypeName() {
    if constexpr (IsOptional<M>::value) return TypeName<typename M::value_type>();
    else if constexpr (std::is_same_v<M, bool>) return "boolean";
    else if constexpr (std::is_integral_v<M>) return "integer";
    else if constexpr (std::is_floating_point_v<M>) return "number";
    else if constexpr (std::is_same_v<M, std::string> || std::is_same_v<M, utility::DateTime>) return "string";
    else if constexpr (IsVector<M>::value) return "array";
    else if constexpr (Record<M> || IsStringMap<M>::value) return "object";
    else return "";
}

// ---- encoding -------------------------------------------------------------------------

template <class V>
void Encode(Json& out, const V& v);

template <class V>
Json ToJson(const V& v) {
    Json j;
    Encode(j, v);
    return j;
}

template <class V>
bool IsEmptyValue(const V& v) {
    if constexpr (IsOptional<V>::value) {
        return !v.has_value();
    } else if constexpr (std::is_same_v<V, std::string> || IsVector<V>::value || IsStringMap<V>::value) {
        return v.empty();
    } else if constexpr (std::is_arithmetic_v<V>) {
        return v == V{};
    } else if constexpr (std::is_same_v<V, Json>) {
        return v.is_null();
    } else {
        return false;
    }
}

template <class V>
void Encode(Json& out, const V& v) {
    if constexpr (Record<V>) {
        out = Json::object();
        ForEachField(v, [&](const auto& f, const auto& member) {
            if (f.omitEmpty && IsEmptyValue(member)) return;
            Encode(out[std::string(f.name)], member);
        });
    } else if constexpr (IsOptional<V>::value) {
        if (v) Encode(out, *v);
        else out = nullptr;
    } else if constexpr (IsVector<V>::value) {
        out = Json::array();
        for (const auto& e : v) {
            Json item;
            Encode(item, e);
            out.push_back(std::move(item));
        }
    } else if constexpr (IsStringMap<V>::value) {
        out = Json::object();
        for (const auto& [k, e] : v) Encode(out[k], e);
    } else if constexpr (std::is_same_v<V, utility::DateTime>) {
        out = v.Format();
    } else if constexpr (std::is_same_v<V, Json>) {
        out = v;
    } else if constexpr (std::is_same_v<V, nlohmann::json>) {
        out = Json::parse(v.dump());
    } else {
        out = v;
    }
}

// ---- decoding -------------------------------------------------------------------------

namespace detail {

bool ParseInt(std::string_view s, int64_t& out);
bool ParseUInt(std::string_view s, uint64_t& out);
bool ParseDouble(std::string_view s, double& out);
bool ParseBool(std::string_view s);
bool IsBlank(std::string_view s);       // empty or only white space
std::string ScalarText(const Json& j);  // a scalar as text ("12", "1.5", "true", "")
// A value as short JSON text for error messages: bytes that are not UTF-8 are replaced and long
// texts are cut.
std::string ShortText(const Json& j);

// A whole number within the range of I: the double's integral part, refused when out of range.
template <class I>
bool IntegralFromDouble(double d, I& out) {
    if (!std::isfinite(d)) return false;
    d = std::trunc(d);
    constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<I>::max()) + 1.0;
    if (d < lo || d >= hi) return false;
    // A 64-bit minimum reached by a double may be a smaller number rounded up to it.
    if (sizeof(I) == 8 && std::is_signed_v<I> && d == lo) return false;
    out = static_cast<I>(d);
    return true;
}

template <class I, class V>
bool IntegralInRange(V v, I& out) {
    if (!std::in_range<I>(v)) return false;
    out = static_cast<I>(v);
    return true;
}

// Values out of the range of I are refused, lenient or not; unparseable text reads as 0 when
// lenient, and is refused in request binding (as are booleans and fractions there).
template <class I>
bool ToIntegral(const Json& j, I& out, bool lenient, bool request = false) {
    if (j.is_number_unsigned()) return IntegralInRange(j.get<uint64_t>(), out);
    if (j.is_number_integer()) return IntegralInRange(j.get<int64_t>(), out);
    if (j.is_number_float()) {
        double d = j.get<double>();
        if (request && d != std::trunc(d)) return false;
        return lenient && IntegralFromDouble(d, out);
    }
    if (!lenient) return false;
    if (j.is_boolean()) {
        if (request) return false;
        out = j.get<bool>() ? 1 : 0;
        return true;
    }
    if (j.is_string()) {
        const auto& s = j.get_ref<const std::string&>();
        int64_t i = 0;
        if (ParseInt(s, i)) return IntegralInRange(i, out);
        uint64_t u = 0;
        if (ParseUInt(s, u)) return IntegralInRange(u, out);
        if (request) {
            if (!IsBlank(s)) return false;
            out = I{};
            return true;
        }
        double d = 0;
        if (ParseDouble(s, d)) return IntegralFromDouble(d, out);
        out = I{};
        return true;
    }
    if (j.is_null()) {
        out = I{};
        return true;
    }
    return false;
}

}  // namespace detail

template <class V>
DecodeResult Decode(const Json& j, V& v, const DecodeOptions& opt = {});

template <class V>
DecodeResult Decode(const Json& j, V& v, const DecodeOptions& opt) {
    DecodeResult r;
    auto fail = [&](std::string_view what) {
        r.expected = std::string(what);
        r.value = detail::ShortText(j);
        r.error = "cannot decode " + r.expected + " from " + r.value;
        return r;
    };
    if constexpr (Record<V>) {
        if (j.is_null()) return r;
        if (!j.is_object()) return fail("an object");
        ForEachField(v, [&](const auto& f, auto& member) {
            const Json* e = FindKey(j, f.name, !opt.exactKeys);
            if (!e) return;
            auto sub = Decode(*e, member, opt);
            if (!sub && r.error.empty()) {
                r = std::move(sub);
                r.error = std::string(f.name) + ": " + r.error;
            }
        });
        return r;
    } else if constexpr (IsOptional<V>::value) {
        if (j.is_null()) {
            v.reset();
            return r;
        }
        typename V::value_type inner{};
        if (v) inner = *v;
        r = Decode(j, inner, opt);
        v = std::move(inner);
        return r;
    } else if constexpr (IsVector<V>::value) {
        if (j.is_null()) {
            v.clear();
            return r;
        }
        if (!j.is_array()) {
            if (opt.lenient) {  // a single value binds as a one-element list
                typename V::value_type e{};
                r = Decode(j, e, opt);
                v.clear();
                v.push_back(std::move(e));
                return r;
            }
            return fail("a list");
        }
        v.clear();
        v.reserve(j.size());
        for (const auto& item : j) {
            typename V::value_type e{};
            auto sub = Decode(item, e, opt);
            if (!sub && r.error.empty()) r = std::move(sub);
            v.push_back(std::move(e));
        }
        return r;
    } else if constexpr (IsStringMap<V>::value) {
        if (j.is_null()) return r;
        if (!j.is_object()) return fail("an object");
        for (auto it = j.begin(); it != j.end(); ++it) {
            typename V::mapped_type e{};
            auto sub = Decode(it.value(), e, opt);
            if (!sub && r.error.empty()) r = std::move(sub);
            v[it.key()] = std::move(e);
        }
        return r;
    } else if constexpr (std::is_same_v<V, Json>) {
        v = j;
        return r;
    } else if constexpr (std::is_same_v<V, std::string>) {
        if (j.is_string()) v = j.get<std::string>();
        else if (j.is_null()) v.clear();
        else if (opt.lenient && !j.is_structured()) v = detail::ScalarText(j);
        else if (opt.lenient && !opt.request) v = j.dump(-1, ' ', false, Json::error_handler_t::replace);
        else return fail("a text");
        return r;
    } else if constexpr (std::is_same_v<V, bool>) {
        if (j.is_boolean()) v = j.get<bool>();
        else if (!opt.lenient) { if (!j.is_null()) return fail("a boolean"); }
        else if (j.is_number()) v = j.get<double>() != 0;
        else if (j.is_string()) v = detail::ParseBool(j.get_ref<const std::string&>());
        else v = false;
        return r;
    } else if constexpr (std::is_integral_v<V>) {
        if (j.is_null() && !opt.lenient) return r;
        if (!detail::ToIntegral(j, v, opt.lenient, opt.request)) return fail("a whole number");
        return r;
    } else if constexpr (std::is_floating_point_v<V>) {
        double d = 0;
        if (j.is_number()) d = j.get<double>();
        else if (j.is_null()) { if (opt.lenient) v = 0; return r; }
        else if (!opt.lenient) return fail("a number");
        else if (j.is_boolean()) {
            if (opt.request) return fail("a number");
            d = j.get<bool>() ? 1 : 0;
        } else if (j.is_string()) {
            const auto& s = j.get_ref<const std::string&>();
            if (!detail::ParseDouble(s, d)) {
                if (opt.request && !detail::IsBlank(s)) return fail("a number");
                d = 0;
            }
        } else {
            return fail("a number");
        }
        // Not-a-number, infinities and values beyond the member's range are refused.
        if (!std::isfinite(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<V>::max()))
            return fail("a finite number within range");
        v = static_cast<V>(d);
        return r;
    } else if constexpr (std::is_same_v<V, utility::DateTime>) {
        if (j.is_string()) {
            auto t = utility::DateTime::Parse(j.get_ref<const std::string&>());
            if (t) v = *t;
            else if (!opt.lenient || !j.get_ref<const std::string&>().empty()) return fail("a date-time");
        } else if (j.is_number_integer()) {
            v = utility::DateTime{j.get<int64_t>()};
        } else if (!j.is_null()) {
            return fail("a date-time");
        }
        return r;
    } else {
        static_assert(sizeof(V) == 0, "no JSON decoding for this field type");
    }
}

template <class V>
DecodeResult FromJsonText(std::string_view text, V& v, const DecodeOptions& opt = {}) {
    Json j = Json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) return DecodeResult{"invalid JSON"};
    return Decode(j, v, opt);
}

}  // namespace rec
