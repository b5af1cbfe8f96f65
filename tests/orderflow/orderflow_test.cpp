// The order state machine, its outbox and relay, and the storefront order service's status
// writes, against the suite's MariaDB, Redis and broker.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

#include "app/dao/mall_order.h"
#include "app/domain/orderdomain/fsm.h"
#include "app/domain/orderdomain/outbox.h"
#include "app/service/mall/order.h"
#include "app/service/redisservice/redisservice.h"
#include "db/database.h"
#include "tests/orderflow/orderflow_env.h"
#include "utility/record/record_json.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace orderflowtest {
namespace {

using namespace orderdomain;

// The plain error's text, "<none>" when f succeeds.
template <class F>
std::string ErrorOf(F&& f) {
    // The coded error is caught first so that it is reported by number, such as "code 3104",
    // rather than by its text.
    try {
        f();
    } catch (const xerror::Error& e) {
        return "code " + std::to_string(e.Code());
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<none>";
}

// False covers success and every other error alike, so a test that needs success must check for it
// separately.
bool WrongStatus(const std::function<void()>& f) { return ErrorOf(f) == "code 3104"; }

// No order row is inserted here: the machine works out its states from the status it is given, and
// the table is empty throughout.
TEST_F(OrderFlow, NextFollowsEachSequenceAndRefusesTheEndsAndUnknownStates) {
    struct Case {
        std::string from, want;  // want: the next state, or the plain error
    } cases[] = {
        {"ORDER_WAIT_PAYMENT", "ORDER_WAIT_SHIP"},
        {"ORDER_WAIT_SHIP", "ORDER_WAIT_RECEIPT"},
        {"ORDER_WAIT_RECEIPT", "ORDER_WAIT_RATE"},
        {"ORDER_WAIT_RATE", "ORDER_COMPLETED"},
        {"ORDER_AFTER_SALE", "ORDER_REFUNDING"},
        {"ORDER_REFUNDING", "ORDER_REFUNDED"},
        {"ORDER_REFUNDED", "已经是最后一个状态了"},
        {"ORDER_COMPLETED", "已经是最后一个状态了"},
        {"ORDER_CLOSED", "已经是最后一个状态了"},
        {"", "状态不合法"},
        {"ORDER_PAID", "状态不合法"},
    };
    for (const auto& c : cases) {
        std::string got;
        try {
            // NewNextFsm takes its step while being built, so State() already holds the next
            // status, and a refused step throws from the constructor call itself.
            got = NewNextFsm(ctx_, "1", c.from)->State();
        } catch (const std::runtime_error& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.want) << c.from;
    }
    // The third argument is the state to enter and the fourth the status expected in the row. An
    // unknown expected status is refused at construction, even when the target is valid.
    EXPECT_EQ(ErrorOf([&] { NewFsm(ctx_, "1", "ORDER_CLOSED", "ORDER_PAID"); }), "状态不合法");
    auto fsm = NewFsm(ctx_, "77", "ORDER_AFTER_SALE", "ORDER_WAIT_RATE");
    EXPECT_EQ(fsm->GetOrderId(), "77");
    // Stepping goes on from the machine's state, ORDER_AFTER_SALE, and not from the expected
    // status ORDER_WAIT_RATE.
    EXPECT_EQ(fsm->Next(), "ORDER_REFUNDING");
    EXPECT_EQ(fsm->Next(), "ORDER_REFUNDED");
    EXPECT_EQ(ErrorOf([&] { fsm->Next(); }), "已经是最后一个状态了");
    // A refused step leaves the state where it was.
    EXPECT_EQ(fsm->State(), "ORDER_REFUNDED");
}

TEST_F(OrderFlow, CallStoresTheStatusAndPublishesOneMessageOnlyFromTheExpectedStatus) {
    AddOrder("9001", kShopA, "ORDER_WAIT_PAYMENT");
    auto fsm = NewNextFsm(ctx_, "9001", "ORDER_WAIT_PAYMENT", kShopA);
    // A column set on the machine is written along with the status, which the pay_way_id query
    // below confirms.
    fsm->Set("pay_way_id", int64_t{1});
    EXPECT_EQ(fsm->Call(), "ORDER_WAIT_SHIP");
    EXPECT_EQ(StatusOf("9001"), "ORDER_WAIT_SHIP");
    EXPECT_EQ(One("SELECT pay_way_id FROM mall_order WHERE order_id = '9001'"), "1");
    auto msgs = Messages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0]["order_id"], "9001");
    EXPECT_EQ(msgs[0]["status"], "ORDER_WAIT_SHIP");
    // Parsing and formatting again must give the same text, which pins the format without knowing
    // the exact time. The check after it allows five seconds between the call and the comparison.
    auto when = utility::DateTime::Parse(msgs[0]["create"].get<std::string>());
    ASSERT_TRUE(when);
    EXPECT_EQ(msgs[0]["create"], when->Format());  // "YYYY-MM-DD HH:MM:SS"
    EXPECT_LE(std::abs(when->unix - utility::DateTime::Now().unix), 5);
    // Once the message is published, its outbox row is gone.
    EXPECT_EQ(OutboxRows(), 0);

    // A stale expected status, another shop, an unknown id: 3104, nothing written or sent.
    EXPECT_TRUE(WrongStatus([&] { NewNextFsm(ctx_, "9001", "ORDER_WAIT_PAYMENT")->Call(); }));
    // The expected status is right this time, so only the shop makes the write miss.
    EXPECT_TRUE(WrongStatus([&] { NewNextFsm(ctx_, "9001", "ORDER_WAIT_SHIP", kShopB)->Call(); }));
    EXPECT_TRUE(WrongStatus([&] { NewFsm(ctx_, "404", "ORDER_CLOSED", "ORDER_WAIT_PAYMENT")->Call(); }));
    EXPECT_EQ(StatusOf("9001"), "ORDER_WAIT_SHIP");
    EXPECT_EQ(Messages().size(), 1u);
    EXPECT_EQ(OutboxRows(), 0);
}

TEST_F(OrderFlow, TheMachineJoinsTheCallersTransactionAndSendsOnlyAfterItsCommit) {
    AddOrder("9002", kShopA, "ORDER_AFTER_SALE");
    // The machine is built on the transaction's context c, not ctx_, and that is how it joins the
    // caller's transaction. The exception then rolls back the status and the outbox row together,
    // and nothing is sent.
    EXPECT_THROW(dao::MallOrder.Transaction(ctx_,
                                            [&](model::Context& c, db::Tx&) {
                                                NewNextFsm(c, "9002", "ORDER_AFTER_SALE")->Call();
                                                EXPECT_TRUE(Messages().empty());  // not before the commit
                                                throw std::runtime_error("the caller fails later");
                                            }),
                 std::runtime_error);
    EXPECT_EQ(StatusOf("9002"), "ORDER_AFTER_SALE");
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(OutboxRows(), 0);

    // The same step with a normal return: the message is still absent inside the callback, but is
    // on the stream by the time Transaction returns.
    dao::MallOrder.Transaction(ctx_, [&](model::Context& c, db::Tx&) {
        NewNextFsm(c, "9002", "ORDER_AFTER_SALE")->Call();
        EXPECT_TRUE(Messages().empty());
    });
    EXPECT_EQ(StatusOf("9002"), "ORDER_REFUNDING");
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0]["status"], "ORDER_REFUNDING");
}

TEST_F(OrderFlow, ABrokerAwayKeepsTheMessageForTheRelayWhichSendsItOnceWhenOldEnough) {
    // Created before the call so that the message's time comes from this clock, and its age moves
    // only through Advance.
    timeutil::ManualClock clock(utility::DateTime::Now());
    AddOrder("9003", kShopA, "ORDER_WAIT_SHIP");
    StopBroker();
    // The call succeeds although publishing cannot: the status is stored, one log line is written
    // and the message waits in the outbox.
    EXPECT_EQ(NewNextFsm(ctx_, "9003", "ORDER_WAIT_SHIP")->Call(), "ORDER_WAIT_RECEIPT");
    EXPECT_EQ(StatusOf("9003"), "ORDER_WAIT_RECEIPT");
    EXPECT_EQ(LogLines("订单状态流转失败"), 1);
    EXPECT_EQ(OutboxRows(), 1);
    StartBroker();

    auto redis = redisservice::NewRedisService();
    // The age limit is exclusive. At exactly kRelayAge, 30 seconds, the row is left alone; one
    // second more and it is sent.
    clock.Advance(kRelayAge);
    EXPECT_EQ(RelayOrderFlow(ctx_, redis), 0);  // 30 s old: its own publish may still be under way
    EXPECT_TRUE(Messages().empty());
    clock.Advance(1);
    EXPECT_EQ(RelayOrderFlow(ctx_, redis), 1);
    // The first run removed the row it sent, so a second run finds nothing.
    EXPECT_EQ(RelayOrderFlow(ctx_, redis), 0);
    auto msgs = Messages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0]["order_id"], "9003");
    EXPECT_EQ(msgs[0]["status"], "ORDER_WAIT_RECEIPT");
    // The clock has moved 30 + 1 seconds since the call, so the message carries the time of the
    // status change and not that of the relay.
    EXPECT_EQ(msgs[0]["create"], utility::DateTime::FromUnix(clock.Now().unix - 31).Format());
    EXPECT_EQ(OutboxRows(), 0);
}

TEST_F(OrderFlow, AFailedOutboxWriteFailsTheCallAndUndoesTheStatus) {
    AddOrder("9004", kShopA, "ORDER_WAIT_PAYMENT");
    // With the table renamed the outbox write has nowhere to go. ErrorOf catches the failure, so
    // the rename back still runs and later tests find the table.
    db_->Exec("RENAME TABLE mall_order_flow_outbox TO mall_order_flow_outbox_away");
    std::string err = ErrorOf([&] { NewFsm(ctx_, "9004", "ORDER_CLOSED", "ORDER_WAIT_PAYMENT")->Call(); });
    db_->Exec("RENAME TABLE mall_order_flow_outbox_away TO mall_order_flow_outbox");
    EXPECT_EQ(err, "code 2203");
    // The status change and the outbox row stand or fall together, so the order keeps its old
    // status.
    EXPECT_EQ(StatusOf("9004"), "ORDER_WAIT_PAYMENT");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(OrderFlow, TwoRelayRunsStartedTogetherSendEachRowOnce) {
    timeutil::ManualClock clock(utility::DateTime::Now());
    StopBroker();
    // With the broker down, each of the orders 950 to 955 leaves one row waiting in the outbox.
    for (int i = 0; i < 6; ++i) {
        std::string id = "95" + std::to_string(i);
        AddOrder(id, kShopA, "ORDER_WAIT_RATE");
        NewNextFsm(ctx_, id, "ORDER_WAIT_RATE")->Call();
    }
    StartBroker();
    EXPECT_EQ(OutboxRows(), 6);
    // Puts all six rows just past the age limit, so both runs see the same candidates.
    clock.Advance(kRelayAge + 1);

    std::atomic<int64_t> sent{0};
    // Holds each thread until both have arrived, so that the two relay runs overlap as far as
    // possible.
    std::barrier start(2);
    auto run = [&] {
        model::Context c = model::Context::Background();
        start.arrive_and_wait();
        sent += RelayOrderFlow(c, redisservice::NewRedisService());
    };
    std::thread a(run), b(run);
    a.join();
    b.join();
    // How the runs split the rows is left open; only the sum counts. The map below then shows that
    // no order was sent twice while another was missed.
    EXPECT_EQ(sent, 6);
    std::map<std::string, int> perOrder;
    for (const auto& m : Messages()) ++perOrder[m["order_id"].get<std::string>()];
    EXPECT_EQ(perOrder.size(), 6u);
    for (const auto& [id, n] : perOrder) EXPECT_EQ(n, 1) << id;
    EXPECT_EQ(OutboxRows(), 0);
}

TEST_F(OrderFlow, OfFiveConcurrentStepsFromOneStatusExactlyOneWins) {
    for (const std::string from : {"ORDER_WAIT_PAYMENT", "ORDER_REFUNDING"}) {
        std::string id = from == "ORDER_WAIT_PAYMENT" ? "9601" : "9602";
        AddOrder(id, kShopA, from);
        std::atomic<int> won{0}, wrong{0};
        std::barrier start(5);
        std::vector<std::thread> threads;
        for (int i = 0; i < 5; ++i)
            threads.emplace_back([&] {
                model::Context c = model::Context::Background();
                // Built before the barrier, so all five machines hold the same expected status and
                // only Call() competes.
                auto fsm = NewNextFsm(c, id, from);
                start.arrive_and_wait();
                try {
                    fsm->Call();
                    ++won;
                } catch (const xerror::Error& e) {
                    // Another error would count in neither total, and the expected 1 and 4 would
                    // then not both hold.
                    if (e == xerror::WRONG_ORDER_STATUS) ++wrong;
                }
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(won, 1) << from;
        EXPECT_EQ(wrong, 4) << from;
    }
    // The threads of the first status are joined before the second begins, so the message of 9601
    // must come first.
    auto msgs = Messages();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0]["order_id"], "9601");
    EXPECT_EQ(msgs[0]["status"], "ORDER_WAIT_SHIP");
    EXPECT_EQ(msgs[1]["order_id"], "9602");
    EXPECT_EQ(msgs[1]["status"], "ORDER_REFUNDED");
}

TEST_F(OrderFlow, CloseRacingPaymentHasOneWinnerWhoseMessageMatchesTheRow) {
    constexpr int kRounds = 200;
    // One barrier serves every round: it resets after each pair of arrivals, and both threads are
    // joined before the next round starts.
    std::barrier start(2);
    for (int r = 0; r < kRounds; ++r) {
        // Each round has a fresh order, 700000 to 700199, so an earlier winner cannot affect a
        // later race.
        std::string id = std::to_string(700000 + r);
        AddOrder(id, kShopA, "ORDER_WAIT_PAYMENT");
        std::atomic<int> won{0};
        // One thread closes the order while the other moves it on to ORDER_WAIT_SHIP, both
        // expecting ORDER_WAIT_PAYMENT.
        auto attempt = [&](bool close) {
            model::Context c = model::Context::Background();
            auto fsm = close ? NewFsm(c, id, "ORDER_CLOSED", "ORDER_WAIT_PAYMENT", kShopA)
                             : NewNextFsm(c, id, "ORDER_WAIT_PAYMENT", kShopA);
            start.arrive_and_wait();
            if (!WrongStatus([&] { fsm->Call(); })) ++won;
        };
        std::thread a(attempt, true), b(attempt, false);
        a.join();
        b.join();
        ASSERT_EQ(won, 1) << "round " << r;
    }
    std::map<std::string, std::vector<std::string>> sent;
    // Grouping by order exposes a loser that also published: its order would have two statuses
    // instead of one.
    for (const auto& m : Messages()) sent[m["order_id"].get<std::string>()].push_back(m["status"]);
    ASSERT_EQ(sent.size(), static_cast<size_t>(kRounds));
    for (const auto& [id, statuses] : sent) {
        ASSERT_EQ(statuses.size(), 1u) << id;
        // The single message must name the status that the row really ended with, whichever side
        // won.
        EXPECT_EQ(statuses[0], StatusOf(id)) << id;
    }
}

TEST_F(OrderFlow, UpdateByOrderIdWritesOnlyWithinTheShopAndFromTheExpectedStatus) {
    AddOrder("9701", kShopA, "ORDER_WAIT_PAYMENT");
    AddOrder("9702", kShopB, "ORDER_WAIT_PAYMENT");
    auto& orders = service::mall::Order();
    // want is the number of rows the update reports. The two refused cases run first, while 9701
    // is still untouched.
    struct Case {
        const char* orderId;
        int64_t shopId;
        const char* expected;
        int64_t want;
    } cases[] = {
        {"9702", kShopA, "ORDER_WAIT_PAYMENT", 0},  // B's order asked with A's shop
        {"9701", kShopA, "ORDER_WAIT_SHIP", 0},     // stale status
        {"9701", kShopA, "ORDER_WAIT_PAYMENT", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(orders.UpdateByOrderId(ctx_, c.orderId, db::Data{{"user_note", std::string("noted")}},
                                         c.shopId, std::string(c.expected)),
                  c.want)
            << c.orderId << " " << c.expected;
    EXPECT_EQ(One("SELECT user_note FROM mall_order WHERE order_id = '9701'"), "noted");
    // The other shop's order keeps its empty note.
    EXPECT_EQ(One("SELECT user_note FROM mall_order WHERE order_id = '9702'"), "");
}

TEST(Clock, AManualClockIsTheNowSourceWhileItLivesAndPutsThePreviousBack) {
    const auto t0 = utility::DateTime::FromUnix(1'900'000'000);
    {
        timeutil::ManualClock outer(t0);
        EXPECT_EQ(timeutil::NowUTC(), t0);
        {
            timeutil::ManualClock inner(utility::DateTime::FromUnix(5));
            inner.Advance(10);
            // The inner clock hides the outer one: 5 + 10 = 15, with no trace of t0.
            EXPECT_EQ(timeutil::NowUTC().unix, 15);
        }
        // The outer clock is the source again once the inner one is destroyed, and it still stands
        // at t0, so advancing by 31 gives t0 + 31.
        outer.Advance(31);
        EXPECT_EQ(timeutil::NowUTC().unix, t0.unix + 31);
        outer.Set(t0);
        EXPECT_EQ(timeutil::NowUTC(), t0);
    }
    // With both clocks gone, time comes from the previous source again; one second of slack covers
    // a tick between the two readings.
    EXPECT_LE(std::abs(timeutil::NowUTC().unix - utility::DateTime::Now().unix), 1);
}

TEST(OrderRecord, ColumnsStandOnTopAndLinesOnlyWhenThereAreAny) {
    dao::Order o;
    o.MallOrder.OrderId = "123";
    o.MallOrder.Payment = 9.5;
    o.TransCurrency = "EUR";
    // Fields of the nested MallOrder appear at the top level of the JSON, beside the order's own
    // trans_ fields. An amount never set is still written, as 0.
    auto j = rec::ToJson(o);
    EXPECT_EQ(j["order_id"], "123");
    EXPECT_EQ(j["payment"], 9.5);
    EXPECT_EQ(j["trans_amount"], 0);
    EXPECT_EQ(j["trans_currency"], "EUR");
    // An empty list leaves the key out altogether, so a reader has to test for it; adding one line
    // makes it appear as an array.
    EXPECT_FALSE(j.contains("order_item"));
    o.OrderItem.emplace_back().SkuId = 42;
    j = rec::ToJson(o);
    ASSERT_EQ(j["order_item"].size(), 1u);
    EXPECT_EQ(j["order_item"][0]["sku_id"], 42);
}

}  // namespace
}  // namespace orderflowtest
