// The pool under load and when the database goes away.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "db/error.h"
#include "tests/db/db_env.h"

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
    constexpr unsigned kUnknownThread = 1094;
    db::Result r = Killer().Query(
        "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = ? AND ID <> CONNECTION_ID() AND COMMAND <> 'Killed'",
        {dbName});
    int n = 0;
    for (size_t i = 0; i < r.Rows(); ++i) {
        try {
            Killer().Exec("KILL CONNECTION " + std::to_string(r.At(i, 0).i));  // ids come from the server
            ++n;
        } catch (const db::DbError& e) {
            if (e.Number() != kUnknownThread) throw;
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
        EXPECT_EQ(coded->Code(), xerror::UNKNOWN_ERROR.Code());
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
            EXPECT_EQ(xerror::ormError::Handle(std::current_exception())->Code(), 2203);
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

}  // namespace
}  // namespace dbtest
