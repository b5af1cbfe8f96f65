// The start-up sequence of the executable, run as a child process in a scratch directory.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <filesystem>
#include <memory>
#include <regex>

#include "tests/support/env.h"
#include "tests/support/private_redis.h"
#include "tests/support/process.h"

namespace process_start_test {
namespace {

using testsupport::ProcessResult;

// Joins stdout and then stderr, for checks that accept a message on either stream and for failure
// output. Checks on r.err or r.out alone also pin the stream.
std::string Both(const ProcessResult& r) { return r.out + r.err; }

// One scratch database for the binary: the first start installs it, the others find it so.
class ProcessStart : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db_ = std::make_unique<testsupport::ScratchDb>(); }
    static void TearDownTestSuite() { db_.reset(); }
    // Each test gets a fresh directory and its own Redis prefix, so it may delete or rewrite its
    // configuration and version file freely. The database is shared by the suite, so rows a test
    // adds must be removed again by that test.
    void SetUp() override {
        dir_ = std::make_unique<testsupport::TarvoDir>(db_->Name(), testsupport::UniqueName("ps_") + ":");
    }
    // Writes the whole configuration, not a patch. A test that needs one setting changed reads the
    // current text first and writes back an edited copy, which keeps the fixture's other settings.
    void WriteConfig(const std::string& text) { dir_->WriteFile("config/config.yaml", text); }
    ProcessResult Run(const std::string& args) { return dir_->Run(args); }

    static inline std::unique_ptr<testsupport::ScratchDb> db_;
    std::unique_ptr<testsupport::TarvoDir> dir_;
};

TEST_F(ProcessStart, MissingConfigStopsWithItsMessage) {
    std::filesystem::remove(dir_->Path() / "config" / "config.yaml");
    auto r = Run("");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.err.find(
            "config/config.yaml is not exist, please copy config.example.yaml to config.yaml and modify it"),
        std::string::npos)
        << Both(r);
    // The worker command makes the same configuration check as a plain server start.
    r = Run("worker");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("config/config.yaml is not exist"), std::string::npos) << Both(r);
}

// Help needs nothing: no configuration, no version file, no database and no Redis.
TEST_F(ProcessStart, HelpAnswersWithNothingThere) {
    std::filesystem::remove(dir_->Path() / "config" / "config.yaml");
    std::filesystem::remove(dir_->Path() / "version");
    struct Case {
        const char* cmd;
        const char* shows;
    } cases[] = {
        {"--help", "default server start"},    {"-h", "stock-pool"},
        {"help", "queue消费者启动"},           {"help worker", "tarvo worker -h"},
        {"worker --help", "tarvo worker -h"},  {"stock-pool --help", "--shop"},
    };
    for (const auto& c : cases) {
        auto r = Run(c.cmd);
        EXPECT_EQ(r.status, 0) << c.cmd << "\n" << Both(r);
        EXPECT_NE(r.out.find(c.shows), std::string::npos) << c.cmd << "\n" << Both(r);
        // With the version file removed, a normal start would stop with "mission version" (see
        // MissingOrShortVersionStops). Its absence shows that help was answered before that check
        // ran.
        EXPECT_EQ(r.err.find("mission version"), std::string::npos) << c.cmd << "\n" << Both(r);
    }
    // A command line no command takes is answered at once as well, not after a start-up.
    auto r = Run("no-such-command");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(Both(r).find("mission version"), std::string::npos) << Both(r);
}

TEST_F(ProcessStart, MissingOrShortVersionStops) {
    // The configuration stays in place, so the version file is the only thing that can stop this
    // run.
    std::filesystem::remove(dir_->Path() / "version");
    auto r = Run("worker");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("mission version"), std::string::npos) << Both(r);

    dir_->WriteFile("version", "v1.\n");
    r = Run("worker");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("version is broken: v1."), std::string::npos) << Both(r);
}

TEST_F(ProcessStart, CommandHelpShowsUsageAndBrief) {
    // Unlike the help test above, these runs have the configuration and version file in place, and
    // each must print both the usage line and the brief.
    struct Case {
        const char* cmd;
        const char* usage;
        const char* brief;
    } cases[] = {
        {"worker -h", "tarvo worker -h", "queue消费者启动"},
        {"after -h", "tarvo after -h", "http服务启动后，其他附加命令"},
        {"updatedata -h", "tarvo updatedata -h", "updateData更新数据"},
        {"translate -h", "tarvo translate -h", "翻译i18n文件"},
        {"documentMallTrans -h", "tarvo documentMallTrans -h", "http服务启动后，其他附加命令"},
        {"-h", "main [COMMAND] -h", "default server start"},
    };
    for (const auto& c : cases) {
        auto r = Run(c.cmd);
        EXPECT_EQ(r.status, 0) << c.cmd << "\n" << Both(r);
        EXPECT_NE(r.out.find(c.usage), std::string::npos) << c.cmd << "\n" << Both(r);
        EXPECT_NE(r.out.find(c.brief), std::string::npos) << c.cmd << "\n" << Both(r);
    }
}

TEST_F(ProcessStart, ServerChecksItsSettings) {
    // Read before the first WriteConfig overwrites it, because the second half of the test builds
    // on the intact text.
    std::string good = testsupport::Slurp(dir_->Path() / "config" / "config.yaml");
    WriteConfig("server: [unclosed\n");
    auto r = Run("");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(Both(r).find("get config error:"), std::string::npos) << Both(r);
    EXPECT_NE(Both(r).find("please make sure the config/config.yaml is a yaml file"), std::string::npos)
        << Both(r);

    // The pattern stops at the end of the line, so only the serverRoot value is emptied and the
    // rest remains valid YAML. The run can then get past parsing and reach the settings check.
    WriteConfig(std::regex_replace(good, std::regex("serverRoot: [^\n]*"), "serverRoot: \"\""));
    r = Run("");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("serverRoot is empty"), std::string::npos) << Both(r);
}

// Opens a blocking TCP connection to a loopback port. Returns a descriptor the caller must close,
// or -1 after closing the failed socket itself, so callers can use it as a probe in a loop.
int Connect(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    ::close(fd);
    return -1;
}

// What arrives on fd until `until` is in it or the peer closes (10 s at most per read).
std::string ReadUntil(int fd, std::string_view until = {}) {
    std::string out;
    char buf[4096];
    // An empty `until` means read to the end of the connection. The search covers everything
    // received so far, so a marker split over two reads is still found. A timeout or an error also
    // ends the loop and returns the partial text, so callers must check the content.
    while (until.empty() || out.find(until) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// Holds one request half sent across the SIGTERM, checks that new connections are turned away
// meanwhile, then completes the request and expects a full reply and a normal exit.
TEST_F(ProcessStart, SigtermDrainsRequestsInFlightAndExitsZero) {
    uint16_t port = testsupport::FreePort();
    std::string cfg = testsupport::Slurp(dir_->Path() / "config" / "config.yaml");
    // The fixture listens on port 0, which would leave the test without a port to connect to. The
    // closing quote in the pattern keeps it from matching an address whose port merely begins with
    // 0, and the added line is indented to sit beside address.
    cfg = std::regex_replace(cfg, std::regex("address: \"127\\.0\\.0\\.1:0\""),
                             "address: \"127.0.0.1:" + std::to_string(port) + "\"\n  drainTimeout: 20");
    WriteConfig(cfg);
    const std::string bin = testsupport::TarvoBinary();
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child replaces itself with the server, its output going to server.log. If a step fails
    // it leaves through _exit, which skips the exit handlers and buffered output inherited from
    // the test process.
    if (pid == 0) {
        if (::chdir(dir_->Path().c_str()) != 0) ::_exit(126);
        int log = ::open("server.log", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::execl(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int fd = -1;
    // Polls for at least 60 s (2400 waits of 25 ms). The connection that succeeds is kept and
    // carries the request below.
    for (int i = 0; i < 2400 && fd < 0; ++i) {
        fd = Connect(port);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_GE(fd, 0) << "the server did not start";
    // A request in flight: its head is read (the interim reply says so), its body is not.
    std::string head =
        "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\nab";
    // Content-Length is 5 and the head already carries "ab", so the server still waits for three
    // bytes. MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would
    // end the test binary.
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    // Waiting for the interim reply before the signal matters: without it, SIGTERM could arrive
    // before the server had read the head, and the request would not count as in flight.
    EXPECT_NE(ReadUntil(fd, "\r\n\r\n").find("100 Continue"), std::string::npos);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);

    // New connections are refused once the signal is handled ...
    bool refused = false;
    // The signal is handled asynchronously, so the first attempts may still connect. They are
    // closed and retried, with up to 10 s of waiting in total.
    for (int i = 0; i < 400 && !refused; ++i) {
        int other = Connect(port);
        refused = other < 0;
        if (other >= 0) {
            ::close(other);
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    EXPECT_TRUE(refused);
    // ... while the request in flight is still answered, on a connection that then closes.
    ASSERT_EQ(::send(fd, "cde", 3, MSG_NOSIGNAL), 3);
    // No marker is given, so this reads on until the server closes the connection.
    std::string reply = ReadUntil(fd);
    ::close(fd);
    // rfind with position 0 only matches at the start, so this tests the status line.
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    EXPECT_NE(reply.find("Connection: close"), std::string::npos) << reply;
    EXPECT_NE(reply.find("Welcome to tarvo!"), std::string::npos) << reply;

    int st = 0;
    // Blocks until the server ends, and reaps it. WIFEXITED is false for a process killed by the
    // signal itself, so the server must have caught SIGTERM and exited on its own.
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st)) << st;
    EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST_F(ProcessStart, EmptyOrShortSigningKeyStopsTheServer) {
    const std::string longKey = "0123456789abcdef0123456789abcdef";
    struct {
        std::string jwt, mall, named;
    } cases[] = {
        {"", longKey, "`jwt.sign` is not set"},
        {"short", longKey, "`jwt.sign` is too short"},
        {longKey, "", "`jwtmall.sign` is not set"},
    };
    // The fixture's configuration holds long keys of 'c' (console) and 'm' (storefront).
    std::string good = testsupport::Slurp(dir_->Path() / "config" / "config.yaml");
    // Each case spoils one key and gives the other a 32-character one, so the message can only be
    // about the named key.
    for (const auto& c : cases) {
        std::string cfg = good;
        // Relies on the fixture's runs of 64 letters: if one were not found, replace would throw
        // out_of_range. The second position is looked up after the first replacement because that
        // changes the text's length.
        cfg.replace(cfg.find(std::string(64, 'c')), 64, c.jwt);
        cfg.replace(cfg.find(std::string(64, 'm')), 64, c.mall);
        WriteConfig(cfg);
        auto r = Run("");
        EXPECT_EQ(r.status, 1) << Both(r);
        EXPECT_NE(Both(r).find(c.named), std::string::npos) << Both(r);
    }
}

TEST_F(ProcessStart, TranslateWithoutApiKeyStopsBeforeAnything) {
    // The fixture's configuration sets no translate.apiKey; the variable is empty.
    auto r = dir_->Run("translate", "OPENAI_API_KEY=");
    EXPECT_EQ(r.status, 1) << Both(r);
    EXPECT_NE(Both(r).find("no API key of the chat-completion service"), std::string::npos) << Both(r);
    // The text is a file-opening error. Its absence shows the run ended at the key check, before
    // any file failed to open.
    EXPECT_EQ(Both(r).find("文件打开错误"), std::string::npos) << Both(r);
}

TEST_F(ProcessStart, ExportTakesTheCheckoutsFromItsOptions) {
    // The keep files put the storefront and backend directories in place. Nothing is created for
    // co/admin, so its language directories checked below must come from the command.
    dir_->WriteFile("co/vsf/packages/theme/lang/keep", "");
    dir_->WriteFile("co/backend/i18n/keep", "");
    auto r = Run("inputTrans --backend co/backend --admin-web co/admin --storefront co/vsf");
    EXPECT_EQ(r.status, 0) << Both(r);
    // The installed "lang" setting: zh-CN by default, en-US and fr-FR besides; no rows yet.
    for (const char* code : {"en-US", "fr-FR"}) {
        SCOPED_TRACE(code);
        const std::string c = code;
        EXPECT_EQ(testsupport::Slurp(dir_->Path() / ("co/vsf/packages/theme/lang/" + c + ".js")),
                  "export default {\n}");
        EXPECT_TRUE(std::filesystem::exists(dir_->Path() / ("co/backend/i18n/" + c + ".toml")));
        EXPECT_TRUE(std::filesystem::is_directory(dir_->Path() / ("co/admin/src/locales/lang/" + c)));
    }
    // The default language is not exported to the storefront.
    EXPECT_FALSE(std::filesystem::exists(dir_->Path() / "co/vsf/packages/theme/lang/zh-CN.js"));
}

TEST_F(ProcessStart, SocialSignInSettingWithoutServerDomainStopsTheServer) {
    // Any command installs the database first; the fixture's configuration sets no server.domain.
    Run("updatedata");
    std::string none = R"({"enable":false,"client_id":"","client_secret":"","redirect_url":""})";
    // Every provider is disabled in this row, so the stored setting alone, without any sign-in
    // enabled, makes the missing server.domain fatal.
    db_->Exec("INSERT INTO admin_configs (name, value) VALUES ('oauth', '{\"google\":" + none +
              ",\"facebook\":" + none + ",\"twitter\":" + none + ",\"microsoft\":" + none +
              R"(,"wechat":{"enable":false,"app_id":"","app_secret":"","redirect_url":""}}'))");
    // Started in the background rather than with Run, since a server that wrongly comes up would
    // not return.
    int pid = dir_->Start("");
    int st = 0;
    bool exited = false;
    for (int i = 0; i < 600 && !exited; ++i) {  // a server that starts instead never exits by itself
        // WNOHANG returns 0 while the child runs and its pid once it has ended, which also reaps
        // it. Stop is therefore called only when this never happened within about 60 s.
        exited = ::waitpid(pid, &st, WNOHANG) == pid;
        if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!exited) dir_->Stop(pid);
    // Deleted before the assertion, because a failing ASSERT leaves the test at once and the row
    // would then stop servers started by later tests on the shared database.
    db_->Exec("DELETE FROM admin_configs WHERE name = 'oauth'");
    ASSERT_TRUE(exited) << "the server started";
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << st;
    EXPECT_NE(testsupport::Slurp(dir_->Path() / "started.err").find("server.domain not set"),
              std::string::npos);
}

}  // namespace
}  // namespace process_start_test
