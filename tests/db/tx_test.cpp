// Transactions carried by the context: rollback on failure, joining, after-commit hooks, and
// connections that go back to the pool clean.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "db/error.h"
#include "tests/db/db_env.h"

namespace dbtest {
namespace {

class TxTest : public ::testing::Test {
protected:
    void SetUp() override { Fresh(); }

    static void AddTag(model::Context& ctx, const std::string& label) { Tags.Ctx(ctx).Insert(Tag{0, 1, label, {}, {}}); }
    static int64_t TagCount() { return Tags.Model().Count(); }

    // Nothing is in use, and the connection given back last (the transaction's: the pool
    // reuses last in, first out) is outside any transaction with autocommit on.
    static void ExpectPoolClean() {
        EXPECT_EQ(db::DB().Stats().inUse, 0);
        db::Result r = db::DB().Query("SELECT @@in_transaction, @@autocommit");
        EXPECT_EQ(r.At(0, 0).i, 0);
        EXPECT_EQ(r.At(0, 1).i, 1);
    }

    model::Context ctx = model::Context::Background();
};

TEST_F(TxTest, CommitKeepsEveryStatementAndRunsHooksAfter) {
    std::vector<std::string> seen;
    Tags.Transaction(ctx, [&](model::Context& c, db::Tx& tx) {
        AddTag(c, "a");
        tx.Model(kTag).Insert(Tag{0, 1, "b", {}, {}});
        tx.OnCommit([&] { seen.push_back("hook:" + std::to_string(TagCount())); });
        db::OnCommit(c, [&] { seen.push_back("ctx-hook"); });
        // Outside the transaction nothing is visible yet.
        EXPECT_EQ(TagCount(), 0);
        EXPECT_TRUE(seen.empty());
        EXPECT_TRUE(db::InTransaction(c));
    });
    EXPECT_EQ(TagCount(), 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"hook:2", "ctx-hook"}));
    EXPECT_FALSE(db::InTransaction(ctx));
    EXPECT_EQ(ctx.Tx, nullptr);
    // Without a transaction a hook runs at once.
    bool ran = false;
    db::OnCommit(ctx, [&] { ran = true; });
    EXPECT_TRUE(ran);
    ExpectPoolClean();
}

TEST_F(TxTest, FailureAfterTwoStatementsLeavesNeither) {
    bool hookRan = false;
    // f fails by returning an error.
    EXPECT_THROW(Tags.Transaction(ctx,
                                  [&](model::Context& c, db::Tx& tx) -> std::optional<xerror::Error> {
                                      AddTag(c, "one");
                                      Items.Ctx(c).Insert(DoItem::Of(1, "two"));
                                      tx.OnCommit([&] { hookRan = true; });
                                      return xerror::OPERATION_FAILED;
                                  }),
                 xerror::Error);
    EXPECT_EQ(TagCount(), 0);
    EXPECT_EQ(Items.Model().Count(), 0);

    // f throws.
    EXPECT_THROW(Tags.Transaction(ctx,
                                  [&](model::Context& c, db::Tx&) {
                                      AddTag(c, "one");
                                      AddTag(c, "two");
                                      throw std::runtime_error("boom");
                                  }),
                 std::runtime_error);
    EXPECT_EQ(TagCount(), 0);

    // A failing statement (duplicate key) inside f.
    Items.Model().Insert(DoItem::Of(9, "taken"));
    EXPECT_THROW(Tags.Transaction(ctx,
                                  [&](model::Context& c, db::Tx&) {
                                      AddTag(c, "one");
                                      Items.Ctx(c).Insert(DoItem::Of(9, "taken"));
                                  }),
                 db::DbError);
    EXPECT_EQ(TagCount(), 0);
    EXPECT_FALSE(hookRan);
    EXPECT_EQ(ctx.Tx, nullptr);
    ExpectPoolClean();
}

TEST_F(TxTest, NestedTransactionJoinsTheOuterOne) {
    Tags.Transaction(ctx, [&](model::Context& c, db::Tx&) {
        AddTag(c, "outer");
        auto* outerState = c.Tx.get();
        Tags.Transaction(c, [&](model::Context& c2, db::Tx&) {
            EXPECT_EQ(c2.Tx.get(), outerState);  // same transaction, same connection
            AddTag(c2, "inner");
        });
        // A failing inner part undoes only itself; its hooks are dropped.
        bool innerHook = false;
        EXPECT_THROW(Tags.Transaction(c,
                                      [&](model::Context& c2, db::Tx& tx) {
                                          AddTag(c2, "doomed");
                                          tx.OnCommit([&] { innerHook = true; });
                                          throw std::runtime_error("inner");
                                      }),
                     std::runtime_error);
        EXPECT_EQ(Tags.Ctx(c).Count(), 2);
        EXPECT_EQ(TagCount(), 0);  // nothing visible outside before commit
        EXPECT_FALSE(innerHook);
    });
    EXPECT_EQ(Tags.Model().OrderAsc("tag_id").Array<std::string>("label"), (std::vector<std::string>{"outer", "inner"}));

    // An inner failure that the outer body does not catch rolls back everything.
    EXPECT_THROW(Tags.Transaction(ctx,
                                  [&](model::Context& c, db::Tx&) {
                                      AddTag(c, "x");
                                      Tags.Transaction(c, [&](model::Context& c2, db::Tx&) {
                                          AddTag(c2, "y");
                                          throw std::runtime_error("inner");
                                      });
                                  }),
                 std::runtime_error);
    EXPECT_EQ(TagCount(), 2);
    ExpectPoolClean();
}

TEST_F(TxTest, ModelsNotBoundToTheContextStayOutside) {
    EXPECT_THROW(Tags.Transaction(ctx,
                                  [&](model::Context& c, db::Tx&) {
                                      AddTag(c, "inside");
                                      Tags.Model().Insert(Tag{0, 2, "outside", {}, {}});  // own connection
                                      throw std::runtime_error("undo");
                                  }),
                 std::runtime_error);
    EXPECT_EQ(Tags.Model().Array<std::string>("label"), std::vector<std::string>{"outside"});
}

TEST_F(TxTest, TransactionsOfTwoGroupsStaySeparate) {
    db::Database& other = db::DB("other");
    other.Configure(db::ConfigFromFile("default"));
    EXPECT_THROW(Tags.Transaction(ctx,
                                  [&](model::Context& c, db::Tx&) {
                                      AddTag(c, "outer");
                                      other.Transaction(c, [&](model::Context& c2, db::Tx&) {
                                          other.Model(kTag, c2).Insert(Tag{0, 1, "other", {}, {}});
                                          AddTag(c2, "still-outer");  // default group: the outer one
                                      });
                                      throw std::runtime_error("undo the default group");
                                  }),
                 std::runtime_error);
    EXPECT_EQ(Tags.Model().Array<std::string>("label"), std::vector<std::string>{"other"});
    EXPECT_EQ(ctx.Tx, nullptr);
}

// A failure that leaves the transaction open (a duplicate key) can be caught and the work
// goes on to commit.
TEST_F(TxTest, AFailureThatKeepsTheTransactionOpenCanBeCaught) {
    Items.Model().Insert(DoItem::Of(9, "taken"));
    Tags.Transaction(ctx, [&](model::Context& c, db::Tx&) {
        AddTag(c, "one");
        EXPECT_THROW(Items.Ctx(c).Insert(DoItem::Of(9, "taken")), db::DbError);
        AddTag(c, "two");
    });
    EXPECT_EQ(TagCount(), 2);
    ExpectPoolClean();
}

// The last write of a transaction commits it in its own round trip when it changes a row: its
// rows are seen outside at once, nothing more runs in the transaction, and a body that fails
// afterwards leaves them standing, its hooks run. One that changes nothing, or fails, leaves
// the transaction open; inside a nested transaction it is an ordinary write.
TEST_F(TxTest, ALastWriteThatChangesARowCommitsWithIt) {
    int hooks = 0;
    Tags.Transaction(ctx, [&](model::Context& c, db::Tx& tx) {
        AddTag(c, "first");
        tx.OnCommit([&] { ++hooks; });
        Tags.Ctx(c).Committing().Insert(Tag{0, 1, "last", {}, {}});
        EXPECT_EQ(TagCount(), 2);  // committed already
        EXPECT_EQ(hooks, 0);       // the hooks wait for the body's end
        EXPECT_THROW(AddTag(c, "after"), db::DbError);
    });
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(TagCount(), 2);
    ExpectPoolClean();

    // Changing nothing: still open, and the body's end commits (or its failure rolls back).
    Tags.Transaction(ctx, [&](model::Context& c, db::Tx&) {
        EXPECT_EQ(Tags.Ctx(c).Committing().Where("label", "none").Update(db::Data{{"label", "x"}}), 0);
        AddTag(c, "third");
        EXPECT_EQ(TagCount(), 2);
    });
    EXPECT_EQ(TagCount(), 3);
    EXPECT_THROW(Tags.Transaction(ctx,
                                  [&](model::Context& c, db::Tx&) {
                                      AddTag(c, "gone");
                                      Tags.Ctx(c).Committing().Where("label", "none").Delete();
                                      throw std::runtime_error("boom");
                                  }),
                 std::runtime_error);
    EXPECT_EQ(TagCount(), 3);

    // A failed one keeps the transaction, its locks and its rows, open.
    Items.Model().Insert(DoItem::Of(9, "taken"));
    Tags.Transaction(ctx, [&](model::Context& c, db::Tx&) {
        AddTag(c, "kept");
        EXPECT_THROW(Items.Ctx(c).Committing().Insert(DoItem::Of(9, "taken")), db::DbError);
        EXPECT_EQ(TagCount(), 3);
        Items.Ctx(c).Committing().Insert(DoItem::Of(9, "free"));
    });
    EXPECT_EQ(TagCount(), 4);
    EXPECT_EQ(Items.Model().Count(), 2);

    // Committed, then the body fails: the rows stand and the hooks run; the error goes on.
    hooks = 0;
    EXPECT_THROW(Tags.Transaction(ctx,
                                  [&](model::Context& c, db::Tx& tx) {
                                      tx.OnCommit([&] { ++hooks; });
                                      Tags.Ctx(c).Committing().Insert(Tag{0, 1, "stands", {}, {}});
                                      throw std::runtime_error("after the commit");
                                  }),
                 std::runtime_error);
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(TagCount(), 5);

    // Nested: the outer transaction decides.
    EXPECT_THROW(Tags.Transaction(ctx,
                                  [&](model::Context& c, db::Tx&) {
                                      Tags.Transaction(c, [&](model::Context& inner, db::Tx&) {
                                          Tags.Ctx(inner).Committing().Insert(Tag{0, 1, "inner", {}, {}});
                                      });
                                      AddTag(c, "outer");
                                      EXPECT_EQ(TagCount(), 5);
                                      throw std::runtime_error("outer fails");
                                  }),
                 std::runtime_error);
    EXPECT_EQ(TagCount(), 5);
    // Outside a transaction: an ordinary write.
    Tags.Ctx(ctx).Committing().Insert(Tag{0, 1, "plain", {}, {}});
    EXPECT_EQ(TagCount(), 6);
    ExpectPoolClean();
}

// Inserts held by a write batch go out as one statement: at Send, before the transaction's next
// statement or savepoint, or at its end. A held one answers no rows; its failure fails the
// statement that sends it, and the transaction with it; a rollback drops what is held.
TEST_F(TxTest, AWriteBatchSendsItsInsertsInOneStatement) {
    // Statements the server counted on the transaction's connection (the query itself included).
    auto questions = [](db::Tx& tx) {
        return tx.Query("SELECT CAST(VARIABLE_VALUE AS SIGNED) FROM information_schema.SESSION_STATUS "
                        "WHERE VARIABLE_NAME = 'QUESTIONS'")
            .At(0, 0)
            .i;
    };
    Tags.Transaction(ctx, [&](model::Context& c, db::Tx& tx) {
        const int64_t before = questions(tx);
        db::WriteBatch batch(c);
        EXPECT_EQ(Tags.Ctx(c).Insert(Tag{0, 1, "a", {}, {}}).rowsAffected, 0);  // held
        Items.Ctx(c).Insert(std::vector<DoItem>{DoItem::Of(1, "x"), DoItem::Of(2, "y")});
        EXPECT_GT(Tags.Ctx(c).InsertAndGetId(Tag{0, 1, "b", {}, {}}), 0);  // sends the others, then itself
        AddTag(c, "c");
        batch.Send();
        EXPECT_EQ(questions(tx) - before, 4);  // the held two, the id's insert, the held one, this read
        AddTag(c, "d");
        EXPECT_EQ(Tags.Ctx(c).Count(), 4);  // a read sees what was held
        AddTag(c, "e");                     // held at the end: the commit sends it first
    });
    EXPECT_EQ(TagCount(), 5);
    EXPECT_EQ(Items.Model().Count(), 2);
    ExpectPoolClean();

    // A held insert that fails fails its sending, and the transaction rolls back; so does a body
    // that fails with inserts held.
    Items.Model().Insert(DoItem::Of(9, "taken"));
    for (bool sendInBody : {true, false}) {
        EXPECT_THROW(Tags.Transaction(ctx,
                                      [&](model::Context& c, db::Tx&) {
                                          db::WriteBatch batch(c);
                                          AddTag(c, "gone");
                                          Items.Ctx(c).Insert(DoItem::Of(9, "taken"));
                                          if (sendInBody) batch.Send();
                                      }),
                     db::DbError);
        EXPECT_EQ(TagCount(), 5);
    }
    EXPECT_THROW(Tags.Transaction(ctx,
                                  [&](model::Context& c, db::Tx&) {
                                      db::WriteBatch batch(c);
                                      AddTag(c, "dropped");
                                      throw std::runtime_error("boom");
                                  }),
                 std::runtime_error);
    EXPECT_EQ(TagCount(), 5);
    ExpectPoolClean();

    // What the outer transaction holds goes before a nested one's savepoint: the nested
    // rollback keeps it, and the nested inserts go at once.
    Tags.Transaction(ctx, [&](model::Context& c, db::Tx&) {
        db::WriteBatch batch(c);
        AddTag(c, "outer");
        EXPECT_THROW(Tags.Transaction(c,
                                      [&](model::Context& inner, db::Tx&) {
                                          EXPECT_EQ(Tags.Ctx(inner).Insert(Tag{0, 1, "inner", {}, {}}).rowsAffected, 1);
                                          throw std::runtime_error("inner fails");
                                      }),
                     std::runtime_error);
    });
    EXPECT_EQ(TagCount(), 6);
    // Outside a transaction the batch holds nothing.
    db::WriteBatch none(ctx);
    EXPECT_EQ(Tags.Ctx(ctx).Insert(Tag{0, 1, "plain", {}, {}}).rowsAffected, 1);
    EXPECT_EQ(TagCount(), 7);
    ExpectPoolClean();
}

// Two transactions that lock two rows in opposite order: the server rolls one back (1213).
// Its body catches the error and goes on, yet nothing more of it runs, in autocommit or
// otherwise, and its commit fails.
TEST_F(TxTest, AfterTheServerEndsATransactionEveryLaterStatementFails) {
    db::DB().Exec("INSERT INTO t_counter (id, n) VALUES (1, 0), (2, 0)");
    std::latch bothLocked(2);
    std::atomic<int> victims{0}, commitsFailed{0}, commits{0};
    auto run = [&](int worker, int first, int second) {
        model::Context c0 = model::Context::Background();
        try {
            Counters.Transaction(c0, [&](model::Context& c, db::Tx& tx) {
                Counters.Ctx(c).Where("id", first).Update(db::Data{{"n", worker}});
                bothLocked.arrive_and_wait();
                try {
                    Counters.Ctx(c).Where("id", second).Update(db::Data{{"n", worker}});
                } catch (const db::DbError& e) {
                    EXPECT_EQ(e.Number(), 1213u) << e.what();
                    ++victims;
                    EXPECT_THROW(Logs.Ctx(c).Insert(LogRow{0, worker, 1}), db::DbError);
                    EXPECT_THROW(tx.Exec("INSERT INTO t_log (worker, seq) VALUES (?, 2)", {worker}), db::DbError);
                    try {
                        Logs.Transaction(c, [&](model::Context& inner, db::Tx&) {
                            Logs.Ctx(inner).Insert(LogRow{0, worker, 3});
                        });
                        ADD_FAILURE() << "a savepoint opened in a rolled-back transaction";
                    } catch (const db::DbError& nested) {
                        EXPECT_EQ(nested.Number(), 1213u);
                    }
                }
            });
            ++commits;
        } catch (const db::DbError& e) {
            EXPECT_EQ(e.Number(), 1213u) << e.what();
            ++commitsFailed;
        }
    };
    std::thread a(run, 7, 1, 2), b(run, 8, 2, 1);
    a.join();
    b.join();
    EXPECT_EQ(victims, 1);
    EXPECT_EQ(commitsFailed, 1);
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(Logs.Model().Count(), 0);  // nothing of the victim landed
    // The winner's two updates landed together.
    auto ns = Counters.Model().OrderAsc("id").Array<int64_t>("n");
    ASSERT_EQ(ns.size(), 2u);
    EXPECT_EQ(ns[0], ns[1]);
    EXPECT_NE(ns[0], 0);
    ExpectPoolClean();
}

}  // namespace
}  // namespace dbtest
