// POST /admin/good/info of a goods with 20 SKUs, each with a bar code, over a real server on a
// free port, while the sourcing platform (a loopback fake) takes 50 ms to answer each item query.
// The page asks once per SKU whether its bar code is filed: one query after the other
// (qyn.lookupConcurrency 1) against at most 4 or 8 at once. Page time side by side; every
// mode must mark all 20 SKUs filed.
//
// Measured here (8 cores shared with other builds, each query on a fresh TLS connection), per
// page: one after the other 1,093 ms; at most 4 at once (the default) 292 ms; at most 8 at
// once 191 ms.
//
//   TARVO_TEST_MYSQL_PORT=13306 TARVO_TEST_REDIS_PORT=16379 TARVO_TEST_DB_PASSWORD_FILE=...
//   build/bench/bench_server_goods_info_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "app/com/jwt/jwt.h"
#include "app/dao/mall_configs.h"
#include "app/model/context.h"
#include "app/model/identity.h"
#include "boot/server.h"
#include "db/database.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/partner_fake.h"
#include "tests/support/schema.h"
#include "utility/secret/schema.h"
#include "utility/secret/secret_json.h"

namespace {

constexpr int kSkus = 20;

struct Fixture {
    testsupport::ScratchDb db;
    testsupport::PartnerFake partner;
    std::string prefix = testsupport::UniqueName("goodsinfobench_") + ":";
    std::unique_ptr<http::Server> server;
    std::string token;

    Fixture() {
        testsupport::LoadSchema(db);
        Configure(4);
        internal::RegisterServices();
        partner.Trust();
        partner.SetSecret("s3cret");
        partner.SetDelay(std::chrono::milliseconds(50));
        std::string sealed = secret::SealMembers(secret::SchemaOf<dao::PushConfig>(), dao::kPushConfigName,
                                                 R"({"business_no":"B1","secret":"s3cret","wms_id":"W1"})");
        db.Exec(
            "INSERT INTO mall_shops (shop_id, user_id, title) VALUES (7, 70, 'Bench');"
            "INSERT INTO mall_configs (shop_id, name, lang, config, is_default) VALUES (7, 'pushConfig', "
            "'zh-CN', '" +
            sealed +
            "', 1);"
            "INSERT INTO mall_goods (good_id, shop_id, cat_id, title) VALUES (1, 7, 1, 'Bench goods');"
            "INSERT INTO mall_skus (shop_id, good_id, props_ids, barcode, price) "
            "SELECT 7, 1, CONCAT('1:', seq), CONCAT('690', seq), seq FROM seq_1_to_" +
            std::to_string(kSkus));
        http::ServerOptions opts;
        opts.address = "127.0.0.1:0";
        opts.ioThreads = 1;
        opts.workerThreads = 2;
        server = std::make_unique<http::Server>(opts);
        static model::Context mountCtx = model::Context::Background();
        boot::Mount(mountCtx, server->Routes(), "/nonexistent");
        server->Start();
        model::Context ctx = model::Context::Background();
        model::Identity who;
        who.Id = 70;
        who.ShopId = 7;
        who.Username = "bench";
        who.Role = 1;
        who.App = "admin";
        who.Expires = 3600;
        who.Exp = std::time(nullptr) + 3600;
        token = jwt::GenerateLoginToken(ctx, who, false);
    }

    void Configure(int parallel) {
        testsupport::WriteTestConfig(
            db.Name(), prefix,
            "jwt:\n  sign: \"console-key-for-bench-0123456789abcdef\"\n  expires: 3600\n"
            "qyn:\n  baseUrl: \"" +
                partner.BaseUrl() + "\"\n  lookupConcurrency: " + std::to_string(parallel) + "\n");
        db::DB().Reload();
    }
};

Fixture& Env() {
    static Fixture f;
    return f;
}

void GoodsInfo(benchmark::State& state) {
    auto& env = Env();
    int parallel = static_cast<int>(state.range(0));
    env.Configure(parallel);
    httptest::Connection conn(env.server->Port());
    httptest::Request req;
    req.method = "POST";
    req.target = "/admin/good/info";
    req.keepAlive = true;
    req.body = R"({"good_id":1})";
    req.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + env.token}};
    const std::string wire = httptest::Serialize(req);
    auto check = [&](const std::string& body) {
        auto j = nlohmann::json::parse(body, nullptr, false);
        if (j.is_discarded() || j.value("code", -1) != 0) return false;
        int filed = 0;
        for (const auto& s : j["data"]["skus"]) filed += s.value("is_filing", 0);
        return filed == kSkus;
    };
    if (!check(conn.RoundTrip(wire).body)) state.SkipWithError("the page does not mark every SKU filed");
    for (auto _ : state) {
        auto rep = conn.RoundTrip(wire);
        if (rep.status != 200) state.SkipWithError("request failed");
    }
    state.SetLabel(parallel == 1 ? "sequential" : "at most " + std::to_string(parallel) + " at once");
}
BENCHMARK(GoodsInfo)->Arg(1)->Arg(4)->Arg(8)->MinTime(3.0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
