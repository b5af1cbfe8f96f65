// GET /mall/sitemap.xml over a real server on a free port (16 handler threads).
//
// SiteMap: a shop with 10,000 goods and 200 published articles read in its French
// (non-default) view where every goods and article has a view row (another shop of the same
// size shares the tables); the document built for every request (sitemap.cacheSeconds 0: goods
// read 1,000 at a time with their view rows) against the kept document. Time and SQL statements
// per request side by side; both must answer the same document.
//
// SiteMapMemory: the process's peak resident memory above its start while a shop of 50,000
// goods answers a document of 50,000 addresses (14.1 MB): one request, 16 at once with nothing
// kept, 16 at once while the document is kept. The replies are read by curl processes.
//
// Measured on a loaded machine (8 cores shared with other builds and tests, load average about
// 20; the test build, -O1; MariaDB 10.11 on loopback), pinned to cores 2-7:
//   whole document in memory per request (before): 1 request 73.3 MB, 16 at once 947 to 952 MB;
//   pages written to a kept file (now): 1 request 2.0 to 2.4 MB, 16 at once 2.0 to 2.3 MB (one
//   build, the others wait for it), 16 at once while kept 1.0 to 1.1 MB.
//   10,000 goods: built for every request 128 ms and 225 statements (10 goods pages and their
//   view rows, 200 article view rows, the shop and view look-ups); kept 14 ms, 3 statements.
//
//   TARVO_TEST_MYSQL_PORT=13306 TARVO_TEST_REDIS_PORT=16379 TARVO_TEST_DB_PASSWORD_FILE=...
//   taskset -c 2-7 build/bench/bench_server_sitemap_bench
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "app/logic/mall/sitemap/sitemap.h"
#include "app/model/context.h"
#include "bench/wrk_load.h"
#include "boot/server.h"
#include "db/database.h"
#include "db/model.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/schema.h"

namespace {

constexpr int kGoods = 10000;
constexpr int kArticles = 200;
constexpr int kBigGoods = 50000;  // shop 9: a document of 50,000 addresses (the home and 49,999 goods)
constexpr int kParallel = 16;

struct Fixture {
    testsupport::ScratchDb db;
    std::unique_ptr<http::Server> server;
    std::string prefix = testsupport::UniqueName("sitemapbench_") + ":";
    std::string firstDocument;  // lastmod blanked, to compare the modes

    // The test configuration with this document lifetime.
    void Configure(int cacheSeconds) const {
        testsupport::WriteTestConfig(db.Name(), prefix,
                                     "sitemap:\n  cacheSeconds: " + std::to_string(cacheSeconds) + "\n");
    }

    Fixture() {
        testsupport::LoadSchema(db);
        Configure(60);
        db::DB().Reload();
        internal::RegisterServices();
        const std::string articles = std::to_string(kArticles);
        db.Exec(
            "INSERT INTO mall_shops (shop_id, user_id, title) VALUES (7, 70, 'Bench'), (8, 80, 'Other');"
            "INSERT INTO mall_shop_domain (shop_id, domain) VALUES (7, 'bench.example'), (8, "
            "'other.example');"
            "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, auto_trans, is_default) "
            "VALUES (1, 7, 'default', 'en-US', 'USD', 0, 1), (2, 7, 'France', 'fr-FR', 'EUR', 1, 0), "
            "(3, 8, 'default', 'en-US', 'USD', 0, 1), (4, 8, 'France', 'fr-FR', 'EUR', 1, 0);"
            "INSERT INTO mall_goods (shop_id, title, slug, image_url, on_shelves) "
            "SELECT 7 + seq % 2, CONCAT('Goods ', seq), CONCAT('goods-', seq), "
            "CONCAT('https://img.example/', seq, '.png'), 1 + seq % 2 FROM seq_1_to_" +
            std::to_string(2 * kGoods) +
            ";"
            "INSERT INTO mall_goods_sub (good_id, shop_id, view_id, title, slug) "
            "SELECT good_id, shop_id, shop_id * 2 - 12, CONCAT('Produit ', good_id, ' é & <x>'), "
            "IF(good_id % 3 = 0, '', CONCAT('produit ', good_id)) FROM mall_goods;"
            "INSERT INTO mall_articles (shop_id, type, title, status) "
            "SELECT 7, 1 + seq % 2, CONCAT('Help ', seq), 1 FROM seq_1_to_" +
            articles +
            ";"
            "INSERT INTO mall_articles_sub (article_id, shop_id, view_id, title) "
            "SELECT article_id, 7, 2, CONCAT('Aide ', article_id) FROM mall_articles;"
            "INSERT INTO mall_shops (shop_id, user_id, title) VALUES (9, 90, 'Big');"
            "INSERT INTO mall_shop_domain (shop_id, domain) VALUES (9, 'big.example');"
            "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, auto_trans, is_default) "
            "VALUES (5, 9, 'default', 'en-US', 'USD', 0, 1), (6, 9, 'France', 'fr-FR', 'EUR', 1, 0);"
            "INSERT INTO mall_goods (shop_id, title, slug, image_url, on_shelves) "
            "SELECT 9, CONCAT('Goods ', seq), CONCAT('goods-', seq), CONCAT('https://img.example/', seq, "
            "'.png'), 1 "
            "FROM seq_1_to_" +
            std::to_string(kBigGoods) +
            ";"
            "INSERT INTO mall_goods_sub (good_id, shop_id, view_id, title, slug) "
            "SELECT good_id, 9, 6, CONCAT('Produit ', good_id), CONCAT('produit-', good_id) FROM mall_goods "
            "WHERE shop_id = 9;"
            "ANALYZE TABLE mall_goods, mall_goods_sub, mall_articles, mall_articles_sub");
        http::ServerOptions opts;
        opts.address = "127.0.0.1:0";
        opts.ioThreads = 1;
        opts.workerThreads = kParallel;  // as many handlers as parallel requests
        server = std::make_unique<http::Server>(opts);
        static model::Context mountCtx = model::Context::Background();
        boot::Mount(mountCtx, server->Routes(), "/nonexistent");
        server->Start();
    }
};

Fixture& Env() {
    static Fixture f;
    return f;
}

void SiteMap(benchmark::State& state) {
    auto& env = Env();
    bool kept = state.range(0) == 1;
    env.Configure(kept ? 60 : 0);
    service::mall::RegisterSiteMap(std::make_shared<logic::mall::sSiteMap>());
    httptest::Connection conn(env.server->Port());
    httptest::Request req;
    req.target = "/mall/sitemap.xml";
    req.keepAlive = true;
    req.headers = {{"Cookie", "domain=bench.example; vsf-locale=fr-FR"}};
    const std::string wire = httptest::Serialize(req);

    static const std::regex lastmod("<lastmod>[^<]*</lastmod>");
    std::string doc = std::regex_replace(conn.RoundTrip(wire).body, lastmod, "<lastmod/>");
    if (env.firstDocument.empty()) env.firstDocument = doc;
    if (doc != env.firstDocument) state.SkipWithError("the modes answer different documents");
    if (doc.find("/fr-FR/a/") == std::string::npos) state.SkipWithError("no article in the document");

    uint64_t before = db::Model::StatementsRun();
    int64_t requests = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        auto rep = conn.RoundTrip(wire);
        if (rep.status != 200) state.SkipWithError("request failed");
        bytes = rep.body.size();
        ++requests;
    }
    state.counters["SQL/request"] =
        static_cast<double>(db::Model::StatementsRun() - before) / static_cast<double>(requests);
    state.counters["KB/document"] = static_cast<double>(bytes) / 1024.0;
    state.SetLabel(kept ? "kept for 60 s (served)" : "built for every request");
}
BENCHMARK(SiteMap)->Arg(0)->Arg(1)->MinTime(3.0)->Unit(benchmark::kMillisecond)->UseRealTime();

// A field of /proc/self/status in KiB.
long StatusKb(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
    return -1;
}

// The process's peak resident memory above its resident memory at the start of `run`, in MB
// (the peak is reset first; freed memory is given back to the system before the start).
template <class F>
double PeakMb(F run) {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    long start = StatusKb("VmRSS:");
    run();
    return static_cast<double>(StatusKb("VmHWM:") - start) / 1024.0;
}

// `n` sitemap requests of shop 9 in French at once, each from a curl process of its own (the
// replies go to /dev/null, outside this process); false unless every reply is 200 with the
// same length, which goes into `bytes`.
bool FetchBig(uint16_t port, int n, size_t* bytes) {
    std::string cmd = "for i in $(seq " + std::to_string(n) +
                      "); do curl -s -o /dev/null -w '%{http_code} %{size_download}\\n' "
                      "-H 'Cookie: domain=big.example; vsf-locale=fr-FR' "
                      "http://127.0.0.1:" +
                      std::to_string(port) + "/mall/sitemap.xml & done; wait";
    std::istringstream out(benchload::Run(cmd));
    int got = 0, status = 0;
    size_t size = 0;
    *bytes = 0;
    while (out >> status >> size) {
        if (status != 200 || (got > 0 && size != *bytes)) return false;
        *bytes = size;
        ++got;
    }
    return got == n;
}

// Peak memory of the served sitemap of 50,000 addresses: one request, 16 at once with no
// document kept (a fresh unit), and 16 at once again while the document is kept.
void SiteMapMemory(benchmark::State& state) {
    auto& env = Env();
    env.Configure(60);
    size_t bytes = 0;
    double one = 0, cold = 0, kept = 0;
    for (auto _ : state) {
        bool ok = true;
        service::mall::RegisterSiteMap(std::make_shared<logic::mall::sSiteMap>());
        one = PeakMb([&] { ok = FetchBig(env.server->Port(), 1, &bytes) && ok; });
        service::mall::RegisterSiteMap(std::make_shared<logic::mall::sSiteMap>());
        cold = PeakMb([&] { ok = FetchBig(env.server->Port(), kParallel, &bytes) && ok; });
        kept = PeakMb([&] { ok = FetchBig(env.server->Port(), kParallel, &bytes) && ok; });
        if (!ok) state.SkipWithError("a sitemap request failed");
    }
    state.counters["MB peak, 1 request"] = one;
    state.counters["MB peak, 16 at once"] = cold;
    state.counters["MB peak, 16 at once, kept"] = kept;
    state.counters["MB/document"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(SiteMapMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
