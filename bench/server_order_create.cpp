// Order placement under load: POST /mall/order/create with one line of shop 1 (a "default" shop
// with one warehouse), the request turning over 1,000 members (tokens, addresses) and 100 SKUs
// with ample pool stock, over a real server on a free port, loaded by wrk (-t4 -c64; a Lua
// script rotating members and SKUs). Prints requests per second, p50 and p99 latency, SQL
// statements per request (the data layer's count and the MariaDB server's `Questions`) and Redis
// commands per request (`INFO commandstats`), then the orders placed and placed orders per
// second; both server counters are global: other clients of a shared server add to them.
//
// Target on 4 cores with 64 connections: at least 500 orders/s.
//
// Measured on a loaded machine (8 cores shared with other engineers' builds and tests, load
// average 15 to 17), the test build (-O1), server and wrk pinned to cores 2-7, MariaDB 10.11 on
// loopback outside the pin, one run of 20 s: 280 requests/s, every one placed (281 orders/s),
// p50 214 ms, p99 437 ms, 23.0 statements per placement (30.2 by Questions), 17.9 Redis
// commands per placement. Below the target as measured; not measured on an idle machine.
//
// With the checkout's reads joined (SKUs with goods and view texts, freight templates with carry
// modes, one address read, one tax read) and the prepay rows written without a savepoint, one
// run of 5 s on the same loaded machine: 16.2 statements per placement (18.5 by Questions): 4
// reads of the checkout, 6 of the storefront context (the shop's domain, settings, shop rows three
// times, warehouses) and 8 of the transaction (START TRANSACTION, the lines, the orders, the
// prepay details, the prepay, the billing addresses, the stock log, COMMIT).
//
// With the storefront context kept in each process's memory and the default sizes (64
// workers, 16 connections), one run of 20 s on the idle 8-core machine, the Release build, 4
// I/O threads: greeting 69,729 requests/s; placement 1,253 (1.8% of it; 1,262 orders/s), 10.0
// statements (12.0 by Questions), 26.1 Redis commands (the scripts' own calls included). Before,
// 8 s in the same quiet window: 888 requests/s, 23.1 (27.2).
//
// With the promotion record and the cached preview taken from the request's own reads (neither
// read twice), the preview stored and the promotion record read in one round trip, and one
// renewal thread for every lease of the process, one run of 5 s on the loaded machine: 24.2
// Redis commands per placement before (15 round trips: `redis-cli MONITOR`), 22.3 after (12
// round trips, 13 commands); statements as before (10.1 and 10.2, 12.1 and 12.2 by Questions).
//
//   TARVO_TEST_MYSQL_PORT=13306 TARVO_TEST_REDIS_PORT=16379 TARVO_TEST_DB_PASSWORD_FILE=...
//   taskset -c 2-7 build/bench/bench_server_order_create [seconds, default 20] [I/O threads,
//   default 4]
//
// With the checkout's SKUs and tax rows kept with the catalogue's copies, the token's end read
// with the versions and the pick forgotten with the credential cached in one round trip, side
// by side with the tree before on the idle 8-core machine, the sockets, 10 s: greeting 84,728
// before and 86,425 after; placement 2,231 (2.6%) and 2,805 (3.2%) requests/s, 11.0 and 9.0
// statements by Questions (9.0 and 7.0 by the data layer's count, which leaves out START and
// COMMIT), 22.1 and 22.0 Redis commands (12 round trips before, 10 after).
//
// With transactions on connections kept with autocommit off (no START), the checkout's record
// stored with the pick's check and deleted only after the answer is delivered, and one look at
// the settings file per request, the two trees taken in turn twice on the idle 8-core machine,
// the sockets, 10 s: placement 2,797 and 2,789 (3.3%, 3.4%) before, 2,875 and 2,873 (3.6%,
// 3.4%) after; 9.0 and 8.8 statements by Questions; 22.0 and 24.1 Redis commands (10 round
// trips before the answer each way, one more after it: the record's delete, moved there).
//
// With the member's order lock taken in the round trip that reads the checkout's record and
// freed in the one after the commit, and the billing addresses written last with the COMMIT in
// one statement: round trips per placement (`strace` of the sends) to Redis 9.0 before and 6.9
// after, to MariaDB 8.6 and 7.2; statements by Questions 8.8 and 7.9; Redis commands 24.1 each
// way. Requests per second and CPU per placement moved with other load on the machine more than
// with the change (placement 819 to 1,993 requests/s in four runs, 2.6% to 4.1% of greetings
// that themselves went from 25,777 to 51,865). Taken in turn twice in a calmer window
// (greeting 80,504 to 87,378): placement 2,237 and 2,471 (2.7%, 2.8%) before, 2,356 and 2,443
// (2.9%, 2.8%) after; server CPU per placement 1,786 and 1,641 µs before, 1,707 and 1,605 after;
// MariaDB 1,077 and 987 before, 1,065 and 1,003 after.
//
// With the lines, orders, prepay rows and stock log sent as one statement (a write batch):
// statements by Questions 7.7 before and 3.9 after (Redis commands 24.1 each way). The two
// trees taken in turn three times, 8 s, the sockets, on the 8-core machine with 0% to 6% steal
// time: placement 2,682, 3,397 and 4,235 requests/s before (2.8%, 2.7%, 3.1% of greetings of
// 94,532, 124,529 and 137,985), 3,139, 3,716 and 3,564 after (3.3%, 3.0%, 2.8% of 96,464,
// 125,204 and 129,569); server CPU per placement 1,348, 1,172 and 900 µs before, 1,187, 1,049
// and 1,094 after; MariaDB 821, 725 and 547 before, 727, 641 and 679 after. The same binary
// moved by a third between runs, so the gain is within the noise. With BENCH_PAIRS=9 (2 s of
// the greeting and 2 s of placements in turn), one run of the tree after: share median 2.7%
// (2.6% to 3.1%), placement 3,271 and greeting 111,714 requests/s (medians).
//
// With the units of each placement also reserved on the warehouse's stock row in its transaction
// (a conditional block sent with its other writes) and the pool's scripts reading the identity of
// the Redis data: BENCH_HOT=1 puts every placement on one SKU (one pool field, one stock row that
// each placement's transaction locks until its commit). The test build, server and wrk pinned to
// cores 4-7, 10 s each, the trees taken in turn on the 8-core machine shared with other
// engineers' builds and tests (load average 20 to 22): spread SKUs 512 requests/s (p99 322 ms)
// before, 566 (296 ms) after; one hot SKU 529 (313 ms) before, 526 (264 ms) after; 7.1 and 8.1
// statements per placement by the data layer's count (the reservation counted as one, though it
// travels with the batch), 30.3 and 32.4 Redis commands (the scripts' INFO calls counted). An earlier
// pair taken apart in time moved with the neighbours more than with the change (before 889 and
// 989, after 489 and 389 requests/s).
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/domain/warehousedomain/inventory/pool.h"
#include "app/service/redisservice/pool.h"
#include "bench/wrk_load.h"

namespace {

constexpr const char* kCookie = "domain=one.test; vsf-currency=USD";
constexpr int kMembers = 1000;
constexpr int kSkus = 100;
constexpr int kFirstSku = 1000;

// The body of the member whose address is `address`, buying one unit of `sku`.
std::string Body(const std::string& address, const std::string& sku) {
    return "{\"preview_serial_id\":\"bench\",\"fx_id\":\"7\",\"shopping_list\":[{\"sku_id\":\"" + sku +
           "\",\"num\":1,\"sku_prop\":\"one size\"}],\"address_id\":\"" + address +
           "\",\"billing_address_id\":\"" + address +
           "\",\"express\":[{\"shop_id\":\"1\",\"carry_id\":\"51\"}]}";
}

// The Lua body of the request's member n, buying SKU kFirstSku + n % kSkus, or kFirstSku alone
// when `hot`.
std::string Lua(bool hot) {
    const std::string sku = hot ? std::to_string(kFirstSku)
                                : "' .. (" + std::to_string(kFirstSku) + " + n % " + std::to_string(kSkus) + ") .. '";
    return "'" + Body("' .. (100000 + n) .. '", sku) + "'";
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    int ioThreads = argc > 2 ? std::atoi(argv[2]) : 4;
    // BENCH_HOT=1: every placement buys the same SKU (one pool field, one stock row).
    const bool hot = benchload::EnvSet("BENCH_HOT");
    testsupport::ScratchDb scratch;
    std::string prefix = testsupport::UniqueName("ordercreatebench_") + ":";
    benchload::Prepare(scratch, prefix);
    const std::string members = std::to_string(kMembers);
    const std::string first = std::to_string(kFirstSku);
    const std::string last = std::to_string(kFirstSku + kSkus - 1);
    scratch.Exec(
        "INSERT INTO admin_configs (name, value) VALUES ('currency', "
        "'{\"pay\":[\"USD\"],\"view\":[\"USD\"]}')"
        " ON DUPLICATE KEY UPDATE value = VALUES(value);"
        "INSERT INTO mall_shops (shop_id, user_id, title, shipping_policy, currency_setter) VALUES "
        "(1, 1, 'one', 'default', '{\"quote_currency\":\"USD\",\"exchange_rates\":[{\"currency\":\"USD\","
        "\"rate\":1}]}');"
        "INSERT INTO mall_shop_domain (shop_id, domain) VALUES (1, 'one.test');"
        "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, is_default) VALUES "
        "(1, 1, 'default', 'en-US', 'USD', 1);"
        "INSERT INTO mall_configs (shop_id, name, lang, config, is_default) VALUES "
        "(1, 'PsCountry', 'en-US', '[{\"simple_speech\":\"US\"}]', 1);"
        "INSERT INTO mall_fare_template (fare_id, shop_id, fare_name, region) VALUES (1, 1, 't', '[\"US\"]');"
        "INSERT INTO mall_carry_mode (carry_id, shop_id, fare_id, carry_name, remark, billing_method, "
        "fixed_freight) VALUES (51, 1, 1, 'five', 'r', 1, 5);"
        "INSERT INTO mall_warehouse (warehouse_id, name, shop_id) VALUES (101, 'main', 1);"
        "INSERT INTO mall_goods (good_id, shop_id, title, on_shelves, isgift) SELECT seq, 1, CONCAT('G', "
        "seq), "
        "1, 0 FROM seq_" +
        first + "_to_" + last +
        ";"
        "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, price, stock_num) SELECT seq, 1, seq, "
        "'', "
        "9.99, 100000000 FROM seq_" +
        first + "_to_" + last +
        ";"
        "INSERT INTO mall_warehouse_stock (warehouse_id, sku_id, stock_quantity, shop_id) SELECT 101, seq, "
        "100000000, 1 FROM seq_" +
        first + "_to_" + last +
        ";"
        "INSERT INTO mall_members (member_id, nick, email, salt) SELECT seq, CONCAT('m', seq), "
        "CONCAT('m', seq, '@bench.example'), 'abcdef' FROM seq_1_to_" +
        members +
        ";"
        "INSERT INTO mall_address (address_id, member_id, country, state, city, first_name) "
        "SELECT 100000 + seq, seq, 'US', 'NY', 'New York', CONCAT('M', seq) FROM seq_1_to_" +
        members + ";");
    for (int sku = kFirstSku; sku < kFirstSku + kSkus; ++sku)
        redisservice::DefaultPool()->Command("HSET", redisservice::Key{inventory::Pool::Key(101)},
                                             std::to_string(sku), 100000000);

    std::vector<std::string> tokens = benchload::MemberTokens(kMembers);
    auto server = benchload::StartServer(ioThreads);

    httptest::Request probe;
    probe.method = "POST";
    probe.target = "/mall/order/create";
    probe.body = Body("100001", first);
    probe.headers = {
        {"Content-Type", "application/json"}, {"Cookie", kCookie}, {"Authorization", "Bearer " + tokens[0]}};
    benchload::MustAnswer(server->Port(), probe);

    auto placed = [&] {
        return std::stoll(testsupport::QueryText(scratch, "SELECT COUNT(*) FROM mall_order")[0][0].value());
    };
    const int64_t before = placed();
    std::printf("order placement, 1 line, %d members, %d SKUs, wrk -t4 -c64 -d%ds, %d I/O threads\n",
                kMembers, hot ? 1 : kSkus, seconds, ioThreads);
    benchload::PrintWrkHeader(server->Port(), seconds, ioThreads);
    const std::string script = benchload::MemberScript(tokens, "/mall/order/create", kCookie, Lua(hot));
    benchload::RunWrk(scratch, server->Port(), "/mall/order/create", script, seconds, false);
    const int64_t orders = placed() - before;
    std::printf("orders placed: %lld, %.1f orders/s\n", static_cast<long long>(orders),
                static_cast<double>(orders) / seconds);
    benchload::RunPairs(server->Port(), "/mall/order/create", script);
    // The answers of a burst of 50 clients with 20 placements each, every member once, by code.
    std::map<int64_t, int> codes;
    std::mutex mu;
    std::vector<std::thread> clients;
    for (int c = 0; c < 50; ++c)
        clients.emplace_back([&, c] {
            for (int i = 0; i < 20; ++i) {
                int m = (c * 20 + i) % kMembers + 1;
                httptest::Request req = probe;
                req.body = Body(std::to_string(100000 + m), std::to_string(kFirstSku + (hot ? 0 : m % kSkus)));
                req.headers.back().second = "Bearer " + tokens[m - 1];
                std::string body = httptest::Send(server->Port(), req).body;
                int64_t code = std::atoll(benchload::Match(body, R"re("code":(-?\d+))re", "-1").c_str());
                std::lock_guard lock(mu);
                ++codes[code];
                if (code != 0 && codes[code] == 1)
                    std::printf("first answer %lld: %s\n", static_cast<long long>(code),
                                body.substr(0, 200).c_str());
            }
        });
    for (auto& t : clients) t.join();
    std::printf("burst of 1,000 placements by code:");
    for (const auto& [code, n] : codes) std::printf(" %lld: %d", static_cast<long long>(code), n);
    std::printf("\n");
    server->Stop();
    testsupport::DropRedisKeys(prefix);
    return 0;
}
