/*
 * Sets up what the suites of this directory share: a configuration file for the scratch database,
 * one HTTP server for the whole process, and helpers to issue tokens, send requests and read
 * single values. Start has to run before the other helpers are used, as Raw asks the running
 * server for its port and Token needs the configuration. Later calls of Start return at once, so
 * each suite can call it. The server is stopped by a googletest environment after the last test.
 */
#include "tests/sysconfig/sysconfig_env.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "app/com/jwt/jwt.h"
#include "app/controller/adminController/config.h"
#include "app/controller/adminController/dict.h"
#include "app/controller/adminController/tongji.h"
#include "app/middleware/middleware.h"
#include "app/model/context.h"
#include "boot/server.h"
#include "db/database.h"
#include "internal/http/bind.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "tests/support/schema.h"
#include "utility/cfgutil/cfgutil.h"

namespace sysconfigtest {
namespace {

// Null until Start has run and again after the teardown; Start uses it to tell whether the work is
// done.
http::Server* gServer = nullptr;

// Stops the shared server once every test has run: its threads must not outlive the objects
// that static destruction at exit takes away (a worker still running then crashed the process
// after all tests had passed).
class StopServer : public ::testing::Environment {
public:
    // Stop comes before delete, so that the workers have ended when the object goes.
    void TearDown() override {
        if (!gServer) return;
        gServer->Stop();
        delete gServer;
        gServer = nullptr;
    }
};

void Configure() {
    // Static, so the process keeps one prefix; being unique, it keeps the Redis keys of parallel
    // runs apart.
    static const std::string redisPrefix = testsupport::UniqueName("sysconfigtest:");
    std::string path = testsupport::WriteTestConfig(
        Db().Name(), redisPrefix, "jwt:\n  sign: \"sysconfig-test-console-signing-key-0123456789\"\n");
    // The sign-in address is built under the public domain of the server section.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string yaml = text.str();
    // Replaces the 8 characters of "server:\n" with the same line plus the domain. If the written
    // file had no such line, find would give npos and replace would throw.
    yaml.replace(yaml.find("server:\n"), 8, "server:\n  domain: \"https://console.example\"\n");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // SetPath and Reload use it.
    std::ofstream(path, std::ios::trunc) << yaml;
    cfgutil::SetPath(path);
    db::DB().Reload();
}

}  // namespace

const testsupport::ScratchDb& Db() { return testsupport::SchemaDb(); }

void Start() {
    if (gServer) return;
    Configure();
    internal::RegisterServices();
    http::ServerOptions opts;
    // Port 0 lets the kernel choose a free port; Raw asks the server which one it got.
    opts.address = "127.0.0.1:0";
    opts.workerThreads = 4;
    gServer = new http::Server(opts);
    // Static because the server goes on running after this function returns.
    static model::Context ctx = model::Context::Background();
    boot::Mount(ctx, gServer->Routes(), "/tmp/tarvo-sysconfig-root", [](http::RouterGroup& root) {
        root.Group("/probe", [](http::RouterGroup& g) {
            g.Middleware("AdminAuth", middleware::AdminAuth);
            using adminController::config, adminController::dict, adminController::tongji;
            g.bind(&config::SysGet, &config::SysSet, &config::Edit, &config::Delete);
            g.bind(&dict::DataEdit, &dict::DataDelete, &dict::TypeEdit, &dict::TypeDelete, &dict::Attribute);
            g.bind(&tongji::RealTimeData, &tongji::OrderMoney, &tongji::UserBuy);
        });
    });
    gServer->Start();
    ::testing::AddGlobalTestEnvironment(new StopServer);
}

std::string Token(int64_t id, int64_t shopId, int64_t role) {
    model::Context ctx = model::Context::Background();
    model::Identity who;
    who.Id = id;
    who.ShopId = shopId;
    who.Role = role;
    who.Username = "u" + std::to_string(id);
    who.App = "admin";
    // The lifetime in seconds and the end time below describe the same ten minutes and should be
    // changed together.
    who.Expires = 600;
    who.Exp = std::time(nullptr) + 600;
    return jwt::GenerateLoginToken(ctx, who, false);
}

httptest::Reply Raw(const std::string& method, const std::string& target, const std::string& token,
                    const std::string& jsonBody) {
    httptest::Request r;
    r.method = method;
    r.target = target;
    // An empty token sends no Authorization header at all, and an empty body no Content-Type.
    if (!token.empty()) r.headers.emplace_back("Authorization", "Bearer " + token);
    if (!jsonBody.empty()) {
        r.headers.emplace_back("Content-Type", "application/json");
        r.body = jsonBody;
    }
    return httptest::Send(static_cast<uint16_t>(gServer->Port()), r);
}

Json Call(const std::string& method, const std::string& target, const std::string& token,
          const std::string& jsonBody) {
    httptest::Reply reply = Raw(method, target, token, jsonBody);
    // Parsing without exceptions lets a reply that is not JSON come back as an object with its
    // text and status. It has no "code", so a caller's check fails and can print what arrived.
    Json j = Json::parse(reply.body, nullptr, false);
    if (j.is_discarded()) return Json{{"unparsed", reply.body}, {"status", reply.status}};
    return j;
}

std::string QueryOne(const std::string& sql) {
    auto rows = testsupport::QueryText(Db(), sql);
    // No row, no column and NULL give the same empty text, so a caller cannot tell them apart.
    if (rows.empty() || rows[0].empty() || !rows[0][0]) return {};
    return *rows[0][0];
}

}  // namespace sysconfigtest
