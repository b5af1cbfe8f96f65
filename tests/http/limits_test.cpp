// What the HTTP frame refuses from a hostile client: floods that would grow a connection's
// buffer, bodies framed in a way the server does not read, malformed heads, too many
// parameters, too many connections or body bytes at once, text that is not UTF-8, and the
// multipart and file-name edge cases. Real servers on free ports, talked to over raw sockets.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app/middleware/middleware.h"
#include "app/model/context.h"
#include "boot/server.h"
#include "internal/http/bind.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "tests/support/http_client.h"
#include "utility/cfgutil/cfgutil.h"

namespace http_limits_test {
namespace {

using httptest::Reply;
using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Route paths are relative to the group that binds them: StartServer binds this under "/t", so the
// tests post to /t/tags. Both fields may be missing; a request without parameters still answers
// with code 0, which the body and connection tests use as a plain success.
struct TagsReq {
    static constexpr rec::Route route{"/tags", "POST", "test", "echo a name and tags"};
    std::string name;
    std::vector<std::string> tags;
    static constexpr auto fields = std::tuple{
        rec::Field{"name", &TagsReq::name},
        rec::Field{"tags", &TagsReq::tags},
    };
};
// Returns the number of tags rather than the tags, so a test can check how many values got through
// by comparing one integer.
struct TagsRes {
    std::string name;
    size_t tags = 0;
    static constexpr auto fields = std::tuple{rec::Field{"name", &TagsRes::name}, rec::Field{"tags", &TagsRes::tags}};
};
TagsRes Tags(model::Context&, const TagsReq& req) { return TagsRes{req.name, req.tags.size()}; }

// Holds its worker until the test lets it go; `entered` says it got there.
std::promise<void> entered;
// Must be assigned before a request reaches Hold, because waiting on a default-constructed
// shared_future is undefined. It is reassigned together with `entered` by the test that uses them.
std::shared_future<void> release;
struct HoldReq {
    static constexpr rec::Route route{"/hold", "POST", "test", "a handler that holds its body"};
    static constexpr auto fields = std::tuple{};
};
// Signals first and waits second, so the test can tell that a worker is occupied before it sends
// anything else. A promise takes a value once: a second /t/hold request against the same `entered`
// would throw std::future_error, so each use needs a fresh promise.
void Hold(model::Context&, const HoldReq&) {
    entered.set_value();
    release.wait();
}

// A server with the system's root middleware and the test routes, and these options.
std::unique_ptr<http::Server> StartServer(http::ServerOptions opts) {
    // Port 0 lets the system pick a free port, which the tests then read from Port(). This
    // function overrides the address and the thread counts of the caller's options; the other
    // limits pass through as given.
    opts.address = "127.0.0.1:0";
    opts.ioThreads = 1;
    // Two workers, so that while Hold blocks one of them the other can still answer /t/tags. With
    // a single worker the in-flight budget test would wait on itself.
    opts.workerThreads = 2;
    internal::RegisterServices();  // the after-output request log goes through its service
    auto server = std::make_unique<http::Server>(opts);
    // Static, so it is built once and outlives this call: the server returned here goes on
    // handling requests after the function's locals are gone.
    static model::Context ctx = model::Context::Background();
    // Routes are mounted before Start, so the first connection already finds them. The "/t" group
    // keeps the test routes apart from what Mount itself adds, such as the welcome text at "/" and
    // the static files under serverRoot.
    boot::Mount(ctx, server->Routes(), opts.serverRoot, [](http::RouterGroup& root) {
        root.Group("/t", [](http::RouterGroup& g) { g.bind(&Tags, &Hold); });
    });
    server->Start();
    return server;
}

// An empty type sends no Content-Type header at all, rather than an empty one. Cases that carry
// their parameters only in the query rely on this.
Reply Post(uint16_t port, const std::string& target, const std::string& type, const std::string& body) {
    httptest::Request req;
    req.method = "POST";
    req.target = target;
    if (!type.empty()) req.headers = {{"Content-Type", type}};
    req.body = body;
    return httptest::Send(port, req);
}

// The reply on a connection, and whether the server closed it after that reply.
struct Exchange {
    Reply reply;
    bool closed = false;
};
// Sends the bytes on a new connection, takes one reply, then tries to read another. A failed
// second read is taken as closed, so if the server went on to answer bytes left behind the first
// request, `closed` would be false and the test would notice.
Exchange Raw(uint16_t port, const std::string& bytes) {
    httptest::Connection conn(port);
    Exchange x;
    x.reply = conn.RoundTrip(bytes);
    x.closed = !conn.Read().ok;
    return x;
}

// One server with very small limits is shared by the whole suite, so a test here must leave it
// able to serve the next one. Tests that need other limits or that fill the server up start their
// own through StartServer.
class HttpLimits : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        http::ServerOptions opts;
        // The limits differ from one another so that an error message shows which one was hit: 4
        // names in an object or form, 8 values in the whole request, 3 elements in a list field.
        opts.params.maxObjectMembers = 4;
        opts.params.maxParams = 8;
        opts.params.maxListElements = 3;
        opts.clientMaxBodySize = 4096;
        opts.maxHeaderBytes = 8 * 1024;
        // The unique_ptr gives up ownership here because the fixture keeps a raw static pointer;
        // TearDownTestSuite deletes it and so ends the server.
        server_ = StartServer(opts).release();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static uint16_t Port() { return server_->Port(); }
    static inline http::Server* server_ = nullptr;
};

// Both floods run to just over 256 KiB, 32 times the 8 KiB header limit, and neither ever
// finishes. The first is a chunk-size line without its line end; the second completes a one-byte
// body and then sends trailer fields without the closing blank line. The server has to answer
// before the message is complete, or RoundTrip would have no reply to read.
TEST_F(HttpLimits, EndlessChunkExtensionsOrTrailersEndTheConnection) {
    const std::string head = "POST /t/tags HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    std::string ext = "1";
    while (ext.size() < 256 * 1024) ext += ";a=b";
    std::string trailers = "1\r\na\r\n0\r\n";
    while (trailers.size() < 256 * 1024) trailers += "X-T: yyyyyyyyyyyyyyyy\r\n";
    for (const auto& flood : {ext, trailers}) {
        Exchange x = Raw(Port(), head + flood);
        ASSERT_TRUE(x.reply.ok);
        EXPECT_TRUE(x.reply.status == 431 || x.reply.status == 400) << x.reply.status;
        EXPECT_TRUE(x.closed);
    }
    // A head over the (configured) header limit.
    Exchange x = Raw(Port(), "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'h') + "\r\n\r\n");
    // The single header value is 9000 bytes against a limit of 8192, so this head is too large
    // although it is well formed and complete.
    EXPECT_EQ(x.reply.status, 431);
}

TEST_F(HttpLimits, TransferCodingsOtherThanChunkedAreRefusedAndNothingIsSmuggled) {
    const std::string smuggled = "GET /t/none HTTP/1.1\r\nHost: x\r\n\r\n";
    for (std::string coding : {"gzip", "xchunked", "chunked, gzip", "gzip, chunked", "chunked, chunked", ""}) {
        // The second request travels in the same write. Were the first one's body framed wrongly,
        // those bytes would be read as a request of their own and get a reply, which Raw would
        // report as a connection that is not closed.
        Exchange x = Raw(Port(), "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: " + coding + "\r\n\r\n" +
                                     smuggled);
        EXPECT_EQ(x.reply.status, 400) << coding;
        EXPECT_TRUE(x.closed) << coding;
    }
    // chunked alone still frames a body.
    Exchange ok = Raw(Port(),
                      "POST /t/tags HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nTransfer-Encoding: "
                      "chunked\r\nConnection: close\r\n\r\n9\r\n{\"name\":\"\r\n3\r\nc\"}\r\n0\r\n\r\n");
    // The body arrives as chunks of 9 and 3 bytes, split inside the JSON string: {"name":" and
    // then c"}. Reading "c" shows that the chunks were joined before parsing. Connection: close
    // lets Raw's second read end instead of waiting on a kept-alive connection.
    EXPECT_EQ(Json::parse(ok.reply.body)["data"]["name"], "c") << ok.reply.body;
}

// In order: a target without a leading slash, a target in absolute form, HTTP/1.1 without Host,
// and two Host headers under 1.1 and under 1.0. The last check is the counterpart: HTTP/1.0 may
// leave Host out and is served.
TEST_F(HttpLimits, MalformedHeadsAre400) {
    for (std::string head : {"GET t/none HTTP/1.1\r\nHost: x\r\n\r\n", "GET http://x/ HTTP/1.1\r\nHost: x\r\n\r\n",
                             "GET / HTTP/1.1\r\n\r\n", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",
                             "GET / HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n"}) {
        Exchange x = Raw(Port(), head);
        EXPECT_EQ(x.reply.status, 400) << head;
        EXPECT_TRUE(x.closed) << head;
    }
    EXPECT_EQ(Raw(Port(), "GET / HTTP/1.0\r\n\r\n").reply.body, "Welcome to tarvo!");
}

TEST_F(HttpLimits, TooManyParametersAreCodedErrors) {
    // Limits on the request as a whole give code 2002, while a list too long for its field gives
    // code 1 and names the field. Counts span the sources: five t in the query and four in the
    // form make 9 values, over 8. Nested objects are held to the member limit too. The last case
    // stays within every limit with 3 members and 3 tags.
    struct Case {
        std::string target, type, body;
        int64_t code;
        std::string contains;
    } cases[] = {
        {"/t/tags", "application/json", R"({"a":1,"b":2,"c":3,"d":4,"e":5})", 2002, "more than 4 members"},
        {"/t/tags", "application/json", R"({"name":{"a":1,"b":2,"c":3,"d":4,"e":5}})", 2002, "more than 4 members"},
        {"/t/tags", "application/json", R"({"tags":[1,2,3,4,5,6,7,8]})", 2002, "more than 8 values"},
        {"/t/tags", "application/x-www-form-urlencoded", "a=1&b=2&c=3&d=4&e=5", 2002, "more than 4 names"},
        {"/t/tags?t=1&t=2&t=3&t=4&t=5", "application/x-www-form-urlencoded", "t=6&t=7&t=8&t=9", 2002,
         "more than 8 values"},
        {"/t/tags", "application/json", R"({"tags":["a","b","c","d"]})", 1, "tags: a list of more than 3"},
        {"/t/tags", "application/json", R"({"name":"a","tags":["a","b","c"],"name":"b"})", 0, ""},
    };
    for (const auto& c : cases) {
        Reply r = Post(Port(), c.target, c.type, c.body);
        Json env = Json::parse(r.body);
        EXPECT_EQ(env["code"], c.code) << c.body << " " << r.body;
        // The success case has an empty `contains`, and find returns 0 for an empty string, so
        // this check passes there whatever the message says.
        EXPECT_NE(env["message"].get<std::string>().find(c.contains), std::string::npos) << env["message"];
        if (c.code == 0) {
            EXPECT_EQ(env["data"]["name"], "b");  // a repeated name: its last value
            EXPECT_EQ(env["data"]["tags"], 3);
        }
    }
}

TEST_F(HttpLimits, TextThatIsNotUtf8IsACodedError) {
    // Each case puts the bad bytes in a different place or breaks the encoding differently: a byte
    // that never occurs in UTF-8, an overlong form inside a parameter name, a lead byte without
    // its continuation byte, a surrogate, a raw multipart value and a multipart file name.
    struct Case {
        std::string target, type, body;
    } cases[] = {
        {"/t/tags?name=%FF", "", ""},
        {"/t/tags?na%C0%AFme=x", "", ""},
        {"/t/tags", "application/x-www-form-urlencoded", "name=%C3%28"},
        {"/t/tags", "application/x-www-form-urlencoded", "name=%ED%A0%80"},  // a surrogate
        {"/t/tags", "multipart/form-data; boundary=B",
         "--B\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\n\xff\xfe\r\n--B--\r\n"},
        {"/t/tags", "multipart/form-data; boundary=B",
         "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"\xff.png\"\r\n\r\nx\r\n--B--\r\n"},
    };
    for (const auto& c : cases) {
        Reply r = Post(Port(), c.target, c.type, c.body);
        // The request is sound as HTTP, so the status stays 200 and the refusal is in the JSON
        // envelope's code. The assertion stops the test before it parses a body that may not be
        // JSON.
        ASSERT_EQ(r.status, 200) << c.target << c.body;
        Json env = Json::parse(r.body);
        EXPECT_EQ(env["code"], 2002) << c.target << c.body;
        EXPECT_NE(env["message"].get<std::string>().find("UTF-8"), std::string::npos) << env["message"];
    }
    // Valid sequences of three and four bytes must come through unchanged, so the check cannot be
    // met by refusing everything outside ASCII.
    Json env = Json::parse(Post(Port(), "/t/tags?name=%E4%BD%A0%F0%9F%98%80", "", "").body);
    EXPECT_EQ(env["data"]["name"], "你😀");
}

// Sends the same 3 MiB twice, once with a declared length and once as a single chunk, under the
// default options. The text/plain body supplies no parameters, so Tags answers code 0 with an
// empty name.
TEST(HttpBudgets, LargeBodiesStreamThroughTheBoundedBuffer) {
    auto server = StartServer(http::ServerOptions{});
    const std::string big(3 << 20, ' ');
    EXPECT_EQ(Json::parse(Post(server->Port(), "/t/tags", "text/plain", big).body)["code"], 0);
    char size[16];
    // Chunk sizes are written in hexadecimal without a prefix: 3 << 20 bytes becomes "300000".
    std::snprintf(size, sizeof size, "%zx", big.size());
    Exchange chunked = Raw(server->Port(), "POST /t/tags HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                           "Transfer-Encoding: chunked\r\n\r\n" +
                                               std::string(size) + "\r\n" + big + "\r\n0\r\n\r\n");
    EXPECT_EQ(chunked.reply.status, 200);
}

TEST(HttpBudgets, ConnectionsPastTheMostGet503) {
    http::ServerOptions opts;
    opts.maxConnections = 2;
    auto server = StartServer(opts);
    httptest::Request keep;
    keep.keepAlive = true;
    // Held through a pointer so that the test can close this one connection midway with reset,
    // while the other stays open to the end.
    auto a = std::make_unique<httptest::Connection>(server->Port());
    httptest::Connection b(server->Port());
    // Each connection completes a round trip before the third is tried, which proves that the
    // server has accepted both. Keep-alive is needed so that they still count as open after their
    // replies.
    EXPECT_EQ(a->RoundTrip(httptest::Serialize(keep)).status, 200);
    EXPECT_EQ(b.RoundTrip(httptest::Serialize(keep)).status, 200);
    Reply refused = httptest::Send(server->Port(), keep);
    EXPECT_EQ(refused.status, 503);
    // Once one goes, a new connection is served (after the server has seen it end).
    a.reset();
    int status = 0;
    // The retries sleep for at most about two seconds in total, 200 times 10 ms, and stop at the
    // first 200. The final check therefore fails only if the place is not freed in that time.
    for (int i = 0; i < 200 && status != 200; ++i) {
        status = httptest::Send(server->Port(), httptest::Request{}).status;
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(status, 200);
}

TEST(HttpBudgets, BodiesPastTheBudgetInFlightGet503) {
    http::ServerOptions opts;
    opts.maxBodyBytesInFlight = 100;
    // Without a reserve no small body can get in beside the budget, so the 80-byte bodies below
    // are measured against the 100 bytes alone.
    opts.bodyReserveBytes = 0;
    opts.clientMaxBodySize = 4096;
    auto server = StartServer(opts);
    // A fresh promise and a fresh future are put in place before the request is sent, since Hold
    // touches both as soon as it runs.
    entered = {};
    std::promise<void> go;
    release = go.get_future().share();
    const std::string body(80, ' ');
    // Post blocks until the reply arrives, and Hold gives none until `go` is set, so this request
    // needs a thread of its own.
    auto held = std::async(std::launch::async, [&] { return Post(server->Port(), "/t/hold", "text/plain", body); });
    entered.get_future().wait();
    // The held body has 80 of the 100 bytes, and another 80 would make 160. Keep these two checks
    // as EXPECT: an early return would destroy `held`, whose destructor waits for the post, before
    // `go` is set, and the test could hang.
    EXPECT_EQ(Post(server->Port(), "/t/tags", "text/plain", body).status, 503);
    EXPECT_EQ(Post(server->Port(), "/t/tags", "", "").status, 200);  // no body, no budget
    // Must come before held.get(), which waits for the reply that Hold withholds until this value
    // is set.
    go.set_value();
    EXPECT_EQ(held.get().status, 200);
    // Passes only if the held request gave its 80 bytes back when it ended; otherwise the sum
    // would be over 100 again.
    EXPECT_EQ(Post(server->Port(), "/t/tags", "text/plain", body).status, 200);
    // A chunked body counts the bytes it sent.
    Exchange chunked =
        Raw(server->Port(),
            "POST /t/tags HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n");
    EXPECT_EQ(chunked.reply.status, 200);
}

// Connections that announce large bodies and send a byte take only that byte of the budget,
// and are closed once they stall; a small body is served meanwhile from the reserve.
TEST(HttpBudgets, AnnouncedLengthsAndStalledBodiesDoNotStarveSmallOnes) {
    http::ServerOptions opts;
    opts.maxBodyBytesInFlight = 64 * 1024;
    opts.bodyReserveBytes = 16 * 1024;
    // Equal to the 8388608 bytes announced below, so those requests are not refused for their
    // size. Were announced lengths charged to the budget, a single one would exceed its 64 KiB
    // many times over.
    opts.clientMaxBodySize = 8 * 1024 * 1024;
    // Kept short so that the stalled connections end well within the ten seconds allowed at the
    // bottom of the test.
    opts.bodyStallTimeout = 1;
    auto server = StartServer(opts);
    std::vector<std::unique_ptr<httptest::Connection>> idle;
    for (int i = 0; i < 40; ++i) {
        auto c = std::make_unique<httptest::Connection>(server->Port());
        // Ten of the forty connections use chunked coding, where no length is known in advance,
        // and thirty announce a length. Each sends one body byte and then goes quiet, so together
        // they account for only 40 bytes.
        if (i % 4 == 3)
            c->SendRaw("POST /t/tags HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n");
        else
            c->SendRaw(
                "POST /t/tags HTTP/1.1\r\nHost: x\r\nContent-Type: text/plain\r\nContent-Length: "
                "8388608\r\n\r\nx");
        idle.push_back(std::move(c));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the server has read their heads
    // While all forty bodies are pending, both a tiny body and one of 40 KiB must be served. The
    // larger one fits because 40960 plus 40 bytes is less than even the 48 KiB left after taking
    // the reserve from the budget.
    EXPECT_EQ(Post(server->Port(), "/t/tags", "application/json", "{}").status, 200);
    // A large body still finds room (its bytes are counted as they come).
    EXPECT_EQ(Post(server->Port(), "/t/tags", "text/plain", std::string(40 * 1024, ' ')).status, 200);
    // A stalled body ends its connection without a reply.
    auto started = std::chrono::steady_clock::now();
    for (auto& c : idle) EXPECT_FALSE(c->Read().ok);
    // The bound covers all forty reads together, so the connections have to time out side by side;
    // waiting out a stall for each in turn would take too long.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// HTTP/1.0 has no chunked coding: refused and closed.
TEST_F(HttpLimits, ChunkedHttp10IsRefused) {
    Exchange x =
        Raw(Port(), "POST /t/tags HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n");
    EXPECT_EQ(x.reply.status, 400);
    EXPECT_TRUE(x.closed);
}

// Parses a request through Assign, without a server. The first three parts mention "filename" in a
// field name, in another parameter's quoted value and behind a semicolon inside a quoted name;
// they must stay ordinary fields. The parameter itself counts in any letter case, and also when
// its value is empty.
TEST(HttpRequest, MultipartFilesAreThePartsWithAFilenameParameter) {
    http::Request r;
    http::Request::Init in;
    in.method = "POST";
    in.target = "/";
    in.headers = {{"Content-Type", "multipart/form-data; boundary=B"}};
    in.body =
        "--B\r\nContent-Disposition: form-data; name=\"profile_filename\"\r\n\r\nme.png\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"note\"; x=\"filename=1\"\r\n\r\nn\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"a;filename=b\"\r\n\r\nq\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"up\"; FileName=\"a.txt\"\r\n\r\nfile\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"empty\"; filename=\"\"\r\n\r\n\r\n"
        "--B--\r\n";
    r.Assign(std::move(in));
    EXPECT_EQ(r.ParamsError(), "");
    EXPECT_EQ(r.Form().at("profile_filename"), std::vector<std::string>{"me.png"});
    EXPECT_EQ(r.Form().at("note"), std::vector<std::string>{"n"});
    EXPECT_EQ(r.Form().at("a;filename=b"), std::vector<std::string>{"q"});
    // An assertion, because the lines after it index the first two files. They come in the order
    // of their parts.
    ASSERT_EQ(r.Files().size(), 2u);
    EXPECT_EQ(r.Files()[0].field, "up");
    EXPECT_EQ(r.Files()[0].filename, "a.txt");
    EXPECT_EQ(r.Files()[1].field, "empty");
}

TEST(HttpRequest, SafeBaseNameOfClientFileNames) {
    // Both slash and backslash separate directories, and only the last component is kept. Leading
    // dots, trailing dots and spaces, and control characters are dropped, and a name that is not
    // UTF-8 becomes empty. The explicit length 7 keeps the bytes after the embedded NUL. A
    // 304-byte name is cut to 255 bytes, extension included.
    struct Case {
        std::string in, want;
    } cases[] = {
        {"photo.png", "photo.png"},
        {"../../etc/passwd", "passwd"},
        {"C:\\Users\\me\\a b.jpg", "a b.jpg"},
        {"..", ""},
        {".", ""},
        {"", ""},
        {"dir/", ""},
        {".hidden", "hidden"},
        {std::string("a\0b.png", 7), "ab.png"},
        {"x\r\ny.txt", "xy.txt"},
        {"name. ", "name"},
        {"\xff\xfe.png", ""},
        {"图片.png", "图片.png"},
        {std::string(300, 'a') + ".png", std::string(255, 'a')},
    };
    for (const auto& c : cases) EXPECT_EQ(http::SafeBaseName(c.in), c.want) << c.in;
}

TEST(HttpStatic, UploadsAreServedWithNosniffAsTheirStoredType) {
    // The process id in the directory name keeps test runs that happen at the same time out of
    // each other's files.
    fs::path root = fs::path(::testing::TempDir()) / ("tarvo_static_" + std::to_string(::getpid()));
    fs::create_directories(root / "uploads");
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // file is complete before the server starts. Its content is HTML under an image name, to show
    // that the type follows the extension and not the bytes.
    std::ofstream(root / "uploads" / "a.png") << "<html><script>x</script></html>";
    std::ofstream(root / "uploads" / "b.dat") << "bytes";
    std::ofstream(root / "page.html") << "<html></html>";
    http::ServerOptions opts;
    opts.serverRoot = root.string();
    auto server = StartServer(opts);
    auto get = [&](const std::string& target) {
        httptest::Request req;
        req.target = target;
        return httptest::Send(server->Port(), req);
    };
    Reply png = get("/uploads/a.png");
    EXPECT_EQ(png.status, 200);
    EXPECT_EQ(png.Header("Content-Type"), "image/png");
    EXPECT_EQ(png.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(png.body, "<html><script>x</script></html>");
    Reply dat = get("/uploads/b.dat");
    EXPECT_EQ(dat.Header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(dat.Header("X-Content-Type-Options"), "nosniff");
    Reply page = get("/page.html");
    EXPECT_EQ(page.body, "<html></html>");
    // The nosniff header belongs to files under uploads; a page elsewhere under the root is served
    // without it.
    EXPECT_FALSE(page.HasHeader("X-Content-Type-Options"));
    // The server is stopped before its root directory is deleted, so nothing is being served from
    // files that are going away.
    server.reset();
    fs::remove_all(root);
}

TEST(HttpCors, AllowListIsKeptAndRefreshedFromTheFile) {
    // The configuration path is global to the process. It is saved here and restored at the end,
    // followed by a refresh, so that later tests do not run with this test's origins.
    const std::string before = cfgutil::Path();
    fs::path dir = fs::path(::testing::TempDir()) / ("tarvo_cors_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path file = dir / "config.yaml";
    auto write = [&](const std::string& text) { std::ofstream(file, std::ios::trunc) << text; };
    // Runs the middleware directly on a request built in memory. An origin counts as allowed only
    // if the reply header repeats it exactly, so a wildcard answer would not pass.
    auto allowed = [](const std::string& origin) {
        http::Request r;
        http::Request::Init in;
        in.method = "GET";
        in.target = "/";
        in.headers = {{"Origin", origin}};
        r.Assign(std::move(in));
        middleware::CORS(r);
        return r.Reply().Header("Access-Control-Allow-Origin") == origin;
    };
    cfgutil::SetPath(file.string());
    write("server:\n  corsAllowOrigins: [\"https://a.example\"]\n");
    middleware::RefreshCorsOrigins();
    EXPECT_TRUE(allowed("https://a.example"));
    EXPECT_FALSE(allowed("https://b.example"));
    // A file that does not parse (half written, a typo) keeps the list read last.
    write("server: [\n");
    middleware::RefreshCorsOrigins();
    EXPECT_TRUE(allowed("https://a.example"));
    write("server:\n  corsAllowOrigins: [\"https://b.example\", \"https://c.example\"]\n");
    middleware::RefreshCorsOrigins();
    // A successful refresh replaces the list rather than adding to it: the first origin is gone
    // and the new ones are in.
    EXPECT_FALSE(allowed("https://a.example"));
    EXPECT_TRUE(allowed("https://c.example"));

    cfgutil::SetPath(before);
    middleware::RefreshCorsOrigins();
    fs::remove_all(dir);
}

}  // namespace

namespace {

TEST(HttpSettings, LimitsComeFromTheServerSection) {
    const std::string before = cfgutil::Path();
    fs::path file = fs::path(::testing::TempDir()) / ("tarvo_limits_" + std::to_string(::getpid()) + ".yaml");
    // Every value differs from the others, so a key read into the wrong option would show up as a
    // wrong number.
    std::ofstream(file) << "server:\n  maxHeaderBytes: 1000\n  bodyReadTimeout: 7\n  maxConnections: 3\n"
                           "  maxBodyBytesInFlight: 5000\n  drainTimeout: 4\n  maxObjectMembers: 11\n"
                           "  maxParams: 12\n  maxListElements: 13\n";
    cfgutil::SetPath(file.string());
    http::ServerOptions o = boot::ServerOptionsFromConfig();
    EXPECT_EQ(o.maxHeaderBytes, 1000u);
    EXPECT_EQ(o.bodyReadTimeout, 7);
    EXPECT_EQ(o.maxConnections, 3u);
    EXPECT_EQ(o.maxBodyBytesInFlight, 5000u);
    EXPECT_EQ(o.drainTimeout, 4);
    EXPECT_EQ(o.params.maxObjectMembers, 11u);
    EXPECT_EQ(o.params.maxParams, 12u);
    EXPECT_EQ(o.params.maxListElements, 13u);

    // Absent: the defaults.
    std::ofstream(file, std::ios::trunc) << "server:\n  serverRoot: x\n";
    // The section exists but sets none of the limits. The results are compared with a
    // default-constructed ServerOptions instead of literal numbers, so changing a default does not
    // break this test.
    o = boot::ServerOptionsFromConfig();
    http::ServerOptions d;
    EXPECT_EQ(o.maxHeaderBytes, d.maxHeaderBytes);
    EXPECT_EQ(o.params.maxParams, d.params.maxParams);
    EXPECT_EQ(o.drainTimeout, d.drainTimeout);
    // The old path is put back before the temporary file is removed, so the configuration never
    // points at a file that is gone.
    cfgutil::SetPath(before);
    middleware::RefreshCorsOrigins();  // the refresher may have read the file meanwhile
    fs::remove(file);
}

}  // namespace
}  // namespace http_limits_test
