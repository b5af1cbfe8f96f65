// One year of a mid-sized platform: the console's and the storefront's pages and the scheduled
// jobs timed over the data set of bench/bigdata.sh (run through it: `bench/bigdata.sh run
// [FACTOR|--full] [options]`), cold (the database server restarted with an empty buffer pool and
// the Redis keys of the run gone) and warm, the median of 5 each, against their budgets; then a
// placement loop alone and beside 16 console order-list and 16 storefront goods-list clients,
// its p99 in both and their ratio.
//
// The server is this process's, on a free loopback port, with the default sizes; MariaDB is the
// benchmark's own (a Unix socket under var/bench-mysql), Redis the local one that scripts/services
// runs (TARVO_TEST_REDIS_PORT), under a key prefix of the run.
//
// BENCH_LIST_READS=N runs the server with `server.listReads: N` (lists served at once; 0: no
// bound) instead of its default.
//
// Options: --cold N and --warm N (runs of each, default 5), --only TEXT (the rows whose name
// holds the text), --no-cold, --no-load (skip the concurrent run), --load-seconds N (of each
// placement phase, default 20), --rounds N (of the triggers' costs with and without them, by
// turns; default 3). A page or job whose first cold run takes longer than 30 s is run that once.
//
// The first placements after a start, rows of their own after the table ("first placement after
// a start, pool stale" and "..., pool gone"; `--only "first placement" --no-load` runs both and
// nothing else): a cold start as the table's, but for the stock pool's hashes, which are either
// kept from before (each built on the database first) with their "source" field set to another
// value, as a Redis restarted from its files holds them, or gone with the rest, as a Redis that
// kept nothing. Then at once the start's warm-up of the pool (boot::WarmStockPool on a thread, as
// the server runs it once it serves) and 16 buyers for 10 s, each placing one unit at a time:
// 8 on the big shop 2 and one on each of shops 1 and 3 to 9, each with members of its own and
// SKUs with ample units of its shop's warehouse. Printed: the big shop's first answer and when
// its first placement was done (budget 1 s from the start), the p50 and p99 of all answers, the
// busy ones (TOO_MANY_ORDERS, SERVICE_BUSY; budget none) and other failures, and when every
// warehouse's hash was built on the data the Redis server holds again (looked at for a minute
// after the buyers). The row's orders are closed afterwards by the close job (their prepays set
// to have ended), so their units come back and the stock stays as loaded.
//
// Measured at the full size (2 GB buffer pool, the test build, the 8-core machine shared with
// other builds; median of 3 cold and 5 warm), before and after the lists read their page's ids
// along the shops' indexes with totals kept per filter for 10 s: console order list page 500
// 1,222 / 532 ms cold / warm before, 2,344 / 19.5 after (the cold run counts the shop's 800,000
// orders once); customers page 500 2,460 / 662 and 1,701 / 19.3; request log page 1 2,695 /
// 1,342 and 3,015 / 4.5, the merchant's own view > 10 s / 1,256 and 421 / 5.1; after-sales 607 /
// 65 and 42 / 18; storefront goods list page 500 2,770 / 84 and 97 / 112; the month's export
// > 10 s / 8.3 s and > 10 s / 8.0 s (now mostly the file's compression). Placement p99 alone
// 15.9 and 13.8 ms, beside the 32 list clients 421 and 88 ms (26.4 and 6.4 times). With the
// lists taking turns of at most `server.listReads` (4) per process and the goods lists' totals
// kept too (1 GB buffer pool, the machine busy with other builds, median of 3): p99 alone 15.4
// and 12.0 ms at factors 0.25 and 1, beside 36.8 and 22.6 ms (2.2 and 1.9 times; without the
// bound 167 and 83.6 ms, 10.4 and 6.8 times), the lists at 206 and 492 a second (330 and 675).
// The month's export again (1 GB buffer pool, the machine busy with other builds, medians of 2
// cold and 3 warm runs before, 3 and 5 after), before and after the sheet's XML was made and deflated in parallel pieces
// as the rows come and four read batches ran at once: > 10 s / 6,613 ms and 2,536 / 1,397 ms
// (the cold run mostly the database's disk); at factor 0.25 2,017 / 1,584 and 532 / 329 ms.
// Cold again at the full size (1 GB buffer pool, the machine shared, medians of three runs of
// 3 cold and 3 warm each): the export 1,747 / 1,094 ms before and 1,605 / 1,045 after its orders
// and lines were read with the sheet's columns only. Its cold reads are pages the rows need
// (orders 2,985, lines 5,478 with their order-number index, prepay details 1,545, members 3,587
// in random order; a covering (member_id, nick, email) index cut the last to 1,490 pages and
// the time by no more than the noise); eight readers instead of four gave 1,421 / 917. The
// sitemap of the big shop is 1,510 to 1,567 ms cold: its goods are on every page of the goods
// table (31,104 pages, 486 MB with the descriptions), read at the disk's rate (one scan 1,590 ms,
// four or eight good_id ranges at once 1,372 to 1,645), and no one index beside the title's can
// hold slug and image (3,084 bytes past the 3,072 of a key; two more could). Its document is
// kept for `sitemap.cacheSeconds` (60 s) in the process, so only a run's first cold pass builds
// it (later cold runs and the warm ones are answered from the file): take `--cold 1` per run.
// At factor 0.25 (1 GB buffer pool, three runs of `--cold 1` each) that first build took 366 to
// 430 ms before and 119 to 134 after the goods' slugs, images and titles were read along keys
// that hold them ((shop_id, good_id, slug), (shop_id, good_id, image_url) and the titles along
// the gift mark's key); with a view row for every goods added by hand (the load makes none) 502
// to 676 before and 111 to 131 after, the view rows' slugs and titles read along keys too.
// The dashboard's minute job over all 50 shops (factor 0.25, 1 GB buffer pool, the machine shared,
// median of 3 cold and 5 warm runs): the first fill, its kept tables emptied, 3,913 / 3,678 ms;
// a run with nothing to count 19.6 / 1.1 ms (one read of the shops to keep); a run after 60 days of
// the big shop were marked 224 / 250 ms (three statements for each day and each customer counted again).
// The full size with a 4 GB buffer pool (median of 5 cold and 5 warm runs; the machine's other
// two cores building): request log p1 1,170 / 3.8 ms before its totals were kept by triggers,
// 15.9 / 2.4 after; its url filter > 9.6 s cold before, 370 / 2.3 ms bounded to 7 days; the
// sitemap 95 / 40 ms; the member's whole order list 1,029 / 125 ms, 699 / 186 with its lines and
// prepay details read at once; the dashboard job's first fill 22.3 / 17.6 s, nothing to do 19 /
// 1.8 ms, 60 marked days 557 ms cold but 7.8 s warm: in the warm runs MariaDB reads each day's
// count by ref on shop_id alone, the big shop's whole (shop_id, create_time, status, payment)
// range (2,453 pages a day, the slow log's plan), and the same statement typed into the client
// reads the day's range (6 pages); why the server's prepared statements take the other plan
// once warm is not found yet.
// The full size again (4 GB buffer pool, the machine shared with 8 engineers' builds, load about
// 40; one cold and the median of 3 warm runs): the big shop's 200,000 customers of a grade with
// their binding answered 2203 before (one IN list of every id), 7,272 / 4,345 ms read 1,000 ids
// per statement; not bound to the grade 4,952 / 3,107, to a group 5,540 / 4,803, a tag's with
// binding 6,028 / 2,350. The platform's member list (500,000 members, 118 MB) 8,110 / 6,862 ms
// written as it is read, and the process's resident memory 813 MB before five calls and 803 to
// 804 MB after each (it grew by about 1.2 GB a call before). The dashboard's user-buy 573 / 1.4 ms
// along the (shop, time) key. A merchant's own log (833,000 rows) by error code 221 / 22 ms and
// by month 91 / 4.9 ms along (app, account, code) and (app, account, time), once the page's rows
// were read by their ids alone and the connections merge no keys (over 10 s before both: the
// rows' read took the whole code's key, the count an intersection of three keys). The close job
// 616 / 26 ms; the export 5,454 / 3,686 ms (not met: 2,000).
// The jobs at the full size again (3 GB buffer pool, the machine shared, load 7 to 14): 7,000
// prepays falling due in one minute closed in 5,900 to 12,474 ms cold / 4,429 to 5,803 warm (22.3 s
// before, its prepays claimed, orders closed and units returned one statement and one Redis call
// each; now 6 a step). The dashboard job's first fill 11,781 / 9,615 ms (32.3 s cold before,
// and past the 30 s read time-out of one statement under load: the customers' sums, a join of
// the customers to their later orders, were planned as a read of the later orders per customer
// and took 7 to 15 s; now two grouped reads added up), nothing to do 13.5 / 1.2 ms, 60 marked
// days 849 / 669 ms. The counting triggers' cost, three rounds with and without by turns (p50):
// placement +8.4% (5.44 / 5.02 ms), a whole payment through the paid notification +4.3% (3.96 /
// 3.80 ms), the payment's status write alone +20.5% (0.67 / 0.56 ms), a write of an old order of
// a kept day +37% (0.24 / 0.17 ms), the request-log writer with 16 writers +17.3% (13,187 /
// 15,946 rows/s; -5% and +8% in two runs before: the load moves more than the triggers cost).
// The full size again on a quieter machine (4 GB buffer pool, load about 8 from other builds;
// medians of 3 cold and 3 warm runs): the grade, group and tag customer lists read a slice of
// 1,000 at a time and written as they are read 2,032 to 2,614 / 1,528 to 2,168 ms, the process's
// resident memory 414 MB before five grade lists and 464 to 488 MB after each; the platform's
// member list 3,621 / 3,071 ms, 579 MB before and 524 to 527 MB after each of five. The export
// 1,214 / 752 ms once each batch's rows were made into the sheet's text on threads of their own
// (the one thread that made them all took 600 to 1,000 ms of a warm export) and eight batches
// were read at once (four: 1,757 / 1,062 against eight's 1,611 / 975 side by side). A member's
// whole list 413 / 120 ms read four slices at once, its ids first along the member's key
// (2,737 / 162 before). Every cold first page within 1 s: order list p1 / p500 390 / 381,
// WAIT_RECEIPT p500 69, customers p1 / p500 540 / 564, the url filter 372, the dashboard's
// real-time data 110 once its days were kept (5,237 when that call made the first fill), the
// console's goods p1 47, the sitemap's first build 463 (a run of its own; later ones are kept).
// The first placements after a start at the full size with a stock row for every SKU (3 GB buffer
// pool, the machine shared with other builds, load 1 to 10; three runs of each, the pool's build
// as it stood): the pool stale, the big shop's first order placed 8,482, 8,546 and 4,961 ms after
// the start (its first answer TOO_MANY_ORDERS within 96 to 183 ms), in the first 10 s 94, 802 and
// 7,588 placed of 15,343, 13,533 and 18,968 answers (p50 5.8, 6.4, 5.7 ms; p99 38.7, 88.4, 21.6),
// all the others busy (3105), none failed otherwise; the warm-up built none (it passes over a
// hash that holds "built", whatever its source) and 70 s after the start 9 of the 50 hashes were
// built again, those the buyers' picks rebuilt. The pool gone: the big shop's first order none
// within 10 s, 7,098 and 8,938 ms; 0, 3,604 and 2,087 placed of 17,266, 22,607 and 22,289 (p99
// 16.8, 16.5, 15.7 ms), the others busy; every hash built again 17,152 ms after the start when
// the warm-up took the lock first (it built all 50 in 17,166 ms), else 9 of 50 after 70 s (it built
// 2 and 1 and passed over the others while the buyers' rebuilds held the lock). One whole build of
// the big shop's warehouse (200,000 SKUs) 2,719 / 2,242 ms cold / warm, median of 5; the
// client's read of its 200,000 rows with a shared lock takes about 500 ms warm. The request-log
// writer's trigger cost in five rounds by turns, two runs: median +17.0% and +17.6%, its rounds
// -3.2, +18.1, +17.1, +17.0, +15.5% and -4.9, +20.1, +16.7, +17.6, +20.0% (a run of one round
// +0.9%): the first round of a run, with the triggers as the process found them (remade by an
// earlier run or not), costs nothing measurable, every round after the run's own drop and remake
// of them 15 to 20%; so the remake seen by the writing process, not the triggers' definitions,
// moves the figure. Not found yet why.
// The same rows once a pick sets only the counts it needs and whole rebuilds go in slices (same
// machine and load; two runs of each): the pool stale, the big shop's first order placed 168 and
// 180 ms after the start (its first answer 0 in 403 and 236 ms), in the first 10 s 5,504 and 5,431
// placed of as many answers (p50 13.9, 14.6 ms; p99 163, 167: the picks wait for the warm-up's
// slices), none busy, none failed; the warm-up built all 50 in 39.5 and 46.0 s. The pool gone:
// first order 117 and 138 ms after the start, 6,603 and 5,664 placed, none busy (p99 133, 168 ms);
// all 50 built in 39.8 and 43.0 s. One whole rebuild of the big shop's warehouse 10,122 / 9,864
// ms, in 400 slices with the lock free between them (budget: within the reconciliation's minute).
// The reconciliation over every warehouse (1,000,000 SKUs) when all agree 9,775 / 9,093 ms (one
// cold, median of two warm), 2,000 slices each compared with a snapshot of its own; when every
// hash is gone, its rebuilds of all 50 warehouses about 44 s.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/com/jwt/jwt.h"
#include "app/domain/orderdomain/fsm.h"
#include "app/domain/orderdomain/notify/notify.h"
#include "app/domain/warehousedomain/inventory/pool.h"
#include "app/model/entity/sys_log.h"
#include "app/model/context.h"
#include "app/model/identity.h"
#include "app/service/admin/membergrade.h"
#include "app/service/mall/member.h"
#include "app/service/mall/order.h"
#include "app/service/redisservice/pool.h"
#include "app/service/sys/log.h"
#include "boot/server.h"
#include "boot/stockpool.h"
#include "db/database.h"
#include "internal/cron/cron.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "utility/datetime.h"
#include "xerror/xerror.h"

#include <spdlog/spdlog.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

std::string Env(const char* name, const char* dflt = "") {
    const char* v = std::getenv(name);
    return v && *v ? v : dflt;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t at = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

struct Options {
    int cold = 5;
    int warm = 5;
    std::string only;
    bool noCold = false;
    bool noLoad = false;
    int loadSeconds = 20;
    int rounds = 3;
};

// The configuration: the benchmark's database through its socket, the local Redis under the
// run's prefix, token keys of the run.
std::string Configure(const std::string& dbName, const std::string& prefix) {
    std::string path = testsupport::WriteTestConfig(
        dbName, prefix,
        "jwt:\n  sign: \"console-key-for-bench-0123456789abcdef\"\n  expires: 3600\n"
        "jwtmall:\n  sign: \"storefront-key-for-bench-0123456789abc\"\n  expires: 3600\n",
        "  listCountTtl: 10\n" +
            (Env("BENCH_LIST_READS").empty() ? std::string() : "  listReads: " + Env("BENCH_LIST_READS") + "\n"));
    std::string text;
    {
        std::ifstream in(path);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string from = "    maxOpen: 8\n";
    size_t at = text.find(from);
    if (at == std::string::npos) {
        std::fprintf(stderr, "the test configuration has no line \"%s\"\n", from.c_str());
        std::exit(1);
    }
    text.replace(at, from.size(), "    socket: \"" + Env("BENCH_MYSQL_SOCKET") + "\"\n    maxOpen: 32\n");
    std::ofstream(path, std::ios::trunc) << text;
    db::DB().Reload();
    internal::RegisterServices();
    return path;
}

// Waits until the database answers again (after a restart).
void AwaitDb() {
    for (int i = 0; i < 200; ++i) {
        try {
            db::DB().Query("SELECT 1");
            return;
        } catch (const std::exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    std::fprintf(stderr, "the database did not come back\n");
    std::exit(1);
}

// A cold start: the database server restarted (its buffer pool empty) and the run's Redis keys
// gone (cached counts and pages with them), but for those `keep` names (without the prefix).
void GoCold(const std::string& prefix, const std::set<std::string>& keep = {}) {
    std::string cmd = Env("BENCH_SCRIPT") + " restart >/dev/null";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "%s failed\n", cmd.c_str());
        std::exit(1);
    }
    db::DB().Reload();
    AwaitDb();
    if (keep.empty()) {
        testsupport::DropRedisKeys(prefix);
        return;
    }
    auto pool = redisservice::DefaultPool();
    for (const auto& k : pool->Command("KEYS", prefix + "*").elements)
        if (!keep.count(k.str.substr(prefix.size()))) pool->Command("DEL", k.str);
}

// The table's rows name only the fields they need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
struct Step {
    std::string name;
    double warmBudget;  // ms
    double coldBudget;  // ms
    std::function<bool(std::string*)> run;  // answers whether it succeeded
    bool job = false;
    std::function<void()> before;  // made ready for each run, outside its time
};

httptest::Request Post(const std::string& path, const std::string& body, const std::string& token,
                       const std::string& cookie = "") {
    httptest::Request r;
    r.method = "POST";
    r.target = path;
    r.body = body;
    r.headers = {{"Content-Type", "application/json"}};
    if (!token.empty()) r.headers.emplace_back("Authorization", "Bearer " + token);
    if (!cookie.empty()) r.headers.emplace_back("Cookie", cookie);
    return r;
}

httptest::Request Get(const std::string& target, const std::string& token, const std::string& cookie = "") {
    httptest::Request r;
    r.target = target;
    if (!token.empty()) r.headers.emplace_back("Authorization", "Bearer " + token);
    if (!cookie.empty()) r.headers.emplace_back("Cookie", cookie);
    return r;
}

// A page answered with the envelope's code 0 (or, for a document, status 200); the request is
// made at each run (the tokens are issued again after a cold start).
std::function<bool(std::string*)> Page(uint16_t port, std::function<httptest::Request()> make) {
    return [port, make](std::string* why) {
        const httptest::Request req = make();
        auto rep = httptest::Send(port, req);
        bool ok = rep.ok && rep.status == 200 &&
                  (req.target.find(".xml") != std::string::npos || rep.body.find("\"code\":0") != std::string::npos);
        if (!ok && why)
            *why = rep.ok ? std::to_string(rep.status) + " " + rep.body.substr(0, 200)
                          : "no whole reply within the client's 10 s";
        return ok;
    };
}

std::string ConsoleToken(int64_t shop, int64_t role) {
    model::Context ctx = model::Context::Background();
    model::Identity u;
    u.Id = shop;  // the merchant account of shop n is n
    u.ShopId = shop;
    u.Role = role;
    u.Username = "bench" + std::to_string(shop);
    u.App = "admin";
    u.Expires = 3600 * 6;
    u.Exp = static_cast<int64_t>(std::time(nullptr)) + u.Expires;
    return jwt::GenerateLoginToken(ctx, u, false);
}

std::string MemberToken(int64_t member) {
    model::Context ctx = model::Context::Background();
    return service::mall::MallMember().GenerateToken(ctx, {member, "en-US", "86"});
}

// A time as a query value ("2026-06-01+00:00:00").
std::string Query(std::string text) {
    std::replace(text.begin(), text.end(), ' ', '+');
    return text;
}

std::string Text(db::Sql sql) {
    auto r = db::DB().Query(sql);
    return r.Rows() ? r.At(0, 0).text : "";
}

// The resident memory of this process (the server's and the client's), in MB.
double ResidentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// A grade of the big shop (3 each: shop n's are 3n to 3n + 2).
constexpr const char* kGradeOfShop2 = "{\"grade_id\":6,\"shop_id\":2,\"cons_amt\":0,\"tot_ord\":0}";

// A group and a tag of the big shop, each with a few of its customers.
void GroupAndTagOfShop2() {
    db::DB().Exec("INSERT IGNORE INTO mall_member_groups (id, group_name, group_type, group_condition, shop_id)"
                  " VALUES (900001, 'bench', '', '', 2)");
    db::DB().Exec("INSERT IGNORE INTO mall_member_group_relations (member_id, group_id) VALUES (10, 900001), (20, 900001)");
    db::DB().Exec("INSERT IGNORE INTO mall_member_tags (id, content, shop_id) VALUES (900001, 'bench', 2)");
    db::DB().Exec("INSERT IGNORE INTO mall_member_tag_associations (member_id, tag_id) VALUES (10, 900001), (20, 900001)");
}

// Role 2 may read the request log (its merchant's own rows).
void GrantLogRole() {
    db::DB().Exec("INSERT IGNORE INTO sys_resources (resource_id, path, cat) VALUES (900001, '/admin/log/list', 'admin')");
    db::DB().Exec("INSERT IGNORE INTO sys_resource_group_apis (res_group_id, resource_id) VALUES (900001, 900001)");
    db::DB().Exec("INSERT IGNORE INTO admin_menu_perms (menu_id, res_group_id) VALUES (900001, 900001)");
    db::DB().Exec("INSERT IGNORE INTO admin_role_menu (role_id, menu_id) VALUES (2, 900001)");
}

// The storefront of shop n (its domain cookie), in dollars.
std::string ShopCookie(int64_t shop) { return "domain=shop" + std::to_string(shop) + ".test; vsf-currency=USD"; }

// A placement of one unit of a SKU of the shop by a member, to the member's address (members 1
// to 1,000 have one, 100,000 + the member's id), carried by the platform shop's carry mode (51:
// every shop ships by the platform's templates).
httptest::Request Placement(int64_t shop, int64_t member, int64_t sku, const std::string& token) {
    const std::string body =
        "{\"preview_serial_id\":\"bench\",\"fx_id\":\"7\",\"shopping_list\":[{\"sku_id\":\"" + std::to_string(sku) +
        "\",\"num\":1,\"sku_prop\":\"one size\"}],\"address_id\":\"" + std::to_string(100000 + member) +
        "\",\"billing_address_id\":\"" + std::to_string(100000 + member) + "\",\"express\":[{\"shop_id\":\"" +
        std::to_string(shop) + "\",\"carry_id\":\"51\"}]}";
    return Post("/mall/order/create", body, token, ShopCookie(shop));
}

// Placements one after the other for `seconds`: each one's time in ms.
std::vector<double> PlacementLoop(uint16_t port, const std::vector<std::string>& tokens, int seconds,
                                  int& failed) {
    std::vector<double> times;
    auto end = Clock::now() + std::chrono::seconds(seconds);
    int64_t i = 0;
    while (Clock::now() < end) {
        int64_t member = i % static_cast<int64_t>(tokens.size()) + 1;
        auto req = Placement(1, member, 1 + i % 20, tokens[static_cast<size_t>(member - 1)]);
        auto t0 = Clock::now();
        auto rep = httptest::Send(port, req);
        times.push_back(Ms(Clock::now() - t0));
        if (rep.body.find("\"code\":0") == std::string::npos) {
            if (failed++ == 0) std::printf("  a placement failed: %s\n", rep.body.substr(0, 200).c_str());
        }
        ++i;
    }
    return times;
}

// One run of the dashboard's job, as the scheduler runs it.
bool KeepTongjiDays(std::string* why) {
    model::Context ctx = model::Context::Background();
    cron::KeepTongjiDays(redisservice::NewRedisService, ctx);
    const std::string yesterday = utility::DateTime{utility::DateTime::Now().unix - 86400}.FormatDate();
    auto r = db::DB().Query("SELECT (SELECT COUNT(*) FROM mall_tongji_stale),"
                            " (SELECT COUNT(*) FROM mall_tongji_shop WHERE done_day < ?)",
                            {yesterday});
    const int64_t left = db::detail::CellInt(r.At(0, 0), "marks"), behind = db::detail::CellInt(r.At(0, 1), "shops");
    if (left || behind) {
        if (why) *why = std::to_string(left) + " marks left, " + std::to_string(behind) + " shops behind";
        return false;
    }
    return true;
}

// Changes of one order on each of 60 days of the big shop spread over its year: its payment moved
// by a cent and put back (each change marks the order's day and customer for the job).
void MarkOldDays() {
    auto r = db::DB().Query(
        "SELECT MIN(`id`) FROM `mall_order` WHERE `shop_id` = 2 AND `create_time` < UTC_DATE() - INTERVAL 1 DAY"
        " GROUP BY DATE(`create_time`) ORDER BY MIN(`id`)");
    const size_t step = std::max<size_t>(1, r.Rows() / 60);
    for (size_t i = 0, n = 0; i < r.Rows() && n < 60; i += step, ++n) {
        const int64_t id = db::detail::CellInt(r.At(i, 0), "id");
        db::DB().Exec("UPDATE `mall_order` SET `payment` = `payment` + 0.01 WHERE `id` = ?", {id});
        db::DB().Exec("UPDATE `mall_order` SET `payment` = `payment` - 0.01 WHERE `id` = ?", {id});
    }
}

// 7,000 prepays fall due in one minute: the loaded orders placed just before the last 20 (today's,
// of every shop; not those of the bench's own placements) wait for payment again under a prepay
// that ended a few seconds ago, each with its first line's units held on the line's stock row
// and logged as the reservation, as the placements of a busy minute leave them (the pool is not
// lowered: it is ahead of the rows until the close gives the units back, which it allows).
constexpr int64_t kDueInAMinute = 7000;
void DueInAMinute() {
    const double factor = std::stod(Text("SELECT factor FROM bench_meta"));
    const int64_t loaded = std::llround(2000000 * factor);  // the loader's orders are ids 1 to this
    const int64_t hi = loaded - 20, lo = std::max<int64_t>(1, hi - kDueInAMinute + 1);
    // What an earlier run left held (orders its close did not reach) let go first.
    db::DB().Exec("UPDATE mall_warehouse_stock w JOIN (SELECT l.warehouse_id, l.sku_id, SUM(l.change_quantity) AS n"
                  " FROM mall_stockchange_log l JOIN mall_order o ON l.order_id = o.order_id"
                  " WHERE o.id BETWEEN ? AND ? AND o.status = 'ORDER_WAIT_PAYMENT' AND l.change_quantity > 0"
                  " GROUP BY l.warehouse_id, l.sku_id) h ON h.warehouse_id = w.warehouse_id AND h.sku_id = w.sku_id"
                  " SET w.held = GREATEST(w.held - h.n, 0)",
                  {lo, hi});
    db::DB().Exec("UPDATE mall_order SET status = 'ORDER_WAIT_PAYMENT' WHERE id BETWEEN ? AND ?", {lo, hi});
    db::DB().Exec("UPDATE mall_prepay p JOIN mall_order o ON p.prepay_id = CONCAT('P', o.id)"
                  " SET p.status = 'PREPAID', p.end_time = UTC_TIMESTAMP() - INTERVAL 5 SECOND"
                  " WHERE o.id BETWEEN ? AND ?",
                  {lo, hi});
    db::DB().Exec("DELETE l FROM mall_stockchange_log l JOIN mall_order o ON l.order_id = o.order_id"
                  " WHERE o.id BETWEEN ? AND ?",
                  {lo, hi});
    db::DB().Exec("INSERT INTO mall_stockchange_log (order_id, warehouse_id, sku_id, change_quantity, create_time)"
                  " SELECT o.order_id, 100 + s.shop_id, i.sku_id, i.num, o.create_time FROM mall_order o"
                  " JOIN mall_order_items i ON i.order_id = o.order_id JOIN mall_skus s ON s.sku_id = i.sku_id"
                  " WHERE o.id BETWEEN ? AND ?"
                  " AND i.id = (SELECT MIN(f.id) FROM mall_order_items f WHERE f.order_id = o.order_id)",
                  {lo, hi});
    db::DB().Exec("UPDATE mall_warehouse_stock w JOIN (SELECT l.warehouse_id, l.sku_id, SUM(l.change_quantity) AS n"
                  " FROM mall_stockchange_log l JOIN mall_order o ON l.order_id = o.order_id"
                  " WHERE o.id BETWEEN ? AND ? GROUP BY l.warehouse_id, l.sku_id) h"
                  " ON h.warehouse_id = w.warehouse_id AND h.sku_id = w.sku_id SET w.held = w.held + h.n",
                  {lo, hi});
}

bool ReconcileAll(std::string*) {
    model::Context bg = model::Context::Background();
    inventory::Pool(bg).Reconcile(inventory::Pool::WarehousesOf(bg, 0));
    return true;
}

// A table's triggers as the server holds them, dropped for a timing without them and made
// again from their own text.
class TriggersOff {
public:
    explicit TriggersOff(const std::string& table) {
        auto r = db::DB().Query(
            "SELECT TRIGGER_NAME, ACTION_TIMING, EVENT_MANIPULATION, ACTION_STATEMENT FROM information_schema.TRIGGERS"
            " WHERE TRIGGER_SCHEMA = DATABASE() AND EVENT_OBJECT_TABLE = ? ORDER BY TRIGGER_NAME",
            {table});
        for (size_t i = 0; i < r.Rows(); ++i) {
            const std::string name = r.At(i, 0).text;
            made_.push_back("CREATE TRIGGER `" + name + "` " + r.At(i, 1).text + " " + r.At(i, 2).text + " ON `" +
                            table + "` FOR EACH ROW " + r.At(i, 3).text);
            db::DB().ExecScript(db::ScriptText("DROP TRIGGER `" + name + "`", "bench"));
        }
    }
    ~TriggersOff() {
        for (const auto& text : made_) db::DB().ExecScript(db::ScriptText(text, "bench"));
    }
    size_t Count() const { return made_.size(); }

private:
    std::vector<std::string> made_;
};

// Writes of the request log as its writer makes them, from `threads` writers at once for
// `seconds`: the rows written per second. The rows go again afterwards (through the same
// triggers, or with none, as they were written), so every count stays as it was.
double LogWrites(int threads, int seconds) {
    const int64_t before = db::detail::CellInt(db::DB().Query("SELECT IFNULL(MAX(id), 0) FROM sys_log").At(0, 0), "id");
    std::atomic<int64_t> written{0};
    std::vector<std::thread> writers;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&, t] {
            model::Context ctx = model::Context::Background();
            entity::SysLog row;
            row.AppId = t % 2 ? "admin" : "mall";
            row.MemberId = 2 + t;
            row.Method = "POST";
            row.Module = "order";
            row.Url = "/admin/order/list";
            row.Ip = "127.0.0.1";
            row.Status = "200";
            row.TakeUpTime = 5;
            while (Clock::now() < end) {
                row.CreatedAt = row.UpdatedAt = utility::DateTime::Now();
                service::sys::Log().RealWrite(ctx, row);
                ++written;
            }
        });
    for (auto& w : writers) w.join();
    db::DB().Exec("DELETE FROM sys_log WHERE id > ?", {before});
    return static_cast<double>(written) / seconds;
}

// Payments of orders as the gateway's paid notification applies them (each order given a
// paying flow first, outside the time), one after the other: each one's time in ms.
std::vector<double> NotifyPaid(const std::vector<std::pair<std::string, int64_t>>& orders) {
    for (const auto& [id, member] : orders)
        db::DB().Exec("INSERT IGNORE INTO mall_paying_flow (order_id, paying_id, status) VALUES (?, ?, 0)",
                      {id, "B" + id});
    std::vector<double> times;
    model::Context ctx = model::Context::Background();
    for (const auto& [id, member] : orders) {
        auto t0 = Clock::now();
        notify::Paid(ctx, {"B" + id, "T" + id, std::to_string(member), "2026-06-01 12:00:00"});
        times.push_back(Ms(Clock::now() - t0));
    }
    return times;
}

// Status writes of orders as the payment's state machine makes them (waiting for payment to
// waiting for shipment), one after the other: each one's time in ms.
std::vector<double> PayOrders(const std::vector<std::string>& orders) {
    std::vector<double> times;
    model::Context ctx = model::Context::Background();
    for (const auto& id : orders) {
        auto t0 = Clock::now();
        orderdomain::NewNextFsm(ctx, id, orderdomain::ORDER_WAIT_PAYMENT)->Call();
        times.push_back(Ms(Clock::now() - t0));
    }
    return times;
}

// Writes of old orders of the big shop whose days the dashboard keeps (a payment moved by a
// cent and put back, `n` orders of days spread over the year), one after the other: each
// write's time in ms.
std::vector<double> OldOrderWrites(int n) {
    auto r = db::DB().Query("SELECT id FROM mall_order WHERE shop_id = 2 AND create_time < UTC_DATE() - INTERVAL 1 DAY"
                            " ORDER BY id LIMIT ?",
                            {int64_t{n} * 100});
    std::vector<double> times;
    for (size_t i = 0; i < r.Rows(); i += 100) {
        const int64_t id = db::detail::CellInt(r.At(i, 0), "id");
        auto t0 = Clock::now();
        db::DB().Exec("UPDATE `mall_order` SET `payment` = `payment` + 0.01 WHERE `id` = ?", {id});
        db::DB().Exec("UPDATE `mall_order` SET `payment` = `payment` - 0.01 WHERE `id` = ?", {id});
        times.push_back(Ms(Clock::now() - t0) / 2);
    }
    return times;
}

void PrintCost(const char* what, double with, double without, const char* unit, bool higherIsBetter) {
    const double cost = higherIsBetter ? (without > 0 ? (without - with) / without : 0)
                                       : (without > 0 ? (with - without) / without : 0);
    std::printf("trigger cost, %-44s with %9.2f %s, without %9.2f %s: %+6.1f%% (target below 10%%)  %s\n", what,
                with, unit, without, unit, cost * 100, cost < 0.10 ? "met" : "NOT met");
    std::fflush(stdout);
}

// The envelope's code of a reply; -1 for none (no whole reply, or no envelope).
int ReplyCode(const std::string& body) {
    const std::string tag = "\"code\":";
    size_t at = body.find(tag);
    return at == std::string::npos ? -1 : std::atoi(body.c_str() + at + tag.size());
}

// The stock pool as a start finds it in Redis: every warehouse's hash there but built on other
// Redis data (a Redis restarted from its files: a new run id, so another "source"), or none at
// all (a Redis that kept nothing).
enum class PoolAtStart { Stale, Gone };

// The first placements after a start: a cold start (the database restarted, the run's Redis keys
// gone but for the pool's hashes when they are kept), the pool as `at` says, then at once the
// start's warm-up of the pool (as the server runs it once it serves) and 16 buyers placing one
// unit at a time for `seconds`: 8 on the big shop 2 and one on each of shops 1 and 3 to 9, each
// with members of its shop and SKUs of the shop's warehouse with ample units. Prints the big
// shop's first placement, the placements' p50 and p99, the busy and failed answers, and when
// every warehouse's hash was built on the data the Redis server holds again.
void FirstPlacementsAfterStart(const std::string& name, PoolAtStart at, uint16_t port, const std::string& prefix,
                               int seconds) {
    constexpr int kBuyers = 16;
    constexpr int64_t kBigShop = 2;
    const int64_t otherShops[] = {1, 3, 4, 5, 6, 7, 8, 9};
    auto shopOf = [&](int b) { return b % 2 == 0 ? kBigShop : otherShops[(b / 2) % std::size(otherShops)]; };
    // Each buyer with members of its own (a member places one order at a time).
    std::map<int64_t, int64_t> buyersOf;
    for (int b = 0; b < kBuyers; ++b) ++buyersOf[shopOf(b)];
    std::map<int64_t, std::vector<int64_t>> members, skus;
    std::vector<std::vector<int64_t>> membersOf(kBuyers);
    for (int b = 0; b < kBuyers; ++b) {
        const int64_t shop = shopOf(b);
        if (members.count(shop)) continue;
        auto m = db::DB().Query("SELECT member_id FROM mall_shop_member WHERE shop_id = ? AND member_id <= 1000"
                                " ORDER BY member_id LIMIT ?",
                                {shop, 8 * buyersOf[shop]});
        for (size_t i = 0; i < m.Rows(); ++i) members[shop].push_back(db::detail::CellInt(m.At(i, 0), "member"));
        auto k = db::DB().Query("SELECT w.sku_id FROM mall_warehouse_stock w JOIN mall_skus s ON s.sku_id = w.sku_id"
                                " JOIN mall_goods g ON g.good_id = s.good_id WHERE w.warehouse_id = 100 + ?"
                                " AND g.on_shelves = 1 AND w.stock_quantity - w.held >= 200 ORDER BY w.sku_id LIMIT 400",
                                {shop});
        for (size_t i = 0; i < k.Rows(); ++i) skus[shop].push_back(db::detail::CellInt(k.At(i, 0), "sku"));
        if (static_cast<int64_t>(members[shop].size()) < buyersOf[shop] || skus[shop].empty()) {
            std::printf("%s: shop %lld has too few members with an address or no SKU with stock (load the data set"
                        " again)\n",
                        name.c_str(), static_cast<long long>(shop));
            return;
        }
    }
    for (int b = 0, rank = 0; b < kBuyers; ++b, rank = 0) {
        for (int c = 0; c < b; ++c) rank += shopOf(c) == shopOf(b);
        const auto& all = members[shopOf(b)];
        for (size_t i = static_cast<size_t>(rank); i < all.size(); i += static_cast<size_t>(buyersOf[shopOf(b)]))
            membersOf[static_cast<size_t>(b)].push_back(all[i]);
    }
    const int64_t lastOrder =
        db::detail::CellInt(db::DB().Query("SELECT IFNULL(MAX(id), 0) FROM mall_order").At(0, 0), "id");
    model::Context bg = model::Context::Background();
    const std::vector<uint64_t> warehouses = inventory::Pool::WarehousesOf(bg, 0);
    auto redis = redisservice::DefaultPool();
    // How many warehouses' hashes are built on the data the Redis server holds now.
    auto builtOn = [&](const std::string& source) {
        size_t n = 0;
        for (uint64_t w : warehouses) {
            auto r = redis->Command("HMGET", redisservice::Key{inventory::Pool::Key(w)}, inventory::kBuiltField,
                                    inventory::kSourceField);
            if (r.elements.size() == 2 && !r.elements[0].IsNil() && r.elements[1].str == source) ++n;
        }
        return n;
    };
    std::set<std::string> keep;
    if (at == PoolAtStart::Stale) {
        // Every hash built first (outside the clock), so that the start finds them all.
        const std::string source = inventory::Pool(bg).Source();
        for (uint64_t w : warehouses) {
            auto r = redis->Command("HGET", redisservice::Key{inventory::Pool::Key(w)}, inventory::kSourceField);
            if (r.str != source) inventory::Pool(bg).Rebuild({w});
            keep.insert(inventory::Pool::Key(w));
        }
    }
    GoCold(prefix, keep);
    for (const auto& key : keep)
        redis->Command("HSET", redisservice::Key{key}, inventory::kSourceField, "another-run-of-redis");
    std::vector<std::vector<std::string>> tokens(kBuyers);
    for (int b = 0; b < kBuyers; ++b)
        for (int64_t m : membersOf[static_cast<size_t>(b)]) tokens[static_cast<size_t>(b)].push_back(MemberToken(m));
    const std::string source = inventory::Pool(bg).Source();

    struct Answer {
        int64_t shop;
        double at, ms;  // its start since the start's, and its time
        int code;
        std::string body;
    };
    const auto t0 = Clock::now();
    std::atomic<double> warmedMs{-1};
    std::atomic<size_t> warmedCount{0};
    std::jthread warmUp([&](std::stop_token stop) {
        model::Context ctx = model::Context::Background();
        try {
            warmedCount = boot::WarmStockPool(ctx, [&stop] { return stop.stop_requested(); });
        } catch (const std::exception& e) {
            std::printf("  the start's warm-up failed: %s\n", e.what());
        }
        warmedMs = Ms(Clock::now() - t0);
    });
    std::vector<std::vector<Answer>> answers(kBuyers);
    std::vector<std::thread> buyers;
    const auto end = t0 + std::chrono::seconds(seconds);
    for (int b = 0; b < kBuyers; ++b)
        buyers.emplace_back([&, b] {
            const int64_t shop = shopOf(b);
            const auto& mine = tokens[static_cast<size_t>(b)];
            const auto& shopSkus = skus[shop];
            for (size_t i = 0; Clock::now() < end; ++i) {
                const size_t m = i % mine.size();
                auto req = Placement(shop, membersOf[static_cast<size_t>(b)][m], shopSkus[(static_cast<size_t>(b) * 131 + i) % shopSkus.size()],
                                     mine[m]);
                const auto s0 = Clock::now();
                auto rep = httptest::Send(port, req);
                const int code = rep.ok ? ReplyCode(rep.body) : -1;
                answers[static_cast<size_t>(b)].push_back(
                    {shop, Ms(s0 - t0), Ms(Clock::now() - s0), code, code == 0 ? std::string() : rep.body.substr(0, 200)});
            }
        });
    // Every hash built again: looked at every 50 ms, for at most a minute after the buyers.
    double builtMs = -1;
    size_t built = 0;
    for (const auto giveUp = end + std::chrono::seconds(60); Clock::now() < giveUp;) {
        built = builtOn(source);
        if (built == warehouses.size()) {
            builtMs = Ms(Clock::now() - t0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (auto& t : buyers) t.join();
    warmUp.request_stop();
    warmUp.join();

    std::vector<Answer> all;
    for (auto& a : answers) all.insert(all.end(), a.begin(), a.end());
    std::sort(all.begin(), all.end(), [](const Answer& a, const Answer& b) { return a.at < b.at; });
    std::vector<double> times, bigTimes;
    int64_t placed = 0, busy = 0, failed = 0;
    const Answer* firstBig = nullptr;
    double firstBigPlaced = -1;
    std::string failure;
    std::map<int, int64_t> codes;
    for (const auto& a : all) {
        times.push_back(a.ms);
        ++codes[a.code];
        if (a.code == 0) ++placed;
        else if (a.code == xerror::TOO_MANY_ORDERS.Code() || a.code == xerror::SERVICE_BUSY.Code()) ++busy;
        else if (++failed == 1) failure = a.body;
        if (a.shop != kBigShop) continue;
        bigTimes.push_back(a.ms);
        if (!firstBig) firstBig = &a;
        if (a.code == 0 && (firstBigPlaced < 0 || a.at + a.ms < firstBigPlaced)) firstBigPlaced = a.at + a.ms;
    }
    const bool firstMet = firstBigPlaced >= 0 && firstBigPlaced <= 1000;
    char placedText[64];
    if (firstBigPlaced >= 0)
        std::snprintf(placedText, sizeof placedText, "placed %.1f ms after the start", firstBigPlaced);
    else
        std::snprintf(placedText, sizeof placedText, "none placed within %d s", seconds);
    std::printf("%s: the big shop's first placement answered %d in %.1f ms, its first order %s (budget 1000)  %s\n",
                name.c_str(), firstBig ? firstBig->code : -1, firstBig ? firstBig->ms : 0.0, placedText,
                firstMet ? "met" : "NOT met");
    std::printf("  first %d s: %zu answers to %d buyers on %zu shops, %lld placed, p50 %.1f ms, p99 %.1f ms (the big"
                " shop's p50 %.1f, p99 %.1f); %lld busy (budget 0), %lld failed otherwise  %s\n",
                seconds, all.size(), kBuyers, members.size(), static_cast<long long>(placed), Percentile(times, 0.5),
                Percentile(times, 0.99), Percentile(bigTimes, 0.5), Percentile(bigTimes, 0.99),
                static_cast<long long>(busy), static_cast<long long>(failed), busy == 0 && failed == 0 ? "met" : "NOT met");
    std::string byCode;
    for (const auto& [code, n] : codes) byCode += " " + std::to_string(code) + ": " + std::to_string(n) + ",";
    byCode.pop_back();
    std::printf("  answers by code (-1: no whole reply):%s\n", byCode.c_str());
    if (!failure.empty()) std::printf("  a placement failed: %s\n", failure.c_str());
    if (builtMs >= 0)
        std::printf("  every warehouse's hash (%zu) built again %.1f ms after the start; the start's warm-up built %zu"
                    " in %.1f ms\n",
                    warehouses.size(), builtMs, warmedCount.load(), warmedMs.load());
    else
        std::printf("  %zu of %zu warehouses' hashes built again %d s after the start; the start's warm-up built %zu"
                    " in %.1f ms\n",
                    built, warehouses.size(), seconds + 60, warmedCount.load(), warmedMs.load());
    std::fflush(stdout);

    // The row's orders closed as the close job closes them once their prepays end (their units
    // back on the stock rows and in the pool), so that the next run finds the stock as loaded.
    db::DB().Exec("UPDATE mall_prepay p JOIN mall_prepay_details d ON d.prepay_id = p.prepay_id"
                  " JOIN mall_order o ON o.order_id = d.detail_id"
                  " SET p.end_time = UTC_TIMESTAMP() - INTERVAL 5 SECOND"
                  " WHERE o.id > ? AND o.status = 'ORDER_WAIT_PAYMENT' AND p.status = 'PREPAID'",
                  {lastOrder});
    auto waiting = [&] {
        return db::detail::CellInt(
            db::DB().Query("SELECT COUNT(*) FROM mall_order WHERE id > ? AND status = 'ORDER_WAIT_PAYMENT'", {lastOrder})
                .At(0, 0),
            "waiting");
    };
    for (int64_t before = -1, now = waiting(); now > 0 && now != before; before = now, now = waiting()) {
        model::Context ctx = model::Context::Background();
        service::mall::Order().CloseTimeOutOrder(ctx);
    }
    if (const int64_t left = waiting())
        std::printf("  %lld of the row's orders still wait for payment after the close job\n", static_cast<long long>(left));
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--cold") opt.cold = std::atoi(next().c_str());
        else if (a == "--warm") opt.warm = std::atoi(next().c_str());
        else if (a == "--only") opt.only = next();
        else if (a == "--no-cold") opt.noCold = true;
        else if (a == "--no-load") opt.noLoad = true;
        else if (a == "--load-seconds") opt.loadSeconds = std::atoi(next().c_str());
        else if (a == "--rounds") opt.rounds = std::max(1, std::atoi(next().c_str()));
        else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    const std::string dbName = Env("BENCH_DB");
    if (dbName.empty() || Env("BENCH_MYSQL_SOCKET").empty()) {
        std::fprintf(stderr, "run through bench/bigdata.sh run\n");
        return 2;
    }
    spdlog::set_level(spdlog::level::err);  // the pages' own info lines would bury the table
    const std::string prefix = testsupport::UniqueName("bigdata_") + ":";
    Configure(dbName, prefix);
    GrantLogRole();
    GroupAndTagOfShop2();
    const std::string factor = Text("SELECT factor FROM bench_meta");
    // The month of the export: the seventh of the year the data set covers.
    const std::string monthFrom = Text("SELECT DATE_FORMAT(base + INTERVAL 6 MONTH, '%Y-%m-%d 00:00:00') FROM bench_meta");
    const std::string monthTo =
        Text("SELECT DATE_FORMAT(base + INTERVAL 7 MONTH - INTERVAL 1 DAY, '%Y-%m-%d 23:59:59') FROM bench_meta");

    http::ServerOptions sopts;
    sopts.address = "127.0.0.1:0";
    sopts.ioThreads = 4;
    http::Server server(sopts);
    static model::Context mountCtx = model::Context::Background();
    boot::Mount(mountCtx, server.Routes(), "/nonexistent");
    server.Start();
    const uint16_t port = server.Port();

    // Tokens live in Redis too: issued again after each cold start.
    std::string admin, merchant, buyer;
    auto issue = [&] {
        admin = ConsoleToken(2, 1);     // the big shop's console, administrator role
        merchant = ConsoleToken(2, 2);  // the big shop's merchant, its own log rows
        buyer = MemberToken(10);        // the member with most orders, of shop 2
    };
    issue();
    const std::string shop2 = ShopCookie(2);
    const std::string orderList = "{\"page\":%d,\"limit\":20,\"conditions\":[%s]}";
    auto orders = [&](int page, const std::string& cond) {
        char body[512];
        std::snprintf(body, sizeof body, orderList.c_str(), page, cond.c_str());
        return Post("/admin/order/list", body, admin);
    };
    const std::string waitShip = "{\"field\":\"status\",\"operator\":\"eq\",\"value\":\"ORDER_WAIT_SHIP\"}";
    const std::string waitReceipt = "{\"field\":\"status\",\"operator\":\"eq\",\"value\":\"ORDER_WAIT_RECEIPT\"}";

    std::vector<Step> steps = {
        {"console order list p1", 300, 1000, Page(port, [&] { return orders(1, ""); })},
        {"console order list p500", 300, 1000, Page(port, [&] { return orders(500, ""); })},
        {"console order list status p1", 300, 1000, Page(port, [&] { return orders(1, waitShip); })},
        {"console order list status p500", 300, 1000, Page(port, [&] { return orders(500, waitShip); })},
        {"console order list receipt p500", 300, 1000, Page(port, [&] { return orders(500, waitReceipt); })},
        {"order export, one month", 2000, 2000,
         Page(port, [&] { return Post("/admin/order/export",
                         "{\"start_time\":\"" + monthFrom + "\",\"end_time\":\"" + monthTo + "\",\"status\":\"All\"}",
                         admin); })},
        {"after-sales list p1", 300, 1000, Page(port, [&] { return Post("/admin/after_sales/list", "{\"page_no\":1,\"limit\":20}", admin); })},
        {"after-sales list p500", 300, 1000,
         Page(port, [&] { return Post("/admin/after_sales/list", "{\"page_no\":500,\"limit\":20}", admin); })},
        {"customer list p1", 300, 1000, Page(port, [&] { return Post("/admin/member/shop_member_list", "{\"page\":1,\"limit\":20}", admin); })},
        {"customer list p500", 300, 1000,
         Page(port, [&] { return Post("/admin/member/shop_member_list", "{\"page\":500,\"limit\":20}", admin); })},
        {"request log p1", 300, 1000, Page(port, [&] { return Get("/admin/log/list?page=1&limit=20", admin); })},
        {"request log p500", 300, 1000, Page(port, [&] { return Get("/admin/log/list?page=500&limit=20", admin); })},
        {"request log url filter", 300, 1000, Page(port, [&] { return Get("/admin/log/list?page=1&limit=20&url=order/list", admin); })},
        {"request log error code", 300, 1000, Page(port, [&] { return Get("/admin/log/list?page=1&limit=20&error_code=2201", admin); })},
        {"request log merchant's own", 300, 1000, Page(port, [&] { return Get("/admin/log/list?page=1&limit=20", merchant); })},
        {"request log merchant's p500", 300, 1000, Page(port, [&] { return Get("/admin/log/list?page=500&limit=20", merchant); })},
        {"request log merchant's error code", 300, 1000,
         Page(port, [&] { return Get("/admin/log/list?page=1&limit=20&error_code=2201", merchant); })},
        {"request log merchant's month", 300, 1000,
         Page(port, [&] { return Get("/admin/log/list?page=1&limit=20&start_time=" + Query(monthFrom) +
                                         "&end_time=" + Query(monthTo), merchant); })},
        {"dashboard real-time-data", 100, 1000, Page(port, [&] { return Post("/admin/tongji/real-time-data", "{}", admin); })},
        {"dashboard goods-num", 100, 1000, Page(port, [&] { return Post("/admin/tongji/goods-num", "{}", admin); })},
        {"dashboard order-data", 100, 1000, Page(port, [&] { return Post("/admin/tongji/order-data", "{}", admin); })},
        {"dashboard order-money", 100, 1000, Page(port, [&] { return Post("/admin/tongji/order-money", "{}", admin); })},
        {"dashboard goods-sales", 100, 1000, Page(port, [&] { return Post("/admin/tongji/goods-sales", "{}", admin); })},
        {"dashboard user-buy", 100, 1000, Page(port, [&] { return Post("/admin/tongji/user-buy", "{}", admin); })},
        // The big shop's 200,000 customers whole, as the grade, group and tag pages ask for them.
        {"grade customers with binding", 3000, 3000,
         Page(port, [&] { return Post("/admin/member_grade/get_member_list_by_grade_id_with_bind", kGradeOfShop2, admin); })},
        {"grade customers not bound", 3000, 3000,
         Page(port, [&] { return Post("/admin/member_grade/get_unbind_member_list_by_grade_id", kGradeOfShop2, admin); })},
        {"group customers not bound", 3000, 3000,
         Page(port, [&] { return Post("/admin/member_group_relation/get_list_by_group_id_not_bind",
                                      "{\"GroupId\":900001,\"ShopId\":2}", admin); })},
        {"tag customers with binding", 3000, 3000,
         Page(port, [&] { return Post("/admin/member_tag/bound/list/tag/member", "{\"tag_id\":900001}", admin); })},
        {"platform member list (whole)", 15000, 15000,
         Page(port, [&] { return Post("/admin/member/get_member_list", "{}", admin); })},
        {"console goods list p1", 300, 1000, Page(port, [&] { return Post("/admin/good/list", "{\"page\":1,\"limit\":20}", admin); })},
        {"console goods list p500", 300, 1000, Page(port, [&] { return Post("/admin/good/list", "{\"page\":500,\"limit\":20}", admin); })},
        {"console goods title search", 300, 1000,
         Page(port, [&] { return Post("/admin/good/list", "{\"page\":1,\"limit\":20,\"title\":\"silk\"}", admin); })},
        {"storefront goods list p1", 300, 1000, Page(port, [&] { return Post("/mall/good/list", "{\"page\":1,\"limit\":20}", "", shop2); })},
        {"storefront goods list p500", 300, 1000,
         Page(port, [&] { return Post("/mall/good/list", "{\"page\":500,\"limit\":20}", "", shop2); })},
        {"storefront goods search", 300, 1000,
         Page(port, [&] { return Post("/mall/good/list", "{\"page\":1,\"limit\":20,\"q\":\"silk\"}", "", shop2); })},
        {"member order list (whole)", 300, 1000, Page(port, [&] { return Post("/mall/order/list", "{}", buyer, shop2); })},
        {"member order list p1 of 20", 300, 1000,
         Page(port, [&] { return Post("/mall/order/list", "{\"page\":1,\"limit\":20}", buyer, shop2); })},
        {"sitemap of the big shop", 300, 1000, Page(port, [&] { return Get("/mall/sitemap.xml", "", shop2); })},
        {"grade-binding job run", 30000, 30000,
         [](std::string*) {
             model::Context ctx = model::Context::Background();
             auto& grades = service::admin::MemberGrade();
             while (!grades.AutoBindMember(ctx)) {
             }
             return true;
         },
         true},
        // The dashboard's job over every shop: the first fill (the kept tables emptied), a run
        // with nothing to count, and one after changes of old orders marked 60 days of the big
        // shop (a payment moved and put back: two changes each).
        {"dashboard job first fill", 30000, 30000, KeepTongjiDays, true,
         [] {
             db::DB().Exec("TRUNCATE mall_tongji_day");
             db::DB().Exec("TRUNCATE mall_tongji_member");
             db::DB().Exec("TRUNCATE mall_tongji_shop");
             db::DB().Exec("TRUNCATE mall_tongji_stale");
         }},
        {"dashboard job nothing to do", 1000, 1000, KeepTongjiDays, true},
        {"dashboard job 60 marked days", 1000, 1000, KeepTongjiDays, true, MarkOldDays},
        // One whole build of the big shop's warehouse (200,000 SKUs) from the database: in the
        // background, picks going on between its slices, within the reconciliation's minute.
        {"stock pool rebuild of the big shop", 60000, 60000,
         [](std::string*) {
             model::Context bg = model::Context::Background();
             inventory::Pool(bg).Rebuild({102});
             return true;
         },
         true},
        // The reconciliation's minute over every warehouse (1,000,000 SKUs) when the pool agrees
        // with the database (built first, outside the time): a slice's snapshot compared at a
        // time, within its minute.
        {"stock pool reconciliation, all agree", 60000, 60000, ReconcileAll, true, [] { ReconcileAll(nullptr); }},
        {"close job run", 1000, 1000,
         [](std::string*) {
             model::Context ctx = model::Context::Background();
             service::mall::Order().CloseTimeOutOrder(ctx);
             return true;
         },
         true},
        {"close job, 7,000 due", 60000, 60000,
         [](std::string* why) {
             model::Context ctx = model::Context::Background();
             service::mall::Order().CloseTimeOutOrder(ctx);
             auto r = db::DB().Query("SELECT COUNT(*) FROM mall_prepay WHERE status = 'PREPAID'"
                                     " AND end_time <= UTC_TIMESTAMP()");
             const int64_t left = db::detail::CellInt(r.At(0, 0), "left");
             if (left && why) *why = std::to_string(left) + " due prepays left";
             return left == 0;
         },
         true, DueInAMinute},
    };

    std::printf("big-data benchmark, factor %s (database %s), cold %d and warm %d runs (median)\n", factor.c_str(),
                dbName.c_str(), opt.noCold ? 0 : opt.cold, opt.warm);
    std::printf("%-32s %10s %10s %10s %10s  %s\n", "page or job", "cold ms", "budget", "warm ms", "budget", "met");
    std::fflush(stdout);
    for (auto& s : steps) {
        if (!opt.only.empty() && s.name.find(opt.only) == std::string::npos) continue;
        std::vector<double> cold, warm;
        std::string why;
        bool ok = true;
        auto once = [&]() {
            if (s.before) s.before();
            auto t0 = Clock::now();
            if (!s.run(&why)) ok = false;
            return Ms(Clock::now() - t0);
        };
        bool slow = false;
        if (!opt.noCold)
            for (int i = 0; i < opt.cold && !(slow && i > 0); ++i) {
                GoCold(prefix);
                issue();
                cold.push_back(once());
                slow = cold.back() > 30000;
            }
        // A run of more than 30 s cold is not repeated warm: its table row shows the cold one.
        if (!slow) {
            once();  // warms what the cold runs left cold
            for (int i = 0; i < opt.warm && !(slow && i > 0); ++i) {
                warm.push_back(once());
                slow = warm.back() > 30000;
            }
        }
        double c = Median(cold), w = Median(warm);
        bool met = ok && (warm.empty() || w <= s.warmBudget) && (cold.empty() || c <= s.coldBudget);
        char coldText[32] = "-", warmText[32] = "-";
        if (!cold.empty()) std::snprintf(coldText, sizeof coldText, "%.1f", c);
        if (!warm.empty()) std::snprintf(warmText, sizeof warmText, "%.1f", w);
        std::printf("%-32s %10s %10.0f %10s %10.0f  %s%s\n", s.name.c_str(), coldText, s.coldBudget, warmText,
                    s.warmBudget, met ? "yes" : "NO", ok ? "" : ("  failed: " + why).c_str());
        std::fflush(stdout);
    }

    // The server's resident memory around five calls of each list whose length the data decides
    // (the client's copy of each reply is gone before each reading).
    const std::pair<const char*, httptest::Request> whole[] = {
        {"platform member list", Post("/admin/member/get_member_list", "{}", admin)},
        {"grade customers with binding",
         Post("/admin/member_grade/get_member_list_by_grade_id_with_bind", kGradeOfShop2, admin)},
    };
    for (const auto& [name, req] : whole) {
        if (!opt.only.empty() && (std::string(name) + " memory").find(opt.only) == std::string::npos) continue;
        std::printf("%s: resident memory before %.0f MB", name, ResidentMb());
        for (int i = 0; i < 5; ++i) {
            auto rep = httptest::Send(port, req);
            const size_t bytes = rep.body.size();
            rep = {};
            std::printf(", after call %d (%.0f MB reply) %.0f MB", i + 1, static_cast<double>(bytes) / 1e6, ResidentMb());
        }
        std::printf("\n");
        std::fflush(stdout);
    }

    // The first placements after a start, the pool's hashes there from another run of Redis or gone.
    const std::pair<const char*, PoolAtStart> starts[] = {
        {"first placement after a start, pool stale", PoolAtStart::Stale},
        {"first placement after a start, pool gone", PoolAtStart::Gone},
    };
    for (const auto& [name, at] : starts) {
        if (!opt.only.empty() && std::string(name).find(opt.only) == std::string::npos) continue;
        FirstPlacementsAfterStart(name, at, port, prefix, 10);
        issue();  // the cold start took the tokens too
    }

    if (!opt.noLoad) {
        // Stock for the placement shop's 20 SKUs (warehouse 101 of shop 1), in the database, the
        // store of record, and the pool rebuilt from it (units set in Redis alone are not
        // trusted and would be counted again from the database, which has none). The SKUs' own
        // stock too, which the payments below lower: a later run finds them sold out otherwise.
        for (int sku = 1; sku <= 20; ++sku)
            db::DB().Exec("INSERT INTO mall_warehouse_stock (warehouse_id, sku_id, stock_quantity, shop_id) "
                          "VALUES (101, ?, 100000000, 1) ON DUPLICATE KEY UPDATE stock_quantity = 100000000",
                          {int64_t{sku}});
        db::DB().Exec("UPDATE mall_skus SET stock_num = 100000000 WHERE sku_id BETWEEN 1 AND 20");
        redisservice::DefaultPool()->Command("DEL", redisservice::Key{inventory::Pool::Key(101)});
        {
            // Rebuilt here, before the clock runs: the rebuild counts every unpaid order of the
            // shop (those of earlier runs too), which no placement of the loop should wait for.
            model::Context bg = model::Context::Background();
            inventory::Pool(bg).Rebuild({101});
        }
        std::vector<std::string> tokens;
        for (int64_t m = 1; m <= 200; ++m) tokens.push_back(MemberToken(m));
        int failedAlone = 0, failedBeside = 0;
        auto alone = PlacementLoop(port, tokens, opt.loadSeconds, failedAlone);
        std::atomic<bool> stop{false};
        std::atomic<int64_t> listed{0}, listFailed{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < 32; ++c)
            clients.emplace_back([&, c] {
                std::mt19937 rng(static_cast<unsigned>(c));
                while (!stop) {
                    int page = 1 + static_cast<int>(rng() % 500);
                    auto req = c < 16 ? orders(page, "")
                                      : Post("/mall/good/list", "{\"page\":" + std::to_string(page) + ",\"limit\":20}",
                                             "", shop2);
                    auto rep = httptest::Send(port, req);
                    ++listed;
                    if (rep.body.find("\"code\":0") == std::string::npos) ++listFailed;
                }
            });
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const int64_t listedBefore = listed;
        auto beside = PlacementLoop(port, tokens, opt.loadSeconds, failedBeside);
        const int64_t listedDuring = listed - listedBefore;
        stop = true;
        for (auto& t : clients) t.join();
        double p99a = Percentile(alone, 0.99), p99b = Percentile(beside, 0.99);
        std::printf("placement alone: %zu placements, p50 %.1f ms, p99 %.1f ms, %d failed\n", alone.size(),
                    Percentile(alone, 0.5), p99a, failedAlone);
        std::printf("placement beside 16 console order-list and 16 storefront goods-list clients: %zu placements, "
                    "p50 %.1f ms, p99 %.1f ms, %d failed; lists %.1f/s (%lld failed)\n",
                    beside.size(), Percentile(beside, 0.5), p99b, failedBeside,
                    static_cast<double>(listedDuring) / opt.loadSeconds, static_cast<long long>(listFailed.load()));
        std::printf("p99 beside / alone: %.2f (target at most 3)  %s\n", p99a > 0 ? p99b / p99a : 0.0,
                    p99a > 0 && p99b <= 3 * p99a ? "met" : "NOT met");

        // The counting triggers' cost: the same writes with the triggers and without them, in
        // rounds taken by turns (the machine's load moves during the run).
        {
            const int kRounds = opt.rounds;
            // Runs f(round) kRounds times with the table's triggers and kRounds times without them,
            // by turns; answers the samples of each.
            auto byTurns = [&](const char* table, const std::function<std::vector<double>(int)>& f) {
                std::pair<std::vector<double>, std::vector<double>> out;
                for (int r = 0; r < kRounds; ++r) {
                    auto with = f(2 * r);
                    out.first.insert(out.first.end(), with.begin(), with.end());
                    TriggersOff off(table);
                    auto without = f(2 * r + 1);
                    out.second.insert(out.second.end(), without.begin(), without.end());
                }
                return out;
            };
            const int seconds = std::max(2, opt.loadSeconds / 2);
            int failedPlacements = 0;
            auto placed = byTurns("mall_order", [&](int) { return PlacementLoop(port, tokens, seconds, failedPlacements); });
            PrintCost("placement (p50)", Percentile(placed.first, 0.5), Percentile(placed.second, 0.5), "ms", false);
            PrintCost("placement (per second)", static_cast<double>(placed.first.size()) / (kRounds * seconds),
                      static_cast<double>(placed.second.size()) / (kRounds * seconds), "/s", true);
            // The placements' orders paid, a share of them a round.
            auto r = db::DB().Query("SELECT order_id, member_id FROM mall_order WHERE shop_id = 1 AND status = 'ORDER_WAIT_PAYMENT'"
                                    " AND create_time >= UTC_DATE() ORDER BY id DESC LIMIT 3000");
            std::vector<std::vector<std::pair<std::string, int64_t>>> shares(4 * kRounds);
            for (size_t i = 0; i < r.Rows(); ++i)
                shares[i % shares.size()].emplace_back(r.At(i, 0).text, db::detail::CellInt(r.At(i, 1), "member"));
            auto written = byTurns("mall_order", [&](int round) {
                std::vector<std::string> ids;
                for (const auto& [id, member] : shares[static_cast<size_t>(round)]) ids.push_back(id);
                return PayOrders(ids);
            });
            PrintCost("payment's status write (p50)", Percentile(written.first, 0.5), Percentile(written.second, 0.5),
                      "ms", false);
            auto paid = byTurns("mall_order", [&](int round) { return NotifyPaid(shares[static_cast<size_t>(2 * kRounds + round)]); });
            PrintCost("payment, paid notification (p50)", Percentile(paid.first, 0.5), Percentile(paid.second, 0.5),
                      "ms", false);
            auto old = byTurns("mall_order", [&](int) { return OldOrderWrites(100); });
            PrintCost("write of an old order, days kept (p50)", Percentile(old.first, 0.5), Percentile(old.second, 0.5),
                      "ms", false);
            auto logged = byTurns("sys_log", [&](int) { return std::vector<double>{LogWrites(16, seconds)}; });
            PrintCost("request-log writer, 16 writers (rows/s)", Median(logged.first), Median(logged.second), "/s", true);
            // Its rounds one by one: the machine's load moves it more than the other rows.
            std::vector<double> costs;
            std::string rounds;
            for (size_t i = 0; i < logged.first.size() && i < logged.second.size(); ++i) {
                costs.push_back((logged.second[i] - logged.first[i]) / logged.second[i] * 100);
                char one[96];
                std::snprintf(one, sizeof one, "%s %.0f / %.0f (%+.1f%%)", i ? "," : "", logged.first[i],
                              logged.second[i], costs.back());
                rounds += one;
            }
            std::printf("  its %zu rounds, with / without rows/s:%s; cost median %+.1f%%, from %+.1f%% to %+.1f%%\n",
                        costs.size(), rounds.c_str(), Median(costs), *std::min_element(costs.begin(), costs.end()),
                        *std::max_element(costs.begin(), costs.end()));
            std::fflush(stdout);
        }
    }
    server.Stop();
    testsupport::DropRedisKeys(prefix);
    return 0;
}
