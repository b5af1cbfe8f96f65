// The storefront cart under load: POST /mall/cart/add (one unit of a random SKU for a random
// member) and /mall/cart/get (a member with 5 rows, priced in the request's currency), with
// 10,000 members and 1,000 SKUs in stock, over a real server on a free port, loaded by wrk (64
// connections; a Lua script rotating member tokens, SKUs and the storefront cookies). Prints
// requests per second, p50 and p99 latency, SQL statements per request (counted by the data
// layer of this process, and by the MariaDB server's `Questions` counter) and Redis commands
// per request (the calls of `INFO commandstats`). Both server counters are global: other
// clients of a shared server add to them.
//
// Target on 4 cores: cart add at least 2,000 requests/s.
//
// With the SKU and its texts read after the member's lock from the catalogue's copies (the
// locking statement reads only the member's rows), side by side with the tree before on the idle
// 8-core machine, the sockets, 10 s a path: greeting 79,107 before and 85,854 after; cart add
// 4,914 (6.2%) and 8,253 (9.6%) requests/s, first adds 4,684 and 7,465, repeat adds 4,872 and
// 9,298, 4.0 statements (Questions) each way; cart get 7,453 and 8,020.
//
// Measured here (server and wrk pinned to 4 of 8 cores shared with other engineers' builds and
// tests, load average 11 to 17; MariaDB 10.11 on loopback outside the pin), one run of 20 s:
// add 870 requests/s, p50 70 ms, p99 151 ms, 13 statements per request (the SKU, goods, view
// detail and increment reads; 13.9 by Questions), 0 Redis commands; get of 5 rows 1,868
// requests/s, p50 32 ms, p99 67 ms, 4 statements, 0 Redis commands. Not measured on an idle
// machine.
//
// Statements after the SKU came to be read with its goods and the member's row of it, its view
// texts in one statement, the row raised by its key and a first add's lock read with the
// member's rows (`taskset -c 2-7`, other engineers' builds running): an add whose member has
// the SKU's row 3 (the SKU, the texts, the increment), a first add 6 (the same two reads, START,
// the member's lock with the count of the member's rows and the SKU's row, the insert, COMMIT),
// besides 1.5 reads of the storefront context (the shop's domain, the view of the French
// cookie). Per add, 5 s: 4.9 (5.6 by Questions), 4.05 without the context by the server's
// log (a third of the adds first ones); 20 s: 5.2 (6.5 by Questions), first adds the most.
// Get of 5 rows 4, as before.
//
// With the storefront context kept in each process's memory and the default sizes (64
// workers, 16 connections), one run of 20 s on the idle 8-core machine, the Release build, 4
// I/O threads: greeting 68,042 requests/s; add 4,682 (6.9% of it), 3.6 statements (4.8 by
// Questions), 2.0 Redis commands; get of 5 rows 6,541 (9.6%), 3.0 statements. Before, 8 s in
// the same quiet window: add 2,610, 13.0 (13.7); get 5,507, 4.0.
//
// With transactions on connections kept with autocommit off (no START), the cart row's random
// id drawn from the thread's random bytes (libuuid made six system calls per id) and one look
// at the settings file per request (four before): 28 system calls per add before, 17 after
// (`strace -c`). The two trees taken in turn twice on the idle 8-core machine, the sockets,
// 10 s: add 8,607 and 8,400 (10.0%, 10.1%) before, 9,284 and 8,099 (11.5%, 9.9%) after, the
// noise larger than the change; earlier runs of the final tree gave 10,833 (11.5%) and 9,360
// (11.0%). Statements by Questions 4.0 before, 3.0 after.
//
// The adds run three times: SKUs at random (each thread seeding its own random numbers; before,
// the four threads replayed the same members and SKUs, so that most adds after the first
// thread's were repeats and the mix moved with the run's length), then only first adds, then
// only repeat adds ("?first", "?repeat": the same path). With the seeded script nearly every
// random add is a first one. Statements per add, 5 s each (`taskset -c 2-7`, other engineers'
// builds running), own / by Questions: before, random 4.0 / 6.0, first 4.0 / 6.0 (the SKU, the
// texts, START, the member's lock with the member's rows, the insert, COMMIT), repeat 3.0 /
// 3.0 (the SKU with the member's row, the texts, the increment); the unseeded script gave 4.4
// by Questions. After the add came to run in one transaction whose first statement locks the
// member's row and reads the member's rows, the SKU with its goods and its texts: 2.0 / 4.0
// for random, first and repeat adds alike (START, that read, the insert or the increment,
// COMMIT). Get of 5 rows 3.0, as before.
//
// With the add's write and its COMMIT sent as one statement (a compound statement, values
// bound), the two trees taken in turn twice, 8 s a path, on the 8-core machine while other
// load came and went (load average 2 to 25): statements by Questions 3.0 before, 2.0 after;
// round trips to MariaDB per add (`strace` of the sends) 3.0 and 2.0; CPU per add (5 s over
// `Com_commit`) server 606 and 680 µs before, 466 and 535 µs after, MariaDB 611 and 693 before,
// 526 and 566 after; add 4,786 (9.3%) and 3,670 (7.3%) requests/s before, 6,536 (10.5%) and
// 5,376 (14.5%, the greeting measured in a busy moment) after. Taken in turn twice again in a
// calmer window (greeting 73,860 to 84,295): server 545 and 525 µs before, 494 and 545 after;
// MariaDB 520 and 504 before, 477 and 534 after; add 6,169 and 6,501 (8.2%, 7.9%) before, 6,576
// and 6,213 (7.8%, 8.4%) after: one round trip of four is within the noise there.
//
// With BENCH_PAIRS=7 (2 s of the greeting and 2 s of the path in turn, the share's median),
// one run of 8 s a path on the 8-core machine in a calm hour (greeting 123,583 in the first
// run): add 9,203 requests/s (7.4%), pairs 9.7% (8.3% to 11.6%); first adds 8.9% (8.2% to
// 9.4%); repeat adds 11.7% (8.5% to 13.2%); get of 5 rows 7.0% (6.6% to 7.6%).
//
//   TARVO_TEST_MYSQL_PORT=13306 TARVO_TEST_REDIS_PORT=16379 TARVO_TEST_DB_PASSWORD_FILE=...
//   build/bench/bench_server_cart [seconds per path, default 20] [I/O threads, default 4]
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/model/context.h"
#include "app/service/mall/member.h"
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

constexpr int kMembers = 10000;
constexpr int kSkus = 1000;

// What the adds of a run are: SKUs drawn at random (mostly first adds, a few repeats and, in
// long runs, full carts), only first adds (each member's cart without the SKU and below ten
// rows), or only repeat adds (every member's cart has SKU 1).
enum class Adds { Mixed, First, Repeat };

// The wrk script: each request takes the next member's token, a SKU as `adds` says (none for
// the list) and one of the cookie sets. Every thread seeds its own random numbers from its
// number and starts at its own place: unseeded, all four would replay the same members and
// SKUs, and the share of repeat adds would grow with the run's length. For first adds each
// thread walks its own quarter of the members and takes SKU 2 on its first walk, 3 on its
// second and so on: ten walks (a run of 100,000 requests) before a cart is full.
std::string Script(const std::vector<std::string>& tokens, const std::string& path, std::optional<Adds> adds) {
    std::string s = "local tokens = {\n";
    for (const auto& t : tokens) s += "\"" + t + "\",\n";
    s += "}\nlocal cookies = {\"domain=bench.example; vsf-currency=USD\", "
         "\"domain=bench.example; vsf-locale=fr-FR; vsf-currency=EUR\"}\n"
         "local n, first, span, walked = 0, 0, #tokens, 0\n"
         "local threads = 0\n"
         "function setup(thread) thread:set(\"id\", threads); threads = threads + 1 end\n"
         "function init(args)\n"
         "  math.randomseed(7919 * ((id or 0) + 1))\n";
    s += adds == Adds::First ? "  span = math.floor(#tokens / 4); first = (id or 0) * span; n = 0\n"
                             : "  n = math.random(#tokens) - 1\n";
    s += "end\n"
         "function request()\n"
         "  n = n + 1\n"
         "  if n > span then n = 1; walked = walked + 1 end\n"
         "  local member = first + n\n";
    if (!adds) s += "  local body = '{}'\n";
    else {
        std::string sku = *adds == Adds::Mixed  ? "math.random(" + std::to_string(kSkus) + ")"
                          : *adds == Adds::First ? "walked + 2"
                                                 : "1";
        s += "  local sku = " + sku +
             "\n"
             "  local body = '{\"good_id\":' .. sku .. ',\"sku_id\":' .. sku .. ',\"num\":1}'\n";
    }
    s += "  local h = {[\"Content-Type\"] = \"application/json\", [\"Authorization\"] = \"Bearer \" .. "
         "tokens[member],\n"
         "             [\"Cookie\"] = cookies[member % 2 + 1]}\n"
         "  return wrk.format(\"POST\", \"" +
         path + "\", h, body)\nend\n";
    return s;
}

// Loads `path` (the label, a query naming the kind of adds) with the script for its path.
void Load(const testsupport::ScratchDb& db, uint16_t port, const std::vector<std::string>& tokens,
          const std::string& label, std::optional<Adds> adds, int seconds) {
    const std::string path = label.substr(0, label.find('?'));
    httptest::Request probe;
    probe.method = "POST";
    probe.target = path;
    probe.body = adds ? "{\"good_id\":1,\"sku_id\":1,\"num\":1}" : "{}";
    probe.headers = {{"Content-Type", "application/json"},
                     {"Cookie", "domain=bench.example; vsf-currency=EUR"},
                     {"Authorization", "Bearer " + tokens.front()}};
    benchload::MustAnswer(port, probe);
    benchload::RunWrk(db, port, label, Script(tokens, path, adds), seconds);
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    int ioThreads = argc > 2 ? std::atoi(argv[2]) : 4;
    testsupport::ScratchDb scratch;
    std::string prefix = testsupport::UniqueName("cartbench_") + ":";
    benchload::Prepare(scratch, prefix);
    const std::string members = std::to_string(kMembers), skus = std::to_string(kSkus);
    // Goods n has one property (Colour) and SKU n of value n, priced 9.99 + n % 7, 1,000,000 in stock.
    scratch.Exec(
        "INSERT INTO admin_configs (name, value) VALUES ('currency', "
        "'{\"pay\":[\"USD\"],\"view\":[\"USD\",\"EUR\"]}')"
        " ON DUPLICATE KEY UPDATE value = VALUES(value);"
        "INSERT INTO mall_shops (shop_id, user_id, title, currency_setter) VALUES (7, 70, 'Bench', "
        "'{\"quote_currency\":\"USD\",\"exchange_rates\":[{\"currency\":\"USD\",\"rate\":1},"
        "{\"currency\":\"EUR\",\"rate\":0.9213}]}');"
        "INSERT INTO mall_shop_domain (shop_id, domain) VALUES (7, 'bench.example');"
        "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, is_default) VALUES "
        "(1, 7, 'default', 'en-US', 'USD', 1), (2, 7, 'France', 'fr-FR', 'EUR', 0);"
        "INSERT INTO mall_members (member_id, nick, email, salt) SELECT seq, CONCAT('m', seq), "
        "CONCAT('m', seq, '@bench.example'), 'abcdef' FROM seq_1_to_" +
        members +
        ";"
        "INSERT INTO mall_goods (good_id, shop_id, title, on_shelves) SELECT seq, 7, CONCAT('Goods ', seq), "
        "1 "
        "FROM seq_1_to_" +
        skus +
        ";"
        "INSERT INTO mall_goods_sub (good_id, shop_id, view_id, title) SELECT seq, 7, 2, CONCAT('Article ', "
        "seq) "
        "FROM seq_1_to_" +
        skus +
        ";"
        "INSERT INTO mall_sku_props (prop_id, prop_name, good_id, shop_id) SELECT seq, 'Colour', seq, 7 "
        "FROM seq_1_to_" +
        skus +
        ";"
        "INSERT INTO mall_sku_values (value_id, prop_id, prop_value, good_id, shop_id) SELECT seq, seq, "
        "'Red', seq, 7 FROM seq_1_to_" +
        skus +
        ";"
        "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, price, stock_num, sku_image) "
        "SELECT seq, 7, seq, CONCAT(seq, ':', seq), 9.99 + seq % 7, 1000000, CONCAT('https://img.example/', "
        "seq) "
        "FROM seq_1_to_" +
        skus +
        ";"
        "ANALYZE TABLE mall_members, mall_goods, mall_goods_sub, mall_skus, mall_sku_props, mall_sku_values");

    std::vector<std::string> tokens = benchload::MemberTokens(kMembers);

    auto server = benchload::StartServer(ioThreads);

    std::printf("storefront cart, %d members, %d SKUs, wrk -t4 -c64 -d%ds, %d I/O threads\n", kMembers, kSkus,
                seconds, ioThreads);
    benchload::PrintWrkHeader(server->Port(), seconds, ioThreads);
    Load(scratch, server->Port(), tokens, "/mall/cart/add", Adds::Mixed, seconds);
    scratch.Exec("DELETE FROM mall_cart");
    Load(scratch, server->Port(), tokens, "/mall/cart/add?first", Adds::First, seconds);
    // Every member with a row of SKU 1.
    scratch.Exec(
        "DELETE FROM mall_cart;"
        "INSERT INTO mall_cart (id, member_id, sku_id, num, shop_id, good_id, title, attr_name, attr_value, "
        "create_time) SELECT seq, seq, 1, 1, 7, 1, 'Goods 1', 'Colour;', 'Red;', NOW() FROM seq_1_to_" +
        members + ";ANALYZE TABLE mall_cart");
    Load(scratch, server->Port(), tokens, "/mall/cart/add?repeat", Adds::Repeat, seconds);
    // Every member with 5 rows for the list.
    scratch.Exec(
        "DELETE FROM mall_cart;"
        "INSERT INTO mall_cart (id, member_id, sku_id, num, shop_id, good_id, title, attr_name, attr_value, "
        "create_time) SELECT m.seq * 8 + k.seq, m.seq, (m.seq * 7 + k.seq * 101) % " +
        skus + " + 1, 1, 7, (m.seq * 7 + k.seq * 101) % " + skus +
        " + 1, 'Goods', 'Colour;', 'Red;', NOW() FROM seq_1_to_" + members +
        " m JOIN seq_0_to_4 k;"
        "ANALYZE TABLE mall_cart");
    Load(scratch, server->Port(), tokens, "/mall/cart/get", std::nullopt, seconds);
    server->Stop();
    testsupport::DropRedisKeys(prefix);
    return 0;
}
