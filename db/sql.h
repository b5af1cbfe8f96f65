// SQL texts the data layer runs as written. Only two kinds exist:
//
//   db::Sql          a text fixed at compile time (its constructor is consteval), so no value
//                    from input can be pasted into it; values travel bound to "?" placeholders.
//   db::ScriptText   the text of an SQL script file of the release (install and patch
//                    scripts), the one run-time SQL text; it takes no values.
//
//   db::DB().Query("SELECT id FROM mall_order WHERE order_id = ?", {orderId});
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace db {

class Sql {
public:
    // A string literal or another constant text; a run-time string does not compile.
    consteval Sql(const char* text) : text_(text) {}

    constexpr std::string_view Text() const { return text_; }

private:
    std::string_view text_;
};

class ScriptText {
public:
    // `origin` names the file the text was read from (for logs and errors).
    ScriptText(std::string text, std::string origin) : text_(std::move(text)), origin_(std::move(origin)) {}

    const std::string& Text() const { return text_; }
    const std::string& Origin() const { return origin_; }

private:
    std::string text_;
    std::string origin_;
};

}  // namespace db
