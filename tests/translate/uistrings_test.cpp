// The UI-string commands: imports of the catalogue and the JS locale files, the export of the
// translated rows, the table translation through the translator and the catalogue translation
// through the chat fake, in a temporary working folder against the real MariaDB and Redis.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/dao/admin_configs.h"
#include "app/dao/admin_trans.h"
#include "app/model/context.h"
#include "boot/doctrans.h"
#include "boot/uitrans.h"
#include "tests/support/env.h"
#include "tests/support/schema.h"
#include "tests/translate/translate_env.h"

namespace translatetest {
namespace {

namespace fs = std::filesystem;
using boot::uitrans::Md5Key;
using boot::uitrans::ParseJsLocale;

// The lang setting that SetUp stores: zh-CN is the default, so fr-FR and de-DE are the targets of
// the export and table translation tests. The "name" field reaches the model, as the table prompt
// is expected to ask for "French" and not for the cname.
constexpr const char* kLangs =
    R"({"default":"zh-CN","all":[{"code":"zh-CN","name":"简体中文","cname":"简体中文"},)"
    R"({"code":"fr-FR","name":"French","cname":"法语"},{"code":"de-DE","name":"German","cname":"德语"}]})";

// Creates the parent folders first, so a test can name a deep path in an empty checkout. The
// stream is a temporary, so the file is flushed and closed before the next statement reads it.
void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A path that cannot be opened gives an empty string, the same as an empty file. Where the
// difference matters, a test has to check fs::exists as well.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A temporary working folder (with ./i18n) and the three checkouts below it.
class UiStrings : public Translate {
protected:
    // Static suite hooks are not virtual, so the base version has to be called by name.
    static void SetUpTestSuite() {
        Translate::SetUpTestSuite();
        // The sink keeps a reference to logs_, not a copy, which is why both are static and live
        // as long as the suite does.
        sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(logs_);
        spdlog::default_logger()->sinks().push_back(sink_);
    }
    static void TearDownTestSuite() {
        auto& sinks = spdlog::default_logger()->sinks();
        // Compares pointers, so just this suite's sink goes and the logger's others stay.
        // TableTranslation inherits these hooks and adds a sink of its own over the same logs_; a
        // sink left behind here would double its LogLines counts.
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        Translate::TearDownTestSuite();
    }
    void SetUp() override {
        Translate::SetUp();
        // Shop 1 starts with a balance of 100, the amount the translation tests charge against.
        db_->Exec(
            "DELETE FROM admin_trans; DELETE FROM mall_trans; "
            "INSERT INTO mall_shops (shop_id, user_id, title, money) VALUES (1, 10, 'P', 100)");
        model::Context ctx = model::Context::Background();
        // Has to be read before the next line overwrites the setting, since TearDown puts this
        // value back.
        savedLang_ = dao::AdminConfigs.GetValue(ctx, "lang");
        dao::AdminConfigs.SetValue(ctx, "lang", kLangs);
        dir_ = fs::temp_directory_path() / testsupport::UniqueName("uistr_");
        fs::create_directories(dir_ / "work" / "i18n");
        oldCwd_ = fs::current_path();
        // The commands and several tests use paths such as i18n/zh-CN.toml relative to the current
        // folder. The current folder belongs to the whole process, so these tests cannot share a
        // process with others running at the same time.
        fs::current_path(dir_ / "work");
        logs_.str("");
    }
    // Between the cases of one test: no rows, no checkouts, no log lines.
    void Reset() {
        db_->Exec("DELETE FROM admin_trans; DELETE FROM mall_trans;");
        // remove_all does nothing for a checkout that was not created. The work folder is left
        // alone because it is the current folder.
        for (const auto& p : {Admin(), Vsf(), Backend()}) fs::remove_all(p);
        logs_.str("");
        answer_ = nullptr;
    }
    // Undoes the state that outlives a test: current folder, temporary files, lang setting and API
    // key. Leaving the folder comes first, because a process whose current folder was deleted gets
    // an error from the fs::current_path() call in the next SetUp. The key is unset because
    // TranslateStopsBeforeAnyRequest expects to start without one.
    void TearDown() override {
        fs::current_path(oldCwd_);
        fs::remove_all(dir_);
        model::Context ctx = model::Context::Background();
        dao::AdminConfigs.SetValue(ctx, "lang", savedLang_);
        ::unsetenv("OPENAI_API_KEY");
    }

    // Counts lines that contain the text, not occurrences, from the last time logs_ was emptied.
    // It works on a copy, so it can be asked repeatedly.
    static int LogLines(const std::string& text) {
        std::istringstream in(logs_.str());
        int n = 0;
        for (std::string line; std::getline(in, line);)
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }
    // Gives one string per row in id order, so expected lists also check the order of insertion.
    // An empty md5key still leaves its separator, hence the closing bar in values such as
    // "a|A-fr|fr-FR|1|server|x|"; CONCAT_WS would drop a NULL column together with its bar. The
    // where text is spliced in as raw SQL, and the default "1" matches all rows.
    static std::vector<std::string> Rows(const std::string& table, const std::string& where = "1") {
        return testsupport::ColumnText(
            *db_, "SELECT CONCAT_WS('|', name, value, lang, status, platform, filename, md5key) FROM " +
                      table + " WHERE " + where + " ORDER BY id");
    }

public:
    // Public because the case lambdas reach these through a UiStrings reference, which protected
    // access from a derived test class does not allow. They just build paths; a test creates the
    // folders it needs.
    fs::path Admin() const { return dir_ / "admin"; }
    fs::path Vsf() const { return dir_ / "vsf"; }
    fs::path Backend() const { return dir_ / "backend"; }

protected:
    static inline std::ostringstream logs_;
    static inline std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
    std::string savedLang_;
    fs::path dir_, oldCwd_;
};

// ---- imports -------------------------------------------------------------------------------

TEST_F(UiStrings, ImportsKeepUnchangedUpdateChangedAndAddNew) {
    // The three imports must follow the same rule for different source formats and tables, so each
    // case supplies its own source writer and command, while the seeded rows and expected result
    // are shared.
    struct Case {
        const char* name;
        const char* table;
        const char* platform;
        const char* filename;
        std::function<void(UiStrings&)> writeSource;
        std::function<void(UiStrings&)> run;
    } cases[] = {
        {"server", "admin_trans", "server", "zh-CN.toml",
         [](UiStrings&) { Write("i18n/zh-CN.toml", "a = \"A\"\nb = \"B2\"\nc = \"l'x  y\"\n"); },
         [](UiStrings&) {
             model::Context ctx = model::Context::Background();
             boot::ImportAdminTrans(ctx);
         }},
        {"adminJs", "admin_trans", "adminJs", "menu.js",
         [](UiStrings& t) {
             // Mixes bare, double-quoted and single-quoted keys, both kinds of string and a
             // trailing comma, all of which the reader has to accept. The two spaces in "l'x  y"
             // must survive unchanged.
             Write(t.Admin() / "src/locales/lang/zh-CN/menu.js",
                   "export default {\n  a: 'A',\n  \"b\": \"B2\",\n  'c': \"l'x  y\",\n}\n");
             // Sits beside the locale file without a .js ending; the expected rows show that it
             // adds nothing and does not stop the import.
             Write(t.Admin() / "src/locales/lang/zh-CN/notes.txt", "not a locale file");
         },
         [](UiStrings& t) {
             model::Context ctx = model::Context::Background();
             boot::ImportJsTrans(ctx, "adminJs", t.Admin().string());
         }},
        {"mallJs", "mall_trans", "mallJs", "zh-CN.js",
         [](UiStrings& t) {
             // The file holds an escaped apostrophe inside a double-quoted string, which must be
             // stored as a plain apostrophe.
             Write(t.Vsf() / "packages/theme/lang/zh-CN.js",
                   "export default {\n  \"a\": \"A\",\n  \"b\": 'B2',\n  \"c\": \"l\\'x  y\"\n};\n");
         },
         [](UiStrings& t) {
             model::Context ctx = model::Context::Background();
             boot::ImportJsTrans(ctx, "mallJs", t.Vsf().string());
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        const std::string t = c.table, p = c.platform, f = c.filename;
        // Source row a matches the file in value and md5key, while b still holds B1 where the file
        // has B2. The translations show how far an update reaches: b's fr-FR row on the same
        // platform is out of date and must go, a's stays because its source did not change, and
        // b's de-DE row stays because it belongs to platform 'other'.
        db_->Exec("INSERT INTO " + t + " (name, value, lang, status, platform, filename, md5key) VALUES " +
                  "('a', 'A', 'zh-CN', 2, '" + p + "', '" + f + "', '" + Md5Key("a", "A") + "'), " +
                  "('b', 'B1', 'zh-CN', 2, '" + p + "', '" + f + "', '" + Md5Key("b", "B1") + "'), " +
                  "('b', 'B1-fr', 'fr-FR', 1, '" + p + "', 'x', ''), ('a', 'A-fr', 'fr-FR', 1, '" + p +
                  "', 'x', ''), ('b', 'B1-de', 'de-DE', 1, 'other', 'x', '')");
        c.writeSource(*this);
        c.run(*this);
        EXPECT_EQ(LogLines("数据正常不进行处理： a A"), 1);
        EXPECT_EQ(LogLines("开始更新数据库： b B2"), 1);
        // b still stands before the older translations in id order, so it was updated in place and
        // not deleted and inserted again. The new row c comes last.
        EXPECT_EQ(Rows(t), (std::vector<std::string>{
                               "a|A|zh-CN|2|" + p + "|" + f + "|" + Md5Key("a", "A"),
                               "b|B2|zh-CN|2|" + p + "|" + f + "|" + Md5Key("b", "B2"),
                               "a|A-fr|fr-FR|1|" + p + "|x|",
                               "b|B1-de|de-DE|1|other|x|",
                               "c|l'x  y|zh-CN|2|" + p + "|" + f + "|" + Md5Key("c", "l'x  y"),
                           }));
    }
}

TEST_F(UiStrings, JsLocaleReader) {
    EXPECT_EQ(
        ParseJsLocale("export default {\n  k: 'it\\'s',\n  \"q\": \"\\\"\\\\\\n\\u00e9\\u{1F600}\",\n};"),
        (std::map<std::string, std::string>{{"k", "it's"}, {"q", "\"\\\n\xC3\xA9\xF0\x9F\x98\x80"}}));
    // Line and block comments are skipped, the "export default" prefix and the closing semicolon
    // may be absent, and an empty object is valid.
    EXPECT_EQ(ParseJsLocale("// c\n{ /* x */ }"), (std::map<std::string, std::string>{}));
    for (const char* bad : {"export default {a: 1}", "{a: 'x'", "{'a' 'x'}", "{a: 'x'} more",
                            "export {a: 'x'}", "{a: 'x\ny'}", "{a: \"x\\u12\"}"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseJsLocale(bad), std::runtime_error);
    }
}

TEST_F(UiStrings, AnUnreadableAdminFileEndsTheImport) {
    Write(Admin() / "src/locales/lang/zh-CN/a.js", "export default {\n  k: 'v' oops\n}");
    Write(Admin() / "src/locales/lang/zh-CN/b.js", "export default {\n  k2: 'v2'\n}");
    model::Context ctx = model::Context::Background();
    testing::internal::CaptureStdout();
    // A file that cannot be parsed is reported on stdout and the call returns normally, so the
    // test looks at the output instead of expecting an exception. gtest allows one stdout capture
    // at a time, so this one is fetched before the next begins.
    boot::ImportJsTrans(ctx, "adminJs", Admin().string());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("转map失败"), std::string::npos) << out;
    // Folder order decides whether b.js came first; a.js never writes anything.
    for (const auto& r : Rows("admin_trans")) EXPECT_EQ(r.rfind("k2|v2|", 0), 0u) << r;

    testing::internal::CaptureStdout();
    // Vsf() was never created in this test, so the mall import cannot open its locale file; it
    // prints the failure and stores nothing.
    boot::ImportJsTrans(ctx, "mallJs", Vsf().string());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Failed to open File:"), std::string::npos);
    EXPECT_TRUE(Rows("mall_trans").empty());
}

TEST_F(UiStrings, MissingLangSettingIsAClearError) {
    model::Context ctx = model::Context::Background();
    dao::AdminConfigs.SetValue(ctx, "lang", "");
    // Import, export and table translation all need the setting. The loop catches the exception
    // itself because EXPECT_THROW would check the type but not that the message names the setting.
    for (auto run :
         std::vector<std::function<void()>>{[&] { boot::ImportAdminTrans(ctx); },
                                            [&] { boot::InputAllTrans(ctx, "server", Backend().string()); },
                                            [&] { boot::TransJob(ctx, "admin"); }}) {
        try {
            run();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("\"lang\" setting is not set"), std::string::npos)
                << e.what();
        }
    }
}

// ---- export --------------------------------------------------------------------------------

TEST_F(UiStrings, ExportWritesEveryFileSetOfEveryOtherLanguage) {
    // Holds what is hard to quote: double quotes, a backslash directly before a quote, a lone
    // backslash, a line break and the bytes E2 80 A8, which are U+2028, a line separator that
    // older JavaScript does not allow raw inside a string.
    const std::string tricky = "say \"hi\" \\\" back\\slash\nnew\xE2\x80\xA8";
    // Of these rows just k and k2 belong in fr-FR.js. k3 has status 2, k4 has an empty platform
    // and z is in the default language, so each of them tests one condition of the selection.
    db_->Exec(
        "INSERT INTO mall_trans (name, value, lang, status, platform, filename) VALUES "
        "('k', 'v', 'fr-FR', 1, 'mallJs', 'fr-FR.js'), ('k2', 'v2', 'fr-FR', 1, 'mallJs', 'fr-FR.js'), "
        "('k3', 'v3', 'fr-FR', 2, 'mallJs', 'fr-FR.js'), ('k4', 'v4', 'fr-FR', 1, '', 'fr-FR.js'), "
        "('z', 'src', 'zh-CN', 1, 'mallJs', 'zh-CN.js')");
    // The row 'ignored' names gone.js, which is not in the fr-FR folder. The admin export goes by
    // the files it finds there, so this row must not create one.
    db_->Exec(
        "INSERT INTO admin_trans (name, value, lang, status, platform, filename) VALUES "
        "('menu.a', 'A', 'fr-FR', 1, 'adminJs', 'menu.js'), ('b', 'B', 'fr-FR', 1, 'server', 'fr-FR.toml'), "
        "('ignored', 'I', 'fr-FR', 1, 'adminJs', 'gone.js')");
    // Inserted through the model so that the quotes and backslashes need no SQL escaping here.
    for (const auto& [name, platform, file] :
         {std::tuple{"q", "server", "fr-FR.toml"}, {"tr", "adminJs", "tricky.js"}})
        dao::AdminTrans.Model().Insert(db::Data{{"name", name},
                                                {"value", tricky},
                                                {"lang", "fr-FR"},
                                                {"status", 1},
                                                {"platform", platform},
                                                {"filename", file}});
    // The text "old" must be replaced, while empty.js has no rows and must keep its content.
    // sub.js is a folder with a file-like name, which the export has to pass over.
    Write(Admin() / "src/locales/lang/fr-FR/menu.js", "old");
    Write(Admin() / "src/locales/lang/fr-FR/tricky.js", "old");
    Write(Admin() / "src/locales/lang/fr-FR/empty.js", "untouched");
    Write(Admin() / "src/locales/lang/fr-FR/sub.js/x.js", "a folder is skipped");
    fs::create_directories(Vsf() / "packages/theme/lang");
    fs::create_directories(Backend() / "i18n");
    model::Context ctx = model::Context::Background();
    testing::internal::CaptureStdout();
    boot::InputAllTrans(ctx, "mallJs", Vsf().string());
    boot::InputAllTrans(ctx, "server", Backend().string());
    boot::InputAllTrans(ctx, "adminJs", Admin().string());
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(Read(Vsf() / "packages/theme/lang/fr-FR.js"),
              "export default {\n  \"k\": \"v\",\n  \"k2\": \"v2\"\n}");
    // The dotted name stays one quoted key and is not split into nested objects.
    EXPECT_EQ(Read(Admin() / "src/locales/lang/fr-FR/menu.js"), "export default {\n  \"menu.a\": \"A\"\n}");
    EXPECT_EQ(Read(Admin() / "src/locales/lang/fr-FR/empty.js"), "untouched");
    EXPECT_NE(out.find("语言 fr-FR 文件 empty.js 总数 0"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(Admin() / "src/locales/lang/fr-FR/gone.js"));
    EXPECT_FALSE(fs::exists(Vsf() / "packages/theme/lang/zh-CN.js"));  // the default language is no target

    // Hard texts read back identically through the import's reader, a JSON parser and toml++.
    const std::string js = Read(Admin() / "src/locales/lang/fr-FR/tricky.js");
    EXPECT_EQ(ParseJsLocale(js).at("tr"), tricky);
    // Cutting off the "export default " prefix must leave strict JSON, so double-quoted keys and
    // no trailing comma.
    EXPECT_EQ(Json::parse(js.substr(std::string("export default ").size())).at("tr"), tricky);
    // The value still compares equal above although its raw U+2028 bytes are absent, so the export
    // has written them as an escape.
    EXPECT_EQ(js.find("\xE2\x80\xA8"), std::string::npos);
    toml::table cat = toml::parse_file((Backend() / "i18n/fr-FR.toml").string());
    EXPECT_EQ(cat["q"].value_or(std::string()), tricky);
    EXPECT_EQ(cat["b"].value_or(std::string()), "B");
    EXPECT_EQ(Read(Backend() / "i18n/fr-FR.toml").rfind("b = \"B\"\n", 0), 0u);

    // German has no rows: an empty storefront object, an empty catalogue, a new empty folder.
    EXPECT_EQ(Read(Vsf() / "packages/theme/lang/de-DE.js"), "export default {\n}");
    // Checked apart from the content because Read returns an empty string for a missing file too.
    EXPECT_TRUE(fs::exists(Backend() / "i18n/de-DE.toml"));
    EXPECT_EQ(Read(Backend() / "i18n/de-DE.toml"), "");
    EXPECT_TRUE(fs::is_directory(Admin() / "src/locales/lang/de-DE"));
    EXPECT_TRUE(fs::is_empty(Admin() / "src/locales/lang/de-DE"));
}

TEST_F(UiStrings, ALanguageCodeThatIsNoCodeWritesNothing) {
    model::Context ctx = model::Context::Background();
    // A code becomes part of a file path: "../x" would climb out of the language folder and "a/b"
    // would point into a subfolder.
    dao::AdminConfigs.SetValue(
        ctx, "lang", R"({"default":"zh-CN","all":[{"code":"../x","name":"X"},{"code":"a/b","name":"Y"}]})");
    db_->Exec(
        "INSERT INTO mall_trans (name, value, lang, status, platform, filename) VALUES "
        "('k', 'v', '../x', 1, 'mallJs', '../x.js')");
    // The target folders and a matching row exist, so a missing folder or a lack of data cannot be
    // the reason that nothing is written.
    fs::create_directories(Vsf() / "packages/theme/lang");
    fs::create_directories(Backend() / "i18n");
    fs::create_directories(Admin() / "src/locales/lang");
    // Sorted because directory iteration has no fixed order. The starting list is taken after the
    // folders above were made, so a difference can come just from the exports.
    auto before = [&] {
        std::vector<std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(dir_)) all.push_back(e.path().string());
        std::sort(all.begin(), all.end());
        return all;
    };
    const auto tree = before();
    boot::InputAllTrans(ctx, "mallJs", Vsf().string());
    boot::InputAllTrans(ctx, "server", Backend().string());
    boot::InputAllTrans(ctx, "adminJs", Admin().string());
    EXPECT_EQ(before(), tree);
    // One skip per export command.
    EXPECT_EQ(LogLines("跳过语言 \"../x\""), 3);

    // A path-like default language ends the import with an exception, whereas a path-like target
    // is skipped with a log line.
    dao::AdminConfigs.SetValue(ctx, "lang", R"({"default":"../zh","all":[]})");
    EXPECT_THROW(boot::ImportAdminTrans(ctx), std::runtime_error);
}

// ---- table translation ---------------------------------------------------------------------

// Answers a documents prompt with the words it carries, each value prefixed "[fr]".
std::string WordsReply(const std::string& prompt) {
    // Takes everything from the first '[' to the end as JSON, so the instruction text before the
    // list must not contain that character.
    Json words = Json::parse(prompt.substr(prompt.find('[')));
    for (auto& w : words) w["value"] = "[fr]" + w["value"].get<std::string>();
    return words.dump();
}

class TableTranslation : public UiStrings {
protected:
    // The words of every documents prompt sent.
    static std::vector<Json> PromptWords() {
        std::vector<Json> out;
        const auto all = Calls();
        // Starts at callsBefore_, so calls recorded at lower positions are not taken for this
        // test's own.
        for (size_t i = callsBefore_; i < all.size(); ++i) {
            const auto& c = all[i];
            std::string prompt = Json::parse(c.body)["messages"][0]["content"];
            out.push_back(Json::parse(prompt.substr(prompt.find('['))));
        }
        return out;
    }
    // n source rows "k<i>" of the default language; every row whose number fails `missing` is
    // present in fr-FR and de-DE; all are present in de-DE.
    void Source(const std::string& table, int n, const std::function<bool(int)>& missing) {
        // All source rows go in ahead of the translations within one statement, so their ids
        // follow k1 to kn and the pages can be worked out from the numbers. n must be at least 1,
        // as the statement would otherwise have no values.
        std::string sql = "INSERT INTO " + table + " (name, value, lang, status, platform, filename) VALUES ";
        std::string other;
        for (int i = 1; i <= n; ++i) {
            std::string k = "'k" + std::to_string(i) + "'";
            // Odd numbers get platform server and even ones adminJs, so k1 and k2 already cover
            // both.
            sql += std::string(i > 1 ? ", " : "") + "(" + k + ", 'v" + std::to_string(i) +
                   "', 'zh-CN', 2, '" + (i % 2 ? "server" : "adminJs") + "', 'f.js')";
            other += ", (" + k + ", 'de', 'de-DE', 1, 'x', 'x')";
            if (!missing(i)) other += ", (" + k + ", 'fr', 'fr-FR', 1, 'x', 'x')";
        }
        db_->Exec(sql + other);
    }
};

TEST_F(TableTranslation, OnlyMissingRowsOfEachPageAreSent) {
    // Every fourth row lacks French, 30 in all. Pages hold 50 source rows whether or not they need
    // translating, so the three prompts carry 12, 13 and 5 words and not one full batch of 30.
    Source("admin_trans", 120, [](int i) { return i % 4 == 0; });
    answer_ = WordsReply;
    model::Context ctx = model::Context::Background();
    boot::TransJob(ctx, "admin");

    auto sent = PromptWords();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].size(), 12u);  // k4 .. k48
    EXPECT_EQ(sent[1].size(), 13u);  // k52 .. k100
    EXPECT_EQ(sent[2].size(), 5u);   // k104 .. k120
    // Just these four fields are sent; language, status and md5key stay out of the prompt.
    EXPECT_EQ(sent[0][0],
              Json::parse(R"({"name":"k4","value":"v4","platform":"adminJs","filename":"f.js"})"));
    const std::string prompt = Json::parse(Calls().back().body)["messages"][0]["content"];
    EXPECT_EQ(
        prompt.rfind(
            "将以下列表中的value值翻译成French，这是k,v结构，严格按照原格式返回给我,不需要任何注解。[", 0),
        0u);
    EXPECT_EQ(LogLines("当前翻译最后一条的id："), 6);  // three pages for each of fr-FR and de-DE
    // The three German pages, since Source gives all rows a German text.
    EXPECT_EQ(LogLines("没有需要翻译的数据，跳过翻译..."), 3);
    EXPECT_EQ(LogLines("admin_trans表已经翻译完成"), 2);

    // Square brackets are plain characters in a MariaDB LIKE pattern, so this matches the literal
    // prefix that WordsReply adds.
    auto added = Rows("admin_trans", "lang = 'fr-FR' AND value LIKE '[fr]%'");
    ASSERT_EQ(added.size(), 30u);
    EXPECT_EQ(added[0], "k4|[fr]v4|fr-FR|1|adminJs|f.js|");
    EXPECT_EQ(Rows("admin_trans", "name = 'k8' AND lang = 'fr-FR'"),
              (std::vector<std::string>{"k8|[fr]v8|fr-FR|1|adminJs|f.js|"}));
    EXPECT_TRUE(Rows("admin_trans", "lang = 'zh-CN' AND status = 1").empty());
    // Shop 1 paid for three calls of 1000 tokens; the other shops nothing.
    EXPECT_EQ(Money(1), "99.10000");
    EXPECT_EQ(Money(kShop), "100.00000");
}

TEST_F(TableTranslation, FilenamesOfStoredTranslations) {
    struct Case {
        const char* kind;
        const char* table;
        std::vector<std::string> rows;
    } cases[] = {
        {"admin",
         "admin_trans",
         {"k1|[fr]v1|fr-FR|1|server|fr-FR.toml|", "k2|[fr]v2|fr-FR|1|adminJs|reply.js|"}},
        {"mall", "mall_trans", {"k1|[fr]v1|fr-FR|1|server|fr-FR.js|", "k2|[fr]v2|fr-FR|1|adminJs|fr-FR.js|"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        Reset();
        // Gives k1 on server and k2 on adminJs, both without French.
        Source(c.table, 2, [](int) { return true; });
        // The reply names a file of its own to show when that name counts. It is kept for an admin
        // row of platform adminJs, an admin server row gets fr-FR.toml, and mall rows get fr-FR.js
        // on either platform. It is set after Reset, which clears answer_.
        answer_ = [](const std::string& prompt) {
            Json words = Json::parse(WordsReply(prompt));
            for (auto& w : words) w["filename"] = "reply.js";
            return words.dump();
        };
        model::Context ctx = model::Context::Background();
        boot::TransJob(ctx, c.kind);
        EXPECT_EQ(Rows(c.table, "lang = 'fr-FR'"), c.rows);
    }
}

TEST_F(TableTranslation, AFailedPageLosesThatPageOnly) {
    // Two pages for French, k1 to k50 and k51 to k60; German is complete and sends nothing.
    Source("mall_trans", 60, [](int) { return true; });
    int calls = 0;
    answer_ = [&](const std::string& prompt) {
        // Valid JSON but not a list, so the reply fails on its shape; the counter makes this
        // happen for the first page alone.
        return ++calls == 1 ? std::string("{\"not\":\"an array\"}") : WordsReply(prompt);
    };
    model::Context ctx = model::Context::Background();
    boot::TransJob(ctx, "mall");
    EXPECT_EQ(LogLines("翻译结果解析失败："), 1);
    EXPECT_EQ(Rows("mall_trans", "lang = 'fr-FR'").size(), 10u);  // the second page's ten
    EXPECT_EQ(LogLines("mall_trans表已经翻译完成"), 2);

    // Shop 1 without balance: every page is refused, nothing is stored, every page is walked.
    db_->Exec("DELETE FROM mall_trans WHERE lang = 'fr-FR'");
    // The French rows were deleted first, so both pages need translating again and must meet the
    // empty balance.
    SetMoney(1, "0");
    logs_.str("");
    const size_t before = Calls().size();
    boot::TransJob(ctx, "mall");
    // The refusal comes before a request goes out, so the fake sees no new call.
    EXPECT_EQ(Calls().size(), before);
    EXPECT_EQ(LogLines("翻译任务出错2, err: {\"code\":3508"), 2);
    // Two pages for each of the two targets, refused or not.
    EXPECT_EQ(LogLines("当前翻译最后一条的id："), 4);
    EXPECT_TRUE(Rows("mall_trans", "lang = 'fr-FR'").empty());
}

// ---- catalogue translation -----------------------------------------------------------------

TEST_F(UiStrings, TranslateSendsBatchesOfFiftyToEveryTarget) {
    ::setenv("OPENAI_API_KEY", "sk-test", 1);
    std::string source;
    // Keys run from k1000 to k1119, all of one width, so sorting them as text keeps their numeric
    // order.
    for (int i = 0; i < 120; ++i)
        source += "k" + std::to_string(1000 + i) + " = \"值" + std::to_string(i) + "\"\n";
    Write("i18n/zh-CN.toml", source);
    // The old entries must vanish, because the target file is rewritten from the replies and not
    // merged with them.
    Write("i18n/en.toml", "old = \"x\"\n");
    Write("i18n/fr.toml", "old = \"x\"\n");
    answer_ = [](const std::string& prompt) {
        Json batch = Json::parse(prompt.substr(prompt.find('{')));
        for (auto& [k, v] : batch.items()) v = "[t]" + v.get<std::string>();
        return batch.dump();
    };
    model::Context ctx = model::Context::Background();
    boot::Trans(ctx);

    // 120 entries make batches of 50, 50 and 20, sent to each of two targets. Those targets are en
    // and fr, which do not come from the lang setting.
    ASSERT_EQ(CallCount(), 6u);
    const auto calls = Calls();
    Json first = Json::parse(calls[calls.size() - 6].body);
    EXPECT_EQ(first["model"], "gpt-3.5-turbo");
    EXPECT_EQ(first.size(), 2u);
    EXPECT_EQ(first["messages"].size(), 1u);
    EXPECT_EQ(calls[calls.size() - 6].Header("Authorization"), "Bearer sk-test");
    std::string prompt = first["messages"][0]["content"];
    // Either language may come first, as the test does not fix the order of the targets.
    EXPECT_TRUE(prompt.starts_with("将以下json中的value值翻译成英语并返回json，{") ||
                prompt.starts_with("将以下json中的value值翻译成法语并返回json，{"))
        << prompt;
    for (const char* code : {"en", "fr"}) {
        SCOPED_TRACE(code);
        toml::table t = toml::parse_file(std::string("i18n/") + code + ".toml");
        // 120 and not 121: three batches were gathered into one file and the old entry is gone.
        EXPECT_EQ(t.size(), 120u);
        EXPECT_FALSE(t.contains("old"));
        EXPECT_EQ(t["k1005"].value_or(std::string()), "[t]值5");
    }
    EXPECT_EQ(LogLines("写入成功 en 英语"), 3);
    EXPECT_EQ(LogLines("写入成功 fr 法语"), 3);
}

TEST_F(UiStrings, TranslateStopsBeforeAnyRequest) {
    Write("i18n/zh-CN.toml", "a = \"甲\"\n");
    Write("i18n/en.toml", "keep = \"x\"\n");
    model::Context ctx = model::Context::Background();
    EXPECT_THROW(boot::Trans(ctx), std::runtime_error);  // no key

    ::setenv("OPENAI_API_KEY", "sk-test", 1);
    testing::internal::CaptureStdout();
    // en.toml is present and fr.toml is not. The checks below show that the run fails before it
    // sends anything or touches en.toml, so one missing target leaves the others as they were.
    EXPECT_THROW(boot::Trans(ctx), std::runtime_error);  // no fr.toml
    EXPECT_NE(testing::internal::GetCapturedStdout().find("文件打开错误"), std::string::npos);
    EXPECT_EQ(CallCount(), 0u);
    EXPECT_EQ(Read("i18n/en.toml"), "keep = \"x\"\n");
    EXPECT_FALSE(fs::exists("i18n/fr.toml"));

    // A reply that is no object loses that batch for that target only.
    Write("i18n/fr.toml", "");
    // Which target gets the bad reply depends on their order, so the check below joins both files:
    // one must hold the entry and the other must be empty. The earlier "keep" line is gone in
    // either case.
    int n = 0;
    answer_ = [&](const std::string&) {
        return ++n == 1 ? std::string("no json") : std::string(R"({"a":"A"})");
    };
    boot::Trans(ctx);
    EXPECT_EQ(CallCount(), 2u);
    EXPECT_EQ(Read("i18n/en.toml") + Read("i18n/fr.toml"), "a = \"A\"\n");
}

}  // namespace
}  // namespace translatetest
