/*
 * Moves user-interface strings between locale files and the two translation tables. An import
 * reads the default language's file into a key-to-text map, through ReadCatalogue for TOML or
 * JsReader for JavaScript, and ImportStrings then compares each text's digest with the stored one
 * to insert, skip or update. An export picks a writer by platform, loads the status-1 rows of one
 * language and builds the file text in memory before WriteText truncates the old file. Both
 * directions take their languages from Languages, and codes pass ValidLangCode before they become
 * part of a path.
 */
#include "boot/uitrans.h"

#include <toml++/toml.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "app/dao/admin_trans.h"
#include "app/dao/mall_trans.h"
#include "app/model/context.h"
#include "app/model/entity/admin_trans.h"
#include "app/model/entity/mall_trans.h"
#include "app/service/admin/config.h"
#include "utility/digest/digest.h"
#include "utility/logger.h"

namespace boot {
namespace uitrans {

// Hands out a copy of the setting; callers that keep a reference to Default must keep their copy
// alive alongside it.
adminForm::SysAllLang Languages(model::Context& ctx) {
    auto lang = service::admin::Config().Lang(ctx);
    if (!lang) throw std::runtime_error("the \"lang\" setting is not set: no default language to work with");
    // Default ends up in paths such as "./i18n/en.toml", so it is checked here, before a caller
    // can build one.
    if (!ValidLangCode(lang->Default))
        throw std::runtime_error("the default language \"" + lang->Default +
                                 "\" of the \"lang\" setting is no language code");
    return *lang;
}

// The whole code must fit the pattern: "zh-CN" passes as two letters plus one part, while "en_US",
// "e" and an empty code fail. Slashes and dots cannot pass, so a code stays a single path
// component.
bool ValidLangCode(std::string_view code) {
    // Static, so the pattern is compiled on the first call only.
    static const std::regex re("^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8})*$");
    return std::regex_match(code.begin(), code.end(), re);
}

// No separator stands between the parts, so "ab" + "c" and "a" + "bc" share a digest.
// ImportStrings compares digests only under one name, where this cannot mix up two keys.
std::string Md5Key(const std::string& key, const std::string& text) {
    return digest::Hex(digest::Md5(key + text));
}

void Print(const std::string& line) {
    // Written by length, so a NUL byte inside the line does not cut it short.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    // Flushed per line, so progress shows at once even when standard output is a pipe or a file.
    std::fflush(stdout);
}

namespace {

// The reader of one object literal of strings.
class JsReader {
public:
    // Keeps only a view, so the text must outlive the reader. The position i_ never passes the end
    // of s_; the substr calls rely on that, as they throw beyond it.
    explicit JsReader(std::string_view s) : s_(s) {}

    // Walks the text once, calling Space between tokens. Any departure from the grammar ends in
    // Fail, so the caller gets the complete map or an exception, never a partial map.
    std::map<std::string, std::string> File() {
        Space();
        if (Word("export")) {
            Space();
            if (!Word("default")) Fail("\"default\" expected after \"export\"");
            Space();
        }
        Expect('{');
        std::map<std::string, std::string> out;
        for (;;) {
            Space();
            // Tested at the head of each round, so an empty object and a trailing comma both end
            // here.
            if (Peek() == '}') break;
            std::string key = (Peek() == '"' || Peek() == '\'') ? String() : Name();
            Space();
            Expect(':');
            Space();
            if (Peek() != '"' && Peek() != '\'') Fail("a quoted string value expected");
            // A repeated key overwrites the earlier value: the last one wins.
            out[key] = String();
            Space();
            if (Peek() == ',') {
                ++i_;
                continue;
            }
            if (Peek() != '}') Fail("\",\" or \"}\" expected");
        }
        ++i_;
        Space();
        if (Peek() == ';') ++i_;
        Space();
        if (i_ != s_.size()) Fail("text after the object");
        return out;
    }

private:
    // Yields NUL at the end of the text, so the callers' comparisons simply fail there and need no
    // bounds check of their own.
    char Peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }

    [[noreturn]] void Fail(const std::string& why) const {
        throw std::runtime_error(why + " at offset " + std::to_string(i_));
    }

    void Expect(char c) {
        if (Peek() != c) Fail(std::string("\"") + c + "\" expected");
        ++i_;
    }

    // Consumes w only when it stands at the current position; otherwise nothing moves, so
    // alternatives can be tried in turn.
    bool Word(std::string_view w) {
        if (s_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }

    // White space and comments.
    void Space() {
        // Loops because white space and comments may alternate; it returns once neither follows.
        for (;;) {
            while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
                ++i_;
            if (Word("//")) {
                while (i_ < s_.size() && s_[i_] != '\n') ++i_;
            } else if (Word("/*")) {
                auto end = s_.find("*/", i_);
                if (end == std::string_view::npos) Fail("unterminated comment");
                i_ = end + 2;
            } else {
                return;
            }
        }
    }

    // Covers plain keys, ASCII only. Digits may come first, so 404 is read as the key "404", but a
    // key with a hyphen or a dot has to be quoted.
    static bool NameChar(char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '$';
    }

    std::string Name() {
        size_t start = i_;
        while (i_ < s_.size() && NameChar(s_[i_])) ++i_;
        if (i_ == start) Fail("a key expected");
        return std::string(s_.substr(start, i_ - start));
    }

    // Reads exactly the given number of digits, highest first: "4e" gives 4, then 4 * 16 + 14 =
    // 78. The length test up front keeps the indexing below in range.
    uint32_t Hex(size_t digits) {
        if (i_ + digits > s_.size()) Fail("short escape");
        uint32_t v = 0;
        for (size_t k = 0; k < digits; ++k) {
            char c = s_[i_++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<uint32_t>(c - 'A' + 10);
            else
                Fail("bad hexadecimal digit");
        }
        return v;
    }

    // Appends cp as one to four bytes, six bits in each continuation byte. U+20AC takes the
    // three-byte branch: 0xE0 | 2, 0x80 | 2, 0x80 | 0x2C, which is E2 82 AC.
    static void Utf8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // Starts just behind the "u" of an escape and accepts both the braced form with one to six
    // digits and the plain form with four.
    uint32_t CodePoint() {
        if (Peek() == '{') {
            ++i_;
            uint32_t v = 0;
            size_t n = 0;
            while (Peek() != '}') {
                // Six digits reach at most 0xFFFFFF, so v cannot overflow before the range test
                // below. A missing brace at the end of the text is caught by Hex.
                if (++n > 6) Fail("bad code point escape");
                v = (v << 4) | Hex(1);
            }
            ++i_;
            if (n == 0 || v > 0x10FFFF) Fail("bad code point escape");
            return v;
        }
        uint32_t v = Hex(4);
        // A high surrogate joins with a low one escaped right after it: D83D and DE00 give 0x10000
        // + (0x3D << 10) + 0x200 = 0x1F600.
        if (v >= 0xD800 && v <= 0xDBFF && s_.substr(i_, 2) == "\\u") {
            size_t back = i_;
            i_ += 2;
            uint32_t low = Hex(4);
            if (low >= 0xDC00 && low <= 0xDFFF) return 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
            // The second escape was no low surrogate, so step back and let String decode it as a
            // character of its own.
            i_ = back;
        }
        return v;
    }

    // Expects the position on the opening quote. Only the same quote closes the string, so the
    // other kind may appear inside unescaped.
    std::string String() {
        const char quote = s_[i_++];
        std::string out;
        for (;;) {
            if (i_ >= s_.size()) Fail("unterminated string");
            char c = s_[i_++];
            if (c == quote) return out;
            if (c == '\n') Fail("line break in a string");
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (i_ >= s_.size()) Fail("unterminated string");
            char e = s_[i_++];
            // Parallel tables: "v" sits at index 5 in kFrom and yields kTo[5], the vertical tab.
            // The explicit length 7 keeps the final NUL, which a plain literal would drop.
            static constexpr std::string_view kFrom = "ntrbfv0", kTo{"\n\t\r\b\f\v\0", 7};
            if (auto k = kFrom.find(e); k != std::string_view::npos) {
                out.push_back(kTo[k]);
            } else if (e == 'x') {
                Utf8(out, Hex(2));
            } else if (e == 'u') {
                Utf8(out, CodePoint());
            } else if (e == '\r') {
                if (Peek() == '\n') ++i_;  // a line continuation
            } else if (e != '\n') {        // a backslash before a line break continues the line
                // Any other escaped character stands for itself, which covers quotes and the
                // backslash.
                out.push_back(e);
            }
        }
    }

    std::string_view s_;
    size_t i_ = 0;
};

// Resumes behind the inserted text, so a replacement is never scanned again. The searched text
// must not be empty, since an empty one matches at every position.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

}  // namespace

std::map<std::string, std::string> ParseJsLocale(std::string_view text) { return JsReader(text).File(); }

std::string JsString(const std::string& text) {
    // The replace handler turns invalid UTF-8 into U+FFFD; with the default handler dump would
    // throw.
    std::string out = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // dump leaves these two separators raw, yet JavaScript engines before ES2019 treat them as
    // line ends, which breaks a string literal.
    ReplaceAll(out, "\xE2\x80\xA8", "\\u2028");
    ReplaceAll(out, "\xE2\x80\xA9", "\\u2029");
    return out;
}

std::string TomlLine(const std::string& key, const std::string& text) {
    toml::table t;
    t.insert(key, text);
    std::ostringstream out;
    // Passing only this flag keeps non-ASCII text readable and rules out multi-line strings, so a
    // line break in the text becomes an escape and the entry stays on one line.
    out << toml::toml_formatter(t, toml::format_flags::allow_unicode_strings);
    std::string line = out.str();
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return line + "\n";
}

std::optional<std::map<std::string, std::string>> ReadCatalogue(const std::string& path) {
    std::map<std::string, std::string> out;
    try {
        toml::table t = toml::parse_file(path);
        // One value that is no string rejects the whole catalogue. That includes an unquoted
        // dotted key, which TOML parses as a nested table.
        for (const auto& [k, v] : t) {
            const auto* s = v.as_string();
            if (!s) throw std::runtime_error("the value of \"" + std::string(k.str()) + "\" is no string");
            out[std::string(k.str())] = s->get();
        }
    } catch (const std::exception& e) {
        utility::Error(std::string("读取toml文件失败 ") + path + ": " + e.what());
        return std::nullopt;
    }
    return out;
}

// Invalid UTF-8 is replaced here as well, so a log message cannot end a command.
std::string MapJson(const std::map<std::string, std::string>& m) {
    return nlohmann::json(m).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace uitrans

namespace {

using uitrans::Print;

std::string JoinWords(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (auto p : parts) {
        if (!out.empty()) out.push_back(' ');
        out.append(p);
    }
    return out;
}

// Where an import writes its source rows and which translations a changed text outdates.
struct ImportTarget {
    // The base query; each statement in ImportStrings adds its own conditions to it.
    db::Model table;
    std::string platform;
    std::string filename;
    std::vector<std::string> stalePlatforms;
};

// Steps every string of one source file through the table; false when a lookup failed (the
// command ends).
template <class Row>
bool ImportStrings(const ImportTarget& to, const std::string& dflt,
                   const std::map<std::string, std::string>& strings) {
    for (const auto& [key, text] : strings) {
        const std::string md5 = uitrans::Md5Key(key, text);
        std::optional<Row> row;
        try {
            // The source row is matched by name and default language alone; platform and filename
            // play no part.
            row = to.table.Where("name", key).Where("lang", dflt).template First<Row>();
        } catch (const std::exception& e) {
            utility::Error("查询数据失败 " + key + ": " + e.what());
            return false;
        }
        try {
            if (!row) {
                utility::Info(JoinWords({"开始写入数据库：", key, text}));
                to.table.Insert(db::Data{{"lang", dflt},
                                         {"name", key},
                                         {"value", text},
                                         {"status", 2},
                                         {"platform", to.platform},
                                         {"filename", to.filename},
                                         {"md5key", md5}});
            } else if (row->Md5Key == md5) {
                utility::Info(JoinWords({"数据正常不进行处理：", key, text}));
            } else {
                utility::Info(JoinWords({"开始更新数据库：", key, text}));
                // The source row is updated first. If that throws, the translations below stay and
                // the old digest makes the next import try again.
                to.table.Where("id", row->Id)
                    .Update(db::Data{{"value", text}, {"status", 2}, {"md5key", md5}});
                // The other languages' rows translate the old text, so they go; the language
                // condition spares the source row itself.
                to.table.Where("name", key)
                    .WhereIn("platform", to.stalePlatforms)
                    .WhereNot("lang", dflt)
                    .Delete();
            }
        } catch (const std::exception& e) {
            // A failed write loses this string only.
            utility::Error("写入数据失败 " + key + ": " + e.what());
        }
    }
    return true;
}

std::optional<std::string> ReadFile(const std::filesystem::path& path, std::string& error) {
    // Binary mode keeps the bytes as they are, without line-end translation on Windows.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path.string() + ": " + std::error_code(errno, std::generic_category()).message();
        return std::nullopt;
    }
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) {
        error = path.string() + ": read error";
        return std::nullopt;
    }
    return s.str();
}

// Decodes a JS locale file; prints the failure and answers nothing when it is no object of strings.
std::optional<std::map<std::string, std::string>> JsStrings(const std::string& text) {
    Print("开始处理内容 File content:" + text);
    try {
        auto strings = uitrans::ParseJsLocale(text);
        Print("文件内容转成map：" + uitrans::MapJson(strings));
        return strings;
    } catch (const std::exception& e) {
        Print(std::string("转map失败 ") + e.what());
        return std::nullopt;
    }
}

// The ".js" files of a folder, in folder order; prints the failure and answers nothing when the
// folder cannot be read.
std::optional<std::vector<std::filesystem::path>> JsFiles(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) {
        Print("Failed to open folder: " + dir.string() + ": " + ec.message());
        return std::nullopt;
    }
    std::vector<std::filesystem::path> out;
    // A failed increment also turns the iterator into the end iterator, so the loop may stop as if
    // finished. The test of ec after the loop tells the two apart.
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // A separate code, so trouble with a single entry is not taken for a failed listing.
        std::error_code dirEc;
        if (it->is_directory(dirEc)) continue;
        const std::string name = it->path().filename().string();
        // The length test leaves out a file named just ".js".
        if (name.size() > 3 && name.ends_with(".js")) out.push_back(it->path());
    }
    if (ec) {
        Print("Failed to read folder: " + dir.string() + ": " + ec.message());
        return std::nullopt;
    }
    return out;
}

// Keeps a failed query apart from one that found nothing: both leave rows empty, but only the
// failure clears ok.
template <class Row>
struct Exported {
    std::vector<Row> rows;
    bool ok = true;
};

template <class Row>
Exported<Row> StatusOneRows(const db::Model& q) {
    Exported<Row> out;
    try {
        // Ordering by id keeps the entries of a file in the same order from one export to the
        // next.
        out.rows = q.Where("status", 1).OrderAsc("id").template All<Row>();
    } catch (const std::exception& e) {
        Print(std::string("查询数据失败 ") + e.what());
        out.ok = false;
    }
    return out;
}

// Creates or truncates the file and writes the text; prints the failure.
bool WriteText(const std::filesystem::path& path, const std::string& text) {
    // The parent folder must exist, as opening a stream creates none.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out << text;
    // Flushed before the check, because an error met only in the destructor would go unnoticed.
    if (out) out.flush();
    if (!out) {
        Print("写入文件失败 " + path.string() + ": " +
              std::error_code(errno, std::generic_category()).message());
        return false;
    }
    return true;
}

// Rows a=1 and b=2 become two indented lines, with a comma after the first only. No rows give an
// empty object, which ParseJsLocale also accepts.
template <class Row>
std::string JsLocaleText(const std::vector<Row>& rows) {
    std::string out = "export default {\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        out += "  " + uitrans::JsString(rows[i].Name) + ": " + uitrans::JsString(rows[i].Value);
        out += i + 1 < rows.size() ? ",\n" : "\n";
    }
    return out + "}";
}

// The exports of one language; false when the platform's run stops (printed).
bool ExportMall(model::Context& ctx, const std::filesystem::path& root, const std::string& lang) {
    auto rows = StatusOneRows<entity::MallTrans>(dao::MallTrans.Ctx(ctx)
                                                     .Where("lang", lang)
                                                     .Where("platform", "mallJs")
                                                     .Where("filename", lang + ".js"));
    // A failed query short-circuits, leaving the existing file untouched; a successful one without
    // rows still writes an empty object.
    return rows.ok && WriteText(root / "packages/theme/lang" / (lang + ".js"), JsLocaleText(rows.rows));
}

bool ExportServer(model::Context& ctx, const std::filesystem::path& root, const std::string& lang) {
    auto rows = StatusOneRows<entity::AdminTrans>(
        dao::AdminTrans.Ctx(ctx).Where("lang", lang).Where("platform", "server"));
    if (!rows.ok) return false;
    const auto path = root / "i18n" / (lang + ".toml");
    Print("开始处理文件：" + path.string());
    std::string text;
    for (const auto& r : rows.rows) text += uitrans::TomlLine(r.Name, r.Value);
    return WriteText(path, text);
}

bool ExportAdmin(model::Context& ctx, const std::filesystem::path& root, const std::string& lang) {
    const auto dir = root / "src/locales/lang" / lang;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        Print("创建文件夹失败 " + dir.string() + ": " + ec.message());
        return false;
    }
    // The files already in the folder decide what is exported: each is rewritten from the rows
    // carrying its name, and rows with other filenames are not written.
    auto files = JsFiles(dir);
    if (!files) return false;
    for (const auto& file : *files) {
        const std::string name = file.filename().string();
        auto rows = StatusOneRows<entity::AdminTrans>(dao::AdminTrans.Ctx(ctx)
                                                          .Where("lang", lang)
                                                          .Where("platform", "adminJs")
                                                          .Where("filename", name));
        if (!rows.ok) return false;
        Print(JoinWords({"语言", lang, "文件", name, "总数", std::to_string(rows.rows.size())}));
        // Without rows the file keeps its content, unlike in ExportMall.
        if (rows.rows.empty()) continue;
        Print("开始处理文件：" + file.string());
        if (!WriteText(file, JsLocaleText(rows.rows))) return false;
    }
    return true;
}

}  // namespace

void ImportAdminTrans(model::Context& ctx) {
    const auto lang = uitrans::Languages(ctx);
    const std::string& dflt = lang.Default;
    // Relative to the working directory, so the command has to start in the folder that holds
    // i18n.
    auto strings = uitrans::ReadCatalogue("./i18n/" + dflt + ".toml");
    if (!strings) {
        utility::Error("读取toml文件失败");
        return;
    }
    utility::Info("文件内容转成map：" + uitrans::MapJson(*strings));
    ImportStrings<entity::AdminTrans>({dao::AdminTrans.Ctx(ctx), "server", dflt + ".toml", {"server"}}, dflt,
                                      *strings);
}

void ImportJsTrans(model::Context& ctx, const std::string& platform, const std::string& root) {
    const auto lang = uitrans::Languages(ctx);
    const std::string& dflt = lang.Default;
    if (platform == "adminJs") {
        auto files = JsFiles(std::filesystem::path(root) / "src/locales/lang" / dflt);
        if (!files) return;
        for (const auto& file : *files) {
            std::string error;
            auto text = ReadFile(file, error);
            if (!text) {
                Print("Failed to read file: " + error);
                // An unreadable file is skipped, whereas one that does not parse or a failed
                // lookup ends the import; files handled before that stay imported.
                continue;
            }
            const std::string name = file.filename().string();
            Print("开始处理文件名 File name:" + name);
            auto strings = JsStrings(*text);
            if (!strings) return;
            if (!ImportStrings<entity::AdminTrans>(
                    {dao::AdminTrans.Ctx(ctx), "adminJs", name, {"admin", "adminJs"}}, dflt, *strings))
                return;
        }
        return;
    }
    if (platform != "mallJs")
        throw std::runtime_error("no JS locale files of the platform \"" + platform + "\"");
    std::string error;
    auto text = ReadFile(std::filesystem::path(root) / "packages/theme/lang" / (dflt + ".js"), error);
    if (!text) {
        Print("Failed to open File: " + error);
        return;
    }
    auto strings = JsStrings(*text);
    if (!strings) return;
    // A changed text outdates rows of both listed platforms, though new rows are stored under
    // "mallJs" only.
    ImportStrings<entity::MallTrans>({dao::MallTrans.Ctx(ctx), "mallJs", dflt + ".js", {"web", "mallJs"}},
                                     dflt, *strings);
}

void InputAllTrans(model::Context& ctx, const std::string& platform, const std::string& root) {
    // Chosen before any setting is read or file written, so an unknown platform throws without
    // side effects.
    bool (*exportOne)(model::Context&, const std::filesystem::path&, const std::string&) =
        platform == "mallJs"    ? ExportMall
        : platform == "server"  ? ExportServer
        : platform == "adminJs" ? ExportAdmin
                                : nullptr;
    if (!exportOne) throw std::runtime_error("no file set of the platform \"" + platform + "\"");
    const auto lang = uitrans::Languages(ctx);
    for (const auto& l : lang.All) {
        // The default language's files are the source of the imports and must not be overwritten.
        if (l.Code == lang.Default) continue;
        if (!uitrans::ValidLangCode(l.Code)) {
            utility::Error("跳过语言 \"" + l.Code + "\": no language code, no file is written for it");
            continue;
        }
        Print("开始处理语言：" + l.Code);
        // One failed language ends the run; files written for earlier languages remain.
        if (!exportOne(ctx, root, l.Code)) return;
    }
}

}  // namespace boot
