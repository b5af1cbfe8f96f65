// Type descriptors of request and response records, kept per bound route so that the API
// document generator can walk every field (name, rules, description, default, type) without
// knowing the C++ types. Light: only record.h.
#pragma once

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "utility/datetime.h"
#include "utility/record/record.h"

namespace http {

enum class Kind { Bool, Int, UInt, Float, String, DateTime, Json, Record, List, Map, Optional, Other };

struct TypeDesc;
using TypeDescFn = const TypeDesc& (*)();

struct FieldDesc {
    std::string_view name;   // JSON key and request parameter name
    std::string_view rules;  // validation rules and messages ("required|min:1#...")
    std::string_view desc;
    std::string_view dflt;
    bool hasDefault = false;
    bool omitEmpty = false;
    TypeDescFn type = nullptr;  // called on demand, so records may contain themselves
};

struct TypeDesc {
    Kind kind = Kind::Other;
    std::string name;               // the C++ type name ("adminForm::NoticeViewReq", "long", ...)
    int bytes = 0;                  // size of a number type
    TypeDescFn elem = nullptr;      // element of a List, Map or Optional
    std::vector<FieldDesc> fields;  // a Record's fields, embedded records flattened in place
    // A request record read from a multipart body names the part of its file
    // (`static constexpr std::string_view fileField`); empty otherwise.
    std::string_view fileField;
};

std::string TypeName(const std::type_info& t);

template <class T>
const TypeDesc& Describe();

namespace detail {

template <class T>
void AppendFields(std::vector<FieldDesc>& out) {
    rec::ForEachEntry<T>([&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        using M = typename E::Member;
        if constexpr (rec::IsEmbed<E>::value) {
            AppendFields<M>(out);
        } else {
            out.push_back(
                FieldDesc{e.name, e.rules, e.desc, e.dflt, e.hasDefault, e.omitEmpty, &Describe<M>});
        }
    });
}

template <class T>
TypeDesc Build() {
    TypeDesc d;
    d.name = TypeName(typeid(T));
    if constexpr (rec::Record<T>) {
        d.kind = Kind::Record;
        AppendFields<T>(d.fields);
        if constexpr (requires { T::fileField; }) d.fileField = T::fileField;
    } else if constexpr (rec::IsOptional<T>::value) {
        d.kind = Kind::Optional;
        d.elem = &Describe<typename T::value_type>;
    } else if constexpr (rec::IsVector<T>::value) {
        d.kind = Kind::List;
        d.elem = &Describe<typename T::value_type>;
    } else if constexpr (rec::IsStringMap<T>::value) {
        d.kind = Kind::Map;
        d.elem = &Describe<typename T::mapped_type>;
    } else if constexpr (std::is_same_v<T, bool>) {
        d.kind = Kind::Bool;
    } else if constexpr (std::is_integral_v<T>) {
        d.kind = std::is_unsigned_v<T> ? Kind::UInt : Kind::Int;
        d.bytes = sizeof(T);
    } else if constexpr (std::is_floating_point_v<T>) {
        d.kind = Kind::Float;
        d.bytes = sizeof(T);
    } else if constexpr (std::is_same_v<T, std::string>) {
        d.kind = Kind::String;
    } else if constexpr (std::is_same_v<T, utility::DateTime>) {
        d.kind = Kind::DateTime;
    } else if constexpr (std::is_same_v<T, nlohmann::ordered_json> || std::is_same_v<T, nlohmann::json>) {
        d.kind = Kind::Json;
    }
    return d;
}

}  // namespace detail

template <class T>
const TypeDesc& Describe() {
    static const TypeDesc d = detail::Build<T>();
    return d;
}

}  // namespace http
