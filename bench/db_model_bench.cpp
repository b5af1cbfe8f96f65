// Reads through the query model versus the same prepared statements through raw Connector/C,
// on the same pooled connection (a pool of one): a primary-key read of a small table, a
// 20-row page of the 41-column `mall_order` (wall time and the client's CPU time, side by
// side in one loop), and a streamed read of 100,000 orders (time and peak heap).
//
//   TARVO_TEST_DB_PASSWORD_FILE=... build/bench/bench_db_model_bench
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "app/dao/mall_order.h"
#include "app/model/entity/mall_order.h"
#include "db/internal.h"
#include "release/sqlscript.h"
#include "tests/db/db_env.h"

namespace {

// Times the same queries down two paths: the query model, and statements prepared by hand from the
// text the model's SelectSql gives. Each benchmark first calls a setup that fills its table once
// per process, so one can be run alone. A hand-prepared statement belongs to the connection it was
// made on, so the code leans on the pool holding just one: a lease is taken before the raw
// statement is used or closed, and given back before the model runs its own query. Times and row
// counts add up in locals during the loop and become per-iteration counters after it.
constexpr int kRows = 1000;

// The static's initialiser runs the seeding on the first call and later calls pass straight
// through, so every benchmark can call this first. If the seeding throws, the static stays unset
// and the next call tries again.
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
        // One Insert call takes all the rows; the read loops then count on their ids being 1 to
        // kRows.
        dbtest::Items.Model().Insert(rows);
        return true;
    }();
    (void)done;
}

// Each iteration pays for the whole model path: building the query, running it and filling a fresh
// Item.
void BM_ModelOneByPrimaryKey(benchmark::State& state) {
    Setup();
    model::Context ctx = model::Context::Background();
    int64_t id = 0;
    for (auto _ : state) {
        // Cycles through the ids 1 to 1000: 0 gives 1, 999 gives 1000, and 1000 gives 1 again.
        id = id % kRows + 1;
        dbtest::Item it = dbtest::Items.Ctx(ctx).Where("id", id).One<dbtest::Item>();
        benchmark::DoNotOptimize(it);
    }
}

// The model's statement prepared by hand on the pool's one connection, with typed result
// buffers bound once: the least work a raw Connector/C read does.
struct RawRead {
    // The bindings hold the addresses of this object's own members and of its vectors' elements,
    // so after construction the object must stay where it is and the vectors must keep their size.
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
        // The values 1 and 1 only give the statement its shape. Its three placeholders are id,
        // offset and limit, and params must be filled in that order.
        std::string sql = dbtest::Items.Model().Where("id", 1).Limit(1).SelectSql();
        st = mysql_stmt_init(m);
        if (mysql_stmt_prepare(st, sql.data(), sql.size()) != 0) throw std::runtime_error(mysql_stmt_error(st));
        std::memset(params, 0, sizeof params);
        for (auto& p : params) p.buffer_type = MYSQL_TYPE_LONGLONG;
        params[0].buffer = &id;
        params[1].buffer = &offset;
        params[2].buffer = &limit;
        // The statement keeps the buffer addresses, not the values: later executions pick up
        // whatever id holds at that moment, with no new bind.
        mysql_stmt_bind_param(st, params);
        MYSQL_RES* meta = mysql_stmt_result_metadata(st);
        unsigned n = mysql_num_fields(meta);
        MYSQL_FIELD* fields = mysql_fetch_fields(meta);
        // All the vectors get their final size before an address is taken from them; a later
        // resize could move the elements and leave the bindings pointing at freed memory.
        out.assign(n, MYSQL_BIND{});
        ints.resize(n);
        doubles.resize(n);
        texts.assign(n, std::string(256, '\0'));
        lengths.resize(n);
        nulls.resize(n);
        for (unsigned i = 0; i < n; ++i) {
            // Integer columns of the listed widths share one 64-bit target and the client library
            // widens them. Types not listed are fetched as text, which has to fit the 256 bytes
            // set aside per column.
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
        // The field descriptions belong to this metadata result, so it can be freed only after the
        // loop has read their types.
        mysql_free_result(meta);
    }
    // Closing a statement talks to the server over its connection, so the object must be destroyed
    // while that connection is leased.
    ~RawRead() { mysql_stmt_close(st); }

    // Setting id is enough to change the key, since the parameter is bound to its address. The
    // result buffers are bound again on each call, so that cost is part of the raw figure.
    void Read(int64_t key) {
        id = key;
        if (mysql_stmt_execute(st) != 0 || mysql_stmt_bind_result(st, out.data()) != 0)
            throw std::runtime_error(mysql_stmt_error(st));
        while (mysql_stmt_fetch(st) == 0) benchmark::DoNotOptimize(ints[0]);
        // The rows are not buffered on the client, so the result has to be finished here before
        // the connection can carry another command.
        mysql_stmt_free_result(st);
    }
};

void BM_RawPreparedByPrimaryKey(benchmark::State& state) {
    Setup();
    // Held for the whole benchmark, so leasing is not in the raw time. It is declared before raw
    // and so destroyed after it: the statement is closed while the connection is still held.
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
    // Lives outside the lease blocks because the statement is prepared once and used in every
    // iteration, while the lease has to go back in between for the model's turn.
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
            // The clock starts after the lease is taken, and the block ends before the model's
            // turn, because the model needs the pool's one connection itself.
            auto t1 = Clock::now();
            raw->Read(id);
            rawTime += Clock::now() - t1;
        }
        // Unlike the raw span, this one covers all the model does for a read, from building the
        // query to the filled Item.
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
    // Above 1 the model is slower: 40 us raw and 50 us through the model give 1.25.
    state.counters["ratio"] = modelUs / rawUs;
    {
        // The statement is closed here by hand, under a lease; left to the end of the function, it
        // would be closed with no lease held.
        db::detail::Lease lease = db::DB().impl().pool.Acquire();
        raw.reset();
    }
}

// ---- mall_order: a page and a stream ---------------------------------------------------------

constexpr int kOrders = 100000;

// The generated mall_order table (from the install script) with kOrders rows of three shops.
void SetupOrders() {
    static bool done = [] {
        // Must come first: it resets the test database and sets the pool to one connection, and
        // the table made below has to outlive that.
        Setup();
        std::ifstream in(testsupport::SourceDir() + "/storage/init/init.sql", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        // Of the whole script only the statement that begins with this exact text is run. rfind
        // with position 0 tests the start alone, and the closing backtick keeps out tables whose
        // names merely begin with mall_order.
        for (const auto& st : release::SplitSqlScript(text.str()))
            if (st.rfind("CREATE TABLE IF NOT EXISTS `mall_order` (", 0) == 0)
                db::DB().ExecScript(db::ScriptText(st, "storage/init/init.sql"));
        // seq_1_to_100000 is a virtual table of MariaDB's Sequence engine, so the server makes all
        // the rows from one statement. seq % 3 spreads them over the shops 0, 1 and 2 with 33,333,
        // 33,334 and 33,333 orders. Columns not named take their defaults.
        db::DB().Exec(
            "INSERT INTO mall_order (order_id, member_id, total_count, discount, post_fee, payment, activity_info, "
            "user_note, member_note, from_id, pay_way_id, status, shop_id, country, state, city, street, apartment, "
            "zip_code, phone, first_name, last_name, currency, transaction_id, logistics_name, shipment_id, id_name, "
            "id_number, paid_time, create_time) "
            "SELECT CONCAT('2026121500', seq), seq % 5000, 129.90, 10, 8.5, 128.4, 'summer sale -10%', '', "
            "'please ring twice', 'web', 1, 'ORDER_PAID', seq % 3, 'FR', 'Ile-de-France', 'Paris', "
            "CONCAT(seq, ' rue de la Paix'), 'building B, 3rd floor', 75002, '+33 1 23 45 67 89', 'Camille', "
            "'Martin', 'EUR', CONCAT('tx-', seq), 'Colissimo', CONCAT('CP', seq), '', '', "
            "'2026-12-01 10:00:00', '2026-12-01 09:58:00' FROM seq_1_to_100000");
        return true;
    }();
    (void)done;
}

// CPU time of the calling thread alone, so waiting for the server does not count. Only the
// difference of two calls means something. Example: 2 s and 500,000 ns give 2,000,000 + 500 =
// 2,000,500 us.
double ThreadCpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// Heap in use, small blocks and mapped large ones.
size_t HeapInUse() {
    // Counts blocks handed out, not memory the allocator keeps for reuse, so the figure drops when
    // rows are freed even if the process stays as large.
    struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

// The model's page statement prepared by hand; every row is read into the same row record the
// model fills, field by field, from buffers bound once.
struct RawOrders {
    MYSQL_STMT* st = nullptr;
    std::vector<MYSQL_BIND> params, out;
    std::vector<int64_t> args;
    // The landing place of one column. The bindings in out point into these, so cols must not be
    // resized once the constructor has run.
    struct Col {
        int64_t i = 0;
        double d = 0;
        MYSQL_TIME t{};
        std::string buf = std::string(1024, '\0');
        unsigned long len = 0;
        my_bool null = 0;
        enum { Int, Double, Time, Text } kind = Text;
    };
    std::vector<Col> cols;

    // nargs must equal the number of placeholders in sql: 3 for a page (shop, offset, limit), 0
    // for the full read. All of them are bound as 64-bit integers.
    RawOrders(MYSQL* m, const std::string& sql, size_t nargs) {
        st = mysql_stmt_init(m);
        if (mysql_stmt_prepare(st, sql.data(), sql.size()) != 0) throw std::runtime_error(mysql_stmt_error(st));
        args.assign(nargs, 0);
        params.assign(nargs, MYSQL_BIND{});
        for (size_t i = 0; i < nargs; ++i) {
            params[i].buffer_type = MYSQL_TYPE_LONGLONG;
            // Binds the element's address, so callers change the arguments by writing into args,
            // which must keep its size and storage.
            params[i].buffer = &args[i];
        }
        // With no placeholders there is nothing to bind.
        if (nargs) mysql_stmt_bind_param(st, params.data());
        MYSQL_RES* meta = mysql_stmt_result_metadata(st);
        unsigned n = mysql_num_fields(meta);
        MYSQL_FIELD* f = mysql_fetch_fields(meta);
        out.assign(n, MYSQL_BIND{});
        cols.resize(n);
        for (unsigned i = 0; i < n; ++i) {
            Col& c = cols[i];
            MYSQL_BIND& b = out[i];
            switch (f[i].type) {
                case MYSQL_TYPE_LONGLONG:
                case MYSQL_TYPE_LONG:
                case MYSQL_TYPE_TINY:
                    c.kind = Col::Int;
                    b.buffer_type = MYSQL_TYPE_LONGLONG;
                    b.buffer = &c.i;
                    break;
                case MYSQL_TYPE_NEWDECIMAL:
                case MYSQL_TYPE_DOUBLE:
                    c.kind = Col::Double;
                    b.buffer_type = MYSQL_TYPE_DOUBLE;  // the client library converts
                    b.buffer = &c.d;
                    break;
                case MYSQL_TYPE_DATETIME:
                    c.kind = Col::Time;
                    b.buffer_type = MYSQL_TYPE_DATETIME;
                    b.buffer = &c.t;
                    break;
                // Everything else is read as text and must fit the column's 1024-byte buffer.
                default:
                    b.buffer_type = MYSQL_TYPE_STRING;
                    b.buffer = c.buf.data();
                    b.buffer_length = c.buf.size();
            }
            b.length = &c.len;
            b.is_null = &c.null;
        }
        mysql_free_result(meta);
    }
    ~RawOrders() { mysql_stmt_close(st); }

    // NULL becomes an empty optional. Otherwise the calendar fields are counted as seconds since
    // 1970 with no time zone shift, and fractions of a second are dropped: 1970-01-02 01:00:00
    // gives 1 * 86400 + 3600 = 90000.
    static std::optional<utility::DateTime> Time(const Col& c) {
        if (c.null) return std::nullopt;
        using namespace std::chrono;
        year_month_day ymd{year{static_cast<int>(c.t.year)}, month{c.t.month}, day{c.t.day}};
        int64_t secs = sys_days{ymd}.time_since_epoch().count() * 86400 + c.t.hour * 3600 + c.t.minute * 60 + c.t.second;
        return utility::DateTime{secs};
    }

    // Reads the rows of the statement, each into `row` (in the table's column order).
    template <class F>
    void Run(F&& each) {
        if (mysql_stmt_execute(st) != 0 || mysql_stmt_bind_result(st, out.data()) != 0)
            throw std::runtime_error(mysql_stmt_error(st));
        // One record is reused for every row, so the callback gets a reference whose contents the
        // next row overwrites; it must copy what it wants to keep.
        entity::MallOrder o;
        while (mysql_stmt_fetch(st) == 0) {
            // Cuts the text to the length reported for this row, since the buffer may still hold
            // the tail of a longer value from an earlier one.
            auto s = [&](size_t i) { return std::string(cols[i].buf.data(), cols[i].len); };
            // Columns are matched by position, not by name: a change in the order of the table's
            // columns or of the select list has to be followed in these indexes.
            o.Id = cols[0].i;
            o.OrderId = s(1);
            o.MemberId = cols[2].i;
            o.TotalCount = cols[3].d;
            o.Discount = cols[4].d;
            o.PostFee = cols[5].d;
            o.PostFeeTax = cols[6].d;
            o.InsuranceFee = cols[7].d;
            o.InsuranceTax = cols[8].d;
            o.TaxFee = cols[9].d;
            o.Payment = cols[10].d;
            o.ActivityInfo = s(11);
            o.UserNote = s(12);
            o.MemberNote = s(13);
            o.FromId = s(14);
            o.FxId = cols[15].i;
            o.PayWayId = static_cast<int32_t>(cols[16].i);
            o.PickupOrder = static_cast<int32_t>(cols[17].i);
            o.Status = s(18);
            o.ShopId = cols[19].i;
            o.Country = s(20);
            o.State = s(21);
            o.City = s(22);
            o.Street = s(23);
            o.Apartment = s(24);
            o.ZipCode = s(25);
            o.Phone = s(26);
            o.FirstName = s(27);
            o.LastName = s(28);
            o.Currency = s(29);
            o.TransactionId = s(30);
            o.LogisticsName = s(31);
            o.ShipmentId = s(32);
            o.IdType = static_cast<int32_t>(cols[33].i);
            o.IdName = s(34);
            o.IdNumber = s(35);
            o.PaidTime = Time(cols[36]);
            o.RefundedTime = Time(cols[37]);
            o.ShipTime = Time(cols[38]);
            o.CreateTime = Time(cols[39]);
            each(o);
        }
        mysql_stmt_free_result(st);
    }
};

// Builds the query without running it, so the same definition serves both sides: SelectSql gives
// the raw text, All runs it. Ordering by id makes the pages well defined.
db::Model OrderPage(model::Context& ctx, int64_t shop, int64_t page) {
    return dao::MallOrder.Ctx(ctx).Where("shop_id", shop).OrderDesc("id").Page(page, 20);
}

// A 20-row page of one shop's orders, model and raw in turn: wall and client CPU per page.
void BM_OrderPageModelVersusRaw(benchmark::State& state) {
    SetupOrders();
    model::Context ctx = model::Context::Background();
    std::unique_ptr<RawOrders> raw;
    {
        db::detail::Lease lease = db::DB().impl().pool.Acquire();
        // Shop 0 and page 1 only shape the text; the real values go in through args before each
        // run.
        raw = std::make_unique<RawOrders>(lease->Handle(), OrderPage(ctx, 0, 1).SelectSql(), 3);
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration rawWall{}, modelWall{};
    double rawCpu = 0, modelCpu = 0;
    int64_t page = 0;
    size_t rows = 0;
    for (auto _ : state) {
        // Pages run from 1 to 50 and the shop follows from the page: page 1 reads shop 1, page 3
        // shop 0. The deepest page ends at row 1,000 of a shop that has over 33,000, so each page
        // is full.
        page = page % 50 + 1;
        int64_t shop = page % 3;
        {
            db::detail::Lease lease = db::DB().impl().pool.Acquire();
            std::vector<entity::MallOrder> got;
            // Reserved before the clocks start, so the raw time has the copying of the rows but
            // not the growth of the vector.
            got.reserve(20);
            auto w = Clock::now();
            double c = ThreadCpuUs();
            // Three values assigned to a vector of three reuse its storage, so the bound addresses
            // stay valid. The offset is worked out by hand here: page 3 gives (3 - 1) * 20 = 40.
            raw->args = {shop, (page - 1) * 20, 20};
            raw->Run([&](const entity::MallOrder& o) { got.push_back(o); });
            rawCpu += ThreadCpuUs() - c;
            rawWall += Clock::now() - w;
            benchmark::DoNotOptimize(got);
        }
        // Started only after the raw block has ended and returned the connection, which the
        // model's query needs.
        auto w = Clock::now();
        double c = ThreadCpuUs();
        auto got = OrderPage(ctx, shop, page).All<entity::MallOrder>();
        modelCpu += ThreadCpuUs() - c;
        modelWall += Clock::now() - w;
        // Only the model's rows are counted, so the rows counter should read 20.
        rows += got.size();
        benchmark::DoNotOptimize(got);
    }
    double n = static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(rows) / n;
    state.counters["raw_wall_us"] = std::chrono::duration<double, std::micro>(rawWall).count() / n;
    state.counters["model_wall_us"] = std::chrono::duration<double, std::micro>(modelWall).count() / n;
    state.counters["raw_cpu_us"] = rawCpu / n;
    state.counters["model_cpu_us"] = modelCpu / n;
    state.counters["cpu_ratio"] = modelCpu / rawCpu;
    {
        // As with the single-row statement, closing needs the connection, so it is leased once
        // more.
        db::detail::Lease lease = db::DB().impl().pool.Acquire();
        raw.reset();
    }
}

// All 100,000 orders, one row at a time: the model's stream, the model's All (every row held),
// and raw Connector/C; time, client CPU and the peak of heap in use above the start.
void BM_StreamOrders(benchmark::State& state) {
    SetupOrders();
    int mode = static_cast<int>(state.range(0));  // 0 model stream, 1 model All, 2 raw
    model::Context ctx = model::Context::Background();
    auto q = dao::MallOrder.Ctx(ctx).OrderAsc("id");
    size_t peak = 0, rows = 0;
    double cpu = 0;
    for (auto _ : state) {
        // Taken before the query runs and before the raw reader is built, so the reader's own
        // buffers count towards the peak.
        size_t base = HeapInUse();
        double c = ThreadCpuUs();
        // Adding up a field makes each mode really read its rows; DoNotOptimize below keeps the
        // compiler from dropping the work.
        double sum = 0;
        auto sample = [&] {
            // Looks at the heap on every 1024th row only, to keep the measuring cheap: 97 times in
            // the first pass over 100,000 rows. The min keeps the unsigned difference from
            // wrapping: base 50 MiB and 80 now give 30, while 40 now gives 40 - 40 = 0.
            if ((++rows & 1023) == 0) peak = std::max(peak, HeapInUse() - std::min(base, HeapInUse()));
        };
        if (mode == 0) {
            q.Each<entity::MallOrder>([&](const entity::MallOrder& o) {
                sum += o.Payment;
                sample();
            });
        } else if (mode == 1) {
            auto all = q.All<entity::MallOrder>();
            // Measured while the vector still holds every row, which is this mode's highest point
            // after the fetch; sample is not used here.
            peak = std::max(peak, HeapInUse() - std::min(base, HeapInUse()));
            for (const auto& o : all) sum += o.Payment;
            rows += all.size();
        } else {
            // The reader is prepared anew in each iteration, so its cost is in the CPU figure.
            // Declared after the lease, it is closed before the connection goes back.
            db::detail::Lease lease = db::DB().impl().pool.Acquire();
            RawOrders raw(lease->Handle(), q.SelectSql(), 0);
            raw.Run([&](const entity::MallOrder& o) {
                sum += o.Payment;
                sample();
            });
        }
        cpu += ThreadCpuUs() - c;
        benchmark::DoNotOptimize(sum);
    }
    double n = static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(rows) / n;
    state.counters["cpu_ms"] = cpu / n / 1000;
    state.counters["peak_heap_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

// Three repetitions show how far the figures scatter between runs.
BENCHMARK(BM_OrderPageModelVersusRaw)->MinTime(3.0)->Repetitions(3);
// The argument picks the mode. The iteration count is fixed at 3 because one iteration already
// reads the whole table, so each mode reads 300,000 rows.
BENCHMARK(BM_StreamOrders)->Arg(0)->Arg(1)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond);

// Interleaved, so both see the same server load.
BENCHMARK(BM_RawPreparedByPrimaryKey)->MinTime(2.0);
BENCHMARK(BM_ModelOneByPrimaryKey)->MinTime(2.0);
// Runs longer than the two separate benchmarks and is repeated, since its ratio is taken from both
// reads under the same load.
BENCHMARK(BM_InterleavedModelVersusRaw)->MinTime(4.0)->Repetitions(3);

}  // namespace
