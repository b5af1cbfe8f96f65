// The install-or-upgrade step of the `tarvo` executable against a real database and Redis, with
// the operator's version service faked on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "app/com/captcha/captcha.h"
#include "app/model/context.h"
#include "boot/server.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "release/sqlscript.h"
#include "tests/support/env.h"
#include "tests/support/fake_http.h"
#include "tests/support/process.h"
#include "tests/support/schema.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/httpclient/httpclient.h"
#include "utility/password/password.h"

namespace release_install_test {
namespace {

using testsupport::ProcessResult;
using testsupport::ColumnText;
using testsupport::QueryText;

// Each search resumes one character after the last match, so overlapping matches count too: "aa"
// occurs twice in "aaa". The password and banner checks need an exact count, not just a find, to
// tell shown once from shown twice.
size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Gives the first column of the first row as text. No rows, no columns and an SQL NULL all come
// back as "", so a caller that expects "0" or "1" fails on them instead of dereferencing an empty
// value.
std::string One(const testsupport::ScratchDb& db, const std::string& sql) {
    auto rows = QueryText(db, sql);
    return rows.empty() || rows[0].empty() || !rows[0][0] ? "" : *rows[0][0];
}

// Any outcome of the check other than Ok reads as false, so a false result alone does not say that
// the password was wrong. The tests pair a matching password with a changed one to cover both
// directions.
bool PasswordMatches(const std::string& stored, const std::string& plain) {
    return password::Verify(plain, stored, "") == password::Check::Ok;
}

// Failure message for the assertions on a child process: its exit status and both output streams,
// since the cause of a failed start is usually in the child's own output.
std::string Dump(const ProcessResult& r) {
    return "status " + std::to_string(r.status) + "\n--- stdout\n" + r.out + "\n--- stderr\n" + r.err;
}

// One database installed by a first start without options or environment; the upgrade cases
// then run against it.
class FirstInstall : public testing::Test {
protected:
    // The order matters: the directory's configuration needs the database name and the fake
    // service's URL, so both must exist first. The install runs once, here, and its result is only
    // stored; the first test asserts on it. Nothing is checked at this point, so a failed install
    // shows up in the tests.
    static void SetUpTestSuite() {
        db_ = std::make_unique<testsupport::ScratchDb>();
        // The reply is copied while the lock is held, so a test that changes it through Answer
        // cannot be caught halfway by a request being served.
        fake_ = std::make_unique<testsupport::FakeHttpServer>([](const testsupport::HttpExchange&) {
            std::lock_guard lk(replyMu_);
            return reply_;
        }, false);
        dir_ = std::make_unique<testsupport::TarvoDir>(db_->Name(), testsupport::UniqueName("fi_") + ":",
                                                       ServiceYaml(fake_->BaseUrl()));
        // The blank and the newline after the version are deliberate: the first test expects
        // exactly "v1.0.0" in sys_version and in the log.
        dir_->WriteFile("version", "v1.0.0 \n");
        // The generated password appears in this run's output only, because the table holds just
        // its hash. The sign-in test therefore reads it from first_ and cannot get it by running
        // the command again.
        first_ = dir_->Run("updatedata");
    }
    // Releases in the reverse order of creation, so the directory that refers to the service and
    // the database goes before them. Without the resets these static pointers would live until the
    // process exits.
    static void TearDownTestSuite() {
        dir_.reset();
        fake_.reset();
        db_.reset();
    }
    // An empty url yields an empty operator.baseUrl, which is how the upgrade cases express that
    // no version service is set.
    static std::string ServiceYaml(const std::string& url) {
        return "operator:\n  baseUrl: \"" + url + "\"\n";
    }
    // Replaces only the body; the other fields of the reply stay as they are. The text remains in
    // force for later requests until the next call.
    static void Answer(const std::string& body) {
        std::lock_guard lk(replyMu_);
        reply_.body = body;
    }

    // The state is static because all tests of this fixture share one installed database. A test
    // that changes rows, the version file or the configuration has to put them back, or the
    // following tests start from something other than v1.0.0.
    static inline std::unique_ptr<testsupport::ScratchDb> db_;
    static inline std::unique_ptr<testsupport::FakeHttpServer> fake_;
    static inline std::unique_ptr<testsupport::TarvoDir> dir_;
    static inline ProcessResult first_;
    // Guards reply_, which the test writes through Answer and the fake server's handler reads.
    static inline std::mutex replyMu_;
    static inline testsupport::HttpReply reply_;
};

TEST_F(FirstInstall, ShowsTheGeneratedPasswordOnceAndRecordsTheVersion) {
    const ProcessResult& r = first_;
    ASSERT_EQ(r.status, 0) << Dump(r);
    EXPECT_NE(r.out.find("=============================important================================="),
              std::string::npos);
    EXPECT_NE(r.out.find("please change password after sign in"), std::string::npos);
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(r.out, m, std::regex("login user name: quillon , password: ([0-9A-Za-z]+)\n")))
        << r.out;
    std::string password = m[1];
    // The password must be eight characters long, appear once on standard output and not at all on
    // standard error, where the progress lines checked below are written.
    EXPECT_EQ(password.size(), 8u);
    EXPECT_EQ(Occurrences(r.out, password), 1u) << r.out;
    EXPECT_EQ(Occurrences(r.err, password), 0u) << r.err;
    for (const char* line :
         {"start init...",
          "the system env quillon_init_admin_name is not set, use default admin user name : quillon",
          "init database done", "optimize database done", "save version:v1.0.0\n",
          "create admin user done:quillon"})
        EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
    // Start-up went on to the command.
    EXPECT_NE(r.out.find("updatedata done..."), std::string::npos);

    // The version without the file's trailing white space.
    auto versions = QueryText(*db_, "SELECT version, create_time IS NOT NULL FROM sys_version");
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(*versions[0][0], "v1.0.0");
    EXPECT_EQ(*versions[0][1], "1");

    auto admins = QueryText(*db_, "SELECT id, username, role, password_hash FROM admin_member");
    ASSERT_EQ(admins.size(), 1u);
    EXPECT_EQ(*admins[0][1], "quillon");
    EXPECT_EQ(*admins[0][2], "1");
    EXPECT_TRUE(PasswordMatches(*admins[0][3], password));
    // The changed password must fail, otherwise a check that accepts everything would satisfy the
    // line before.
    EXPECT_FALSE(PasswordMatches(*admins[0][3], password + "x"));
    EXPECT_EQ(One(*db_, "SELECT COUNT(*) FROM mall_shops WHERE user_id = " + *admins[0][0] +
                            " AND title = '我的店铺' AND address = '中国' AND create_time IS NOT NULL"),
              "1");
    // Made by the shop service as every shop is: its default view (this configuration has no
    // server.mainDomain, so no domain and no warehouse).
    EXPECT_EQ(One(*db_,
                  "SELECT CONCAT(v.name, ',', v.language, ',', v.currency, ',', v.is_default) FROM "
                  "mall_shop_view v JOIN mall_shops s USING (shop_id) WHERE s.user_id = " +
                      *admins[0][0]),
              "default,en-US,USD,1");
    EXPECT_EQ(One(*db_, "SELECT COUNT(*) FROM mall_shop_domain"), "0");
    // Installing asks the version service nothing, although one is configured. The fake keeps its
    // requests for the whole suite, so this holds only while the test runs before UpgradeBranches,
    // which does cause requests.
    EXPECT_TRUE(fake_->Requests().empty());
}

TEST_F(FirstInstall, NextStartsRunNeitherInstallNorUpgrade) {
    // The database and the version file both say v1.0.0 by now, so the start has nothing to
    // install or upgrade and goes straight to the command. The counts of 1 below show that no
    // second version or administrator was added.
    ProcessResult r = dir_->Run("updatedata");
    ASSERT_EQ(r.status, 0) << Dump(r);
    EXPECT_EQ(r.err.find("start init"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("important"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("updatedata done..."), std::string::npos) << r.out;
    EXPECT_EQ(One(*db_, "SELECT COUNT(*) FROM sys_version"), "1");
    EXPECT_EQ(One(*db_, "SELECT COUNT(*) FROM admin_member"), "1");
}

TEST_F(FirstInstall, ServerAnswersOnTheInstalledDatabase) {
    int pid = dir_->Start("");
    std::smatch m;
    std::string out;
    // The server logs its kernel-chosen port once it listens (install and start-up are done).
    for (int i = 0; i < 300 && !std::regex_search(out, m, std::regex("http server started on port ([0-9]+)"));
         ++i) {
        // Up to 300 rounds of 100 ms give the server about 30 seconds to come up. The output is
        // read again in each round and the search then runs on the new text, so the match refers
        // to the current string.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        out = dir_->StartedOutput();
    }
    // The match is empty if the wait ran out. An empty port skips the request and fails the test
    // only after the process has been stopped.
    std::string port = m.empty() ? "" : m[1].str();
    std::string body;
    if (!port.empty()) {
        // An exception here must not leave the test before Stop is called. Its text goes into body
        // instead, so the comparison below fails and shows the reason.
        try {
            httpclient::Request get;
            get.url = "http://127.0.0.1:" + port + "/";
            body = httpclient::Do(get).body;
        } catch (const std::exception& e) {
            body = e.what();
        }
    }
    // Stopping comes before the first ASSERT, because a failed ASSERT returns from the test at
    // once and would leave the child process running.
    dir_->Stop(pid);
    ASSERT_FALSE(port.empty()) << out;
    EXPECT_EQ(body, "Welcome to tarvo!");
    EXPECT_EQ(out.find("important"), std::string::npos) << out;
    EXPECT_EQ(One(*db_, "SELECT COUNT(*) FROM sys_version"), "1");
}

TEST_F(FirstInstall, TheAdministratorSignsInToTheConsole) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(first_.out, m, std::regex("password: ([0-9A-Za-z]{8})\n")));
    std::string password = m[1];
    // A server in this process on the installed database (the captcha answer is known here).
    cfgutil::SetPath((dir_->Path() / "config" / "config.yaml").string());
    internal::RegisterServices();
    http::ServerOptions opts;
    // Port 0 lets the system choose a free port. The real one is known only after Start, which is
    // why the sign-in helper asks server.Port() when it builds the URL.
    opts.address = "127.0.0.1:0";
    opts.serverRoot = (dir_->Path() / "public").string();
    http::Server server(opts);
    model::Context ctx = model::Context::Background();
    boot::Mount(ctx, server.Routes(), opts.serverRoot);
    server.Start();

    // Each attempt stores a captcha of its own under a fresh id, so the second attempt does not
    // depend on what the first did to its captcha. Writing the answer directly works because the
    // server runs in this same process and shares the store.
    auto sign = [&](const std::string& pw) {
        std::string cid = testsupport::UniqueName("cid");
        captcha::DefaultStore().Put(cid, "abcd");
        httpclient::Response res = httpclient::PostJson(
            "http://127.0.0.1:" + std::to_string(server.Port()) + "/admin/login/sign",
            nlohmann::json{{"username", "quillon"}, {"password", pw}, {"cid", cid}, {"code", "abcd"}}.dump(),
            10000);
        // With exceptions off, a body that is not JSON gives a discarded value. The is_object
        // assertion then reports it as an ordinary test failure.
        return nlohmann::json::parse(res.body, nullptr, false);
    };
    nlohmann::json ok = sign(password);
    ASSERT_TRUE(ok.is_object());
    EXPECT_EQ(ok["code"], 0) << ok.dump();
    EXPECT_EQ(ok["data"]["username"], "quillon") << ok.dump();
    EXPECT_EQ(ok["data"]["role"], 1) << ok.dump();
    EXPECT_GT(ok["data"]["shop_id"].get<int64_t>(), 0) << ok.dump();
    EXPECT_FALSE(ok["data"]["token"].get<std::string>().empty());
    // The captcha answer is right here too, so the refusal comes from the password alone.
    EXPECT_EQ(sign(password + "x")["code"], 7006);  // PASSWORD_ERROR
}

TEST_F(FirstInstall, UpgradeBranches) {
    // The patch mixes a CRLF line end, a versioned comment and plain statements, so the run also
    // covers how the script is split. The row with 7 is the trace that shows whether, and how
    // often, the patch was applied.
    const std::string patch =
        "CREATE TABLE IF NOT EXISTS `patch_probe` (`id` int NOT NULL);\r\n"
        "/*!40101 SET NAMES utf8mb4 */;\n"
        "INSERT INTO `patch_probe` (`id`) VALUES (7);\n";
    // One row per branch of the upgrade decision. The database always starts at v1.0.0, so the
    // outcome depends on the code version, on the service's answer and on whether a service is set
    // or reachable.
    struct Case {
        const char* name;
        const char* code;
        const char* answer;  // reply body of the version service; nullptr: the service is down
        int status;
        std::vector<std::string> err;  // parts of standard error, in order
        // True when the patch must have run: sys_version then holds two rows and patch_probe
        // exists. False means that neither was touched, whatever the exit status.
        bool patched;
        // Whether the fake service must have received a request. It is false for the service that
        // is down as well, because that configuration points to another port.
        bool asked;
        // The default lets most rows leave this out; only the two cases without a service spell
        // out false.
        bool service = true;  // false: no version service is set
    } cases[] = {
        {"same major.minor", "v1.0.9", R"({"code":0,"data":{"version":"v1.0.9"}})", 0, {}, false, false},
        {"code is the next step", "v1.1.0", R"({"code":0,"data":{"version":"v1.1.0"}})", 0, {}, true, true},
        {"code is further ahead",
         "v1.2.0",
         R"({"code":0,"data":{"version":"v1.1.0"}})",
         1,
         {"Error: code version: v1.2.0 , db data version: v1.0.0 , is not compable \n",
          "Error: you should upgrade to v1.1.0 first\n"},
         false,
         true},
        {"service refuses",
         "v1.1.0",
         R"({"code":1,"msg":"unknown"})",
         1,
         {"Error: code version: v1.1.0 , db data version: v1.0.0 , is not compable \n",
          "Error: you should upgrade to  first\n"},
         false,
         true},
        {"service down", "v1.1.0", nullptr, 1, {"Error: you should upgrade to  first\n"}, false, false},
        {"no service, one minor behind",
         "v1.1.0",
         nullptr,
         0,
         {"no version service is set (operator.baseUrl is empty): upgrading the database from v1.0.0 to v1.1.0 "
          "with storage/patch/patch.sql",
          "upgrade done:v1.1.0"},
         true,
         false,
         false},
        {"no service, further ahead",
         "v1.2.0",
         nullptr,
         1,
         {"the shipped patch upgrades only from v1.1.x", "Error: you should upgrade to  first\n"},
         false,
         false,
         false},
    };
    dir_->WriteFile("storage/patch/patch.sql", patch);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same state: one row with v1.0.0 and no probe table. Without
        // this, a patched case would leave its newer version behind for the next one.
        db_->Exec(
            "DELETE FROM sys_version; INSERT INTO sys_version (version, create_time) VALUES ('v1.0.0', "
            "NOW());"
            "DROP TABLE IF EXISTS patch_probe");
        dir_->WriteFile("version", std::string(c.code) + "\n");
        // Three configurations are possible: an empty URL for no service, the fake's URL when
        // there is an answer to give, and an unused loopback port for a service that cannot be
        // reached.
        dir_->SetExtraYaml(!c.service ? ServiceYaml("")
                                      : ServiceYaml(c.answer ? fake_->BaseUrl()
                                                             : "http://127.0.0.1:" +
                                                                   std::to_string(testsupport::UnusedPort())));
        if (c.answer) Answer(c.answer);
        // The fake's request list grows over the whole suite, so the number before the run is kept
        // and only the difference is compared.
        size_t asked = fake_->Requests().size();

        ProcessResult r = dir_->Run("updatedata");
        EXPECT_EQ(r.status, c.status) << Dump(r);
        size_t at = 0;
        for (const auto& part : c.err) {
            // Each search starts where the previous part was found, which enforces the order of
            // the messages. Once a part is missing the position is npos and the remaining parts
            // fail as well.
            at = r.err.find(part, at);
            EXPECT_NE(at, std::string::npos) << part << "\n" << r.err;
        }
        // Sorting by id puts the upgrade's row after the one inserted by the reset, so index 1
        // below is the new version.
        auto versions = QueryText(*db_, "SELECT version FROM sys_version ORDER BY id");
        ASSERT_EQ(versions.size(), c.patched ? 2u : 1u);
        if (c.patched) {
            EXPECT_EQ(*versions[1][0], c.code);
            // GROUP_CONCAT lists every row, so a patch applied twice would give "7,7" here.
            EXPECT_EQ(One(*db_, "SELECT GROUP_CONCAT(id) FROM patch_probe"), "7");
        } else {
            // The probe table comes from the patch's first statement, so its absence shows that a
            // refused upgrade did not even begin the patch.
            EXPECT_EQ(One(*db_,
                          "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() "
                          "AND table_name = 'patch_probe'"),
                      "0");
        }
        auto reqs = fake_->Requests();
        // This must be an ASSERT: the lines below read the last request, which has to belong to
        // this run.
        ASSERT_EQ(reqs.size() - asked, c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(reqs.back().target, "/v1/open/upgrade/check");
            EXPECT_EQ(reqs.back().body, R"({"current_version":"v1.0.0"})");
        }
    }
    // Puts back the version row, the version file and the service URL that the suite's other tests
    // rely on.
    db_->Exec(
        "DELETE FROM sys_version; INSERT INTO sys_version (version, create_time) VALUES ('v1.0.0', NOW());"
        "DROP TABLE IF EXISTS patch_probe");
    dir_->WriteFile("version", "v1.0.0\n");
    dir_->SetExtraYaml(ServiceYaml(fake_->BaseUrl()));
}

TEST_F(FirstInstall, VersionTableWithoutRowsStops) {
    // The rows are kept in a copy and restored directly after the run, before any expectation, so
    // the database is whole again whatever the checks find.
    db_->Exec("CREATE TABLE sys_version_keep AS SELECT * FROM sys_version; DELETE FROM sys_version");
    ProcessResult r = dir_->Run("updatedata");
    db_->Exec("INSERT INTO sys_version SELECT * FROM sys_version_keep; DROP TABLE sys_version_keep");
    EXPECT_EQ(r.status, 1) << Dump(r);
    EXPECT_NE(r.err.find("the table sys_version holds no version: an earlier install did not finish"),
              std::string::npos)
        << r.err;
    // The command's own output is missing, which shows that the process stopped during start-up
    // and not inside the command.
    EXPECT_EQ(r.out.find("updatedata working"), std::string::npos);
}

// Each case on an empty database of its own.
class FreshDatabase : public testing::Test {
protected:
    void SetUp() override {
        db_ = std::make_unique<testsupport::ScratchDb>();
        dir_ = std::make_unique<testsupport::TarvoDir>(db_->Name(), testsupport::UniqueName("fd_") + ":");
    }
    // Declared before the directory and so destroyed after it: members go in reverse order, and
    // the directory was set up for this database.
    std::unique_ptr<testsupport::ScratchDb> db_;
    std::unique_ptr<testsupport::TarvoDir> dir_;
};

// A database installed by the previous release (its install script kept as a fixture) is
// upgraded by the first start of this code with no version service set: afterwards it holds every
// table, column, key and trigger of a fresh install, and the next start changes nothing.
TEST_F(FreshDatabase, PreviousReleaseIsUpgradedByAStartWithoutVersionService) {
    // Loading the fixture and adding the version row by hand imitates a finished install of v1.0.0
    // without running an older executable.
    testsupport::LoadSchemaFile(*db_, testsupport::SourceDir() + "/tests/release/fixtures/init-v1.0.0.sql");
    db_->Exec("INSERT INTO sys_version (version, create_time) VALUES ('v1.0.0', NOW())");
    const std::string code = testsupport::Slurp(testsupport::SourceDir() + "/version");
    // Searching backwards from position 0 is a prefix test: "v1.1.3" passes and "v1.2.0" does not.
    // When the minor version moves on, this stops the test until the fixture matches the new
    // predecessor.
    ASSERT_EQ(code.rfind("v1.1.", 0), 0u) << "the fixture is the install script of the minor version before";
    dir_->WriteFile("version", code);

    // The queries sort their rows so that two databases can be compared as plain lists. The last
    // one, at index 3, reads the triggers and also serves as the check that the fixture is really
    // older.
    const char* shape[] = {
        "SELECT table_name, engine, table_collation FROM information_schema.tables WHERE table_schema = DATABASE() "
        "ORDER BY 1",
        "SELECT table_name, column_name, column_type, is_nullable, column_default, extra FROM "
        "information_schema.columns WHERE table_schema = DATABASE() ORDER BY 1, 2",
        "SELECT table_name, index_name, non_unique, seq_in_index, column_name FROM information_schema.statistics "
        "WHERE table_schema = DATABASE() ORDER BY 1, 2, 4",
        "SELECT trigger_name, event_object_table, action_timing, event_manipulation, action_statement FROM "
        "information_schema.triggers WHERE trigger_schema = DATABASE() ORDER BY 1",
    };
    const testsupport::ScratchDb& fresh = testsupport::SchemaDb();
    // If the triggers were equal already, the comparison after the upgrade would prove nothing
    // about them.
    ASSERT_NE(QueryText(*db_, shape[3]), QueryText(fresh, shape[3])) << "the fixture already has this schema";

    ProcessResult r = dir_->Run("updatedata");
    ASSERT_EQ(r.status, 0) << Dump(r);
    // The version file may end in white space, so the expected text is cut at the first blank or
    // line end: "v1.1.0\n" becomes "v1.1.0". Without such a character the whole text is used.
    EXPECT_NE(r.err.find("no version service is set (operator.baseUrl is empty): upgrading the database from "
                         "v1.0.0 to " + code.substr(0, code.find_first_of(" \r\n"))),
              std::string::npos)
        << r.err;
    for (const char* sql : shape) EXPECT_EQ(QueryText(*db_, sql), QueryText(fresh, sql)) << sql;
    auto versions = ColumnText(*db_, "SELECT version FROM sys_version ORDER BY id");
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[1], code.substr(0, code.find_first_of(" \r\n")));

    r = dir_->Run("updatedata");
    ASSERT_EQ(r.status, 0) << Dump(r);
    // The shortened word matches both "upgrading" and "upgrade done", the two messages an upgrade
    // writes.
    EXPECT_EQ(r.err.find("upgrad"), std::string::npos) << r.err;
    EXPECT_EQ(One(*db_, "SELECT COUNT(*) FROM sys_version"), "2");
}

// The repository's patch on a database of the previous release's schema gives this release's
// keys, and running it again changes nothing.
TEST_F(FreshDatabase, ThePatchBringsThePreviousSchemaToThisOne) {
    // Starts from the current schema, records it as the target, and then undoes single changes by
    // hand. The patch has to lead back to exactly what was recorded.
    testsupport::LoadSchema(*db_);
    const std::string keys =
        "SELECT table_name, index_name, column_name FROM information_schema.statistics WHERE table_schema = "
        "DATABASE() AND table_name IN ('mall_order', 'mall_goods', 'mall_goods_sub') ORDER BY table_name, "
        "index_name, seq_in_index";
    const auto current = QueryText(*db_, keys);
    for (const char* previous : {
             "ALTER TABLE mall_order ADD INDEX idx_status (status), DROP INDEX idx_status_create_time",
             "ALTER TABLE mall_goods DROP INDEX idx_shop_id_good_id_slug, DROP INDEX idx_shop_id_good_id_image_url",
             "ALTER TABLE mall_goods_sub ADD INDEX idx_shop_id (shop_id), DROP INDEX idx_shop_id_view_id_good_id_slug, "
             "DROP INDEX idx_shop_id_view_id_good_id_title",
         }) {
        // Comparing the keys around each statement makes sure that the step back really changed
        // something the patch must restore.
        const auto before = QueryText(*db_, keys);
        db_->Exec(previous);
        ASSERT_NE(QueryText(*db_, keys), before) << previous;
    }
    // A request log without its counters: the patch counts its rows, and its triggers the later ones.
    db_->Exec("DROP TRIGGER sys_log_count_insert");
    db_->Exec("DROP TRIGGER sys_log_count_update");
    db_->Exec("DROP TRIGGER sys_log_count_delete");
    db_->Exec("DROP TABLE sys_log_count");
    // The sequence table yields 50 rows; those divisible by 3 go to 'mall'. For 'admin' and member
    // 1 the number must leave 1 when divided by 4, which 13 numbers do, less 9, 21, 33 and 45: 9
    // rows.
    db_->Exec("INSERT INTO sys_log (app_id, member_id) SELECT IF(seq % 3, 'admin', 'mall'), seq % 4 FROM seq_1_to_50");
    // Postcodes of the previous release were numbers: each converts to its digits, 0 (none) to empty.
    const std::string zipColumns =
        "SELECT table_name, column_type, column_default, is_nullable FROM information_schema.columns WHERE "
        "table_schema = DATABASE() AND column_name = 'zip_code' AND table_name IN ('mall_address', "
        "'mall_billing_address', 'mall_order') ORDER BY table_name";
    const auto zipCurrent = QueryText(*db_, zipColumns);
    for (const char* table : {"mall_address", "mall_billing_address", "mall_order"})
        db_->Exec(std::string("ALTER TABLE ") + table + " MODIFY COLUMN zip_code bigint NOT NULL DEFAULT 0");
    // Covers an ordinary number, 0, and both ends of the bigint range, so a new column too short
    // for 20 characters would show up.
    db_->Exec("INSERT INTO mall_address (member_id, zip_code) VALUES (1, 2134), (2, 0), (3, 9223372036854775807), "
              "(4, -9223372036854775808)");
    db_->Exec("INSERT INTO mall_billing_address (order_id, zip_code) VALUES ('Z1', 75001), ('Z2', 0)");
    db_->Exec("INSERT INTO mall_order (order_id, zip_code) VALUES ('Z1', 10115), ('Z2', 0)");
    // The brackets make an empty postcode visible as "[]", and the slash separates the three
    // tables. This keeps an empty text distinct from a missing row.
    const std::string zips =
        "SELECT CONCAT_WS('/', (SELECT GROUP_CONCAT(CONCAT('[', zip_code, ']') ORDER BY member_id) FROM "
        "mall_address), (SELECT GROUP_CONCAT(CONCAT('[', zip_code, ']') ORDER BY order_id) FROM mall_billing_address), "
        "(SELECT GROUP_CONCAT(CONCAT('[', zip_code, ']') ORDER BY order_id) FROM mall_order))";
    // Gives three numbers: the sum of all counters, the counter for 'admin' with member 1, and the
    // real number of such rows. The last two must agree.
    const std::string counted =
        "SELECT CONCAT((SELECT SUM(n) FROM sys_log_count), '/', (SELECT SUM(n) FROM sys_log_count WHERE app_id = "
        "'admin' AND member_id = 1), '/', (SELECT COUNT(*) FROM sys_log WHERE app_id = 'admin' AND member_id = 1))";
    std::ifstream in(testsupport::SourceDir() + "/storage/patch/patch.sql", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string patch((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second pass shows that the patch can be repeated: keys, column types and converted
    // postcodes must stay the same, and the counters must not count the old rows again.
    for (int run = 0; run < 2; ++run) {
        release::ExecuteSqlScript(patch, [&](const std::string& statement) { db_->Exec(statement); });
        EXPECT_EQ(QueryText(*db_, keys), current) << "run " << run;
        EXPECT_EQ(QueryText(*db_, zipColumns), zipCurrent) << "run " << run;
        EXPECT_EQ(One(*db_, zips),
                  "[2134],[],[9223372036854775807],[-9223372036854775808]/[75001],[]/[10115],[]")
            << "run " << run;
        db_->Exec("INSERT INTO sys_log (app_id, member_id) VALUES ('admin', 1)");
        // The 50 rows plus the one just inserted give 51, and the 9 matching rows become 10. The
        // second pass adds only its own insert, hence 52 and 11; a patch that recounted on top of
        // the old counters would give more.
        EXPECT_EQ(One(*db_, counted), run == 0 ? "51/10/10" : "52/11/11") << "run " << run;
    }
}

TEST_F(FreshDatabase, OptionsBeforeTheCommandOverrideTheEnvironment) {
    // The name uses the form with an equals sign and the password the form with a separate
    // argument, which also contains blanks. Both have values in the environment as well, so the
    // result shows which source wins.
    ProcessResult r =
        dir_->Run("--quillon_init_admin_name=optadmin --quillon_init_admin_password 'opt pass 99' updatedata",
                  "quillon_init_admin_name=envadmin quillon_init_admin_password=envpass123");
    ASSERT_EQ(r.status, 0) << Dump(r);
    // The line ends right after the name, whereas a generated password would follow it on the same
    // line.
    EXPECT_NE(r.out.find("login user name: optadmin\n"), std::string::npos) << r.out;
    // A given password is never shown or logged.
    for (const char* secret : {"opt pass 99", "envpass123", "password:"}) {
        EXPECT_EQ(r.out.find(secret), std::string::npos) << secret << "\n" << r.out;
        EXPECT_EQ(r.err.find(secret), std::string::npos) << secret << "\n" << r.err;
    }
    auto admins = QueryText(*db_, "SELECT username, password_hash FROM admin_member");
    ASSERT_EQ(admins.size(), 1u);
    EXPECT_EQ(*admins[0][0], "optadmin");
    EXPECT_TRUE(PasswordMatches(*admins[0][1], "opt pass 99"));
}

TEST_F(FreshDatabase, TwoProcessesStartedTogetherInstallOnce) {
    auto rs = dir_->RunTogether({"updatedata", "updatedata"});
    ASSERT_EQ(rs.size(), 2u);
    int installs = 0, waits = 0, shown = 0;
    for (const auto& r : rs) {
        EXPECT_EQ(r.status, 0) << Dump(r);
        // The comparison adds 0 or 1, so each counter ends as the number of processes that wrote
        // the message.
        installs += r.err.find("start init...") != std::string::npos;
        waits += r.err.find("another process holds the install lock system_upgrade_") != std::string::npos;
        shown += static_cast<int>(Occurrences(r.out, "=============================important"));
    }
    EXPECT_EQ(installs, 1) << Dump(rs[0]) << Dump(rs[1]);
    // Exactly one process must have met the lock held by the other, which shows that the two
    // starts really overlapped. It still ends with status 0, since it finds the database installed
    // once it gets its turn.
    EXPECT_EQ(waits, 1) << Dump(rs[0]) << Dump(rs[1]);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(One(*db_, "SELECT COUNT(*) FROM sys_version"), "1");
    EXPECT_EQ(One(*db_, "SELECT COUNT(*) FROM admin_member"), "1");
    EXPECT_EQ(One(*db_, "SELECT COUNT(*) FROM mall_shops"), "1");
}

TEST_F(FreshDatabase, RefusedScriptsStopTheProcess) {
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"CREATE TABLE IF NOT EXISTS `a_table` (`id` int);\n"
         "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\n",
         "the sql file include NO_AUTO_VALUE_ON_ZERO is not supported, please remove it and try again"},
        {"CREATE TABLE IF NOT EXISTS `a_table` (`id` int);\nINSERT INTO `no_such_table` VALUES (1);\n",
         "error executing query:INSERT INTO `no_such_table` VALUES (1)"},
    };
    for (const auto& c : cases) {
        // Both cases use the same database. The first script leaves no sys_version table, so the
        // second start still counts as a first install and runs the new script; IF NOT EXISTS lets
        // it succeed whether or not a_table is there.
        dir_->WriteFile("storage/init/init.sql", c.script);
        ProcessResult r = dir_->Run("updatedata");
        EXPECT_EQ(r.status, 1) << Dump(r);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("important"), std::string::npos);
        EXPECT_EQ(One(*db_,
                      "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() AND "
                      "table_name = 'sys_version'"),
                  "0");
    }
    // Statements before the failing one stay applied.
    EXPECT_EQ(One(*db_,
                  "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() AND "
                  "table_name = 'a_table'"),
              "1");
}

TEST_F(FreshDatabase, UnreachableRedisStopsBeforeInstalling) {
    std::string cfg = testsupport::Slurp(dir_->Path() / "config" / "config.yaml");
    std::string from = "127.0.0.1:" + std::to_string(testsupport::TestRedisPort());
    // Only the Redis address changes, so the database stays reachable and the failure can be put
    // down to Redis. If the address were not in the file, replace would throw and the test would
    // fail instead of running with the working one.
    cfg.replace(cfg.find(from), from.size(), "127.0.0.1:" + std::to_string(testsupport::UnusedPort()));
    dir_->WriteFile("config/config.yaml", cfg);
    ProcessResult r = dir_->Run("updatedata");
    EXPECT_EQ(r.status, 1) << Dump(r);
    EXPECT_NE(r.err.find("cannot take the install lock system_upgrade_"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Redis cannot be reached"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("start init"), std::string::npos) << r.err;
    // No table at all may exist: the lock comes before the first statement of the install, so a
    // start that cannot get it leaves the database empty.
    EXPECT_EQ(One(*db_, "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE()"),
              "0");
}

}  // namespace
}  // namespace release_install_test
