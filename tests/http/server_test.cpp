// The HTTP frame end to end: a real server on a free port, the system's mounting (console
// fallback, status pages, root middleware, route groups) plus test routes, talked to over
// raw sockets.
#include "boot/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include "app/com/comcontext.h"
#include "app/com/response.h"
#include "app/com/stream_list.h"
#include "app/middleware/middleware.h"
#include "app/model/context.h"
#include "app/model/response.h"
#include "internal/http/bind.h"
#include "internal/http/server.h"
#include "internal/i18n/i18n.h"
#include "internal/inject.h"
#include "router/router.h"
#include "tests/support/http_client.h"
#include "utility/cfgutil/cfgutil.h"
#include "xerror/xerror.h"

namespace http_server_test {
namespace {

using httptest::Reply;
using httptest::Send;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// ---- records of the test routes -----------------------------------------------------------

struct Item {
    std::string name;
    int64_t n = 0;
    // Json is an ordered_json, so the order given here counts when the envelope test compares data
    // with {"name":"x","n":3}.
    static constexpr auto fields = std::tuple{rec::Field{"name", &Item::name}, rec::Field{"n", &Item::n}};
};

// An empty field tuple is a request that takes no parameters.
struct OkReq {
    static constexpr rec::Route route{"/ok", "GET", "test", "a result"};
    static constexpr auto fields = std::tuple{};
};

// One string, one integer and one list, so that a single route exercises each kind of binding. The
// route list test looks fields up by position (0 is "name" with its description, 2 is the list)
// and expects three, so a change here must be matched there.
struct EchoReq {
    static constexpr rec::Route route{"/echo", "POST", "test", "echo the bound parameters"};
    std::string name;
    int64_t n = 0;
    std::vector<std::string> tags;
    static constexpr auto fields = std::tuple{
        rec::Field{"name", &EchoReq::name, "", "a name"},
        rec::Field{"n", &EchoReq::n},
        rec::Field{"tags", &EchoReq::tags},
    };
};

// The first three members come from binding, the other three are read off the request itself. Echo
// fills the record by position, so the member order matters to it, and the route list test expects
// six fields.
struct EchoRes {
    std::string name;
    int64_t n = 0;
    std::vector<std::string> tags;
    std::string cookies;
    std::string files;
    std::string clientIp;
    static constexpr auto fields = std::tuple{
        rec::Field{"name", &EchoRes::name},   rec::Field{"n", &EchoRes::n},
        rec::Field{"tags", &EchoRes::tags},   rec::Field{"cookies", &EchoRes::cookies},
        rec::Field{"files", &EchoRes::files}, rec::Field{"client_ip", &EchoRes::clientIp},
    };
};

// The value of "how" picks the branch in cTest::Fail; a value without a branch gives an empty Item
// as a success.
struct FailReq {
    static constexpr rec::Route route{"/fail", "GET", "test", "fail in one of several ways"};
    std::string how;
    static constexpr auto fields = std::tuple{rec::Field{"how", &FailReq::how}};
};

struct Inner {
    int64_t a = 0;
    static constexpr auto fields = std::tuple{rec::Field{"a", &Inner::a}};
};

// Exists to be given a string where the nested object belongs: the binding then fails with code 1
// and a message that contains "inner", before the handler is entered.
struct BindReq {
    static constexpr rec::Route route{"/bind", "POST", "test", "a request that does not bind"};
    Inner inner;
    static constexpr auto fields = std::tuple{rec::Field{"inner", &BindReq::inner}};
};

// Stands in for a payment reply whose lock time fills "{time}".
struct PayRes {
    int64_t LockTTL = 0;
    static constexpr auto fields = std::tuple{rec::Field{"lock_ttl", &PayRes::LockTTL}};
};

// "with" decides whether the error carries a PayRes, which is what the placeholder filler needs to
// put a number into the message.
struct PayReq {
    static constexpr rec::Route route{"/paying", "GET", "test", "a coded error with placeholders"};
    bool with = false;
    static constexpr auto fields = std::tuple{rec::Field{"with", &PayReq::with}};
};

struct NoneReq {
    static constexpr rec::Route route{"/none", "ALL", "test", "returns nothing"};
    static constexpr auto fields = std::tuple{};
};

// The handlers are bound as member function pointers; Echo is const and the others are not, so
// both forms pass through bind.
struct cTest {
    Item Ok(model::Context&, const OkReq&) { return Item{"x", 3}; }

    EchoRes Echo(model::Context& ctx, const EchoReq& req) const {
        EchoRes res{req.name, req.n, req.tags, "", "", ""};
        // Joins the cookies in the order in which the request yields them: the headers "b=2; a=1"
        // and "c=3" give "b=2;a=1;c=3;".
        for (const auto& [k, v] : ctx.Request->Cookies()) res.cookies += k + "=" + v + ";";
        // Field, file name and content of each upload, which shows that files are kept apart from
        // the bound fields: "up:a.txt:" followed by the bytes of the file.
        for (const auto& f : ctx.Request->Files())
            res.files += f.field + ":" + f.filename + ":" + f.data + ";";
        res.clientIp = ctx.Request->ClientIp();
        return res;
    }

    // The type thrown decides the reply: an xerror or a std::runtime_error ends as status 200 with
    // a coded envelope, a std::logic_error as status 500 with its bare text.
    Item Fail(model::Context&, const FailReq& req) {
        if (req.how == "nodata") throw xerror::NO_DATA;
        // The Item attached here does not reach the client: the test expects the same null data as
        // for the plain NO_DATA.
        if (req.how == "nodata-with-result") throw http::ErrorWithResult(xerror::NO_DATA, Item{"lost", 1});
        if (req.how == "plain") throw std::runtime_error("plain failure");
        // The part before "::" is looked up in the catalogue and the rest follows one colon, so
        // en-US reads "Order closed:123". As a runtime_error it has code 1, while the next branch
        // gives the same text code 3102.
        if (req.how == "plain-key") throw std::runtime_error("ORDER_CLOSED::123");
        if (req.how == "closed") throw xerror::Error(3102, "ORDER_CLOSED::123");
        if (req.how == "crash") throw std::logic_error("broken invariant");
        return Item{};
    }
};

// Holds its worker thread until the test lets it go.
std::shared_future<void> blockRelease;
struct BlockReq {
    static constexpr rec::Route route{"/block", "GET", "test", "a handler that blocks"};
    static constexpr auto fields = std::tuple{};
};
// The future is valid just while BlockedHandlersDoNotStallOtherRequests runs; at other times this
// returns at once. That test sets it before sending requests and clears it after reading the
// replies, so no handler looks at it during a change.
void Block(model::Context&, const BlockReq&) {
    if (blockRelease.valid()) blockRelease.wait();
}

struct BigReq {
    static constexpr rec::Route route{"/big", "GET", "test", "a reply larger than a socket buffer"};
    static constexpr auto fields = std::tuple{};
};
// 16 << 20 is 16777216 bytes of "b", too much for one write to a socket, so the server has to
// carry on with the rest as the client reads.
Item Big(model::Context&, const BigReq&) { return Item{std::string(16 << 20, 'b'), 1}; }

// Rows 1 to `rows` written as they are read, `per` at a time; the slice after row `fail_at` (0:
// the first) fails, none when it is negative.
struct StreamReq {
    static constexpr rec::Route route{"/stream", "GET", "test", "a list written as it is read"};
    int64_t rows = 0;
    int64_t per = 1;
    int64_t failAt = -1;
    static constexpr auto fields = std::tuple{rec::Field{"rows", &StreamReq::rows}, rec::Field{"per", &StreamReq::per},
                                              rec::Field{"fail_at", &StreamReq::failAt}};
};
// The callback owns a copy of the request and its own row counter; being mutable, it resumes at
// the next unread row on each call. The two strings are the JSON text that goes before and after
// the rows.
Item Stream(model::Context& ctx, const StreamReq& req) {
    int64_t next = 1;
    response::StreamRows<Item>(
        ctx, "{\"list\":[",
        [req, next]() mutable {
            // Checked before a slice is built, with next still the first unread row. With
            // fail_at=4 and per=2 the slices 1-2 and 3-4 succeed and the third call sees 5 > 4;
            // with fail_at=0 the first call already sees 1 > 0.
            if (req.failAt >= 0 && next > req.failAt) throw std::runtime_error("the database went away");
            std::vector<Item> out;
            for (; next <= req.rows && static_cast<int64_t>(out.size()) < req.per; ++next)
                out.push_back(Item{"row" + std::to_string(next), next});
            // An empty slice is the callback's one sign that the rows are used up: 7 rows by 3
            // give slices of 3, 3 and 1, then an empty one.
            return out;
        },
        "]}");
}

struct NanRes {
    double v = 0;
    static constexpr auto fields = std::tuple{rec::Field{"v", &NanRes::v}};
};
struct NanReq {
    static constexpr rec::Route route{"/nan", "GET", "test", "a result JSON cannot carry"};
    static constexpr auto fields = std::tuple{};
};
// JSON has no notation for NaN, so the handler succeeds and the failure comes from writing the
// result: status 500 with a text that starts "WriteJson failed".
NanRes Nan(model::Context&, const NanReq&) { return NanRes{std::nan("")}; }

// A logic_error would show as status 500, so if this ran, the test's check for status 200 and code
// 1 would fail.
void Bind(model::Context&, const BindReq&) {
    throw std::logic_error("must not run: the request does not bind");
}

// Both branches raise the same code. Without a record the "{time}" of the message stays as it is;
// with one it becomes 25.
PayRes Paying(model::Context&, const PayReq& req) {
    if (req.with) throw http::ErrorWithResult(xerror::ORDER_PAYING, PayRes{25});
    throw xerror::ORDER_PAYING;
}

// A void handler has no response record in the route list and answers code 0 with null data.
void None(model::Context&, const NoneReq&) {}

// ---- what the server did, per probe id (header X-Probe) -----------------------------------------

struct Events {
    // Guards both containers below. The server's threads write while the test thread reads, and
    // one condition variable serves both kinds of wait, hence notify_all and a predicate in each
    // wait.
    std::mutex mu;
    std::condition_variable cv;
    // What happened to each probe in the order it was recorded; the tests compare the whole list,
    // so an extra or a missing step fails as well as a wrong order.
    std::map<std::string, std::vector<std::string>> byProbe;
    std::set<std::string> released;  // probes whose reply the test has read

    void Add(const std::string& probe, std::string what) {
        std::lock_guard lk(mu);
        byProbe[probe].push_back(std::move(what));
        cv.notify_all();
    }
    // Returns a copy, so the caller can compare it without the lock. A probe that recorded nothing
    // reads as an empty list, which the 413 test relies on.
    std::vector<std::string> Get(const std::string& probe) {
        std::lock_guard lk(mu);
        return byProbe[probe];
    }
    // Waits until `what` was recorded for the probe.
    bool WaitFor(const std::string& probe, const std::string& what) {
        std::unique_lock lk(mu);
        // The predicate is tested before the first wait, so an event recorded earlier is not
        // missed. It gives false after five seconds, so a missing event fails the test instead of
        // hanging it.
        return cv.wait_for(lk, std::chrono::seconds(5), [&] {
            const auto& v = byProbe[probe];
            return std::find(v.begin(), v.end(), what) != v.end();
        });
    }
    void Release(const std::string& probe) {
        std::lock_guard lk(mu);
        // The release is remembered in the set, so it does not matter whether the test releases
        // before or after the hook starts to wait.
        released.insert(probe);
        cv.notify_all();
    }
    bool WaitReleased(const std::string& probe) {
        std::unique_lock lk(mu);
        return cv.wait_for(lk, std::chrono::seconds(5), [&] { return released.count(probe) > 0; });
    }
};

Events& Ev() {
    // A function-local static is initialised once even when several threads arrive together, and
    // the test and the server's threads share this one log.
    static Events e;
    return e;
}

std::string Probe(const http::Request& r) { return std::string(r.Header("X-Probe")); }

// A probe id of its own for each use (tests may be repeated in one process).
std::string NewProbe(const std::string& prefix) {
    // Atomic, so that two threads cannot get the same number. The suffix keeps events of an
    // earlier run out of a later one: "wait-order" becomes "wait-order#1", then "wait-order#2" on
    // a repeat.
    static std::atomic<int> n{0};
    return prefix + "#" + std::to_string(++n);
}

void WriteFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary, closed at the end of the statement, so the file is complete when
    // the function returns.
    std::ofstream(p) << text;
}

class HttpServer : public ::testing::Test {
protected:
    // The order matters: files, configuration, catalogues and services are in place before the
    // routes are mounted, and the server starts after the last route, filler and hook is
    // registered. The port is known after the start.
    static void SetUpTestSuite() {
        // The process id keeps test processes that run at the same time out of each other's
        // directories.
        dir_ = fs::path(::testing::TempDir()) / ("tarvo_http_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        root_ = (dir_ / "public").string();
        WriteFile(dir_ / "public/cp/index.html", "<html>console</html>");
        WriteFile(dir_ / "public/cp/app.js", "console.log(1)");
        // Lies beside the public directory, one level above the served root, so a path that climbs
        // out with ".." would find a real file and the test would notice its text.
        WriteFile(dir_ / "secret.txt", "outside the root");
        WriteFile(dir_ / "public/big.bin", std::string(3 << 20, 'f'));
        // The configuration names the same root as the server options, and one allowed origin, in
        // lower case; the CORS test sends it in mixed case.
        WriteFile(dir_ / "config.yaml", "server:\n  serverRoot: \"" + root_ +
                                            "\"\n  corsAllowOrigins: [\"https://shop.example\"]\n");
        cfgutil::SetPath((dir_ / "config.yaml").string());
        // Comes after SetPath, so that the list of allowed origins is taken from the configuration
        // written just above.
        middleware::RefreshCorsOrigins();

        WriteFile(dir_ / "i18n/zh-CN.toml",
                  "SUCCESS = \"操作成功\"\nNO_DATA = \"暂无数据\"\nORDER_PAYING = "
                  "\"订单支付中，请{time}秒后再试\"\n");
        WriteFile(dir_ / "i18n/en-US.toml",
                  "SUCCESS = \"Success\"\nNO_DATA = \"No data\"\nORDER_CLOSED = \"Order closed\"\n"
                  "ORDER_PAYING = \"Paying, try again in {time} s ({time})\"\n");
        // Has no ORDER_CLOSED on purpose: the fr-FR error case expects the bare key in the
        // message.
        WriteFile(dir_ / "i18n/fr-FR.toml", "SUCCESS = \"Succès\"\nNO_DATA = \"Aucune donnée\"\n");
        i18n::SetLanguages({"zh-CN", "en-US", "fr-FR"}, (dir_ / "i18n").string());

        internal::RegisterServices();  // the guards read the login-free lists (no database here)
        http::ServerOptions opts;
        // Port 0 lets the system choose a free port, which is read back from the server after the
        // start.
        opts.address = "127.0.0.1:0";
        opts.ioThreads = 2;
        // The blocking test occupies three of these and needs the fourth; lowering the number to
        // three would leave it no worker for its other requests.
        opts.workerThreads = 4;
        // Must stay below the 5000 bytes of the 413 test and above the bodies of the other tests.
        opts.clientMaxBodySize = 4096;
        opts.serverRoot = root_;
        server_ = new http::Server(opts);
        http::Router& router = server_->Routes();
        // Static, so that it is still alive after the set-up returns, while the server goes on
        // handling requests.
        static model::Context ctx = model::Context::Background();
        boot::Mount(ctx, router, root_, [](http::RouterGroup& root) {
            root.Group("/t", [](http::RouterGroup& g) {
                // Does nothing but pass the request on; it is there so that its name shows up in
                // the traced order and in the route list. Without Next the handlers of the group
                // would not be reached.
                g.Middleware("TestGroup", [](http::Request& r) { r.Next(); });
                g.bind(&cTest::Ok, &cTest::Echo, &cTest::Fail, &Bind, &Paying, &None, &Nan, &Block, &Big, &Stream);
            });
            // The console group's guards over a probe (router::Admin, already mounted, binds the
            // console controllers once).
            root.Group("/admin", [](http::RouterGroup& g) {
                // The guards are listed in the order in which the route list test expects them,
                // login before permission.
                g.Middleware("AdminAuth", middleware::AdminAuth);
                g.Middleware("AdminURIPermissionCheck", middleware::AdminURIPermissionCheck);
                g.ALL("/probe", Handler);
            });
            // The storefront group's guard over a probe (router::Mall, already mounted, binds the
            // storefront controllers once).
            root.Group("/mall", [](http::RouterGroup& g) {
                g.Middleware("MallAuth", middleware::MallAuth);
                g.ALL("/member-probe", Handler);
            });
            // The public storefront group (router::PublicMall, already mounted, binds the public
            // controllers once) carries no guard.
            root.Group("/mall", [](http::RouterGroup& g) { g.ALL("/public-probe", Handler); });
        });
        // After Mount, which registers the storefront payment reply's own filler of this code.
        response::RegisterPlaceholders<PayRes>(
            xerror::ORDER_PAYING.Code(), [](std::string& m, const PayRes& r) {
                // Replaces each occurrence, not just the first: the en-US text has "{time}" twice
                // and becomes "Paying, try again in 25 s (25)".
                response::ReplaceAll(m, "{time}", std::to_string(r.LockTTL));
            });
        // Records each named step a request passes through. Requests without the probe header
        // leave no trace, so ordinary tests do not fill the log.
        router.SetTracer([](http::Request& r, std::string_view name) {
            if (!Probe(r).empty()) Ev().Add(Probe(r), std::string(name));
        });
        router.AfterOutput("TestHook", [](const std::shared_ptr<http::Request>& r) {
            std::string probe = Probe(*r);
            if (probe.empty()) return;
            // A probe that starts with "wait-" holds the hook until the test has read its reply.
            // If the hook ran before the reply was sent, neither side could go on, the wait would
            // end after five seconds, and the odd event would make the comparison fail.
            if (probe.rfind("wait-", 0) == 0 && !Ev().WaitReleased(probe)) {
                Ev().Add(probe, "hook-before-reply");
                return;
            }
            // Tells requests that produced a response envelope from those that did not; the
            // context is tested first because an unknown path has none.
            Ev().Add(probe, r->Context() && r->Context()->ComResponse ? "hook:envelope" : "hook");
        });
        server_->Start();
        port_ = server_->Port();
    }

    static void TearDownTestSuite() {
        // The server goes first, so that nothing is serving from the directory when it is removed.
        delete server_;
        server_ = nullptr;
        fs::remove_all(dir_);
    }

    // A plain request function without a request record. The "ran" event proves that the guards in
    // front of it let the request through.
    static void Handler(http::Request& r) {
        Ev().Add(Probe(r), "ran");
        r.Reply().Write("reached");
    }

    static Reply Get(const std::string& target,
                     std::vector<std::pair<std::string, std::string>> headers = {}) {
        httptest::Request req;
        req.target = target;
        req.headers = std::move(headers);
        return Send(port_, req);
    }

    // A wrong content type is reported but does not stop the test; a body that is not JSON makes
    // parse throw, which fails the test at that point.
    static Json Envelope(const Reply& r) {
        EXPECT_EQ(r.Header("Content-Type"), "application/json") << r.body;
        return Json::parse(r.body);
    }

    static inline fs::path dir_;
    static inline std::string root_;
    static inline http::Server* server_ = nullptr;
    static inline uint16_t port_ = 0;
};

// The request keeps its default target; just the method changes, to show that the greeting is not
// tied to GET.
TEST_F(HttpServer, GreetingOnRootForAnyMethod) {
    for (std::string method : {"GET", "POST", "PUT", "DELETE", "PATCH"}) {
        httptest::Request req;
        req.method = method;
        Reply r = Send(port_, req);
        EXPECT_EQ(r.status, 200) << method;
        EXPECT_EQ(r.body, "Welcome to tarvo!") << method;
    }
}

// Three outcomes are told apart: a file that exists is served as it is, another path below "/cp/"
// gets the console page, and the rest get the 404 page. "/cpx" shows that the prefix must end at a
// slash, so a path that merely begins with the same letters is not the console.
TEST_F(HttpServer, StatusPagesConsoleFallbackAndStaticFiles) {
    struct Case {
        std::string target;
        int status;
        std::string body;
    } cases[] = {
        {"/no/such/path", 404, "404\n"},
        {"/cpx", 404, "404\n"},
        {"/cpx/orders", 404, "404\n"},
        {"/cp/orders/list", 200, "<html>console</html>"},
        {"/cp/", 200, "<html>console</html>"},
        {"/cp/app.js", 200, "console.log(1)"},
        {"/cp/../../secret.txt", 200, "<html>console</html>"},  // never leaves the root
        {"/../secret.txt", 404, "404\n"},
        {"/%2e%2e/secret.txt", 404, "404\n"},
        {"/admin/not-bound", 404, "404\n"},
    };
    for (const auto& c : cases) {
        Reply r = Get(c.target);
        EXPECT_EQ(r.status, c.status) << c.target;
        EXPECT_EQ(r.body, c.body) << c.target;
    }
    EXPECT_EQ(Get("/cp/app.js").Header("Content-Type"), "application/javascript");
}

TEST_F(HttpServer, PreflightIsAnsweredByCorsAlone) {
    for (std::string target : {"/", "/t/echo"}) {
        // A probe for each target, since the events of both requests are compared as whole lists.
        std::string probe = NewProbe("preflight" + target);
        httptest::Request req;
        req.method = "OPTIONS";
        req.target = target;
        req.headers = {{"Origin", "https://shop.example"},
                       {"Access-Control-Request-Method", "POST"},
                       {"Access-Control-Request-Headers", "X-Custom, content-type"},
                       {"X-Probe", probe}};
        Reply r = Send(port_, req);
        EXPECT_EQ(r.status, 200) << target;
        EXPECT_EQ(r.body, "") << target;
        EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), "https://shop.example");
        EXPECT_EQ(r.Header("Access-Control-Allow-Credentials"), "true");
        EXPECT_EQ(r.Header("Access-Control-Allow-Methods"), "GET,HEAD,POST,OPTIONS");
        // The requested names are merged into the standard list: "X-Custom" is appended, while
        // "content-type" is not repeated, as "Content-Type" is already there in another case.
        EXPECT_EQ(r.Header("Access-Control-Allow-Headers"),
                  "Origin,Content-Type,Accept,User-Agent,Cookie,Authorization,X-Auth-Token,X-Requested-With,"
                  "X-Custom");
        EXPECT_EQ(r.Header("Access-Control-Max-Age"), "3628800");
        // The answer depends on the caller's origin, so a shared cache must keep one copy for each
        // origin.
        EXPECT_EQ(r.Header("Vary"), "Origin");
        // A later request on the same probe proves the hooks of the preflight had their chance.
        EXPECT_EQ(Get("/", {{"X-Probe", probe + "-after"}}).status, 200);
        ASSERT_TRUE(Ev().WaitFor(probe + "-after", "hook"));
        // The list ends at CORS: no HandlerResponse, no handler and no hook, so the preflight was
        // answered there and went no further.
        EXPECT_EQ(Ev().Get(probe), (std::vector<std::string>{"ConsoleFallback", "Ctx", "CORS"})) << target;
    }
}

TEST_F(HttpServer, CorsReflectsOnlyAllowedOrigins) {
    // The origin matches without regard to case, but is sent back exactly as the caller wrote it,
    // since a browser compares the header with its own origin.
    Reply allowed = Get("/t/ok", {{"Origin", "https://SHOP.example"}});
    EXPECT_EQ(allowed.Header("Access-Control-Allow-Origin"), "https://SHOP.example");
    EXPECT_EQ(allowed.Header("Access-Control-Allow-Credentials"), "true");
    EXPECT_EQ(allowed.Header("Vary"), "Origin");

    // The third origin begins with the allowed one, so it would pass a prefix comparison. A
    // refused origin still gets its reply with status 200; it just lacks the headers that would
    // let a browser page read it.
    for (std::string origin : {"https://evil.example", "null", "https://shop.example.evil.example"}) {
        Reply r = Get("/t/ok", {{"Origin", origin}});
        EXPECT_EQ(r.status, 200);
        EXPECT_FALSE(r.HasHeader("Access-Control-Allow-Origin")) << origin;
        EXPECT_FALSE(r.HasHeader("Access-Control-Allow-Credentials")) << origin;
        EXPECT_EQ(r.Header("Vary"), "Origin");
    }

    // A registered source (the shops' domains) widens the list.
    middleware::AddCorsOriginSource(
        [](std::string_view o, const http::Request&) { return o == "https://view.example"; });
    EXPECT_EQ(Get("/t/ok", {{"Origin", "https://view.example"}}).Header("Access-Control-Allow-Origin"),
              "https://view.example");
}

TEST_F(HttpServer, ResultBecomesSuccessEnvelopeInTheCallersLocale) {
    // The rows also fix the precedence: the admin_locale cookie wins over the vsf-locale cookie,
    // and that one over the Admin-Locale header. A cookie with an unknown language is still the
    // choice: de-DE falls to en-US although the header asks for fr-FR.
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        std::string message;
    } cases[] = {
        {{}, "操作成功"},
        {{{"Admin-Locale", "fr-FR"}}, "Succès"},
        {{{"Cookie", "vsf-locale=en-US"}, {"Admin-Locale", "fr-FR"}}, "Success"},
        {{{"Cookie", "other=1; admin_locale=fr-FR; vsf-locale=en-US"}}, "Succès"},
        // Another locale of a language with a catalogue reads in that catalogue, any other
        // language in en-US; naming none (or an empty value) keeps zh-CN.
        {{{"Cookie", "vsf-locale=de-DE"}, {"Admin-Locale", "fr-FR"}}, "Success"},
        {{{"Cookie", "vsf-locale=en-us"}}, "Success"},
        {{{"Cookie", "vsf-locale=en-GB"}}, "Success"},
        {{{"Admin-Locale", "en_AU"}}, "Success"},
        {{{"Admin-Locale", "fr-CA"}}, "Succès"},
        {{{"Cookie", "vsf-locale=fr-BE"}}, "Succès"},
        {{{"Cookie", "vsf-locale=zh-TW"}}, "操作成功"},
        {{{"Admin-Locale", "ja"}}, "Success"},
        {{{"Cookie", "vsf-locale="}}, "操作成功"},
    };
    for (const auto& c : cases) {
        Reply r = Get("/t/ok", c.headers);
        ASSERT_EQ(r.status, 200);
        Json env = Envelope(r);
        std::vector<std::string> keys;
        // Collected in the order of the document, which the ordered Json type keeps; a sorted one
        // would hide a change in the order of the envelope.
        for (auto it = env.begin(); it != env.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"code", "message", "data", "timestamp", "req_id"}));
        EXPECT_EQ(env["code"], 0);
        EXPECT_EQ(env["message"], c.message);
        EXPECT_EQ(env["data"], Json::parse(R"({"name":"x","n":3})"));
        // Seconds, with five of leeway for the time between the reply and this line.
        EXPECT_NEAR(env["timestamp"].get<int64_t>(), std::time(nullptr), 5);
        EXPECT_EQ(env["req_id"].get<std::string>().size(), 32u);
    }
}

TEST_F(HttpServer, ErrorsBecomeCodedEnvelopes) {
    // Matched against the raw text instead of the parsed document, so it also pins the order of
    // the keys, the absence of spaces, and data being present as null.
    const std::regex noData(
        R"(\{"code":2201,"message":"暂无数据","data":null,"timestamp":\d+,"req_id":"[0-9a-z]{32}"\})");
    for (std::string how : {"nodata", "nodata-with-result"}) {
        Reply r = Get("/t/fail?how=" + how);
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(std::regex_match(r.body, noData)) << r.body;
    }

    // Coded failures keep HTTP status 200 and are told apart by the code in the envelope. The two
    // ORDER_CLOSED rows with code 3102 differ by catalogue alone: en-US has the key, fr-FR does
    // not and shows the key itself.
    struct Case {
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers;
        int64_t code;
        std::string message;
    } cases[] = {
        {"/t/fail?how=plain", {}, 1, "plain failure"},
        {"/t/fail?how=plain-key", {{"Admin-Locale", "en-US"}}, 1, "Order closed:123"},
        {"/t/fail?how=closed", {{"Admin-Locale", "en-US"}}, 3102, "Order closed:123"},
        {"/t/fail?how=closed", {{"Admin-Locale", "fr-FR"}}, 3102, "ORDER_CLOSED:123"},
        {"/t/paying", {{"Admin-Locale", "en-US"}}, 3107, "Paying, try again in {time} s ({time})"},
        {"/t/paying?with=1", {{"Admin-Locale", "en-US"}}, 3107, "Paying, try again in 25 s (25)"},
        {"/t/paying?with=1", {}, 3107, "订单支付中，请25秒后再试"},
    };
    for (const auto& c : cases) {
        Reply r = Get(c.target, c.headers);
        EXPECT_EQ(r.status, 200) << c.target;
        Json env = Envelope(r);
        EXPECT_EQ(env["code"], c.code) << c.target;
        EXPECT_EQ(env["message"], c.message) << c.target;
        EXPECT_TRUE(env["data"].is_null()) << c.target;
    }
}

TEST_F(HttpServer, UnhandledExceptionIsStatus500WithItsTextOnly) {
    Reply r = Get("/t/fail?how=crash");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "broken invariant");
    EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");

    Reply nan = Get("/t/nan");
    EXPECT_EQ(nan.status, 500);
    // rfind with position 0 can match at the start alone, so this is a prefix test; the rest of
    // the text is left open.
    EXPECT_EQ(nan.body.rfind("WriteJson failed", 0), 0u) << nan.body;
}

TEST_F(HttpServer, BindingAndRequestBodies) {
    // JSON body; a query value of the same name loses to the body.
    httptest::Request json;
    json.method = "POST";
    // Body and query are merged name by name: "name" is in both and the body wins, while "tags" is
    // in the query alone and still binds, as a list of one.
    json.target = "/t/echo?name=query&tags=q";
    json.headers = {{"Content-Type", "application/json"}, {"Cookie", "b=2; a=1"}, {"Cookie", "c=3"}};
    // The number is sent as a string on purpose: "5" must bind to the integer field as 5.
    json.body = R"({"name":"body","n":"5"})";
    Json env = Envelope(Send(port_, json));
    EXPECT_EQ(env["code"], 0) << env.dump();
    EXPECT_EQ(env["data"]["name"], "body");
    EXPECT_EQ(env["data"]["n"], 5);
    EXPECT_EQ(env["data"]["tags"], Json::array({"q"}));
    EXPECT_EQ(env["data"]["cookies"], "b=2;a=1;c=3;");
    EXPECT_EQ(env["data"]["client_ip"], "127.0.0.1");

    // Form body with repeated and "[]" names.
    httptest::Request form;
    form.method = "POST";
    form.target = "/t/echo";
    form.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    // In a form "+" is a space and "%21" is "!", giving "a b!". The repeated "tags[]" collects
    // into the field "tags", without the brackets.
    form.body = "name=a+b%21&n=7&tags[]=x&tags[]=y";
    env = Envelope(Send(port_, form));
    EXPECT_EQ(env["data"]["name"], "a b!");
    EXPECT_EQ(env["data"]["n"], 7);
    EXPECT_EQ(env["data"]["tags"], Json::array({"x", "y"}));

    // Multipart: fields bind, files stay on the request.
    httptest::Request mp;
    mp.method = "POST";
    mp.target = "/t/echo";
    mp.headers = {{"Content-Type", "multipart/form-data; boundary=XyZ"}};
    // The file content holds a line break of its own, so a parser that ended a part at the first
    // line break instead of at the boundary would cut it to "file".
    mp.body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nmulti\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"up\"; filename=\"a.txt\"\r\n"
        "Content-Type: text/plain\r\n\r\nfile\r\nbody\r\n"
        "--XyZ--\r\n";
    env = Envelope(Send(port_, mp));
    EXPECT_EQ(env["data"]["name"], "multi");
    EXPECT_EQ(env["data"]["files"], "up:a.txt:file\r\nbody;");

    // Forwarding headers from a trusted proxy (loopback) name the client.
    httptest::Request fwd = form;
    fwd.headers.emplace_back("X-Forwarded-For", "203.0.113.9, 127.0.0.1");
    EXPECT_EQ(Envelope(Send(port_, fwd))["data"]["client_ip"], "203.0.113.9");
}

TEST_F(HttpServer, BadBodiesGiveCodedErrors) {
    // A body that cannot be read gives code 2002; a body that reads well but does not fit the
    // record gives code 1. The nested arrays come to 400 bytes, far below the size limit, so it is
    // their depth that is refused.
    struct Case {
        std::string type;
        std::string body;
        std::string target;
        int64_t code;
        std::string contains;
    } cases[] = {
        {"application/json", "{\"name\": ", "/t/echo", 2002, "invalid JSON body"},
        {"application/json", "[1,2]", "/t/echo", 2002, "must be a JSON object"},
        {"application/json", std::string(200, '[') + std::string(200, ']'), "/t/echo", 2002,
         "nested too deeply"},
        {"multipart/form-data; boundary=B", "garbage", "/t/echo", 2002, "invalid multipart body"},
        {"application/json", R"({"inner":"not an object"})", "/t/bind", 1, "inner"},
    };
    for (const auto& c : cases) {
        httptest::Request req;
        req.method = "POST";
        req.target = c.target;
        req.headers = {{"Content-Type", c.type}};
        req.body = c.body;
        Reply r = Send(port_, req);
        // Stops at the first wrong status, because the envelope is parsed right after and another
        // kind of reply would not be JSON.
        ASSERT_EQ(r.status, 200) << c.body;
        Json env = Envelope(r);
        EXPECT_EQ(env["code"], c.code) << c.body;
        EXPECT_NE(env["message"].get<std::string>().find(c.contains), std::string::npos) << env["message"];
        EXPECT_TRUE(env["data"].is_null());
    }
}

TEST_F(HttpServer, TooLargeBodyGets413AndNothingRuns) {
    // Above the limit of 4096. In the chunked case the size is written in hexadecimal: 5000 is
    // 1388.
    std::string big(5000, 'a');
    const std::string lengthProbe = NewProbe("413-length"), chunkedProbe = NewProbe("413-chunked");
    // The requests are written out by hand to cover both ways of learning the size: a length
    // announced in the header, and chunks whose total shows up as they arrive.
    struct Case {
        std::string name;
        std::string raw;
    } cases[] = {
        {"413-length", "POST /t/echo HTTP/1.1\r\nHost: x\r\nX-Probe: " + lengthProbe +
                           "\r\nContent-Type: text/plain\r\n"
                           "Content-Length: 5000\r\n\r\n" +
                           big},
        {"413-chunked", "POST /t/echo HTTP/1.1\r\nHost: x\r\nX-Probe: " + chunkedProbe +
                            "\r\nTransfer-Encoding: chunked\r\n\r\n"
                            "1388\r\n" +
                            big + "\r\n0\r\n\r\n"},
    };
    for (const auto& c : cases) {
        httptest::Connection conn(port_);
        Reply r = conn.RoundTrip(c.raw);
        EXPECT_TRUE(r.ok) << c.name;
        EXPECT_EQ(r.status, 413) << c.name;
    }
    // The refused requests leave no event to wait for, so a later request is followed up to its
    // hook first; after that, empty logs mean more than that the test looked too early.
    const std::string after = NewProbe("413-after");
    EXPECT_EQ(Get("/", {{"X-Probe", after}}).status, 200);
    ASSERT_TRUE(Ev().WaitFor(after, "hook"));
    EXPECT_TRUE(Ev().Get(lengthProbe).empty());
    EXPECT_TRUE(Ev().Get(chunkedProbe).empty());
}

TEST_F(HttpServer, RequestIdFromTraceparentElseFresh) {
    auto reqId = [](std::vector<std::pair<std::string, std::string>> h) {
        return Envelope(Get("/t/ok", std::move(h)))["req_id"].get<std::string>();
    };
    // The request id is the second part of the header, the trace id, taken over unchanged.
    EXPECT_EQ(reqId({{"traceparent", "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01"}}),
              "4bf92f3577b34da6a3ce929d0e0e4736");
    // A trace context that does not hold starts a new trace: its id in lower-case hex.
    const std::regex hex("[0-9a-f]{32}");
    // Each value breaks one thing: upper-case digits, a parent id of zeros, the version "ff", and
    // a text without any structure. The trace id in the first three must not be taken over.
    for (std::string bad : {"00-4BF92F3577B34DA6A3CE929D0E0E4736-00f067aa0ba902b7-01",
                            "00-4bf92f3577b34da6a3ce929d0e0e4736-0000000000000000-01",
                            "ff-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01", "garbage"}) {
        std::string id = reqId({{"traceparent", bad}});
        EXPECT_TRUE(std::regex_match(id, hex)) << bad << ": " << id;
        EXPECT_NE(id, "00000000000000000000000000000000");
        EXPECT_NE(id, "4bf92f3577b34da6a3ce929d0e0e4736") << bad;
    }
    std::string a = reqId({}), b = reqId({});
    EXPECT_TRUE(std::regex_match(a, hex)) << a;
    EXPECT_TRUE(std::regex_match(b, hex)) << b;
    EXPECT_NE(a, b);
    // An all-zero trace id names no trace: a 32-character base-36 id, fresh each time. Among a
    // handful, one shows a letter beyond "f" (an id all within hex: about 1 in 10^11).
    std::set<std::string> zeros;
    // A single id could by chance use hexadecimal characters alone, so the check asks for one id
    // out of four to go beyond them, not each one.
    bool beyondHex = false;
    for (int i = 0; i < 4; ++i) {
        std::string id = reqId({{"traceparent", "00-00000000000000000000000000000000-00f067aa0ba902b7-01"}});
        EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-z]{32}"))) << id;
        beyondHex = beyondHex || !std::regex_match(id, hex);
        zeros.insert(id);
    }
    EXPECT_TRUE(beyondHex);
    // A set drops duplicates, so four entries mean four different ids.
    EXPECT_EQ(zeros.size(), 4u);
}

TEST_F(HttpServer, MiddlewareOrderThenHookAfterTheReply) {
    // The "wait-" prefix is what makes the hook hold; the second probe lacks it, so its hook runs
    // without a release.
    const std::string probe = NewProbe("wait-order"), probe404 = NewProbe("order-404");
    Reply r = Get("/t/ok", {{"X-Probe", probe}});
    EXPECT_EQ(r.status, 200);
    // The hook holds until the test has read the reply: had it run before the reply was
    // written, the reply would have waited for it.
    Ev().Release(probe);
    ASSERT_TRUE(Ev().WaitFor(probe, "hook:envelope"));
    // Server-wide steps come first, then those of the root group, the route's own group and the
    // handler, with the hook last.
    EXPECT_EQ(Ev().Get(probe), (std::vector<std::string>{"ConsoleFallback", "Ctx", "CORS", "HandlerResponse",
                                                         "TestGroup", "handler", "hook:envelope"}));

    // Unknown path: the server-wide middleware and the 404, and the hook sees no context.
    EXPECT_EQ(Get("/nowhere", {{"X-Probe", probe404}}).status, 404);
    ASSERT_TRUE(Ev().WaitFor(probe404, "hook"));
    // Without a matching route the group middleware does not run, so there is no "Ctx" step, no
    // context, and the hook records its plain form.
    EXPECT_EQ(Ev().Get(probe404), (std::vector<std::string>{"ConsoleFallback", "notFound", "hook"}));
}

TEST_F(HttpServer, GuardedGroupsRefuseAndPublicMallPasses) {
    for (std::string target : {"/admin/probe", "/mall/member-probe"}) {
        std::string probe = NewProbe("guard" + target);
        Reply r = Get(target, {{"X-Probe", probe}});
        EXPECT_EQ(r.status, 200);
        Json env = Envelope(r);
        // The refusal has the shape of an ordinary coded reply with status 200; the code is what
        // tells a client to log in.
        EXPECT_EQ(env["code"], 61);
        EXPECT_EQ(env["message"], "请先登录！");
        EXPECT_TRUE(env["data"].is_null());
        ASSERT_TRUE(Ev().WaitFor(probe, "hook:envelope"));
        auto ev = Ev().Get(probe);
        // The guard must stop the request, not merely replace its reply: the handler's own event
        // has to be absent. Waiting for the hook first makes sure that the request is over.
        EXPECT_EQ(std::count(ev.begin(), ev.end(), "ran"), 0) << target;
    }
    Reply pub = Get("/mall/public-probe", {{"X-Probe", NewProbe("public")}});
    EXPECT_EQ(pub.body, "reached");
}

TEST_F(HttpServer, RouteListForTheDocumentGenerator) {
    // Kept in a local because find hands out pointers into it; they hold as long as this list
    // lives and is not changed.
    auto routes = server_->Routes().Routes();
    auto find = [&](const std::string& path) -> const http::RouteInfo* {
        // By reference, since the address of a copy would dangle once the loop moved on. The
        // result is null for an unknown path, hence the ASSERT after each lookup.
        for (const auto& r : routes)
            if (r.path == path) return &r;
        return nullptr;
    };
    const http::RouteInfo* echo = find("/t/echo");
    ASSERT_NE(echo, nullptr);
    EXPECT_EQ(echo->group, "/t");
    EXPECT_EQ(echo->method, "POST");
    ASSERT_NE(echo->route, nullptr);
    EXPECT_EQ(echo->route->summary, "echo the bound parameters");
    // ConsoleFallback is missing here although it is traced for requests: it is server-wide and
    // not part of a route's own chain.
    EXPECT_EQ(echo->middleware, (std::vector<std::string>{"Ctx", "CORS", "HandlerResponse", "TestGroup"}));
    ASSERT_NE(echo->request, nullptr);
    ASSERT_EQ(echo->request->fields.size(), 3u);
    EXPECT_EQ(echo->request->fields[0].name, "name");
    EXPECT_EQ(echo->request->fields[0].desc, "a name");
    EXPECT_EQ(echo->request->fields[2].type().kind, http::Kind::List);
    EXPECT_EQ(echo->request->fields[2].type().elem().kind, http::Kind::String);
    ASSERT_NE(echo->response, nullptr);
    // The record's name is its full C++ type name, so renaming a namespace of this test changes it
    // too.
    EXPECT_EQ(echo->response->name, "http_server_test::(anonymous namespace)::EchoRes");
    EXPECT_EQ(echo->response->fields.size(), 6u);

    const http::RouteInfo* none = find("/t/none");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->method, "ALL");
    EXPECT_EQ(none->response, nullptr);

    const http::RouteInfo* greeting = find("/");
    ASSERT_NE(greeting, nullptr);
    EXPECT_EQ(greeting->route, nullptr);  // a plain request function: no document entry
    EXPECT_EQ(greeting->request, nullptr);

    const http::RouteInfo* admin = find("/admin/probe");
    ASSERT_NE(admin, nullptr);
    EXPECT_EQ(admin->group, "/admin");
    EXPECT_EQ(admin->middleware, (std::vector<std::string>{"Ctx", "CORS", "HandlerResponse", "AdminAuth",
                                                           "AdminURIPermissionCheck"}));
    const http::RouteInfo* pub = find("/mall/public-probe");
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(pub->middleware, (std::vector<std::string>{"Ctx", "CORS", "HandlerResponse"}));

    // A void handler answers code 0 with null data, on any method.
    Json env = Envelope(Get("/t/none"));
    EXPECT_EQ(env["code"], 0);
    EXPECT_TRUE(env["data"].is_null());
}

TEST_F(HttpServer, KeepAliveServesSeveralRequestsOnOneConnection) {
    httptest::Connection conn(port_);
    httptest::Request req;
    req.target = "/t/ok";
    // Without this the server might close the connection after the first reply, and the later
    // round trips would have nothing to talk to.
    req.keepAlive = true;
    for (int i = 0; i < 3; ++i) {
        Reply r = conn.RoundTrip(httptest::Serialize(req));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(Json::parse(r.body)["code"], 0);
    }
    // Two requests sent at once are answered in order.
    httptest::Request a = req, b = req;
    b.target = "/t/fail?how=plain";
    // Both requests go out in one write, before any reply is read. They are chosen to give codes 0
    // and 1, so swapped replies would show.
    conn.SendRaw(httptest::Serialize(a) + httptest::Serialize(b));
    EXPECT_EQ(Json::parse(conn.Read().body)["code"], 0);
    EXPECT_EQ(Json::parse(conn.Read().body)["code"], 1);
}

TEST_F(HttpServer, LargeRepliesArriveWhole) {
    Reply big = Get("/t/big");
    ASSERT_TRUE(big.ok);
    // The size is checked after parsing, so a reply cut anywhere fails either as JSON or by its
    // length.
    EXPECT_EQ(Json::parse(big.body)["data"]["name"].get<std::string>().size(), size_t(16 << 20));
    Reply file = Get("/big.bin");
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body.size(), size_t(3 << 20));
    EXPECT_EQ(file.Header("Content-Type"), "application/octet-stream");
}

// A streamed list arrives whole and chunked (the connection stays usable), in HTTP/1.0 as the
// body of a connection that then closes; a slice that fails once the reply has started cuts the
// connection, so that no client takes the part for the whole.
TEST_F(HttpServer, StreamedRepliesArriveWholeOrBroken) {
    httptest::Connection conn(port_);
    httptest::Request req;
    req.keepAlive = true;
    // The edges of slicing: no rows, fewer rows than a slice, a last slice that is not full (7 is
    // 3 + 3 + 1), and twenty full slices of 1000.
    const std::pair<int, int> sizes[] = {{0, 3}, {1, 3}, {7, 3}, {20000, 1000}};  // rows, per slice
    for (const auto& [rows, per] : sizes) {
        req.target = "/t/stream?rows=" + std::to_string(rows) + "&per=" + std::to_string(per);
        // All sizes use the same connection, so a reply with a wrong end would spoil the one after
        // it.
        Reply r = conn.RoundTrip(httptest::Serialize(req));
        ASSERT_TRUE(r.ok) << req.target;
        EXPECT_EQ(r.Header("Transfer-Encoding"), "chunked");
        Json env = Envelope(r);
        EXPECT_EQ(env["code"], 0);
        EXPECT_EQ(env["message"], "操作成功");
        EXPECT_FALSE(env["req_id"].get<std::string>().empty());
        ASSERT_EQ(env["data"]["list"].size(), static_cast<size_t>(rows)) << req.target;
        // back() on an empty list is undefined, so the case without rows stops at the size check.
        if (rows > 0) {
            EXPECT_EQ(env["data"]["list"].back()["n"], rows);
        }
    }

    httptest::Connection old(port_);
    // HTTP/1.0 has no chunked encoding and needs no Host header; the client knows the end of the
    // body by the connection closing.
    old.SendRaw("GET /t/stream?rows=5&per=2 HTTP/1.0\r\n\r\n");
    Reply r10 = old.Read();
    ASSERT_TRUE(r10.ok);
    EXPECT_EQ(Json::parse(r10.body)["data"]["list"].size(), 5u);

    httptest::Connection broken(port_);
    // Rows 1 to 4 go out in two slices and the third fails. Status and headers are sent by then,
    // so the failure can no longer become a coded reply.
    req.target = "/t/stream?rows=9&per=2&fail_at=4";
    Reply cut = broken.RoundTrip(httptest::Serialize(req));
    EXPECT_FALSE(cut.ok) << cut.body;
    // The first slice is read before the reply starts: its failure is an ordinary coded reply.
    Json early = Envelope(Get("/t/stream?rows=9&per=2&fail_at=0"));
    EXPECT_EQ(early["code"], 1);
    EXPECT_EQ(early["message"], "the database went away");
}

TEST_F(HttpServer, HeadRequestsAndExpectContinue) {
    for (std::string target : {"/cp/app.js", "/"}) {
        httptest::Connection conn(port_);
        httptest::Request req;
        req.method = "HEAD";
        req.target = target;
        req.keepAlive = true;
        conn.SendRaw(httptest::Serialize(req));
        // The argument tells the client that no body follows; the Content-Length of a HEAD reply
        // is the length that a GET would have, and waiting for that many bytes would hang.
        Reply r = conn.Read(true);
        EXPECT_EQ(r.status, 200) << target;
        // "Welcome to tarvo!" has 17 bytes and "console.log(1)" has 14.
        EXPECT_EQ(r.Header("Content-Length"), target == "/" ? "17" : "14") << target;
        // The connection carries on: no body was sent to confuse the next reply.
        req.method = "GET";
        req.target = "/t/ok";
        EXPECT_EQ(Json::parse(conn.RoundTrip(httptest::Serialize(req)).body)["code"], 0) << target;
    }

    httptest::Connection conn(port_);
    // The announced length must equal the body sent next: {"name":"late"} is 15 bytes. The body
    // goes out without waiting for the interim reply, which the protocol allows a client to do.
    conn.SendRaw(
        "POST /t/echo HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 15\r\n"
        "Expect: 100-continue\r\nConnection: close\r\n\r\n");
    conn.SendRaw(R"({"name":"late"})");
    Reply r = conn.Read();
    EXPECT_EQ(Json::parse(r.body)["data"]["name"], "late");
}

TEST_F(HttpServer, BlockedHandlersDoNotStallOtherRequests) {
    std::promise<void> release;
    // Shared, because a plain future can be waited on by one holder alone and here three handlers
    // wait for the same release.
    blockRelease = release.get_future().share();
    std::vector<std::future<Reply>> blocked;
    for (int i = 0; i < 3; ++i)
        blocked.push_back(std::async(std::launch::async, [] { return Get("/t/block"); }));
    // Gives the three requests time to reach their handlers; without it the requests below might
    // be served before the workers are taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Three of the four workers wait; the I/O threads and the fourth worker serve the rest.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Get("/").body, "Welcome to tarvo!");
    // Must come before the get calls below, which wait for replies that the handlers cannot give
    // until they are released.
    release.set_value();
    for (auto& f : blocked) EXPECT_EQ(Json::parse(f.get().body)["code"], 0);
    // Back to an invalid future, so that Block returns at once when it is called outside this
    // test.
    blockRelease = {};
}

TEST(HttpClientIp, ForwardingHeadersOnlyFromTrustedProxies) {
    struct Case {
        std::vector<std::string> trusted;
        std::string xff;
        std::string want;
    } cases[] = {
        {{}, "203.0.113.9", "127.0.0.1"},  // nobody trusted
        {{"127.0.0.1"}, "203.0.113.9", "203.0.113.9"},
        {{"127.0.0.1"}, "198.51.100.1, 203.0.113.9", "203.0.113.9"},  // nearest untrusted hop
        {{"127.0.0.1", "203.0.113.9"}, "198.51.100.1, 203.0.113.9", "198.51.100.1"},
        {{"127.0.0.1"}, "not-an-ip", "127.0.0.1"},
        // An entry that does not parse ends the walk: what is left of it is not believed.
        {{"127.0.0.1"}, "203.0.113.9, unknown, 127.0.0.1", "127.0.0.1"},
        {{"127.0.0.1"}, "198.51.100.1, 1.2.3.4:8080", "127.0.0.1"},
        {{"127.0.0.1", "203.0.113.7"}, "198.51.100.1, unknown, 203.0.113.7", "203.0.113.7"},
        {{"127.0.0.1", "203.0.113.7"}, "198.51.100.1,, 203.0.113.7", "203.0.113.7"},
    };
    for (const auto& c : cases) {
        // The trusted proxies are given when a server is built, so each case runs a small server
        // of its own, which is gone at the end of the loop body.
        http::ServerOptions opts;
        opts.ioThreads = 1;
        opts.workerThreads = 1;
        opts.trustedProxies = c.trusted;
        http::Server server(opts);
        server.Routes().Group("/", [](http::RouterGroup& g) {
            g.ALL("/ip", [](http::Request& r) { r.Reply().Write(r.ClientIp()); });
        });
        server.Start();
        httptest::Request req;
        req.target = "/ip";
        req.headers = {{"X-Forwarded-For", c.xff}};
        EXPECT_EQ(Send(server.Port(), req).body, c.want) << c.xff;
    }
}

TEST(HttpComContext, IdentityAccessorsAnswerZeroWithoutCaller) {
    // The background context has no User, so the accessors must answer 0 instead of following a
    // null pointer.
    model::Context ctx = model::Context::Background();
    EXPECT_EQ(comContext::GetUserId(ctx), 0);
    EXPECT_EQ(comContext::GetShopId(ctx), 0);
    ctx.User = std::make_shared<model::Identity>();
    // Four different numbers, so that an accessor that reads the wrong member is caught.
    ctx.User->Id = 7;
    ctx.User->ShopId = 8;
    ctx.User->SubMemberId = 9;
    ctx.User->PmemberId = 10;
    EXPECT_EQ(comContext::GetUserId(ctx), 7);
    EXPECT_EQ(comContext::GetShopId(ctx), 8);
    EXPECT_EQ(comContext::GetSubMemberId(ctx), 9);
    EXPECT_EQ(comContext::GetPmemberId(ctx), 10);
    // A request that has not been through the Ctx middleware has no context attached: Get gives
    // null, and the accessor that takes a request still answers 0.
    http::Request r;
    EXPECT_EQ(comContext::Get(r), nullptr);
    EXPECT_EQ(comContext::GetShopId(r), 0);
    // A context that names no locale reads in zh-CN, the same default that the envelopes use.
    EXPECT_EQ(middleware::GetLocale(ctx), "zh-CN");
}

TEST(HttpResponseRecord, FieldOrderIsTheEnvelopes) {
    model::Response env;
    env.ReqId = "r";
    std::vector<std::string> keys;
    // Converts the record directly, without a server, so a failure here points at the record's
    // field list and not at the way replies are written.
    Json j = rec::ToJson(env);
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"code", "message", "data", "timestamp", "req_id"}));
}

}  // namespace
}  // namespace http_server_test
