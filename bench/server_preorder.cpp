// The checkout preview under load: POST /mall/order/preorder with 3 lines of 2 shops (two SKUs
// of shop 1, one taxed SKU of shop 2, each shop with a freight template of two carry modes),
// the request's member turning over 16 members (or as many as asked) with their tokens and addresses, over a
// real server on a free port, loaded by wrk (-t4 -c64; a Lua script rotating the members). Prints requests
// per second, p50 and p99 latency, SQL statements per request (counted by the data layer of this process, and
// by the MariaDB server's `Questions` counter) and Redis commands per request (`INFO commandstats`); both
// server counters are global: other clients of a shared server add to them.
//
// Target on 4 cores: at least 1,000 requests/s.
//
// Measured on a loaded machine (8 cores shared with other engineers' builds and tests, load
// average 21 to 26), the test build (-O1), server and wrk pinned to cores 2-7, MariaDB 10.11 on
// loopback outside the pin, runs of 20 s: 269 requests/s, p50 223 ms, p99 425 ms, 21.1
// statements per request (23.4 by Questions), 3.2 Redis commands per request; with this
// branch's test suite running beside it 182 requests/s, p50 315 ms, p99 823 ms, 21.1 (22.1)
// statements, 4.9 Redis commands. With 64 members (one per connection) no better (198
// requests/s beside the suite): no member's lock holds the load back, the statements do. Not
// measured on an idle machine; far below the target as measured.
//
// With the checkout's reads joined (the SKUs with their goods and view texts in one statement,
// the freight templates with their carry modes in one, the tax rates of both shops in one, the
// address read once), one run of 5 s on the same loaded machine: 12.1 statements per request
// (12.2 by Questions), 4 of them the checkout's own and 8 the storefront context's (the shop's
// domain, its settings three times, shop rows four times).
//
// With the storefront context kept in each process's memory and the default sizes (64
// workers, 16 connections), one run of 20 s on the idle 8-core machine, the Release build, 4
// I/O threads: greeting 67,130 requests/s; preview 2,908 (4.3% of it), 4.0 statements (4.0 by
// Questions), 6.0 Redis commands. Before, 8 s in the same quiet window: 1,270, 21.1.
//
// With the cached preview not read back and the member's promotion record read in the round
// trip that stores the preview, one run of 5 s on the loaded machine: 5.1 Redis commands per
// preview before (5 round trips: `redis-cli MONITOR`), 4.0 after (3 round trips); 4.0
// statements before and after.
//
//   TARVO_TEST_MYSQL_PORT=13306 TARVO_TEST_REDIS_PORT=16379 TARVO_TEST_DB_PASSWORD_FILE=...
//   taskset -c 2-7 build/bench/bench_server_preorder [seconds, default 20] [I/O threads, default 4] [members,
//   default 16]
//
// With the checkout's SKUs and tax rows kept with the catalogue's copies, side by side with the
// tree before on the idle 8-core machine, the sockets, 10 s: greeting 79,802 before and 89,765
// after; preview 4,441 (5.6%) and 7,683 (8.6%) requests/s, 3.0 and 1.0 statements (the address),
// 4.0 Redis commands (3 round trips before, 2 after: the token's end is read with the versions).
//
// With BENCH_PAIRS=5, one run of 8 s in a calm hour: greeting 112,673; preview 6,825 (6.1%),
// pairs 5.6% (5.4% to 5.9%), preview 6,742 and greeting 118,724 requests/s (medians); 1.0
// statement, 4.0 Redis commands.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/model/context.h"
#include "app/service/mall/member.h"
#include "bench/wrk_load.h"
#include "boot/server.h"
#include "db/database.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/schema.h"

namespace {

constexpr const char* kCookie = "domain=one.test; vsf-currency=USD";
constexpr const char* kLines =
    "[{\"sku_id\":\"5\",\"num\":1,\"sku_prop\":\"one size\"},{\"sku_id\":\"6\",\"num\":2,\"sku_prop\":\"one "
    "size\"},{\"sku_id\":\"8\",\"num\":1,\"sku_prop\":\"one size\"}]";

// The preview body of the member whose address is `address`.
std::string Body(const std::string& address) {
    return std::string("{\"preview_serial_id\":\"bench\",\"fx_id\":\"7\",\"shopping_list\":") + kLines +
           ",\"address_id\":\"" + address + "\",\"express\":[]}";
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    int ioThreads = argc > 2 ? std::atoi(argv[2]) : 4;
    const int kMembers = argc > 3 ? std::atoi(argv[3]) : 16;
    testsupport::ScratchDb scratch;
    std::string prefix = testsupport::UniqueName("preorderbench_") + ":";
    benchload::Prepare(scratch, prefix);
    const std::string members = std::to_string(kMembers);
    scratch.Exec(
        "INSERT INTO admin_configs (name, value) VALUES ('currency', "
        "'{\"pay\":[\"USD\"],\"view\":[\"USD\",\"EUR\"]}')"
        " ON DUPLICATE KEY UPDATE value = VALUES(value);"
        "INSERT INTO mall_shops (shop_id, user_id, title, currency_setter) VALUES "
        "(1, 1, 'one', '{\"quote_currency\":\"USD\",\"exchange_rates\":[{\"currency\":\"USD\",\"rate\":1},"
        "{\"currency\":\"EUR\",\"rate\":2}]}'),"
        "(2, 1, 'two', "
        "'{\"quote_currency\":\"CNY\",\"exchange_rates\":[{\"currency\":\"USD\",\"rate\":0.5}]}');"
        "INSERT INTO mall_shop_domain (shop_id, domain) VALUES (1, 'one.test'), (2, 'two.test');"
        "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, is_default) VALUES "
        "(1, 1, 'default', 'en-US', 'USD', 1), (2, 1, 'France', 'fr-FR', 'EUR', 0);"
        "INSERT INTO mall_configs (shop_id, name, lang, config, is_default) VALUES "
        "(1, 'PsCountry', 'en-US', '[{\"simple_speech\":\"US\"}]', 1),"
        "(2, 'PsCountry', 'en-US', '[{\"simple_speech\":\"US\"}]', 1);"
        "INSERT INTO mall_fare_template (fare_id, shop_id, fare_name, region) VALUES "
        "(1, 1, 't', '[\"US\"]'), (2, 2, 't', '[\"US\"]');"
        "INSERT INTO mall_carry_mode (carry_id, shop_id, fare_id, carry_name, remark, billing_method, "
        "fixed_freight) VALUES (81, 1, 1, 'eight', 'r', 1, 8), (51, 1, 1, 'five', 'r', 1, 5), "
        "(82, 2, 2, 'eight', 'r', 1, 8), (52, 2, 2, 'five', 'r', 1, 5);"
        "INSERT INTO mall_goods (good_id, shop_id, title, on_shelves, isgift) VALUES "
        "(1, 1, 'Shirt', 1, 0), (2, 1, 'Hat', 1, 0), (4, 2, 'Tea', 1, 0);"
        "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, price, stock_num) VALUES "
        "(5, 1, 1, '', 9.99, 1000000), (6, 1, 2, '', 4, 1000000), (8, 2, 4, '', 20, 1000000);"
        "INSERT INTO mall_sku_tax (sku_id, country_code, tax, good_id, shop_id) VALUES (8, 'US', 0.1, 4, 2);"
        "INSERT INTO mall_members (member_id, nick, email, salt) SELECT seq, CONCAT('m', seq), "
        "CONCAT('m', seq, '@bench.example'), 'abcdef' FROM seq_1_to_" +
        members +
        ";"
        "INSERT INTO mall_address (address_id, member_id, country, state, city, first_name) "
        "SELECT 100 + seq, seq, 'US', 'NY', 'New York', CONCAT('M', seq) FROM seq_1_to_" +
        members + ";");

    std::vector<std::string> tokens = benchload::MemberTokens(kMembers);

    auto server = benchload::StartServer(ioThreads);

    httptest::Request probe;
    probe.method = "POST";
    probe.target = "/mall/order/preorder";
    probe.body = Body("101");
    probe.headers = {
        {"Content-Type", "application/json"}, {"Cookie", kCookie}, {"Authorization", "Bearer " + tokens[0]}};
    // The preview is whole: two orders, no problem beside them.
    auto rep = httptest::Send(server->Port(), probe);
    if (rep.body.find("\"errs\":[]") == std::string::npos || rep.body.find("\"2\":{") == std::string::npos) {
        std::fprintf(stderr, "the preview is not whole: %s\n", rep.body.c_str());
        return 1;
    }
    benchload::MustAnswer(server->Port(), probe);

    std::printf("checkout preview, 3 lines of 2 shops, %d members, wrk -t4 -c64 -d%ds, %d I/O threads\n",
                kMembers, seconds, ioThreads);
    benchload::PrintWrkHeader(server->Port(), seconds, ioThreads);
    benchload::RunWrk(scratch, server->Port(), "/mall/order/preorder",
                      benchload::MemberScript(tokens, "/mall/order/preorder", kCookie,
                                              "'" + Body("' .. (100 + n) .. '") + "'"),
                      seconds);
    server->Stop();
    testsupport::DropRedisKeys(prefix);
    return 0;
}
