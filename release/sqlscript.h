// Running an SQL script file (the install and patch scripts): one statement per ";" that ends a
// line.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace release {

// A script that cannot be run: it asks for NO_AUTO_VALUE_ON_ZERO, or one of its statements
// failed ("error executing query:" followed by the statement and the database's error).
class SqlScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The statements of a script, in file order: ";\r\n" counts as ";\n", the text is cut at every
// ";\n", each piece is trimmed of white space, and pieces that begin with "/*!" (conditional
// comments) or hold 4 characters or fewer are dropped. Nothing else is parsed, so a ";" at the
// end of a line inside a quoted text cuts the statement there.
std::vector<std::string> SplitSqlScript(std::string_view text);

// Runs every statement of the script through `exec`, which throws on failure. Throws
// SqlScriptError before running anything when the text contains "NO_AUTO_VALUE_ON_ZERO", and
// on the first failing statement; the statements before it stay applied.
void ExecuteSqlScript(std::string_view text, const std::function<void(const std::string&)>& exec);

}  // namespace release
