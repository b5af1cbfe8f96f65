// Placement bursts over several `tarvo` server processes on one host, one database and one Redis
// (tests/support/servers.h): the replies by code (2202 "The data already exists" is what two
// processes handing out one order or prepay id end in) and the ids handed out twice.
//
//   1. two processes, no `server.machineId`: one address, so one first choice of machine ids;
//   2. `server.machineId: 7` for both: the second must be refused at start, the burst goes to
//      the one that runs.
//
// Each burst: `clients` threads (default 64, split evenly over the processes that run) each
// placing one unit of a SKU with ample stock for the next of 2,000 members, one request at a
// time, for `seconds` (default 15). The server is the built `tarvo` (the bench build's).
//
//   TARVO_TEST_MYSQL_PORT=13306 TARVO_TEST_REDIS_PORT=16379 TARVO_TEST_DB_PASSWORD_FILE=...
//   taskset -c 2-7 build-bench/bench/bench_server_processes_ids [seconds] [clients]
//
// Measured (8 cores shared with other engineers' builds and tests, the test build's -O1 server,
// everything pinned to cores 2-7, MariaDB 10.11 on loopback), one run of 15 s each: two processes
// 3,928 placements, all placed, no 2202; server.machineId 7 for both: the second refused at start
// ("server.machineId 7 is held by another live process ..."), 4,858 placements on the first, all
// placed. Before machine ids were leased, both processes on machine id 1000: 4,382 placements,
// 1,564 of them answered 2202.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/model/context.h"
#include "app/service/mall/member.h"
#include "db/database.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/placement_shop.h"
#include "tests/support/schema.h"
#include "tests/support/servers.h"

namespace {

namespace shop = testsupport::placementshop;

constexpr int64_t kFirstMember = 1;
constexpr int kMembers = 2000;

struct Tally {
    std::map<int64_t, int64_t> codes;
    int64_t repeatedPrepayIds = 0;  // prepay ids answered more than once
};

Tally Burst(const std::vector<uint16_t>& ports, const std::vector<std::string>& tokens, int clients,
            int seconds) {
    Tally t;
    std::mutex mu;
    std::multiset<std::string> prepayIds;
    std::atomic<int64_t> next{0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            const uint16_t port = ports[static_cast<size_t>(c) % ports.size()];
            while (std::chrono::steady_clock::now() < end) {
                const int64_t n = next++ % kMembers;
                httptest::Request req;
                req.method = "POST";
                req.target = "/mall/order/create";
                req.body = shop::Body(kFirstMember + n, shop::kPlentySku);
                req.headers = {{"Content-Type", "application/json"},
                               {"Cookie", shop::kCookie},
                               {"Authorization", "Bearer " + tokens[static_cast<size_t>(n)]}};
                nlohmann::json j = nlohmann::json::parse(httptest::Send(port, req).body, nullptr, false);
                const int64_t code = j.is_object() ? j.value("code", int64_t{-2}) : -2;
                std::lock_guard lock(mu);
                ++t.codes[code];
                if (code == 0) prepayIds.insert(j["data"].value("prepay_id", ""));
            }
        });
    for (auto& th : threads) th.join();
    for (auto it = prepayIds.begin(); it != prepayIds.end(); it = prepayIds.upper_bound(*it))
        if (prepayIds.count(*it) > 1) ++t.repeatedPrepayIds;
    return t;
}

int64_t Count(const testsupport::ScratchDb& db, const std::string& sql) {
    return std::stoll(testsupport::ColumnText(db, sql).at(0));
}

void Report(const char* name, const testsupport::ScratchDb& db, const Tally& t, int seconds) {
    int64_t all = 0;
    for (const auto& [code, n] : t.codes) all += n;
    std::printf("%s: %lld placements in %d s:", name, static_cast<long long>(all), seconds);
    for (const auto& [code, n] : t.codes) std::printf(" code %lld: %lld", static_cast<long long>(code),
                                                      static_cast<long long>(n));
    std::printf("\n  2202 replies: %lld; orders %lld, distinct order ids %lld; prepay ids answered twice: %lld\n",
                static_cast<long long>(t.codes.count(2202) ? t.codes.at(2202) : 0),
                static_cast<long long>(Count(db, "SELECT COUNT(*) FROM mall_order")),
                static_cast<long long>(Count(db, "SELECT COUNT(DISTINCT order_id) FROM mall_order")),
                static_cast<long long>(t.repeatedPrepayIds));
    std::fflush(stdout);
    db.Exec(
        "DELETE FROM mall_order; DELETE FROM mall_order_items; DELETE FROM mall_prepay;"
        "DELETE FROM mall_prepay_details; DELETE FROM mall_billing_address; DELETE FROM mall_stockchange_log;");
}

// The members' tokens, signed with the key of the processes' configuration (the current one).
std::vector<std::string> Tokens() {
    db::DB().Reload();
    internal::RegisterServices();
    model::Context ctx = model::Context::Background();
    std::vector<std::string> tokens;
    for (int64_t m = kFirstMember; m < kFirstMember + kMembers; ++m)
        tokens.push_back(service::mall::MallMember().GenerateToken(ctx, {m, "en-US", "86"}));
    return tokens;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 15;
    const int clients = argc > 2 ? std::atoi(argv[2]) : 64;
    testsupport::ScratchDb db;
    testsupport::LoadServerSchema(db);
    shop::Seed(db, kFirstMember, kMembers);
    {
        testsupport::ServerGroup two(db.Name(), testsupport::UniqueName("idsbench_") + ":");
        two.Start(2);
        shop::Stock(shop::kPlentySku, 100000000);
        const auto tokens = Tokens();
        Report("two processes, no server.machineId", db, Burst({two.Port(0), two.Port(1)}, tokens, clients, seconds),
               seconds);
    }
    {
        testsupport::ServerGroup same(db.Name(), testsupport::UniqueName("idsbench_") + ":", "",
                                      "  machineId: 7\n");
        same.Start(1);
        const testsupport::ProcessResult refused = same.StartRefused();
        std::printf("server.machineId 7 given to both: the second process exited with %d: %s", refused.status,
                    refused.err.c_str());
        shop::Stock(shop::kPlentySku, 100000000);
        const auto tokens = Tokens();
        Report("server.machineId 7, the one process that runs", db,
               Burst({same.Port(0)}, tokens, clients, seconds), seconds);
    }
    return 0;
}
