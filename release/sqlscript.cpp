/*
 * Cuts an SQL script into statements and hands them one by one to a callback. The splitter first
 * brings the line ends behind semicolons to one form and then cuts; the runner adds the text of a
 * failing statement to its error.
 */
#include "release/sqlscript.h"

#include <exception>

#include "utility/stringutil/stringutil.h"

namespace release {

std::vector<std::string> SplitSqlScript(std::string_view text) {
    std::string normalized;
    normalized.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // At the last character i + 1 equals the size, which substr still accepts.
        if (text[i] == ';' && text.substr(i + 1, 2) == "\r\n") {
            normalized += ";\n";
            i += 2;
        } else {
            normalized += text[i];
        }
    }
    std::vector<std::string> out;
    std::string_view rest = normalized;
    while (true) {
        size_t cut = rest.find(";\n");
        // Without a further cut this takes the whole rest, so a last statement needs no line end.
        std::string_view piece = stringutil::TrimSpace(rest.substr(0, cut));
        if (piece.size() > 4 && piece.substr(0, 3) != "/*!") out.emplace_back(piece);
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 2);
    }
    return out;
}

void ExecuteSqlScript(std::string_view text, const std::function<void(const std::string&)>& exec) {
    if (text.find("NO_AUTO_VALUE_ON_ZERO") != std::string_view::npos)
        throw SqlScriptError(
            "the sql file include NO_AUTO_VALUE_ON_ZERO is not supported, please remove it and try again");
    for (const auto& statement : SplitSqlScript(text)) {
        try {
            exec(statement);
        } catch (const std::exception& e) {
            throw SqlScriptError("error executing query:" + statement + ": " + e.what());
        }
    }
}

}  // namespace release
