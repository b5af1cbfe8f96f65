// Records declare their fields once, in one static table; JSON encoding, request binding,
// validation and the API document are derived from it.
//
//   struct NoticeViewReq {
//       static constexpr rec::Route route{"/notice/view", "GET", "notice", "View a notice"};
//       int64_t id = 0;
//       static constexpr auto fields = std::tuple{
//           rec::Field{"id", &NoticeViewReq::id, "required|min:1#the id is required#must be positive"},
//       };
//   };
//
// This header is light on purpose (no JSON, no database): row records include it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace rec {

// The endpoint a request record is bound to, relative to its route group.
struct Route {
    std::string_view path;
    std::string_view method;  // "GET", "POST", ... or "ALL"
    std::string_view tag;
    std::string_view summary;
    std::string_view description{};
};

// One field of a record. `name` is the JSON key and the request parameter name.
// `rules` is the validation rule text ("required|min:1#message one#message two").
template <class T, class M>
struct Field {
    using Owner = T;
    using Member = M;

    std::string_view name;
    M T::*ptr;
    std::string_view rules{};
    std::string_view desc{};
    std::string_view dflt{};     // default text applied before validation when the field is absent
    bool hasDefault = false;
    bool omitEmpty = false;      // JSON output skips the key when the value is empty / zero
    std::string_view column{};   // database column (row records); empty means same as name
    bool secret = false;         // kept encrypted at rest and masked for display (settings)

    constexpr Field(std::string_view n, M T::*p, std::string_view r = {}, std::string_view d = {})
        : name(n), ptr(p), rules(r), desc(d) {}

    constexpr Field Default(std::string_view v) const {
        Field f = *this;
        f.dflt = v;
        f.hasDefault = true;
        return f;
    }
    constexpr Field Desc(std::string_view d) const {
        Field f = *this;
        f.desc = d;
        return f;
    }
    constexpr Field OmitEmpty() const {
        Field f = *this;
        f.omitEmpty = true;
        return f;
    }
    constexpr Field Column(std::string_view c) const {
        Field f = *this;
        f.column = c;
        return f;
    }
    constexpr Field Secret() const {
        Field f = *this;
        f.secret = true;
        return f;
    }
    constexpr std::string_view ColumnName() const { return column.empty() ? name : column; }
};

template <class T, class M>
Field(const char*, M T::*) -> Field<T, M>;
template <class T, class M>
Field(const char*, M T::*, const char*) -> Field<T, M>;
template <class T, class M>
Field(const char*, M T::*, const char*, const char*) -> Field<T, M>;

// A record member whose own fields are flattened into the owner (like an embedded struct):
// a list request embeds the paging record this way.
template <class T, class M>
struct Embed {
    using Owner = T;
    using Member = M;
    M T::*ptr;
    constexpr explicit Embed(M T::*p) : ptr(p) {}
};

template <class T>
concept Record = requires { T::fields; };

template <class T>
concept Routed = Record<T> && requires { T::route; };

template <class F>
struct IsEmbed : std::false_type {};
template <class T, class M>
struct IsEmbed<Embed<T, M>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsStringMap : std::false_type {};
template <class V, class C, class A>
struct IsStringMap<std::map<std::string, V, C, A>> : std::true_type {};

// What a member nests: kind 1 a record, 2 an optional record, 3 a list of records (type is that
// record), 0 nothing (type void). Binding validates nested records by their own rules; documents
// describe them.
template <class M>
struct NestedOf {
    using type = void;
    static constexpr int kind = 0;
};
template <Record M>
struct NestedOf<M> {
    using type = M;
    static constexpr int kind = 1;
};
template <Record M>
struct NestedOf<std::optional<M>> {
    using type = M;
    static constexpr int kind = 2;
};
template <Record M, class A>
struct NestedOf<std::vector<M, A>> {
    using type = M;
    static constexpr int kind = 3;
};

// Calls f(field) for every entry of T::fields, embedded records included as Embed entries.
template <Record T, class F>
constexpr void ForEachEntry(F&& f) {
    std::apply([&](const auto&... e) { (f(e), ...); }, T::fields);
}

// Calls f(field, object-of-the-field's-owner) for every plain field of obj, embedded records
// flattened in place.
template <Record T, class F>
void ForEachField(T& obj, F&& f) {
    ForEachEntry<T>([&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (IsEmbed<E>::value) {
            ForEachField(obj.*(e.ptr), f);
        } else {
            f(e, obj.*(e.ptr));
        }
    });
}
template <Record T, class F>
void ForEachField(const T& obj, F&& f) {
    ForEachEntry<T>([&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (IsEmbed<E>::value) {
            ForEachField(obj.*(e.ptr), f);
        } else {
            f(e, obj.*(e.ptr));
        }
    });
}

}  // namespace rec
