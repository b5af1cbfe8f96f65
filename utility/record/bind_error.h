// The failure of a request that does not bind or validate, apart from the binder so that the
// reply writer can catch it without the JSON headers.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace rec {

// The text is the message shown to the caller. A value of the wrong type also tells its field's
// path, what the field takes ("a whole number", "a text") and the value as given, so that the
// reply can say so in the caller's language.
class BindError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    BindError(const std::string& message, std::string path, std::string expected, std::string value)
        : std::runtime_error(message),
          path_(std::move(path)),
          expected_(std::move(expected)),
          value_(std::move(value)) {}

    bool WrongType() const { return !expected_.empty(); }
    const std::string& Path() const { return path_; }
    const std::string& Expected() const { return expected_; }
    const std::string& Value() const { return value_; }

private:
    std::string path_, expected_, value_;
};

}  // namespace rec
