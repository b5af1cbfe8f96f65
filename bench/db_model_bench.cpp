// A primary-key read through the query model versus the same prepared statement through raw
// Connector/C, on the same pooled connection (a pool of one).
//
//   TARVO_TEST_DB_PASSWORD_FILE=... build/bench/bench_db_model_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>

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

// The model's statement prepared by hand on the pool's one connection, with typed result
// buffers bound once: the least work a raw Connector/C read does.
struct RawRead {
    MYSQL_STMT* st = nullptr;
    int64_t id = 0, offset = 0, limit = 1;
    MYSQL_BIND params[3];
    std::vector<MYSQL_BIND> out;
    std::vector<int64_t> ints;
    std::vector<double> doubles;
    std::vector<std::string> texts;
    std::vector<unsigned long> lengths;
    std::vector<my_bool> nulls;

    explicit RawRead(MYSQL* m) {
        std::string sql = dbtest::Items.Model().Where("id", 1).Limit(1).SelectSql();
        st = mysql_stmt_init(m);
        if (mysql_stmt_prepare(st, sql.data(), sql.size()) != 0) throw std::runtime_error(mysql_stmt_error(st));
        std::memset(params, 0, sizeof params);
        for (auto& p : params) p.buffer_type = MYSQL_TYPE_LONGLONG;
        params[0].buffer = &id;
        params[1].buffer = &offset;
        params[2].buffer = &limit;
        mysql_stmt_bind_param(st, params);
        MYSQL_RES* meta = mysql_stmt_result_metadata(st);
        unsigned n = mysql_num_fields(meta);
        MYSQL_FIELD* fields = mysql_fetch_fields(meta);
        out.assign(n, MYSQL_BIND{});
        ints.resize(n);
        doubles.resize(n);
        texts.assign(n, std::string(256, '\0'));
        lengths.resize(n);
        nulls.resize(n);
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
    }
    ~RawRead() { mysql_stmt_close(st); }

    void Read(int64_t key) {
        id = key;
        if (mysql_stmt_execute(st) != 0 || mysql_stmt_bind_result(st, out.data()) != 0)
            throw std::runtime_error(mysql_stmt_error(st));
        while (mysql_stmt_fetch(st) == 0) benchmark::DoNotOptimize(ints[0]);
        mysql_stmt_free_result(st);
    }
};

void BM_RawPreparedByPrimaryKey(benchmark::State& state) {
    Setup();
    db::detail::Lease lease = db::DB().impl().pool.Acquire();
    RawRead raw(lease->Handle());
    int64_t id = 0;
    for (auto _ : state) {
        id = id % kRows + 1;
        raw.Read(id);
    }
}

// Both reads in turn in one loop, timed apart, so that the load of a shared machine falls on
// both alike; reports each one's mean and their ratio.
void BM_InterleavedModelVersusRaw(benchmark::State& state) {
    Setup();
    model::Context ctx = model::Context::Background();
    std::unique_ptr<RawRead> raw;
    {
        db::detail::Lease lease = db::DB().impl().pool.Acquire();  // the pool's one connection
        raw = std::make_unique<RawRead>(lease->Handle());
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration rawTime{}, modelTime{};
    int64_t id = 0;
    for (auto _ : state) {
        id = id % kRows + 1;
        {
            // Raw runs on the leased connection; the lease itself is not counted.
            db::detail::Lease lease = db::DB().impl().pool.Acquire();
            auto t1 = Clock::now();
            raw->Read(id);
            rawTime += Clock::now() - t1;
        }
        auto t2 = Clock::now();
        dbtest::Item it = dbtest::Items.Ctx(ctx).Where("id", id).One<dbtest::Item>();
        benchmark::DoNotOptimize(it);
        modelTime += Clock::now() - t2;
    }
    double n = static_cast<double>(state.iterations());
    double rawUs = std::chrono::duration<double, std::micro>(rawTime).count() / n;
    double modelUs = std::chrono::duration<double, std::micro>(modelTime).count() / n;
    state.counters["raw_us"] = rawUs;
    state.counters["model_us"] = modelUs;
    state.counters["ratio"] = modelUs / rawUs;
    {
        db::detail::Lease lease = db::DB().impl().pool.Acquire();
        raw.reset();
    }
}

// Interleaved, so both see the same server load.
BENCHMARK(BM_RawPreparedByPrimaryKey)->MinTime(2.0);
BENCHMARK(BM_ModelOneByPrimaryKey)->MinTime(2.0);
BENCHMARK(BM_InterleavedModelVersusRaw)->MinTime(4.0)->Repetitions(3);

}  // namespace
