// The console's start-page figures on a shop of 100,000 orders (and as many of another shop),
// 5,000 members and 1,000 goods: the latency of each endpoint's queries, run the way the
// handlers run them (the HTTP frame adds its own small constant on top).
//
//   TARVO_TEST_DB_PASSWORD_FILE=... build/bench/bench_tongji_bench [--orders=N]
//
// Measured here (8 cores shared with other builds, MariaDB 10.11 on loopback, 100,000 orders per
// shop), mean wall time per call, without -> with the shop indexes of mall_order
// (shop_id,status,create_time,payment), (shop_id,create_time,status,payment) and
// (shop_id,member_id,payment): real-time data 323 -> 61 ms (eight queries -> one pass), order
// data 175 -> 32 ms, order money 61 -> 9 ms, user buy 64 -> 30..53 ms, goods count 1.3 ms and
// goods sales 1.5 ms (1,000 goods, unchanged).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "app/controller/adminController/tongji.h"
#include "app/model/context.h"
#include "release/sqlscript.h"
#include "tests/support/env.h"
#include "utility/datetime.h"

namespace {

constexpr int64_t kShop = 1;
int64_t gOrders = 100000;
testsupport::ScratchDb* gDb = nullptr;

void Seed() {
    std::ifstream in(testsupport::SourceDir() + "/storage/init/init.sql", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    release::ExecuteSqlScript(text.str(), [](const std::string& sql) { gDb->Exec(sql); });
    const std::string n = std::to_string(gOrders);
    // Orders of the shop and of one other shop, spread over the last 90 days in eight states.
    for (const char* shop : {"1", "2"})
        gDb->Exec(
            std::string("INSERT INTO mall_order (order_id, shop_id, member_id, status, payment, create_time) "
                        "SELECT CONCAT('b") +
            shop + "-', seq), " + shop +
            ", 1 + seq % 5000, ELT(1 + seq % 8, 'ORDER_WAIT_SHIP', 'ORDER_WAIT_RECEIPT', 'ORDER_WAIT_RATE', "
            "'ORDER_PAID', 'ORDER_COMPLETED', 'ORDER_WAIT_PAYMENT', 'ORDER_CLOSED', 'ORDER_REFUNDED'), "
            "(seq % 100000) / 100, UTC_TIMESTAMP() - INTERVAL (seq * 7919 % 129600) MINUTE "
            "FROM seq_1_to_" +
            n);
    gDb->Exec(
        "INSERT INTO mall_members (member_id, nick) SELECT seq, CONCAT('member ', seq) FROM seq_1_to_5000");
    gDb->Exec("INSERT INTO mall_shop_member (shop_id, member_id) SELECT 1 + seq % 2, seq FROM seq_1_to_5000");
    gDb->Exec(
        "INSERT INTO mall_goods (shop_id, title, sales_num, on_shelves) "
        "SELECT 1 + seq % 2, CONCAT('goods ', seq), seq * 37 % 1000, 1 + seq % 2 FROM seq_1_to_2000");
    gDb->Exec("ANALYZE TABLE mall_order, mall_goods, mall_members, mall_shop_member");
}

template <class F>
void Run(benchmark::State& state, F f) {
    model::Context ctx = model::Context::Background();
    for (auto _ : state) benchmark::DoNotOptimize(f(ctx));
}

using adminController::tongji;

void BM_RealTimeData(benchmark::State& s) {
    Run(s, [](model::Context& c) { return tongji::RealTimeAt(c, kShop, utility::DateTime::Now()); });
}
void BM_GoodsNum(benchmark::State& s) {
    Run(s, [](model::Context& c) { return tongji::GoodsNumOf(c, kShop); });
}
void BM_OrderData(benchmark::State& s) {
    Run(s, [](model::Context& c) { return tongji::OrderDataAt(c, kShop, utility::DateTime::Now()); });
}
void BM_OrderMoney(benchmark::State& s) {
    Run(s, [](model::Context& c) { return tongji::OrderMoneyAt(c, kShop, utility::DateTime::Now()); });
}
void BM_GoodsSales(benchmark::State& s) {
    Run(s, [](model::Context& c) { return tongji::GoodsSalesOf(c, kShop); });
}
void BM_UserBuy(benchmark::State& s) {
    Run(s, [](model::Context& c) { return tongji::UserBuyOf(c, kShop, utility::DateTime::Now()); });
}

BENCHMARK(BM_RealTimeData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoodsNum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderData)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderMoney)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoodsSales)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UserBuy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // --orders=N is ours; everything else goes to Google Benchmark.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--orders=", 9) == 0)
            gOrders = std::atoll(argv[i] + 9);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    testsupport::ScratchDb db;
    gDb = &db;
    testsupport::WriteTestConfig(db.Name(), testsupport::UniqueName("tongjibench:"));
    Seed();
    std::cout << "orders per shop: " << gOrders << std::endl;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
