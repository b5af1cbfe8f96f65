// Binding a request's parameters to its request record.
//
// The HTTP server merges the query, the form and the JSON body into one object and calls
// rec::Bind<Req>(params). For every field of the record (embedded records flattened):
//
// - Name: the parameter whose key is the field's name, else the first whose key equals it
//   ignoring case and the characters "_", "-", "." and blank ("shopId", "SHOP_ID" and "shop-id"
//   all bind "shop_id").
// - Default: a field declared with .Default("text") takes that text when the parameter is
//   absent, null or "". Defaults are laid over the parameters before the rules run, so the rules
//   (and required-if references) see them.
// - Rules: the field's rule text (validation.h) is checked on the raw parameter, in declaration
//   order; the first failure throws rec::BindError with its message (the declared message after
//   "#", else a default English text).
// - Conversion: then each parameter is converted into its member: a number member takes a
//   number or a text that is exactly one ("12" and 12.0 give 12, "1.5" gives 1.5; an integer
//   member refuses 1.9 and "1.5"), "" and null give 0; a text member takes a text or a number;
//   a boolean member takes "true", "1", 1 and the like. Anything else ("abc" or true for a
//   number, a list or object for a text, a number beyond the member's range) throws BindError
//   naming the field. An absent parameter leaves the member as the record initialises it; a std::optional
//   member stays empty unless the parameter is present and not null.
// - Nested records: a member that is a record, a std::optional of a record or a std::vector of
//   records is bound the same way from its object (each list element from its own object), with
//   that record's own defaults and rules. Its rules apply only when the object is there; write
//   "required" on the member itself to demand it. Default texts name the field only; the paths in
//   rec::Validate name the element ("shopping_list[1].num").
//
// Presence: a record that needs to know which fields the request carried (an edit that only
// writes what was sent) declares a rec::Presence member and points to it:
//
//     struct ShopEditReq {
//         int64_t shop_id = 0;
//         std::string title;
//         rec::Presence present;                               // not a field
//         static constexpr auto presence = &ShopEditReq::present;
//         static constexpr auto fields = std::tuple{
//             rec::Field{"shop_id", &ShopEditReq::shop_id, "bail|required|min:1"},
//             rec::Field{"title", &ShopEditReq::title},
//         };
//     };
//     ...  if (req.present.Has("title")) row.Title = req.title;
//
// A field counts as present when the request has its key (also with a null value); a default
// does not make it present.
#pragma once

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utility/record/bind_error.h"
#include "utility/record/record_json.h"
#include "utility/record/validation.h"

namespace rec {

// The fields a request carried (see the header comment).
class Presence {
public:
    bool Has(std::string_view field) const;
    const std::vector<std::string_view>& Fields() const { return fields_; }
    void Add(std::string_view field) { fields_.push_back(field); }
    void Clear() { fields_.clear(); }

private:
    std::vector<std::string_view> fields_;  // declared field names
};

template <class T>
concept HasPresence = requires {
    requires std::is_same_v<std::remove_cv_t<decltype(T::presence)>, Presence T::*>;
};

// One failed rule (or conversion) as rec::Validate reports it.
struct FieldError {
    std::string field;    // path of the field: "limit", "shopping_list[1].num"
    std::string rule;     // the rule's name; empty for a conversion failure
    std::string message;  // the text answered to the caller
};

// Bounds on the work of one binding.
struct BindOptions {
    size_t maxListElements = 2000;  // a longer list in any field is refused, naming the field
};

namespace detail {

template <class T>
constexpr size_t FieldCountOf = std::tuple_size_v<std::remove_cvref_t<decltype(T::fields)>>;

}  // namespace detail

// Whether every rule text of T, of its embedded records and of the records it nests is valid
// (RuleTextError). A record that nests itself is checked once; records nesting each other in a
// cycle are not supported.
template <Record T>
constexpr bool RulesValid() {
    bool ok = true;
    ForEachEntry<T>([&](const auto& e) {
        using E = std::remove_cvref_t<decltype(e)>;
        using M = typename E::Member;
        if constexpr (IsEmbed<E>::value) {
            ok = ok && RulesValid<M>();
        } else {
            ok = ok && RuleTextError(e.rules).empty();
            using N = typename NestedOf<M>::type;
            if constexpr (!std::is_void_v<N> && !std::is_same_v<N, T>) ok = ok && RulesValid<N>();
        }
    });
    return ok;
}

namespace detail {

inline constexpr int kMaxBindDepth = 32;

// The parsed rules and the default value of field I of T, made once.
template <class T, size_t I>
const RuleSet& RulesOf() {
    static const RuleSet rules = ParseRules(std::get<I>(T::fields).rules);
    return rules;
}
template <class T, size_t I>
const Json& DefaultOf() {
    static const Json value = std::string(std::get<I>(T::fields).dflt);
    return value;
}

using DefaultGetter = const Json& (*)();

template <Record T, class F>
void ForEachBindField(T* obj, F& f);

// f(field, member pointer (null without an object), rules, default getter or null).
template <Record T, size_t I, class F>
void ForOneBindField(T* obj, F& f) {
    constexpr const auto& e = std::get<I>(T::fields);
    using E = std::remove_cvref_t<decltype(e)>;
    using M = typename E::Member;
    M* member = obj ? &(obj->*(e.ptr)) : nullptr;
    if constexpr (IsEmbed<E>::value) {
        ForEachBindField<M>(member, f);
    } else {
        DefaultGetter dflt = nullptr;
        if constexpr (e.hasDefault) dflt = &DefaultOf<T, I>;
        f(e, member, RulesOf<T, I>(), dflt);
    }
}

template <Record T, class F>
void ForEachBindField(T* obj, F& f) {
    [&]<size_t... I>(std::index_sequence<I...>) { (ForOneBindField<T, I>(obj, f), ...); }
    (std::make_index_sequence<FieldCountOf<T>>{});
}

// The plain fields of T (embedded records flattened), or only those with a default.
template <Record T>
constexpr size_t CountFields(bool withDefaultOnly) {
    size_t n = 0;
    ForEachEntry<T>([&](const auto& e) {
        using E = std::remove_cvref_t<decltype(e)>;
        if constexpr (IsEmbed<E>::value) {
            n += CountFields<typename E::Member>(withDefaultOnly);
        } else {
            n += (!withDefaultOnly || e.hasDefault) ? 1 : 0;
        }
    });
    return n;
}

// The type name of a field of T by name ("" when T has no such field), for required-if.
template <Record T>
std::string_view FieldTypeOf(std::string_view name) {
    std::string_view out;
    auto f = [&](const auto& field, auto* member, const RuleSet&, DefaultGetter) {
        using M = std::remove_pointer_t<decltype(member)>;
        if (out.empty() && SameKey(field.name, name)) out = TypeName<M>();
    };
    ForEachBindField<T>(static_cast<T*>(nullptr), f);
    return out;
}

// Where in the request a record sits: the chain of field names and list positions.
struct PathFrame {
    const PathFrame* parent;
    std::string_view name;
    long index;  // position in a list, -1 for a plain field
};
std::string PathText(const PathFrame* at, std::string_view field);

// Receives failures: throws the first as BindError, or collects them all.
class BindSink {
public:
    BindSink(std::vector<FieldError>* collect, const BindOptions& options)
        : collect_(collect), options_(options) {}
    bool FirstOnly() const { return collect_ == nullptr; }
    // Refuses a list longer than the options allow; true when it is within them.
    bool ListFits(const PathFrame* at, std::string_view field, const Json& v);
    // The same judgement, without refusing.
    bool ListWithin(const Json& v) const { return !v.is_array() || v.size() <= options_.maxListElements; }
    void Fail(const PathFrame* at, std::string_view field, std::string_view rule, std::string message);
    void NotConvertible(const PathFrame* at, std::string_view field, std::string_view what, const Json& v);
    // A value that does not convert to its member (r from Decode, r.error naming the path below
    // the field).
    void WrongType(const PathFrame* at, std::string_view field, const DecodeResult& r);

private:
    std::vector<FieldError>* collect_;
    BindOptions options_;
};

template <Record T>
void BindObject(const Json* in, T* out, BindSink& sink, const PathFrame* at, int depth);

inline bool IsNullParam(const Json* v) { return !v || v->is_null(); }

template <class M>
void BindNested(const Json* raw, M* member, BindSink& sink, const PathFrame& at, int depth) {
    using N = typename NestedOf<M>::type;
    constexpr int kind = NestedOf<M>::kind;
    if constexpr (kind == 1) {
        if (IsNullParam(raw)) return;
        if (!raw->is_object()) return sink.NotConvertible(at.parent, at.name, "an object", *raw);
        BindObject<N>(raw, member, sink, &at, depth + 1);
    } else if constexpr (kind == 2) {
        if (IsNullParam(raw)) {
            if (member && raw) member->reset();
            return;
        }
        if (!raw->is_object()) return sink.NotConvertible(at.parent, at.name, "an object", *raw);
        BindObject<N>(raw, member ? &member->emplace() : nullptr, sink, &at, depth + 1);
    } else {
        if (!raw) return;
        if (member) member->clear();
        if (raw->is_null()) return;
        if (raw->is_object()) {  // a single object binds as a one-element list
            BindObject<N>(raw, member ? &member->emplace_back() : nullptr, sink, &at, depth + 1);
            return;
        }
        if (!raw->is_array()) return sink.NotConvertible(at.parent, at.name, "a list", *raw);
        if (!sink.ListFits(at.parent, at.name, *raw)) return;
        if (member) member->resize(raw->size());
        for (size_t i = 0; i < raw->size(); ++i) {
            const Json& item = (*raw)[i];
            PathFrame here{at.parent, at.name, static_cast<long>(i)};
            if (!item.is_object() && !item.is_null()) {
                sink.NotConvertible(&here, {}, "an object", item);
                continue;
            }
            BindObject<N>(&item, member ? &(*member)[i] : nullptr, sink, &here, depth + 1);
        }
    }
}

// Null, a number or a text that reads as one.
inline bool ReadsAsNumber(const Json& v) {
    double d = 0;
    return v.is_null() || v.is_number() || (v.is_string() && ParseDouble(v.get_ref<const std::string&>(), d));
}

// Binds (out != null) or only validates (out == null) one record from its request object.
template <Record T>
void BindObject(const Json* in, T* out, BindSink& sink, const PathFrame* at, int depth) {
    if (depth > kMaxBindDepth) return sink.Fail(at, {}, {}, "the request is nested too deeply");
    const Json* obj = (in && in->is_object()) ? in : nullptr;

    std::array<DefaultValue, std::max<size_t>(1, CountFields<T>(true))> defaults{};
    size_t defaultCount = 0;
    auto collectDefault = [&](const auto& f, auto*, const RuleSet&, DefaultGetter dflt) {
        if (!dflt) return;
        const Json* raw = obj ? FindKey(*obj, f.name) : nullptr;
        if (IsNullParam(raw) || (raw->is_string() && raw->get_ref<const std::string&>().empty()))
            defaults[defaultCount++] = {f.name, &dflt()};
    };
    ForEachBindField<T>(static_cast<T*>(nullptr), collectDefault);
    ParamView params{obj, defaults.data(), defaultCount};

    // Rules in declaration order; nested records bound in place. A value of the wrong type is
    // refused as such before the rules judge it (a page "x" is not a page below 1), unless a
    // rule of the field judges the type with its own message. A number (or a text of one) is left
    // to the rules, whose bounds say more than its range would (-1 for an id at least 1).
    std::array<const Json*, std::max<size_t>(1, CountFields<T>(false))> raws{};
    std::array<bool, std::max<size_t>(1, CountFields<T>(false))> wrongType{};
    size_t index = 0;
    std::vector<RuleFailure> failures;
    auto check = [&](const auto& f, auto* member, const RuleSet& rules, DefaultGetter) {
        using M = std::remove_pointer_t<decltype(member)>;
        const size_t at_ = index;
        const Json* raw = raws[index++] = params.Find(f.name);
        if constexpr (NestedOf<M>::kind == 0) {
            if (!rules.Empty() && !rules.JudgesType() && raw && !ReadsAsNumber(*raw) && sink.ListWithin(*raw)) {
                M trial{};
                auto r = Decode(*raw, trial, DecodeOptions{.lenient = true, .request = true});
                if (!r) {
                    wrongType[at_] = true;
                    sink.WrongType(at, f.name, r);
                    return;
                }
            }
        }
        if (!rules.Empty()) {
            failures.clear();
            CheckField(rules, FieldInput{f.name, raw, &params, &FieldTypeOf<T>}, sink.FirstOnly(), failures);
            for (auto& x : failures) sink.Fail(at, f.name, x.rule->name, std::move(x.message));
        }
        if constexpr (NestedOf<M>::kind != 0) {
            BindNested(raw, member, sink, PathFrame{at, f.name, -1}, depth);
        }
    };
    ForEachBindField<T>(out, check);
    if (!out) return;

    if constexpr (HasPresence<T>) {
        Presence& present = out->*(T::presence);
        present.Clear();
        auto mark = [&](const auto& f, auto*, const RuleSet&, DefaultGetter) {
            if (obj && FindKey(*obj, f.name)) present.Add(f.name);
        };
        ForEachBindField<T>(static_cast<T*>(nullptr), mark);
    }

    index = 0;
    auto convert = [&](const auto& f, auto* member, const RuleSet&, DefaultGetter) {
        using M = std::remove_pointer_t<decltype(member)>;
        const bool refused = wrongType[index];
        const Json* raw = raws[index++];
        if constexpr (NestedOf<M>::kind == 0) {
            if (refused || !raw || !sink.ListFits(at, f.name, *raw)) return;
            auto r = Decode(*raw, *member, DecodeOptions{.lenient = true, .request = true});
            if (!r) sink.WrongType(at, f.name, r);
        }
    };
    ForEachBindField<T>(out, convert);
}

}  // namespace detail

// Binds `params` (query, form and JSON body merged into one object) to a new T: defaults, then
// the rules, then conversion. Throws BindError with the message of the first failure; a list
// longer than options.maxListElements is such a failure.
template <Record T>
T Bind(const Json& params, const BindOptions& options = {}) {
    static_assert(RulesValid<T>(), "a validation rule text of this record is not valid (rec::RuleTextError)");
    if (!params.is_object() && !params.is_null()) throw BindError("the request parameters must be an object");
    T out{};
    detail::BindSink sink(nullptr, options);
    detail::BindObject<T>(&params, &out, sink, nullptr, 0);
    return out;
}

// Checks `params` against the rules of T without binding and answers every failure in order; a
// field with bail reports only its first failing rule.
template <Record T>
std::vector<FieldError> Validate(const Json& params, const BindOptions& options = {}) {
    static_assert(RulesValid<T>(), "a validation rule text of this record is not valid (rec::RuleTextError)");
    std::vector<FieldError> errors;
    if (!params.is_object() && !params.is_null()) {
        errors.push_back({"", "", "the request parameters must be an object"});
        return errors;
    }
    detail::BindSink sink(&errors, options);
    detail::BindObject<T>(&params, static_cast<T*>(nullptr), sink, nullptr, 0);
    return errors;
}

}  // namespace rec
