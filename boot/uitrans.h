// The UI-string commands: the import of the default language's strings (the back end's TOML
// catalogue, the admin front end's and the storefront's JS locale files) into `admin_trans` and
// `mall_trans`, and the export of the translated rows back into one file set per language.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/form/adminForm/sysconfig.h"

namespace model {
class Context;
}

namespace boot {

// adminTrans: "./i18n/<default>.toml" into `admin_trans`, platform "server".
void ImportAdminTrans(model::Context& ctx);
// adJsTrans ("adminJs", the admin front end's checkout) and mallJsTrans ("mallJs", the
// storefront's checkout).
void ImportJsTrans(model::Context& ctx, const std::string& platform, const std::string& root);
// inputTrans, one platform: "server" (root: the back end's checkout), "adminJs" (the admin front
// end's) or "mallJs" (the storefront's). Writes the status-1 rows of every other language.
void InputAllTrans(model::Context& ctx, const std::string& platform, const std::string& root);

namespace uitrans {

// The "lang" setting; a missing setting or a default code that is no language code stops the
// command with a std::runtime_error.
adminForm::SysAllLang Languages(model::Context& ctx);
// A language code that may name a file or folder: two or three letters, then "-" parts of 2 to 8
// letters and digits.
bool ValidLangCode(std::string_view code);
// md5hex(key + text): tells whether a source string changed since its last import.
std::string Md5Key(const std::string& key, const std::string& text);

// Writes a line to standard output (the "printed" messages of the commands).
void Print(const std::string& line);

// Reads a JS locale file: an optional "export default", one object literal of string keys
// (quoted or plain names) and single- or double-quoted string values with JS escapes, an
// optional trailing comma and ";". Throws std::runtime_error naming the offset of a fault.
std::map<std::string, std::string> ParseJsLocale(std::string_view text);
// A text as a JSON string literal (also escaping U+2028 and U+2029).
std::string JsString(const std::string& text);
// A TOML line "key = "text"\n", key and text quoted by toml++.
std::string TomlLine(const std::string& key, const std::string& text);
// A TOML catalogue of string keys to string values; nothing (the reason logged) when the file
// cannot be read or holds anything else.
std::optional<std::map<std::string, std::string>> ReadCatalogue(const std::string& path);
// The map as a JSON object text (for the log).
std::string MapJson(const std::map<std::string, std::string>& m);

}  // namespace uitrans

}  // namespace boot
