// The pool under load and when the database goes away.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "db/error.h"
#include "tests/db/db_env.h"
#include "tests/support/mysql_conn.h"

namespace dbtest {
namespace {

// A second group on the same server, without a database, for killing the pool's connections.
db::Database& Killer() {
    db::Database& k = db::DB("killer");
    static bool once = [&] {
        db::Config c = db::ConfigFromFile("default");
        c.name.clear();
        c.maxOpen = 1;
        k.Configure(c);
        return true;
    }();
    (void)once;
    return k;
}

// Kills every connection that the default group has open on the scratch database; answers how
// many it killed. A connection listed but gone before its KILL (killed earlier and still being
// torn down, or closed by the pool meanwhile) answers "Unknown thread id" and is not counted.
int KillPoolConnections(const std::string& dbName) {
    db::Result r = Killer().Query(
        "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = ? AND ID <> CONNECTION_ID() AND COMMAND <> 'Killed'",
        {dbName});
    int n = 0;
    for (size_t i = 0; i < r.Rows(); ++i) {
        // KILL takes no bound value: sent on a raw fixture connection (ids come from the server).
        auto raw = testsupport::MysqlConnect(testsupport::TestDbParams(), nullptr);
        try {
            testsupport::MysqlRun(raw.get(), "KILL CONNECTION " + std::to_string(r.At(i, 0).i));
            ++n;
        } catch (const std::runtime_error& e) {
            // 1094: the connection has closed meanwhile, which is all a kill wants.
            if (std::string(e.what()).rfind("Error 1094:", 0) != 0) throw;
        }
    }
    return n;
}

TEST(DbPool, SixtyFourThreadsOnEightConnections) {
    Fresh();
    db::Config cfg = db::ConfigFromFile("default");
    cfg.maxOpen = 8;
    db::DB().Configure(cfg);
    db::DB().Exec("INSERT INTO t_counter (id, n) VALUES (1, 0)");

    constexpr int kThreads = 64, kRounds = 30;
    std::atomic<int> failures{0}, txDone{0}, inserts{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            model::Context ctx = model::Context::Background();
            for (int i = 0; i < kRounds; ++i) {
                try {
                    switch ((t + i) % 3) {
                        case 0:  // a write
                            Logs.Ctx(ctx).Insert(LogRow{0, t, i});
                            ++inserts;
                            break;
                        case 1:  // reads
                            Logs.Ctx(ctx).Where("worker", t).Count();
                            Counters.Ctx(ctx).Where("id", 1).Value<int64_t>("n");
                            break;
                        case 2:  // a transaction of two writes
                            Logs.Transaction(ctx, [&](model::Context& c, db::Tx&) {
                                Logs.Ctx(c).Insert(LogRow{0, t, -i});
                                Counters.Ctx(c).Where("id", 1).Update(db::Data().Set("n", db::Expr{"`n` + ?", {1}}));
                            });
                            ++txDone;
                            ++inserts;
                            break;
                    }
                } catch (const std::exception& e) {
                    ++failures;
                    ADD_FAILURE() << e.what();
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(Logs.Model().Count(), inserts.load());
    EXPECT_EQ(Counters.Model().Where("id", 1).Value<int64_t>("n"), txDone.load());
    db::PoolStats s = db::DB().Stats();
    EXPECT_EQ(s.inUse, 0);
    EXPECT_LE(s.open, 8);
    EXPECT_LE(s.opened, 8);
}

TEST(DbPool, RecoversAfterItsConnectionsAreKilled) {
    const auto& scratch = Fresh();
    db::Config cfg = db::ConfigFromFile("default");
    cfg.maxOpen = 4;
    db::DB().Configure(cfg);

    // Open several connections.
    {
        std::vector<std::thread> th;
        for (int i = 0; i < 4; ++i)
            th.emplace_back([] { db::DB().Query("SELECT SLEEP(0.2)"); });
        for (auto& t : th) t.join();
    }
    ASSERT_GE(db::DB().Stats().open, 2);

    // A transaction in progress when the server drops it fails with a coded error.
    model::Context ctx = model::Context::Background();
    try {
        Logs.Transaction(ctx, [&](model::Context& c, db::Tx&) {
            Logs.Ctx(c).Insert(LogRow{0, 1, 1});
            EXPECT_GE(KillPoolConnections(scratch.Name()), 2);
            Logs.Ctx(c).Insert(LogRow{0, 1, 2});
        });
        ADD_FAILURE() << "the transaction committed on a killed connection";
    } catch (const db::DbError& e) {
        EXPECT_TRUE(e.ConnectionLost()) << e.what();
        auto coded = xerror::ormError::Handle(std::current_exception());
        EXPECT_EQ(coded->Code(), xerror::SERVICE_BUSY.Code());
    }
    EXPECT_EQ(db::DB().Stats().inUse, 0);

    // Kill the idle ones too: reads recover at once, writes may fail once, coded.
    KillPoolConnections(scratch.Name());
    int failed = 0;
    for (int i = 0; i < 10; ++i) {
        try {
            Logs.Ctx(ctx).Insert(LogRow{0, 2, i});
        } catch (const db::DbError& e) {
            ++failed;
            EXPECT_TRUE(xerror::ormError::Handle(std::current_exception()));
        }
    }
    EXPECT_LE(failed, 1);
    EXPECT_EQ(Logs.Model().Where("worker", 2).Count(), 10 - failed);
    EXPECT_EQ(Logs.Model().Where("worker", 1).Count(), 0);  // the killed transaction left nothing
    KillPoolConnections(scratch.Name());
    EXPECT_EQ(Logs.Model().Where("worker", 2).Count(), 10 - failed);  // a read is retried once
    EXPECT_EQ(db::DB().Stats().inUse, 0);
}

// A transaction's connection found gone at its first statement (killed while idle) is replaced
// by another, on which the transaction runs whole (one found gone later fails it, as above).
TEST(DbPool, ATransactionWhoseIdleConnectionWasKilledRunsOnAnother) {
    const auto& scratch = Fresh();
    model::Context ctx = model::Context::Background();
    auto place = [&](int worker, int n) {
        Logs.Transaction(ctx, [&](model::Context& c, db::Tx&) {
            for (int i = 0; i < n; ++i) Logs.Ctx(c).Insert(LogRow{0, worker, i});
        });
    };
    place(3, 1);  // leaves its connection idle
    ASSERT_GE(KillPoolConnections(scratch.Name()), 1);
    place(4, 2);
    EXPECT_EQ(Logs.Model().Where("worker", 4).Count(), 2);
    EXPECT_EQ(db::DB().Stats().inUse, 0);
    // The plain statements still commit each on their own.
    db::Result r = db::DB().Query("SELECT @@in_transaction, @@autocommit");
    EXPECT_EQ(r.At(0, 0).i, 0);
    EXPECT_EQ(r.At(0, 1).i, 1);
}

TEST(DbPool, ServerUnreachableThenBack) {
    Fresh();
    db::Config good = db::ConfigFromFile("default");
    db::Config bad = good;
    bad.port = 1;  // nothing listens there
    bad.connectTimeout = 2;
    db::DB().Configure(bad);
    model::Context ctx = model::Context::Background();
    for (int i = 0; i < 3; ++i) {
        try {
            Logs.Ctx(ctx).Count();
            ADD_FAILURE() << "reached a closed port";
        } catch (const db::DbError& e) {
            EXPECT_NE(std::string(e.what()).find("Error 200"), std::string::npos) << e.what();  // 2002/2003
            EXPECT_EQ(xerror::ormError::Handle(std::current_exception())->Code(),
                      xerror::SERVICE_BUSY.Code());
        }
    }
    EXPECT_EQ(db::DB().Stats().open, 0);
    db::DB().Configure(good);
    EXPECT_EQ(Logs.Ctx(ctx).Count(), 0);
    EXPECT_EQ(db::DB().Stats().inUse, 0);
}

TEST(DbPool, WaitsForAFreeConnectionThenGivesUp) {
    Fresh();
    db::Config cfg = db::ConfigFromFile("default");
    cfg.maxOpen = 1;
    cfg.readTimeout = 1;
    db::DB().Configure(cfg);
    model::Context ctx = model::Context::Background();
    // A transaction holds the only connection; a statement outside it waits, then fails.
    Logs.Transaction(ctx, [&](model::Context&, db::Tx&) {
        EXPECT_THROW(Logs.Model().Count(), db::DbError);
    });
    EXPECT_EQ(Logs.Model().Count(), 0);
    db::DB().Configure(db::ConfigFromFile("default"));
}

// A view whose every read sleeps (created by each test that uses it).
constexpr db::ColumnMeta kSlowColumns[] = {{"s", db::Kind::Int}};
constexpr db::TableMeta kSlow{"v_slow", "default", kSlowColumns};

// Statements on the slow view the server is still running.
int64_t RunningOnSlowView(const testsupport::ScratchDb& scratch) {
    return Killer()
        .Query("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = ? AND INFO LIKE '%v_slow%' "
               "AND ID <> CONNECTION_ID()",
               {scratch.Name()})
        .At(0, 0)
        .i;
}

// A read that outlasts the read timeout is not sent again: the server may still be running it,
// and the caller would wait twice.
TEST(DbPool, AReadThatTimesOutIsNotSentAgain) {
    const auto& scratch = Fresh();
    scratch.Exec("CREATE OR REPLACE VIEW v_slow AS SELECT SLEEP(4) AS s");
    db::Config cfg = db::ConfigFromFile("default");
    cfg.readTimeout = 1;
    db::DB().Configure(cfg);
    Logs.Model().Count();  // leaves a connection to reuse
    model::Context ctx = model::Context::Background();
    try {
        db::Model(db::DB(), kSlow, &ctx).Count();
        ADD_FAILURE() << "no timeout";
    } catch (const db::DbError& e) {
        EXPECT_TRUE(e.ConnectionLost()) << e.what();
    }
    EXPECT_EQ(RunningOnSlowView(scratch), 1);
    db::DB().Configure(db::ConfigFromFile("default"));
    scratch.Exec("DROP VIEW v_slow");
}

// A statement still running when the context's deadline passes, or when the context is
// cancelled, is stopped on the server and answers a coded error; the connection stays usable.
TEST(DbPool, DeadlineAndCancellationStopAStatement) {
    const auto& scratch = Fresh();
    scratch.Exec("CREATE OR REPLACE VIEW v_slow AS SELECT SLEEP(30) AS s");
    db::Config cfg = db::ConfigFromFile("default");
    cfg.maxOpen = 1;  // the stopped statement's connection serves the next one
    db::DB().Configure(cfg);

    auto expectStopped = [&](model::Context& ctx) {
        try {
            db::Model(db::DB(), kSlow, &ctx).Count();
            ADD_FAILURE() << "the statement ran to its end";
        } catch (const db::Cancelled& e) {
            auto coded = xerror::ormError::Handle(std::current_exception());
            EXPECT_EQ(coded->Code(), xerror::UNKNOWN_ERROR.Code()) << e.what();
        }
        model::Context fresh = model::Context::Background();
        EXPECT_EQ(Logs.Ctx(fresh).Count(), 0);
    };
    {
        model::Context ctx = model::Context::Background();
        ctx.Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        expectStopped(ctx);
        // Once past, nothing more is sent.
        EXPECT_THROW(Logs.Ctx(ctx).Count(), db::Cancelled);
    }
    {
        model::Context ctx = model::Context::Background();
        ctx.Cancel = std::make_shared<std::atomic<bool>>(false);
        std::thread canceller([flag = ctx.Cancel] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            flag->store(true);
        });
        expectStopped(ctx);
        canceller.join();
        EXPECT_THROW(db::DB().Query("SELECT 1", {}, &ctx), db::Cancelled);
    }
    // A stream left by its own callback ends its watch: the deadline passing later stops
    // nothing else on that connection.
    {
        Logs.Model().Insert(std::vector<LogRow>{{0, 6, 1}, {0, 6, 2}});
        model::Context ctx = model::Context::Background();
        ctx.Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        EXPECT_ANY_THROW(Logs.Ctx(ctx).Each<LogRow>([](const LogRow&) { throw std::runtime_error("stop"); }));
        EXPECT_EQ(db::DB().Query("SELECT SLEEP(0.8)").Rows(), 1u);
        Logs.Model().Where("worker", 6).Delete();
    }
    // A transaction whose statement was stopped rolls back as a whole.
    {
        model::Context ctx = model::Context::Background();
        EXPECT_THROW(Logs.Transaction(ctx,
                                      [&](model::Context& c, db::Tx&) {
                                          Logs.Ctx(c).Insert(LogRow{0, 5, 1});
                                          c.Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
                                          db::Model(db::DB(), kSlow, &c).Count();
                                      }),
                     db::Cancelled);
        EXPECT_EQ(Logs.Model().Count(), 0);
    }
    EXPECT_EQ(RunningOnSlowView(scratch), 0);
    EXPECT_EQ(db::DB().Stats().inUse, 0);
    db::DB().Configure(db::ConfigFromFile("default"));
    scratch.Exec("DROP VIEW v_slow");
}

}  // namespace
}  // namespace dbtest
