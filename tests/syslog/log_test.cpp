/*
 * Drives the request log from end to end: a real HTTP server is started once, requests are sent to
 * it, and the rows in sys_log or the messages in the queue are compared with what was sent. A
 * request passes the middleware and its handler, then the log hook decides whether to record it
 * and hands it to a pool, which writes the row directly or sends it to the request-log topic.
 * Settings, queue instances and the hook's counters belong to the whole process, so each server
 * test configures itself first and Send waits for the hook before rows are read. The last tests
 * check the rules for secret names and the pool's counters without a server.
 */
#include "app/logic/sys/log/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/com/captcha/captcha.h"
#include "app/com/jwt/jwt.h"
#include "app/dao/admin_configs.h"
#include "app/factory/queue/queue.h"
#include "app/hook/hook.h"
#include "app/middleware/middleware.h"
#include "app/model/context.h"
#include "app/service/sys/log.h"
#include "app/utils/excel.h"
#include "utility/datetime.h"
#include "boot/queue.h"
#include "boot/server.h"
#include "boot/worker/worker.h"
#include "db/database.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "tests/support/schema.h"
#include "tests/support/streams.h"
#include "tests/support/tcp_proxy.h"
#include "tests/support/unzip.h"
#include "tests/syslog/syslog_env.h"
#include "utility/password/password.h"

namespace syslog_log_test {
namespace {

using Json = nlohmann::json;
using syslogtest::Fetch;

constexpr const char* kTrace = "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01";
// The second field of kTrace, which the log must store as the request id.
constexpr const char* kTraceId = "4bf92f3577b34da6a3ce929d0e0e4736";

// A producer that keeps what it is given (the queue driver "capture").
struct Captured {
    std::string topic, body, key;
};
// Guards gCaptured, since messages may be sent from a thread other than the one running the test.
std::mutex gCaptureMu;
std::vector<Captured> gCaptured;

class CaptureProducer : public queue::MqProducer {
public:
    // The body is only a view, so it is copied into a string before the call returns.
    queue::MqMsg SendByteMsg(const std::string& topic, std::string_view body,
                             const std::string& key) override {
        std::lock_guard lk(gCaptureMu);
        gCaptured.push_back({topic, std::string(body), key});
        return {};
    }
};

// The log argument is placed under "tarvo: log:", so its lines need four spaces of indent. The
// more argument is added as it stands and starts at column zero, as the "queue:" blocks do.
std::string LogYaml(const std::string& log, const std::string& more = "") {
    return "tarvo:\n  log:\n" + log + more;
}

// Server, console login and account are made once for all tests of the suite; the log table and
// the captured messages are emptied before each one. The tests therefore depend on the suite's
// token but not on each other's rows.
class RequestLog : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        syslogtest::Configure(LogYaml("    module: [\"admin\"]\n    queue: false\n"));
        internal::RegisterServices();
        // Makes the name "capture" usable as queue.driver in the settings. Only sending is
        // supported; asking for a consumer throws.
        queue::RegisterDriver("capture",
                              queue::Driver{
                                  [](const std::string&, int) { return std::make_shared<CaptureProducer>(); },
                                  [](const std::string&) -> std::shared_ptr<queue::MqConsumer> {
                                      throw queue::Error("capture has no consumer");
                                  },
                              });
        const auto& db = syslogtest::Db();
        // An earlier run that ended before its teardown may have left the account, so it goes
        // first and the lookup of the id below finds a single row.
        db.Exec("DELETE FROM admin_member WHERE username = 'logadmin'");
        db.Exec(
            "INSERT INTO admin_member (username, password_hash, realname, role, status) VALUES ('logadmin', "
            "'" +
            password::Hash("Log#Secret1") + "', '日志管理员', 1, '1')");
        // The database chooses the id, and the tests compare it with the member_id of logged rows.
        adminId_ = std::stoll(
            *testsupport::QueryText(db, "SELECT id FROM admin_member WHERE username='logadmin'")[0][0]);

        http::ServerOptions opts;
        opts.address = "127.0.0.1:0";
        opts.workerThreads = 4;
        opts.trustedProxies = {};  // the test client is no proxy: its forwarded-for is not believed
        server_ = new http::Server(opts);
        // Static, so it lives on after this function returns, as the server mounted with it does.
        static model::Context ctx = model::Context::Background();
        boot::Mount(ctx, server_->Routes(), "/tmp/tarvo-syslog-root", [](http::RouterGroup& root) {
            root.Group("/mall", [](http::RouterGroup& g) {
                g.Middleware("MallAuth", middleware::MallAuth);
                // A storefront route whose handler does no work of its own, so it answers even
                // with the database or the broker away.
                g.ALL("/logprobe", [](http::Request& r) { r.Reply().Write("{}"); });
            });
        });
        server_->Start();
        // Port 0 in the address lets the system pick a free port, so the real number can be read
        // only after Start.
        base_ = "http://127.0.0.1:" + std::to_string(server_->Port());

        // A real console login (the captcha answer is put into this process's store).
        captcha::DefaultStore().Put("syslogtestcaptcha001", "abcd");
        // The cid must be the key under which the captcha was stored. %23 is the encoded "#" of
        // the password hashed above.
        auto reply = Send("POST", "/admin/login/sign", {"Content-Type: application/x-www-form-urlencoded"},
                          "username=logadmin&password=Log%23Secret1&cid=syslogtestcaptcha001&code=abcd");
        Json j = Json::parse(reply.body);
        ASSERT_EQ(j["code"], 0) << reply.body;
        token_ = j["data"]["token"].get<std::string>();
    }
    // The server goes first, so that no request is being served while its account and the log rows
    // are deleted.
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        syslogtest::Db().Exec("DELETE FROM admin_member WHERE username = 'logadmin'; DELETE FROM sys_log");
    }
    // Tests also call this in the middle of their run to start again from an empty table.
    void SetUp() override {
        syslogtest::Db().Exec("DELETE FROM sys_log");
        std::lock_guard lk(gCaptureMu);
        gCaptured.clear();
    }

    // One request; returns after the request-log hook has finished with it.
    static syslogtest::Reply Send(const std::string& method, const std::string& target,
                                  std::vector<std::string> headers = {}, const std::string& body = "") {
        // Taken before the request, so that a rise can only come from something after this point.
        uint64_t seen = hook::Stats().seen;
        syslogtest::Reply r = Fetch(method, base_ + target, headers, body);
        // Two conditions: the hook has counted a further request, and everything queued is done or
        // dropped. With seen at 7 before, it waits for at least 8 and an empty backlog. This holds
        // for one client at a time; with several, another client's request could satisfy it.
        bool settled = hook::WaitStats(
            [&](const hook::LogStats& s) { return s.seen > seen && s.done + s.dropped >= s.queued; },
            std::chrono::seconds(30));
        EXPECT_TRUE(settled) << "the request log did not finish with " << target;
        return r;
    }
    // A storefront token of member 42.
    static std::string MallToken() {
        model::Context ctx = model::Context::Background();
        model::Identity member;
        member.Id = 42;
        member.Expires = 3600;
        // Exp is a moment in Unix seconds, while Expires is a length: now plus 3600, so the token
        // lasts an hour.
        member.Exp = static_cast<int64_t>(std::time(nullptr)) + member.Expires;
        return jwt::GenerateLoginMallMemberToken(ctx, member, false);
    }
    // Appends the suite's token to a copy of the given headers, so it works only after the login
    // in SetUpTestSuite.
    static std::vector<std::string> Console(std::vector<std::string> more = {}) {
        more.push_back("Authorization: Bearer " + token_);
        return more;
    }
    // The columns go into the SQL as written, so expressions are allowed. Rows come in id order.
    // Callers dereference cells, which is why a column that may be NULL is asked for as
    // "created_at IS NOT NULL".
    static testsupport::TextRows Rows(const std::string& columns) {
        return testsupport::QueryText(syslogtest::Db(), "SELECT " + columns + " FROM sys_log ORDER BY id");
    }

    // Made in SetUpTestSuite and deleted in TearDownTestSuite. These are static because gtest
    // builds a new fixture object for each test.
    static http::Server* server_;
    static std::string base_;
    static std::string token_;
    static int64_t adminId_;
};
http::Server* RequestLog::server_ = nullptr;
std::string RequestLog::base_;
std::string RequestLog::token_;
int64_t RequestLog::adminId_ = 0;

TEST_F(RequestLog, ConsoleRequestWritesOneRowWithoutCredentials) {
    // Settings left by another test would still be in force, so the test sets its own; the others
    // do the same.
    syslogtest::Configure(LogYaml("    module: [\"admin\"]\n    queue: false\n"));
    // Mixes plain fields and headers with secret ones, so that one row shows both what is kept and
    // what is left out.
    auto reply = Send("GET", "/admin/log/list?a=1&a=2&authorization=tok&pwd=x&page=1&smsCode=9",
                      Console({"Cookie: token=" + token_ + "; admin_locale=zh-CN", "X-Auth-Token: tok",
                               "X-Api-Secret: s", "X-Forwarded-For: 9.9.9.9", "User-Agent: syslog-test/1",
                               std::string("traceparent: ") + kTrace}));
    ASSERT_EQ(Json::parse(reply.body)["code"], 0) << reply.body;

    auto rows = Rows(
        "app_id, merchant_id, member_id, method, module, url, get_data, post_data, header_data, ip, "
        "province_id, city_id, error_code, error_data, req_id, timestamp, user_agent, take_up_time, "
        "status, created_at IS NOT NULL");
    ASSERT_EQ(rows.size(), 1u);
    const auto& r = rows[0];
    EXPECT_EQ(*r[0], "admin");
    EXPECT_EQ(*r[1], "0");
    EXPECT_EQ(*r[2], std::to_string(adminId_));
    EXPECT_EQ(*r[3], "GET");
    EXPECT_EQ(*r[4], "admin");
    // The three secret parameters are gone while the rest keep their order. Below, get_data holds
    // a list for each name, so the repeated "a" keeps both values.
    EXPECT_EQ(*r[5], "/admin/log/list?a=1&a=2&page=1");
    EXPECT_EQ(Json::parse(*r[6]), Json::parse(R"({"a":["1","2"],"page":["1"]})"));
    EXPECT_EQ(*r[7], "null");
    Json headers = Json::parse(*r[8]);
    for (const char* secret : {"Authorization", "Cookie", "X-Auth-Token", "X-Api-Secret"})
        EXPECT_FALSE(headers.contains(secret)) << secret;
    EXPECT_EQ(headers["User-Agent"], Json::parse(R"(["syslog-test/1"])"));
    EXPECT_EQ(headers["X-Forwarded-For"], Json::parse(R"(["9.9.9.9"])"));
    // Sent as "traceparent" and stored under the canonical spelling, which is the key to look for
    // in header_data.
    EXPECT_EQ(headers["Traceparent"][0], kTrace);
    // The forwarded-for of a peer that is no trusted proxy does not change the address.
    EXPECT_EQ(*r[9], "127.0.0.1");
    EXPECT_EQ(*r[10], "0");
    EXPECT_EQ(*r[11], "0");
    EXPECT_EQ(*r[12], "0");
    EXPECT_EQ(*r[13], "null");
    EXPECT_EQ(*r[14], kTraceId);
    // A lower bound only: it rules out 0 and other small numbers without tying the test to the
    // clock.
    EXPECT_GT(std::stoll(*r[15]), 1600000000);
    EXPECT_EQ(*r[16], "syslog-test/1");
    EXPECT_GE(std::stoll(*r[17]), 0);
    EXPECT_EQ(*r[18], "1");
    EXPECT_EQ(*r[19], "1");

    // A request without query records "null".
    SetUp();
    // The table was emptied again, so row 0 below belongs to this request.
    Send("GET", "/admin/log/list", Console());
    EXPECT_EQ(*Rows("get_data")[0][0], "null");
}

TEST_F(RequestLog, FormFieldsWithoutSecretsAndLanguages) {
    syslogtest::Configure(LogYaml("    module: [\"admin\"]\n    queue: false\n"));
    model::Context ctx = model::Context::Background();
    dao::AdminConfigs.SetValue(ctx, "lang", "");  // unset: no text that decodes

    // Of the eight fields only realname is not a secret name. Variants such as newPassword, pwd2
    // and captchaId must go as well.
    auto reply = Send("POST", "/admin/lang/get", Console({"Content-Type: application/x-www-form-urlencoded"}),
                      "realname=%E5%BC%A0%E4%B8%89&password=p&newPassword=q&code=1234&captchaId=c&pwd2=z&"
                      "client_secret=s&access_token=t");
    Json j = Json::parse(reply.body);
    ASSERT_EQ(j["code"], 0) << reply.body;
    // With no usable setting the reply carries the text "null", a string and not a JSON null.
    EXPECT_EQ(j["data"]["lang"], "null");
    EXPECT_EQ(Json::parse(*Rows("post_data")[0][0]), Json::parse(R"({"realname":["张三"]})"));

    // A header with bytes that are not UTF-8 is logged with U+FFFD in their place (the form
    // reader itself drops such a form value).
    SetUp();
    Send("POST", "/admin/lang/get", Console({"Content-Type: application/x-www-form-urlencoded", "X-Note: a\xff"}),
         "realname=ok");
    auto bad = Rows("post_data, header_data");
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(Json::parse(*bad[0][0]), Json::parse(R"({"realname":["ok"]})"));
    // The empty array is the default for a missing header, so that case ends as a failed
    // comparison and not as an exception.
    EXPECT_EQ(Json::parse(*bad[0][1]).value("X-Note", Json::array()), Json::parse("[\"a\\uFFFD\"]"));

    SetUp();
    // The stored languages also have a cname, which the reply must leave out while it keeps the
    // order of the list.
    dao::AdminConfigs.SetValue(
        ctx, "lang",
        R"({"default":"zh","all":[{"code":"zh","name":"中文","cname":"中文"},{"code":"en","name":"English","cname":"英语"}]})");
    reply =
        Send("POST", "/admin/lang/get", Console({"Content-Type: application/json"}), R"({"password":"p"})");
    j = Json::parse(reply.body);
    ASSERT_TRUE(j["data"]["lang"].is_string()) << reply.body;
    // The lang field is a string that itself holds JSON, hence the second parse.
    EXPECT_EQ(Json::parse(j["data"]["lang"].get<std::string>()),
              Json::parse(R"([{"code":"zh","name":"中文"},{"code":"en","name":"English"}])"));
    EXPECT_EQ(*Rows("post_data")[0][0], "null");  // a JSON body is not recorded
    // The setting is stored in the database and not in the fixture, so it is emptied again for
    // whatever runs next.
    dao::AdminConfigs.SetValue(ctx, "lang", "");
}

// Fields with bytes that are not UTF-8 (which the server refuses as request fields) are logged all
// the same, those bytes as U+FFFD: in a form body and in the query alike.
TEST_F(RequestLog, FieldsThatAreNotUtf8AreKeptReplaced) {
    syslogtest::Configure(LogYaml("    module: [\"admin\"]\n    queue: false\n"));
    // The query carries the bad byte percent-encoded and the body carries two raw ones. A good
    // field follows in each, to show that reading goes on after the bad one.
    Send("POST", "/admin/lang/get?q=%FF&n=1", Console({"Content-Type: application/x-www-form-urlencoded"}),
         "realname=a\xff\xfe&city=Bern");
    auto rows = Rows("get_data, post_data");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Json::parse(*rows[0][0]), Json::parse(R"({"q":["\uFFFD"],"n":["1"]})"));
    // Each bad byte gets a replacement of its own, so the two bytes after "a" become two U+FFFD
    // and not one.
    EXPECT_EQ(Json::parse(*rows[0][1]), Json::parse(R"({"realname":["a\uFFFD\uFFFD"],"city":["Bern"]})"));
}

// The broker (Redis) away at full speed: 20 clients, the stream's Redis cut off for a while
// (TARVO_LOG_OUTAGE_SECONDS, 2 s by default) and back. Every request served meanwhile is logged,
// the rows going to the database directly while the broker is away; once the stream's messages
// are written too, each served request has exactly one row, and none was dropped.
TEST_F(RequestLog, EveryServedRequestOnceThroughABrokerOutage) {
    // The queue settings below name the proxy's port, not Redis itself, so Cut and Resume control
    // whether the application reaches the broker.
    testsupport::TcpProxy redis(static_cast<uint16_t>(testsupport::TestRedisPort()));
    const std::string queueYaml = "queue:\n  driver: \"redis\"\n  groupName: \"syslog\"\n  redis:\n    address: "
                                  "\"127.0.0.1:" + std::to_string(redis.Port()) + "\"\n";
    // Messages left by an earlier run would be written below and appear as rows nobody asked for.
    testsupport::DropStream(syslogtest::RedisPrefix(), "request-log");
    syslogtest::Configure(LogYaml("    module: [\"admin\", \"mall\"]\n", queueYaml));
    // Comes after Configure, so that the queue is set up from the new settings and not kept from
    // an earlier test.
    queue::ResetInstances();
    const std::string mallToken = MallToken();
    const char* env = std::getenv("TARVO_LOG_OUTAGE_SECONDS");
    const double outage = env ? std::atof(env) : 2.0;

    // The counters run for the whole process, so the result is judged by the difference from here.
    const hook::LogStats before = hook::Stats();
    std::atomic<bool> stop{false};
    std::mutex mu;
    std::vector<std::string> served;
    std::vector<std::thread> clients;
    for (int c = 0; c < 20; ++c)
        clients.emplace_back([&, c] {
            // Each client collects its own list and takes the lock once at the end, so the clients
            // do not wait for each other while sending.
            std::vector<std::string> mine;
            for (int n = 0; !stop.load(); ++n) {
                // Client and sequence number make each URL unique; the URL is later the key that
                // matches a request to its row.
                const std::string target = "/mall/logprobe?c=" + std::to_string(c) + "&n=" + std::to_string(n);
                // Fetch and not Send, whose wait is meant for a single client. Only requests
                // answered with 200 count as served.
                if (Fetch("GET", base_ + target, {"Authorization: Bearer " + mallToken}).status == 200)
                    mine.push_back(target);
            }
            std::lock_guard lk(mu);
            served.insert(served.end(), mine.begin(), mine.end());
        });
    using namespace std::chrono;
    // Half a second of normal traffic before the cut, and again after the broker returns, so all
    // three phases are covered.
    std::this_thread::sleep_for(milliseconds(500));
    redis.Cut();
    const auto cutAt = steady_clock::now();
    std::this_thread::sleep_for(milliseconds(static_cast<int64_t>(outage * 1000)));
    redis.Resume();
    // Measured, because the sleep may last longer than asked.
    const double cutFor = duration<double>(steady_clock::now() - cutAt).count();
    std::this_thread::sleep_for(milliseconds(500));
    stop = true;
    // After the joins no other thread touches served, so it is read below without the lock.
    for (auto& t : clients) t.join();
    // Rows may still be waiting in the pool after the last reply; counting before it is empty
    // would report them as missing.
    ASSERT_TRUE(hook::WaitStats([](const hook::LogStats& s) { return s.done + s.dropped >= s.queued; },
                                std::chrono::seconds(120)));
    const hook::LogStats after = hook::Stats();
    // Counted before the stream's messages are handled, so these are the rows written without the
    // listener.
    const int64_t direct =
        std::stoll(*testsupport::QueryText(syslogtest::Db(), "SELECT COUNT(*) FROM sys_log")[0][0]);

    // What reached the stream is written by its listener (a message of a row written directly
    // already changes nothing).
    model::Context ctx = model::Context::Background();
    queue::Handler handler = boot::ListenerHandler(ctx, "request-log", "mallrequest-log");
    ASSERT_TRUE(handler);
    auto bodies = testsupport::StreamBodies(syslogtest::RedisPrefix(), "request-log");
    {
        std::vector<std::thread> writers;
        // Hands out message indexes so that no two writers take the same one. With 10 messages it
        // ends at 14: ten indexes are used, and each of the four writers stops on one that is too
        // large.
        std::atomic<size_t> next{0};
        for (int w = 0; w < 4; ++w)
            writers.emplace_back([&] {
                for (size_t i; (i = next++) < bodies.size();) EXPECT_TRUE(handler(bodies[i].dump()));
            });
        for (auto& t : writers) t.join();
    }
    // Settings and stream are put back before the checks, so a failed check leaves no trace for
    // later tests.
    syslogtest::Configure(LogYaml("    module: [\"admin\"]\n    queue: false\n"));
    queue::ResetInstances();
    testsupport::DropStream(syslogtest::RedisPrefix(), "request-log");

    std::map<std::string, int> rows;
    // Counts rows for each URL; a new key starts at 0, so a count above 1 means a request was
    // logged twice.
    for (const auto& r : Rows("url")) ++rows[*r[0]];
    size_t missing = 0, twice = 0;
    for (const auto& url : served) {
        auto it = rows.find(url);
        if (it == rows.end()) ++missing;
        else if (it->second != 1) ++twice;
    }
    std::printf("broker away %.1f s under 20 clients: %zu requests served, %" PRId64 " rows written directly, "
                "%zu messages in the stream, %zu rows; %" PRIu64 " logged on the request's task, %" PRIu64
                " dropped, %zu missing, %zu twice\n",
                cutFor, served.size(), direct, bodies.size(), rows.size(), after.inlined - before.inlined,
                after.dropped - before.dropped, missing, twice);
    // Guards against a run with too little traffic to prove anything.
    EXPECT_GT(served.size(), 100u);
    EXPECT_GT(direct, 0);  // the outage's rows
    EXPECT_EQ(after.dropped, before.dropped);
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(twice, 0u);
    // With none missing, equal sizes also mean that there is no row for a URL outside the served
    // list.
    EXPECT_EQ(rows.size(), served.size());
}

TEST_F(RequestLog, RequestsThatLeaveNoRow) {
    syslogtest::Configure(LogYaml("    module: [\"admin\"]\n    queue: false\n"));
    std::string mallToken = MallToken();

    // Taken here so that the check below can show that none of the requests in between was queued.
    uint64_t queuedBefore = hook::Stats().queued;
    // The storefront request succeeds but its module is not in the configured list, which is
    // reason enough to leave it out.
    auto mall = Send("GET", "/mall/logprobe", {"Authorization: Bearer " + mallToken});
    EXPECT_EQ(mall.status, 200);
    EXPECT_EQ(mall.body, "{}");
    // The login itself (no module), a preflight, a path without a route, a refused token.
    Send("POST", "/admin/login/sign", {"Content-Type: application/x-www-form-urlencoded"},
         "username=logadmin&password=wrong&cid=none&code=x");
    auto pre = Fetch("OPTIONS", base_ + "/admin/log/list",
                     {"Origin: http://example.test", "Access-Control-Request-Method: GET"});
    EXPECT_EQ(pre.status, 200);
    EXPECT_EQ(Send("GET", "/no/such/path").status, 404);
    // A refused token shows in the code of the JSON body, so the body is parsed and not just the
    // status looked at.
    EXPECT_EQ(Json::parse(Send("GET", "/admin/log/list", {"Authorization: Bearer nope"}).body)["code"], 61);
    // None of them took a place in the log pool: the decision comes before the row is built.
    EXPECT_EQ(hook::Stats().queued, queuedBefore);
    // A console request after them all: the only row.
    Send("GET", "/admin/log/list?after=1", Console());
    // This row also proves that logging was on, so the silence before it was a decision and not a
    // dead log.
    auto rows = Rows("url");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(*rows[0][0], "/admin/log/list?after=1");

    // No module list, or the switch off: nothing at all.
    SetUp();
    syslogtest::Configure(LogYaml("    queue: false\n"));
    Send("GET", "/admin/log/list", Console());
    syslogtest::Configure(LogYaml("    switch: false\n    module: [\"admin\"]\n    queue: false\n"));
    Send("GET", "/admin/log/list", Console());
    // One check covers both settings, as the table was not emptied between them.
    EXPECT_TRUE(Rows("id").empty());
}

TEST_F(RequestLog, SkipCodeAndTheRefusedClear) {
    syslogtest::Configure(LogYaml("    module: [\"admin\"]\n    skipCode: [\"0\"]\n    queue: false\n"));
    // A successful list answers with code 0, which is in skipCode, so no row is written.
    Send("GET", "/admin/log/list", Console());
    EXPECT_TRUE(Rows("id").empty());

    // Code 1 is not in skipCode, so the same settings do record this request.
    auto reply = Send("POST", "/admin/log/clear", Console());
    Json j = Json::parse(reply.body);
    EXPECT_EQ(j["code"], 1);
    EXPECT_EQ(j["message"], "考虑安全，请到数据库清空");
    auto rows = Rows("error_code, error_msg, url");
    ASSERT_EQ(rows.size(), 1u);  // the refused clear is recorded, and deletes nothing
    EXPECT_EQ(*rows[0][0], "1");
    EXPECT_EQ(*rows[0][1], "考虑安全，请到数据库清空");
    Send("POST", "/admin/log/clear", Console());
    // The first row is still there beside the second one, so the repeated clear deleted nothing
    // either.
    EXPECT_EQ(Rows("id").size(), 2u);
}

TEST_F(RequestLog, ThroughTheRequestLogTopic) {
    // There is no "queue: false" here: unless told otherwise, the log goes through the queue,
    // which is now the capturing driver.
    syslogtest::Configure(
        LogYaml("    module: [\"admin\"]\n", "queue:\n  driver: \"capture\"\n  groupName: \"syslog\"\n"));
    queue::ResetInstances();
    Send("GET", "/admin/log/list?q=1", Console());
    EXPECT_TRUE(Rows("id").empty());  // not yet: the worker writes it
    std::vector<Captured> got;
    {
        // Copies under the lock and leaves the scope at once, so the checks run without holding
        // it.
        std::lock_guard lk(gCaptureMu);
        got = gCaptured;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].topic, "mallrequest-log");
    EXPECT_EQ(got[0].key, "");
    // The plain json type sorts its keys by name; the ordered one keeps the order of the message,
    // which is what is compared here.
    auto message = nlohmann::ordered_json::parse(got[0].body);
    std::vector<std::string> keys;
    for (auto it = message.begin(); it != message.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{
                  "id",         "app_id",       "merchant_id", "member_id",   "method",    "module",
                  "url",        "get_data",     "post_data",   "header_data", "ip",        "province_id",
                  "city_id",    "error_code",   "error_msg",   "error_data",  "req_id",    "timestamp",
                  "user_agent", "take_up_time", "status",      "created_at",  "updated_at", "log_key"}));
    // The message carries neither an id nor a creation time. Both are filled in when the row is
    // written, as the row read below shows.
    EXPECT_EQ(message["id"], 0);
    EXPECT_TRUE(message["created_at"].is_null());
    EXPECT_EQ(message["log_key"].get<std::string>().size(), 32u);
    // The request carried the console token in a header, and no part of the message may contain
    // it.
    EXPECT_FALSE(got[0].body.find(token_) != std::string::npos);

    // The topic's listener hands the message to QueueJob; a body that is no JSON writes nothing
    // and is acknowledged all the same.
    model::Context ctx = model::Context::Background();
    queue::Handler handler = boot::ListenerHandler(ctx, "request-log", "mallrequest-log");
    ASSERT_TRUE(handler);
    EXPECT_TRUE(handler("not json"));
    EXPECT_TRUE(Rows("id").empty());
    EXPECT_TRUE(handler(got[0].body));
    auto rows = Rows("url, module, member_id, created_at IS NOT NULL, id > 0");
    // One row from two bodies: the text that is no JSON left nothing behind.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(*rows[0][0], "/admin/log/list?q=1");
    EXPECT_EQ(*rows[0][1], "admin");
    EXPECT_EQ(*rows[0][2], std::to_string(adminId_));
    EXPECT_EQ(*rows[0][3], "1");
    queue::ResetInstances();
}

// A database outage does not stop the request log: with the process's database gone (a name
// no server holds), console and storefront requests still reach the "request-log" stream of
// the real Redis-streams driver, each as one message; a console request whose handler fails
// on the database is recorded with the code it was answered.
TEST_F(RequestLog, ReachesTheStreamWhileTheDatabaseIsDown) {
    const std::string queueYaml =
        "queue:\n  driver: \"redis\"\n  groupName: \"syslog\"\n  redis:\n    address: "
        "\"127.0.0.1:" +
        std::to_string(testsupport::TestRedisPort()) + "\"\n";
    testsupport::DropStream(syslogtest::RedisPrefix(), "request-log");
    // The second argument names the database. A freshly made name matches none, so statements on
    // it fail.
    syslogtest::Configure(LogYaml("    module: [\"admin\", \"mall\"]\n", queueYaml),
                          testsupport::UniqueName("syslog_gone_"));
    // The running process has to take up the new database name before the outage begins; the same
    // is done below to end it.
    db::DB().Reload();
    queue::ResetInstances();
    std::string mallToken = MallToken();

    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(Send("GET", "/mall/logprobe?n=" + std::to_string(i), {"Authorization: Bearer " + mallToken})
                      .status,
                  200);
    // Kept for later and not checked yet, because the settings must be restored first.
    Json failed = Json::parse(Send("GET", "/admin/log/list?down=1", Console()).body);
    auto bodies = testsupport::StreamBodies(syslogtest::RedisPrefix(), "request-log");

    // Everything is restored before the first ASSERT. An ASSERT that fails leaves the test at
    // once, and later tests would then run against the missing database.
    syslogtest::Configure(LogYaml("    module: [\"admin\"]\n    queue: false\n"));
    db::DB().Reload();
    queue::ResetInstances();
    testsupport::DropStream(syslogtest::RedisPrefix(), "request-log");

    ASSERT_NE(failed["code"], 0) << failed.dump();  // the handler failed on the database
    std::vector<std::string> urls;
    // Joins URL and code so that one comparison covers content, order and number. Send waits for
    // each request to finish, so the stream keeps the order of the requests.
    for (const auto& b : bodies)
        urls.push_back(b["url"].get<std::string>() + " " + std::to_string(b["error_code"].get<int>()));
    EXPECT_EQ(urls, (std::vector<std::string>{"/mall/logprobe?n=1 0", "/mall/logprobe?n=2 0",
                                              "/mall/logprobe?n=3 0",
                                              "/admin/log/list?down=1 " + failed["code"].dump()}));
    EXPECT_TRUE(Rows("id").empty());  // written by the topic's listener, none here
}

TEST_F(RequestLog, ListAndExport) {
    // No module is logged, so the list requests below add no rows and the expected totals stay
    // exact.
    syslogtest::Configure(LogYaml("    module: []\n    queue: false\n"));
    model::Context ctx = model::Context::Background();
    auto& log = service::sys::Log();
    // Three rows follow: one of the real console account, one of the storefront with region, error
    // and time set, and one of an account that does not exist.
    entity::SysLog a;
    a.AppId = "admin";
    a.MemberId = static_cast<int32_t>(adminId_);
    a.Module = "admin";
    a.Method = "GET";
    a.Url = "/admin/log/list?page=2";
    log.RealWrite(ctx, a);
    entity::SysLog m;
    m.Module = "mall";
    m.MemberId = 7;
    m.Url = "/mall/cart";
    m.ProvinceId = 110000;
    m.CityId = 110100;
    m.ErrorCode = 5;
    m.TakeUpTime = 900;
    log.RealWrite(ctx, m);
    entity::SysLog g = a;
    g.MemberId = 999999;  // no such account
    // A URL with an empty path. The list shows URLs without their query, so this one comes out
    // empty.
    g.Url = "?only=query";
    log.RealWrite(ctx, g);

    Json j = Json::parse(Send("GET", "/admin/log/list", Console()).body);
    ASSERT_EQ(j["code"], 0) << j.dump();
    const Json& list = j["data"]["list"];
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(j["data"]["total_count"], 3);
    EXPECT_EQ(list[0]["url"], "");  // newest first
    EXPECT_EQ(list[0]["member_name"], "游客");
    // Member 7 belongs to the storefront, so the name is the guest text, the same as for the
    // unknown account.
    EXPECT_EQ(list[1]["member_name"], "游客");
    EXPECT_EQ(list[1]["region"], "北京市-市辖区");
    EXPECT_EQ(list[2]["member_name"], "日志管理员");
    // This row has no province, and code 0 reads as the intranet text.
    EXPECT_EQ(list[2]["region"], "内网IP");
    EXPECT_EQ(list[2]["url"], "/admin/log/list");

    // total is the number of matches, rows the number on the page asked for. Page 3 of 20 is empty
    // but still counts 3. A take_up_time of 500 finds the row with 900, so it is a minimum, and an
    // error_code that is no number matches nothing.
    struct Case {
        std::string query;
        size_t rows;
        int64_t total;
    } cases[] = {
        {"module=mall", 1, 1},         {"error_code=5", 1, 1},   {"error_code=abc", 0, 0},
        {"take_up_time=500", 1, 1},    {"url=log%2Flist", 1, 1}, {"member_id=7", 1, 1},
        {"page=3&limit=20", 0, 3},     {"module=none", 0, 0},    {"start_time=2000-01-01", 3, 3},
        {"end_time=2000-01-01", 0, 0},
    };
    for (const auto& c : cases) {
        Json r = Json::parse(Send("GET", "/admin/log/list?" + c.query, Console()).body);
        ASSERT_EQ(r["code"], 0) << c.query << r.dump();
        EXPECT_EQ(r["data"]["total_count"], c.total) << c.query;
        // An empty page comes as null and not as an empty list, so size() is checked only when
        // rows are expected.
        if (c.rows == 0)
            EXPECT_TRUE(r["data"]["list"].is_null()) << c.query;
        else
            EXPECT_EQ(r["data"]["list"].size(), c.rows) << c.query;
    }
    // A search that reads rows (by url, module, method, ip or time taken) covers 7 days at most:
    // without a period the last 7, a longer period asked for is refused.
    entity::SysLog old = m;
    old.Url = "/mall/old";
    log.RealWrite(ctx, old);
    // 30 days back, in seconds, which lies well outside the 7-day limit.
    const int64_t then = utility::DateTime::Now().unix - 30 * 86400;
    syslogtest::Db().Exec("UPDATE sys_log SET created_at = '" + utility::DateTime{then}.Format() +
                          "' WHERE url = '/mall/old'");
    // A window of two days around the old row: narrow enough to be accepted and sure to contain
    // it.
    const std::string from = utility::DateTime{then - 86400}.Format();
    const std::string to = utility::DateTime{then + 86400}.Format();
    // A start alone runs to now, here 31 days, and is refused. An end alone reaches 7 days back
    // from it, which takes in the old row but not the newer storefront row, hence 1. The total of
    // 4 is the three rows above plus the old one.
    struct Bounded {
        std::string query;
        int code;
        int64_t total;
    } bounded[] = {
        {"url=%2Fold", 0, 0},
        {"url=%2Fold&start_time=" + utils::QueryEscape(from) + "&end_time=" + utils::QueryEscape(to), 0, 1},
        {"url=%2Fold&start_time=" + utils::QueryEscape(from), 2004, 0},
        {"module=mall&end_time=" + utils::QueryEscape(to), 0, 1},
        {"ip=1.2.3.4&start_time=2000-01-01&end_time=2000-01-09", 2004, 0},
        {"start_time=2000-01-01", 0, 4},  // a period alone reads its key: not bounded
    };
    for (const auto& c : bounded) {
        Json r = Json::parse(Send("GET", "/admin/log/list?" + c.query, Console()).body);
        EXPECT_EQ(r["code"], c.code) << c.query << r.dump();
        if (c.code == 0) {
            EXPECT_EQ(r["data"]["total_count"], c.total) << c.query;
        } else {
            // The refusal names the longest period, in days.
            EXPECT_EQ(r["message"], "查询的时间范围不能超过7天，请缩短时间范围") << c.query;
        }
    }
    // Removed so that the export and the last count see the three rows again.
    syslogtest::Db().Exec("DELETE FROM sys_log WHERE url = '/mall/old'");

    Json paged = Json::parse(Send("GET", "/admin/log/list?page=3&limit=20", Console()).body);
    EXPECT_EQ(paged["data"]["page"], 3);
    EXPECT_EQ(paged["data"]["limit"], 20);

    // The export: one page of the same list, as an xlsx download; its own row says 导出成功.
    syslogtest::Configure(LogYaml("    module: [\"admin\"]\n    queue: false\n"));
    // The trace header fixes the request id, which becomes part of the file name and of the logged
    // row.
    auto file = Send("GET", "/admin/log/export?limit=2", Console({std::string("traceparent: ") + kTrace}));
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.Header("Content-Type"), "application/octet-stream");
    // Only the name is escaped; the ending is added afterwards.
    EXPECT_EQ(
        file.Header("Content-Disposition"),
        "attachment; filename=" + utils::QueryEscape(std::string("全局日志导出-") + kTraceId) + ".xlsx");
    std::string book = testsupport::ZipMember(file.body, "xl/workbook.xml");
    EXPECT_NE(book.find("name=\"Tarvo\""), std::string::npos) << book;
    std::string sheet = testsupport::ZipMember(file.body, "xl/worksheets/sheet1.xml");
    // Thirteen columns, A to M, and three lines: the heading and the two rows that limit=2 allows.
    EXPECT_NE(sheet.find("<dimension ref=\"A1:M3\"/>"), std::string::npos) << sheet;
    std::string strings = testsupport::ZipMember(file.body, "xl/sharedStrings.xml");
    for (const char* s : {"访问地", "请求耗时", "游客", "北京市-市辖区", "mall"})
        EXPECT_NE(strings.find(s), std::string::npos) << s;
    EXPECT_EQ(strings.find("日志管理员"), std::string::npos);  // not on the first page of 2

    auto own = Rows("url, error_code, error_msg, req_id");
    // The three rows written above and the export's own, which comes last in id order.
    ASSERT_EQ(own.size(), 4u);
    EXPECT_EQ(*own[3][0], "/admin/log/export?limit=2");
    EXPECT_EQ(*own[3][1], "0");
    EXPECT_EQ(*own[3][2], "导出成功");
    EXPECT_EQ(*own[3][3], kTraceId);
}

// The totals of the whole log and of a console account's own rows are counted by the log's
// triggers: they follow rows written by many writers at once, moved and removed.
TEST_F(RequestLog, KeptTotalsFollowEveryWrite) {
    // With no module logged, the list request below does not change the count it is compared with.
    syslogtest::Configure(LogYaml("    module: []\n    queue: false\n"));
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int w = 0; w < 8; ++w)
        writers.emplace_back([w, &failures] {
            model::Context ctx = model::Context::Background();
            for (int i = 0; i < 40; ++i) {
                entity::SysLog row;
                // Every third row goes to the storefront: writer 0 gives "mall" for i = 0, 3, 6
                // and "admin" between them. Member ids run from 0 to 3.
                row.AppId = (i + w) % 3 ? "admin" : "mall";
                row.MemberId = (i * 7 + w) % 4;
                row.Url = "/kept/" + std::to_string(i);
                try {
                    service::sys::Log().RealWrite(ctx, row);
                } catch (const std::exception&) {
                    // An exception that left the thread's function would end the whole process, so
                    // it is counted and checked after the joins.
                    ++failures;
                }
            }
        });
    for (auto& t : writers) t.join();
    EXPECT_EQ(failures.load(), 0);
    const auto& db = syslogtest::Db();
    // Each statement changes the totals in another way: rows leave, move to another app, move to
    // another member, or change only the spelling of the app.
    db.Exec("DELETE FROM sys_log WHERE id % 5 = 0");
    db.Exec("UPDATE sys_log SET app_id = 'mall' WHERE id % 7 = 0");
    db.Exec("UPDATE sys_log SET member_id = member_id + 1 WHERE app_id = 'admin' AND id % 3 = 0");
    db.Exec("UPDATE sys_log SET app_id = 'ADMIN' WHERE id % 11 = 0");  // the same app to the list

    auto one = [&](const std::string& sql) { return std::stoll(*testsupport::QueryText(db, sql)[0][0]); };
    Json j = Json::parse(Send("GET", "/admin/log/list?limit=1", Console()).body);
    ASSERT_EQ(j["code"], 0) << j.dump();
    EXPECT_EQ(j["data"]["total_count"].get<int64_t>(), one("SELECT COUNT(*) FROM sys_log"));
    // Up to 4, one more than the writers used, because the update above moved some rows of member
    // 3 there.
    for (int m = 0; m <= 4; ++m) {
        const std::string of = "app_id = 'admin' AND member_id = " + std::to_string(m);
        // SUM adds up however many counter rows the pair has. It gives NULL when there are none,
        // which COALESCE turns into the 0 that COUNT returns.
        EXPECT_EQ(one("SELECT COALESCE(SUM(n), 0) FROM sys_log_count WHERE " + of),
                  one("SELECT COUNT(*) FROM sys_log WHERE " + of))
            << m;
    }
}

// Upper and lower case make no difference, and a secret word counts inside a longer name, as in
// newPwd or smsCode. "auth" alone is allowed although "auth_id" is not.
TEST(SecretNames, AreLeftOut) {
    for (const char* n :
         {"Authorization", "cookie", "X-Auth-Token", "password", "newPwd", "client_secret", "access_token",
          "code", "smsCode", "captcha_id", "X-Api-SECRET", "state", "auth_id"})
        EXPECT_TRUE(logic::sys::IsSecretName(n)) << n;
    for (const char* n : {"realname", "page", "User-Agent", "X-Forwarded-For", "auth"})
        EXPECT_FALSE(logic::sys::IsSecretName(n)) << n;
    // Names are decoded before they are judged: %77 is "w", so the third parameter is "password".
    // A name without a value, like "c", is kept as it is.
    EXPECT_EQ(logic::sys::WithoutSecretParams("/a?authorization=x&b=1&pass%77ord=2&c"), "/a?b=1&c");
    // When no parameter remains, the question mark goes too.
    EXPECT_EQ(logic::sys::WithoutSecretParams("/a?token=1"), "/a");
    EXPECT_EQ(logic::sys::WithoutSecretParams("/oauth/wechat?from=web&auth_id=x&return_url=r"),
              "/oauth/wechat?from=web&return_url=r");
    EXPECT_EQ(logic::sys::WithoutSecretParams("/oauth/google/callback?code=c&state=s"),
              "/oauth/google/callback");
    // Upper case at the start and after each dash, lower case elsewhere, whatever the client sent.
    EXPECT_EQ(logic::sys::CanonicalHeaderKey("x-forwarded-FOR"), "X-Forwarded-For");
}

}  // namespace

namespace {

// Holds the only worker inside its handler so that the queue fills in a known way, then lets it go
// and waits for the rest.
TEST(LogPool, AFullQueueDropsAndCounts) {
    std::mutex mu;
    std::condition_variable cv;
    bool running = false, release = false;
    // One worker and room for one waiting request. The handler uses mu, cv and both flags by
    // reference, so they are declared before the pool and outlive it.
    hook::LogPool pool(1, 1, [&](const std::shared_ptr<http::Request>&) {
        std::unique_lock lk(mu);
        running = true;
        cv.notify_all();
        cv.wait(lk, [&] { return release; });
    });
    EXPECT_TRUE(pool.Post(std::make_shared<http::Request>()));
    {
        std::unique_lock lk(mu);
        // Without this wait the first request might still fill the only place in the queue, and
        // the second Post would be refused.
        cv.wait(lk, [&] { return running; });  // the one worker is busy
    }
    EXPECT_TRUE(pool.Post(std::make_shared<http::Request>()));   // waits in the queue
    EXPECT_FALSE(pool.Post(std::make_shared<http::Request>()));  // no room: dropped
    pool.Skip();
    hook::LogStats s = pool.Stats();
    // Three posts and one Skip make 4 seen. A skipped request counts neither as queued nor as
    // dropped, and nothing is done while the first handler is still held.
    EXPECT_EQ(s.seen, 4u);
    EXPECT_EQ(s.queued, 2u);
    EXPECT_EQ(s.dropped, 1u);
    EXPECT_EQ(s.done, 0u);
    {
        std::lock_guard lk(mu);
        // Set under the mutex, so the worker cannot miss the change between testing the flag and
        // going to sleep. It stays true, so the second request passes without waiting.
        release = true;
    }
    cv.notify_all();
    EXPECT_TRUE(pool.Wait([](const hook::LogStats& st) { return st.done == 2; }, std::chrono::seconds(30)));
}

}  // namespace
}  // namespace syslog_log_test
