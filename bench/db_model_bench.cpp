// A primary-key read through the query model versus the same prepared statement through raw
// Connector/C, on the same pooled connection (a pool of one).
//
//   TARVO_TEST_DB_PASSWORD_FILE=... build/bench/bench_db_model_bench
#include <benchmark/benchmark.h>

#include <cstring>

#include "db/internal.h"
#include "tests/db/db_env.h"

namespace {

constexpr int kRows = 1000;

void Setup() {
    static bool done = [] {
        dbtest::Fresh();
        db::Config cfg = db::ConfigFromFile("default");
        cfg.maxOpen = 1;  // both benchmarks run on the one connection
        db::DB().Configure(cfg);
        std::vector<dbtest::Item> rows;
        for (int i = 0; i < kRows; ++i) {
            dbtest::Item it;
            it.ShopId = i % 7;
            it.Name = "item number " + std::to_string(i);
            it.Price = 10.5 + i;
            it.Qty = i;
            it.Note = "a note of moderate length for row " + std::to_string(i);
            it.Money = 1.25;
            it.Big = 1000000u + static_cast<uint64_t>(i);
            it.Ratio = 0.5;
            it.ImageUrl1 = "https://img.example/" + std::to_string(i) + ".png";
            rows.push_back(it);
        }
        dbtest::Items.Model().Insert(rows);
        return true;
    }();
    (void)done;
}

void BM_ModelOneByPrimaryKey(benchmark::State& state) {
    Setup();
    model::Context ctx = model::Context::Background();
    int64_t id = 0;
    for (auto _ : state) {
        id = id % kRows + 1;
        dbtest::Item it = dbtest::Items.Ctx(ctx).Where("id", id).One<dbtest::Item>();
        benchmark::DoNotOptimize(it);
    }
}

void BM_RawPreparedByPrimaryKey(benchmark::State& state) {
    Setup();
    // The statement the model sends for the read above.
    std::string sql = dbtest::Items.Model().Where("id", 1).Limit(1).SelectSql();
    db::detail::Lease lease = db::DB().impl().pool.Acquire();
    MYSQL* m = lease->Handle();
    MYSQL_STMT* st = mysql_stmt_init(m);
    if (mysql_stmt_prepare(st, sql.data(), sql.size()) != 0) {
        state.SkipWithError(mysql_stmt_error(st));
        return;
    }
    int64_t id = 0, offset = 0, limit = 1;
    MYSQL_BIND params[3];
    std::memset(params, 0, sizeof params);
    for (int i = 0; i < 3; ++i) params[i].buffer_type = MYSQL_TYPE_LONGLONG;
    params[0].buffer = &id;
    params[1].buffer = &offset;
    params[2].buffer = &limit;
    mysql_stmt_bind_param(st, params);

    MYSQL_RES* meta = mysql_stmt_result_metadata(st);
    unsigned n = mysql_num_fields(meta);
    MYSQL_FIELD* fields = mysql_fetch_fields(meta);
    std::vector<MYSQL_BIND> out(n);
    std::vector<int64_t> ints(n);
    std::vector<double> doubles(n);
    std::vector<std::string> texts(n, std::string(256, '\0'));
    std::vector<unsigned long> lengths(n);
    std::vector<my_bool> nulls(n);
    std::memset(out.data(), 0, sizeof(MYSQL_BIND) * n);
    for (unsigned i = 0; i < n; ++i) {
        switch (fields[i].type) {
            case MYSQL_TYPE_LONGLONG:
            case MYSQL_TYPE_LONG:
            case MYSQL_TYPE_TINY:
                out[i].buffer_type = MYSQL_TYPE_LONGLONG;
                out[i].buffer = &ints[i];
                break;
            case MYSQL_TYPE_DOUBLE:
                out[i].buffer_type = MYSQL_TYPE_DOUBLE;
                out[i].buffer = &doubles[i];
                break;
            default:
                out[i].buffer_type = MYSQL_TYPE_STRING;
                out[i].buffer = texts[i].data();
                out[i].buffer_length = texts[i].size();
        }
        out[i].length = &lengths[i];
        out[i].is_null = &nulls[i];
    }
    mysql_free_result(meta);
    for (auto _ : state) {
        id = id % kRows + 1;
        if (mysql_stmt_execute(st) != 0 || mysql_stmt_bind_result(st, out.data()) != 0) {
            state.SkipWithError(mysql_stmt_error(st));
            break;
        }
        while (mysql_stmt_fetch(st) == 0) benchmark::DoNotOptimize(ints[0]);
        mysql_stmt_free_result(st);
    }
    mysql_stmt_close(st);
}

// Interleaved, so both see the same server load.
BENCHMARK(BM_RawPreparedByPrimaryKey)->MinTime(2.0);
BENCHMARK(BM_ModelOneByPrimaryKey)->MinTime(2.0);
BENCHMARK(BM_RawPreparedByPrimaryKey)->MinTime(2.0);
BENCHMARK(BM_ModelOneByPrimaryKey)->MinTime(2.0);

}  // namespace
