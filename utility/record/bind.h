// Binding a request's parameters to its request record.
#pragma once

#include <stdexcept>
#include <string>

#include "utility/record/record_json.h"

namespace rec {

// A request that does not bind or validate; the text is the message shown to the caller.
class BindError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Binds `params` (query, form and JSON body merged into one object) to a new T: defaults, then
// validation, then conversion. Throws BindError.
template <Record T>
T Bind(const Json& params) {
    T out{};
    auto r = Decode(params, out, DecodeOptions{true});
    if (!r) throw BindError(r.error);
    return out;
}

}  // namespace rec
