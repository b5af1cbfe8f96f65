// A console page of 100 shop domains (/admin/domain/list's handler over the real database)
// whose hosts each take 20 ms to resolve: the "is_valid" look-ups one by one versus a bounded
// number at once, time per page side by side.
//
//   TARVO_TEST_DB_PASSWORD_FILE=... build/bench/bench_shop_domain_list
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/controller/adminController/domain.h"
#include "app/logic/admin/shopdomain/shopdomain.h"
#include "app/model/context.h"
#include "db/database.h"
#include "tests/support/env.h"
#include "tests/support/schema.h"

namespace {

constexpr int kRows = 100;
constexpr int64_t kShop = 7;

bool SlowResolve(const std::string&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
}

// The scratch database with the page's rows, dropped when the process ends.
struct Fixture {
    testsupport::ScratchDb db;
    Fixture() {
        testsupport::LoadSchema(db);
        testsupport::WriteTestConfig(db.Name(), testsupport::UniqueName("bench_shop_") + ":");
        db::DB().Reload();
        std::string sql = "INSERT INTO mall_shop_domain (shop_id, domain, type) VALUES ";
        for (int i = 0; i < kRows; ++i)
            sql += (i ? ", (" : "(") + std::to_string(kShop) + ", 'shop" + std::to_string(i) +
                   ".example', 'http')";
        db.Exec(sql);
    }
};

void Db() { static Fixture fixture; }

void ListPage(benchmark::State& state) {
    Db();
    int lookups = static_cast<int>(state.range(0));
    service::admin::RegisterShopdomain(std::make_shared<logic::admin::sShopdomain>(SlowResolve, lookups));
    model::Context ctx = model::Context::Background();
    ctx.User = std::make_shared<model::Identity>();
    ctx.User->Id = 1;
    ctx.User->ShopId = kShop;
    adminForm::DomainListReq req;
    req.Page.limit = kRows;
    adminController::domain ctrl;
    for (auto _ : state) {
        auto res = ctrl.List(ctx, req);
        if (res.list.size() != static_cast<size_t>(kRows)) state.SkipWithError("short page");
        benchmark::DoNotOptimize(res);
    }
    state.SetLabel(lookups == 1 ? "sequential" : "at most " + std::to_string(lookups) + " at once");
}
BENCHMARK(ListPage)
    ->Arg(1)
    ->Arg(logic::admin::sShopdomain::kDefaultLookups)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
