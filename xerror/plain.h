// Plain failures a person reads: the code-1 replies whose text is the system's own, kept in the
// message catalogues under their zh-CN text.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace xerror {

// Its format is a catalogue key that is also its zh-CN text, with "%s" standing for each
// argument in turn. what() is the zh-CN text with the arguments filled in (logs, wrapping,
// callers that test the text); the reply writer reads it in the caller's locale (In).
class PlainError : public std::runtime_error {
public:
    explicit PlainError(std::string format, std::vector<std::string> args = {});

    const std::string& Format() const { return format_; }
    // The catalogue text of the format in `locale` (the format itself without a catalogue),
    // the arguments filled in.
    std::string In(std::string_view locale) const;

private:
    std::string format_;
    std::vector<std::string> args_;
};

// `format` with each "%s" replaced by the next argument (an argument's own "%s" stays; a
// "%s" without an argument stays).
std::string Fill(std::string_view format, const std::vector<std::string>& args);
// The catalogue text of `format` in `locale`, the arguments filled in.
std::string Localize(std::string_view locale, std::string_view format,
                     const std::vector<std::string>& args = {});

// The plain error of the older console queries that carries a database text: this format with
// the database's words for "%s" (the data layer writes it whole, "sql执行异常: " and the words).
inline constexpr const char* kSqlFailure = "sql执行异常: %s";

// A search on a field that cannot be searched: the field, then the ones that can, joined by ", ".
inline constexpr const char* kNotSearchable = "%s字段不可作为查询条件，可查询的字段：%s";

}  // namespace xerror
