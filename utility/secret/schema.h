// The Schema of a record type (see secret_json.h), built once per type from its field table.
#pragma once

#include <memory>

#include "utility/record/record.h"
#include "utility/secret/secret_json.h"

namespace secret {

// Declared ahead of SchemaOf, which calls it before its definition below.
template <class T>
std::shared_ptr<const Schema> SchemaPtr();

template <rec::Record T>
const Schema& SchemaOf() {
    // The reference outlives the temporary pointer because the static in SchemaPtr keeps the
    // schema alive.
    return *SchemaPtr<T>();
}

template <class T>
std::shared_ptr<const Schema> SchemaPtr() {
    static const std::shared_ptr<const Schema> built = [] {
        auto s = std::make_shared<Schema>();
        // A type that is not a record gets an empty schema, which SealMembers takes as nothing to
        // check or encrypt.
        if constexpr (rec::Record<T>) {
            rec::ForEachEntry<T>([&](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (rec::IsEmbed<E>::value) {
                    // Members of an embedded record join this list directly, so their JSON path
                    // gains no extra step.
                    for (const auto& m : SchemaPtr<typename E::Member>()->members) s->members.push_back(m);
                } else {
                    Schema::Member m{std::string(e.name), e.secret, nullptr};
                    using Nested = typename rec::NestedOf<typename E::Member>::type;
                    if constexpr (!std::is_void_v<Nested>) m.nested = SchemaPtr<Nested>();
                    s->members.push_back(std::move(m));
                }
            });
        }
        return std::shared_ptr<const Schema>(std::move(s));
    }();
    return built;
}

}  // namespace secret
