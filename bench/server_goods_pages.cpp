// The storefront goods pages under load: POST /mall/good/info of one goods, /mall/good/list
// with 20 goods to a page and /mall/cat/list (the shop's tree of 5 categories of 4 children
// each), beside the greeting (GET /), each at 64 and then at 256 connections, in a shop of 1,000
// goods with 3 SKUs each (one property of 3 values, a parameter value), over a real server on a
// free port, loaded by wrk (a Lua script for the POST body and the storefront cookies). Prints
// requests per second, p50 and p99 latency, and per request SQL statements twice (counted by the
// data layer of this process, and by the MariaDB server's `Questions` counter) and Redis commands
// (both server counters global: other clients of a shared server add to them); for every path
// also the bytes of a reply, the server's CPU time per request and the number of replies whose
// code is not 0, and at the end the process's resident memory.
//
// wrk is the Debian package `wrk` (scripts/setup installs it). Pin the server and wrk to cores
// of their own: `BENCH_WRK_CPUS=4-7 taskset -c 0-3 build/bench/bench_server_goods_pages`.
//
//   TARVO_TEST_MYSQL_PORT=13306 TARVO_TEST_REDIS_PORT=16379 TARVO_TEST_DB_PASSWORD_FILE=...
//   build/bench/bench_server_goods_pages [seconds per page, default 20] [I/O threads, default 4]
//
// Measured here (8 cores shared with other engineers' builds and tests, load average about 5,
// wrk on the same machine, server on 4 I/O + 16 worker threads, MariaDB 10.11 on loopback), two
// runs of 20 s: goods page 2,871 and 2,566 requests/s, p50 21-24 ms, p99 39-40 ms, 9 and then
// 8 statements per request (after the page's view look-up reused the resolved shop); list of 20
// 1,036 and 1,133 requests/s, p50 55-60 ms, p99 78-96 ms, 8 and then 7 statements per request
// whatever the page size (SKUs, properties and values of the page read at once).
//
// On the same machine idle, the whole bench (server and wrk) pinned to 4 cores with
// `taskset -c 0-3` (MariaDB outside the pin): goods page 4,136 requests/s, p50 15.3 ms, p99
// 19.5 ms, 8 statements; list of 20 1,727 requests/s, p50 36.8 ms, p99 45.8 ms, 7 statements.
//
// With a member's token: the goods page is login-free, so the storefront guard does not read the
// token there and its cost is nil; a page behind the guard (/mall/member/profile) looks the token
// up among the ended ones, one Redis EXISTS per request. Two runs of 10 s each way, pinned with
// `taskset -c 2-7` on the 8-core machine loaded by other engineers (load average 19 to 25, so the
// spread between runs is larger than any difference): without the look-up, goods page with a
// token 816 and 1,245 requests/s, profile 4,717 and 5,162; with it, goods page with a token 2,023
// and 1,838, profile 8,105 and 6,247 (a first run at load 24: 694 and 3,074).
//
// Statements after the properties came to be read with their values, the parameter values with
// their parameters, and a list page with the count of all its matches (runs of 5 s under a
// concurrent build, `taskset -c 2-7`): goods page 6.0 per request, list of 20 5.0 (5.1 by
// Questions), each holding 2 reads of the storefront context (the shop's domain and row): 4 and
// 3 without them, where they were 8 and 7 (6 and 5).
//
// With the storefront context kept in each process's memory (its version token one Redis GET
// per request) and the sizes of a configuration without any (64 workers, 16 connections), one
// run of 20 s on the idle 8-core machine, the Release build, 4 I/O threads: greeting (GET /, as
// every whole-server benchmark measures it first on its own server) 74,032 requests/s; goods
// page 6,445 requests/s (8.7% of the greeting), 4.0 statements, 1.0 Redis commands; list of 20
// 2,406 (3.3%), 3.0 statements, 1.0 Redis commands. Before, 8 s in the same quiet window: goods
// page 4,534, 8.0 statements; list 1,733, 7.0.
//
// With settings read without a shared lock and the local servers reached through their sockets,
// side by side with the tree before on the same 6 cores (`taskset -c 2-7`, MariaDB and Redis
// too, 10 s a path): greeting 58,493 before, 68,590 (TCP) and 70,309 (sockets) after (the
// request log's settings read on every request, the greeting's too); goods page 4,589, 4,983 and
// 5,338 requests/s (7.8%, 7.3%, 7.6% of the greeting); list 1,805, 1,877, 1,883. On all 8 cores
// with the sockets: greeting 88,390, goods page 7,525 (8.5%), list 2,569 (2.9%).
//
// With the goods page kept in each process's memory under a catalogue version of its own (read
// with the context's in one MGET), side by side with the tree before on the idle 8-core machine,
// the sockets, 10 s a path: greeting 81,562 before and 81,191 after; goods page 6,430 (7.9%) and
// 24,860 (30.6%) requests/s, 4.0 and 0.0 statements, 1.0 Redis command; with a member's token
// 7,093 and 25,576, 1.0 and 2.0 Redis commands (the token's end is read in the versions' round
// trip); list of 20 2,280 and 2,361, 3.0 statements.
//
// With BENCH_PAIRS=5, one run of 8 s a path in a calm hour: greeting 132,622; goods page 36,057
// (27.2%), pairs 27.2% (22.6% to 29.4%); list of 20 1,673 (1.3%), pairs 1.4%; goods page with a
// member's token 26,398 (19.9%), pairs 20.8%.
//
// With the goods list and the category tree answered from the catalogue copies (their replies
// kept as their bytes) and the list no longer taking turns of the console's list gate, side by
// side with the tree before, on the 8-core machine shared with other engineers' builds and
// tests (load average 15 to 50, so the spread between runs is large), the test build's flags
// (-O1), the server pinned to 4 cores (`taskset -c 0-3`) and wrk to the other 4
// (BENCH_WRK_CPUS=4-7), 10 s a path, one run before and two after:
//   64 connections: greeting 32,473 before, 24,679 and 29,638 after; goods page 10,507, 6,970
//   and 6,708; list of 20 7,435 replies a second before of which 69,845 of 74,350 answered 2600
//   (busy: about 450 lists a second served), 5,993 and 7,265 after, every reply code 0, 0.0
//   statements (86% and 108% of the goods page); category tree 738 (23.2 statements a request)
//   before, 9,619 and 9,473 (0.0) after.
//   256 connections: greeting 44,288, 33,599 and 33,400; goods page 11,848, 6,658 and 7,408; list
//   9,046 before of which 87,403 of 90,460 busy (about 300 a second served), 7,249 and 6,417
//   after, every reply code 0 (109% and 87% of the goods page); tree 554 before, 11,075 and 6,716.
// Server CPU a request after: goods page 0.17 to 0.19 ms, list 0.16 to 0.17 ms (37.7 KB a reply
// with its headers), tree 0.11 to 0.14 ms (3.7 KB). In one thread, a warm list of 20 from the
// catalogue copies (copied, prices converted, encoded) 0.635 ms; kept as its 37,313 bytes,
// 0.0002 ms: the bytes pay.
// Memory, BENCH_GOODS=40000 (the big data set's largest shop holds 40,000 goods, with 5 SKUs
// each where these have 3) and BENCH_SWEEP_SECONDS=40: 31 MB resident before the load; after
// the paths above and 40 s over every goods page and list page (9,017 requests, mostly cold
// pages, so the sweep did not get round the shop) 11,476 catalogue copies of 115.6 MB estimated
// (the bound: 20,000 copies, 128 MB) and 193 MB resident.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include "app/com/ctxcache/ctxcache.h"
#include "app/com/jwt/jwt.h"
#include "app/com/response.h"
#include "app/form/mallForm/good.h"
#include "app/model/context.h"
#include "app/model/identity.h"
#include "app/service/admin/goods.h"
#include "bench/wrk_load.h"
#include "boot/server.h"
#include "db/database.h"
#include "db/model.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/schema.h"
#include "utility/record/record_json.h"

namespace {

constexpr const char* kCookie = "domain=bench.example; vsf-currency=EUR";

// The shop's goods: BENCH_GOODS (1,000 unless set; the big data set's largest shop holds 40,000).
const int kGoods = benchload::EnvSize("BENCH_GOODS", 1000);

// Every goods page and every list page of 20 of the shop, in turn, on 64 connections for
// `seconds` (BENCH_SWEEP_SECONDS, else the seconds of a page; take at least one round): what a
// process serving the whole shop keeps, then its copies and resident memory.
void Sweep(uint16_t port, int seconds) {
    const std::string goods = std::to_string(kGoods), pages = std::to_string((kGoods + 19) / 20);
    std::string script =
        "local n = 0\nlocal threads = 0\n"
        "function setup(thread) thread:set(\"id\", threads); threads = threads + 1 end\n"
        "function init(args) n = (id or 0) * 7919 end\n"
        "function request()\n"
        "  n = n + 1\n"
        "  local h = {[\"Content-Type\"] = \"application/json\", [\"Cookie\"] = \"" +
        std::string(kCookie) +
        "\"}\n"
        "  if n % 2 == 0 then\n"
        "    return wrk.format(\"POST\", \"/mall/good/info\", h, '{\"good_id\":' .. (math.floor(n / 2) % " + goods +
        " + 1) .. '}')\n"
        "  end\n"
        "  return wrk.format(\"POST\", \"/mall/good/list\", h, '{\"limit\":20,\"page\":' .. (math.floor(n / 2) % " + pages +
        " + 1) .. '}')\n"
        "end\n";
    std::string file = "/tmp/wrk_sweep_" + std::to_string(port) + ".lua";
    std::ofstream(file) << script;
    std::string out = benchload::Run(benchload::Wrk() + " -t4 -c64 -d" + std::to_string(seconds) + "s -s " + file +
                                     " http://127.0.0.1:" + std::to_string(port) + "/ 2>&1");
    std::remove(file.c_str());
    auto [entries, bytes] = ctxcache::Held(ctxcache::Domain::Catalogue);
    auto [rss, peak] = benchload::ResidentMb();
    std::printf("every goods page and list page of %d goods in turn, %s s: %s requests; catalogue copies "
                "%zu, %.1f MB estimated; resident memory %.0f MB (peak %.0f MB)\n",
                kGoods, std::to_string(seconds).c_str(), benchload::Match(out, R"((\d+) requests in)").c_str(),
                entries, static_cast<double>(bytes) / 1048576, rss, peak);
    std::fflush(stdout);
}

void Load(const testsupport::ScratchDb& db, uint16_t port, const std::string& path, const std::string& body,
          int seconds, const std::string& token = "", int connections = 64, bool detail = false) {
    // One request first: the page must be answered.
    httptest::Request probe;
    probe.method = "POST";
    probe.target = path;
    probe.body = body;
    probe.headers = {{"Content-Type", "application/json"}, {"Cookie", kCookie}};
    if (!token.empty()) probe.headers.emplace_back("Authorization", "Bearer " + token);
    benchload::MustAnswer(port, probe);
    benchload::RunWrk(
        db, port, path,
        "wrk.method = \"POST\"\nwrk.body = '" + body +
            "'\nwrk.headers[\"Content-Type\"] = \"application/json\"\nwrk.headers[\"Cookie\"] = \"" +
            kCookie + "\"\n" +
            (token.empty() ? "" : "wrk.headers[\"Authorization\"] = \"Bearer " + token + "\"\n") +
            (detail ? benchload::CountCodesLua() : ""),
        seconds, true, connections, detail);
}

// What a warm list of 20 costs the server in its two ways, in this thread: the page from the
// catalogue copies (copied, prices converted) encoded as the reply's data, and the reply kept as
// its bytes (one look-up). The copies are those the load above left.
void WarmListWays() {
    constexpr int kRounds = 2000;
    model::Context ctx = model::Context::Background();
    service::admin::MallListInp in{3, 20, "", 0, "", 0};
    auto time = [](auto&& f) {
        auto t0 = std::chrono::steady_clock::now();
        size_t n = 0;
        for (int i = 0; i < kRounds; ++i) n += f();
        std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - t0;
        return std::pair{ms.count() / kRounds, n / kRounds};
    };
    auto [encoded, size] = time([&] {
        auto page = service::admin::Goods().List(ctx, in, 0, 7, "EUR");
        mallForm::GoodListRes res{std::move(page.List), {3, 20, page.Total}, nullptr};
        return response::WriteData(rec::ToJson(res))->size();
    });
    auto [kept, same] = time([&] {
        return ctxcache::BothThrough<std::shared_ptr<const std::string>>(
                   ctx, "bench-list-bytes", {}, [&] { return std::make_shared<const std::string>(size, 'x'); })
            ->size();
    });
    (void)same;
    std::printf("a warm list of 20 in this thread: from the catalogue copies, encoded, %.3f ms; kept as its %zu "
                "bytes, %.4f ms\n",
                encoded, size, kept);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    int ioThreads = argc > 2 ? std::atoi(argv[2]) : 4;
    testsupport::ScratchDb scratch;
    benchload::Prepare(scratch, testsupport::UniqueName("goodsbench_") + ":");
    const std::string goods = std::to_string(kGoods);
    scratch.Exec(
        "INSERT INTO admin_configs (name, value) VALUES ('currency', "
        "'{\"pay\":[\"USD\"],\"view\":[\"USD\",\"EUR\"]}')"
        " ON DUPLICATE KEY UPDATE value = VALUES(value);"
        "INSERT INTO mall_shops (shop_id, user_id, title, currency_setter) VALUES (7, 70, 'Bench', "
        "'{\"quote_currency\":\"USD\",\"exchange_rates\":[{\"currency\":\"USD\",\"rate\":1},"
        "{\"currency\":\"EUR\",\"rate\":0.9213}]}');"
        "INSERT INTO mall_shop_domain (shop_id, domain) VALUES (7, 'bench.example');"
        "INSERT INTO mall_members (member_id, nick, email) VALUES (1, 'bench', 'bench@example.com');"
        "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, is_default) VALUES "
        "(1, 7, 'default', 'en-US', 'USD', 1), (2, 7, 'France', 'fr-FR', 'EUR', 0);"
        // 5 top-level categories of 4 children each; the goods are filed under the children.
        "INSERT INTO mall_cats (cat_id, shop_id, name, p_cat_id) SELECT seq, 7, CONCAT('Category ', seq), "
        "IF(seq <= 5, 0, 1 + (seq - 6) DIV 4) FROM seq_1_to_25;"
        "INSERT INTO mall_goods (good_id, shop_id, cat_id, cid, title, slug, `desc`, image_url, on_shelves, "
        "create_time) SELECT seq, 7, 6 + seq % 20, 5, CONCAT('Goods ', seq), CONCAT('goods-', seq), REPEAT('text ', "
        "100), "
        "CONCAT('https://img.example/', seq, '.png'), 1, '2026-01-01 00:00:00' + INTERVAL seq MINUTE "
        "FROM seq_1_to_" +
        goods +
        ";"
        "INSERT INTO mall_sku_props (prop_id, prop_name, good_id, shop_id) SELECT seq, 'Colour', seq, 7 "
        "FROM seq_1_to_" +
        goods +
        ";"
        "INSERT INTO mall_sku_values (value_id, prop_id, prop_value, good_id, shop_id) "
        "SELECT p.prop_id * 3 + v.seq, p.prop_id, ELT(v.seq + 1, 'Red', 'Green', 'Blue'), p.good_id, 7 "
        "FROM mall_sku_props p JOIN seq_0_to_2 v;"
        "INSERT INTO mall_skus (shop_id, good_id, props_ids, price, stock_num, barcode) "
        "SELECT 7, good_id, CONCAT(prop_id, ':', value_id), 9.99 + value_id % 7, 100, CONCAT('BC', value_id) "
        "FROM mall_sku_values;"
        "INSERT INTO mall_good_infos (info_id, cid, name) VALUES (1, 5, 'Material');"
        "INSERT INTO mall_good_info_values (info_id, good_id, value) SELECT 1, seq, 'cotton' FROM seq_1_to_" +
        goods +
        ";"
        "ANALYZE TABLE mall_cats, mall_goods, mall_skus, mall_sku_props, mall_sku_values, mall_good_info_values");

    auto server = benchload::StartServer(ioThreads);

    std::printf("storefront goods pages, %d goods x 3 SKUs, wrk -t4 -d%ds, %d I/O threads\n", kGoods, seconds,
                ioThreads);
    {
        auto [rss, peak] = benchload::ResidentMb();
        std::printf("resident memory before the load: %.0f MB\n", rss);
        (void)peak;
    }
    benchload::PrintWrkHeader(server->Port(), seconds, ioThreads);
    for (int connections : {64, 256}) {
        std::printf("%d connections:\n", connections);
        benchload::RunWrk(scratch, server->Port(), "/", "wrk.method = \"GET\"\n", seconds, false, connections, true);
        Load(scratch, server->Port(), "/mall/good/info", "{\"good_id\":500}", seconds, "", connections, true);
        Load(scratch, server->Port(), "/mall/good/list", "{\"page\":3,\"limit\":20}", seconds, "", connections,
             true);
        Load(scratch, server->Port(), "/mall/cat/list", "{}", seconds, "", connections, true);
    }
    // A member's token on the goods page (a login-free path, where the token is not read) and on
    // a page behind the storefront guard, which looks the token up among the ended ones.
    model::Context ctx = model::Context::Background();
    model::Identity member;
    member.Id = 1;
    member.Role = 1;
    member.App = "mall";
    member.Expires = 3600;
    member.Exp = static_cast<int64_t>(std::time(nullptr)) + member.Expires;
    std::string token = jwt::GenerateLoginMallMemberToken(ctx, member, false);
    std::printf("with a member's token:\n");
    Load(scratch, server->Port(), "/mall/good/info", "{\"good_id\":500}", seconds, token);
    Load(scratch, server->Port(), "/mall/member/profile", "{}", seconds, token);
    WarmListWays();
    Sweep(server->Port(), benchload::EnvSize("BENCH_SWEEP_SECONDS", seconds));
    server->Stop();
    return 0;
}
