// The scheduler (schedules, injected clock, one-shot timers, faults) and the four jobs with
// their per-tick Redis locks.
#include "internal/cron/cron.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/logic/admin/google/google.h"
#include "app/logic/admin/member_grade/member_grade.h"
#include "app/logic/mall/order/order.h"
#include "app/service/admin/google.h"
#include "app/service/admin/membergrade.h"
#include "app/service/mall/order.h"
#include "app/service/registry.h"
#include "tests/support/suites.h"
#include "utility/exithooks.h"

namespace cron_cron_test {
namespace {

using cron::Time;
using namespace std::chrono_literals;

// 2024-03-05 10:04:30 UTC and friends.
Time At(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return std::chrono::sys_days(std::chrono::year(y) / mo / d) + std::chrono::hours(h) +
           std::chrono::minutes(mi) + std::chrono::seconds(s);
}

TEST(Schedule, NextTimes) {
    struct Case {
        const char* expr;
        Time from, want;
    } cases[] = {
        {"0 */1 * * * *", At(2024, 3, 5, 10, 4, 30), At(2024, 3, 5, 10, 5, 0)},
        {"0 */1 * * * *", At(2024, 3, 5, 10, 5, 0), At(2024, 3, 5, 10, 6, 0)},  // strictly after
        {"0 */5 * * * *", At(2024, 3, 5, 10, 5, 0), At(2024, 3, 5, 10, 10, 0)},
        {"0 */5 * * * *", At(2024, 3, 5, 23, 57, 1), At(2024, 3, 6, 0, 0, 0)},
        {"0 0 0 */1 * *", At(2024, 2, 29, 0, 0, 0), At(2024, 3, 1, 0, 0, 0)},  // leap day, month end
        {"0 0 0 */1 * *", At(2023, 12, 31, 12, 0, 0), At(2024, 1, 1, 0, 0, 0)},
        {"*/15 * * * * *", At(2024, 3, 5, 10, 4, 46), At(2024, 3, 5, 10, 5, 0)},
        {"30 15 9 * * MON-FRI", At(2024, 3, 9, 0, 0, 0), At(2024, 3, 11, 9, 15, 30)},  // Saturday -> Monday
        {"0 0 12 1 * 0", At(2024, 3, 2, 0, 0, 0), At(2024, 3, 3, 12, 0, 0)},           // day 1 or Sunday
        {"0 0 0 29 feb ?", At(2024, 3, 1, 0, 0, 0), At(2028, 2, 29, 0, 0, 0)},
        {"5,10-12 0 0 1 1 *", At(2024, 1, 1, 0, 0, 10), At(2024, 1, 1, 0, 0, 11)},
    };
    for (const auto& c : cases) {
        auto got = cron::Schedule::Parse(c.expr).Next(c.from);
        // Next gives an optional result, so it is checked before being dereferenced; an empty one
        // ends the test, while a wrong time on the next line lets the remaining rows run.
        ASSERT_TRUE(got) << c.expr;
        EXPECT_EQ(*got, c.want) << c.expr;
    }
    // The expression parses, since 30 is a valid day by itself, but February never has one; the
    // search has to give up with an empty result instead of running on.
    EXPECT_FALSE(cron::Schedule::Parse("0 0 0 30 2 *").Next(At(2024, 1, 1, 0, 0, 0)));  // never
    // In order: five fields instead of six, second 60, hour 24, a non-number, day 0, a step of
    // zero, a range that runs backwards, and month 13. Parse must reject them itself, before any
    // Next.
    for (const char* bad : {"* * * * *", "60 * * * * *", "0 0 24 * * *", "x * * * * *", "0 0 0 0 * *",
                            "*/0 * * * * *", "5-1 * * * * *", "0 0 0 * 13 *"})
        EXPECT_THROW(cron::Schedule::Parse(bad), cron::ScheduleError) << bad;
}

TEST(Scheduler, InjectedClockTimersAndFaults) {
    auto clock = std::make_shared<cron::ManualClock>(At(2024, 3, 5, 10, 4, 30));
    cron::Scheduler s(clock, 2);
    std::mutex mu;
    std::vector<std::string> runs, faults;
    // Jobs run off the test's thread, so both recorders take mu before touching their vector.
    auto note = [&](const cron::Run& r) {
        std::lock_guard lk(mu);
        runs.push_back(r.name + "@" + std::to_string(r.tick.time_since_epoch().count()));
    };
    s.OnFault([&](const cron::Run& r, const std::string& what) {
        std::lock_guard lk(mu);
        faults.push_back(r.name + ":" + what);
    });
    // Counts the calls of "bad": the first throws and the second returns, so two ticks must leave
    // two calls but one fault.
    int failing = 0;
    s.Add("minute", "0 * * * * *", note);
    s.Add("bad", "0 * * * * *", [&](const cron::Run&) {
        if (++failing == 1) throw std::runtime_error("boom");
    });
    // The delay is measured on the injected clock: 10:04:30 plus 10s makes it due at 10:04:40,
    // however long the test really takes.
    s.After("once", 10s, note);
    s.Start();

    // One second before the timer is due and 21 before the first whole minute, so nothing may run
    // yet.
    clock->Set(At(2024, 3, 5, 10, 4, 39));
    s.Settle();
    EXPECT_TRUE(runs.empty());
    clock->Set(At(2024, 3, 5, 10, 4, 40));
    s.Settle();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], "once@" + std::to_string(At(2024, 3, 5, 10, 4, 40).time_since_epoch().count()));

    clock->Set(At(2024, 3, 5, 10, 5, 0));
    s.Settle();
    clock->Set(At(2024, 3, 5, 10, 6, 0));
    s.Settle();
    std::sort(runs.begin(), runs.end());
    EXPECT_EQ(runs.size(), 3u);  // the timer once, the minute twice
    EXPECT_EQ(failing, 2);       // the faulty entry ran again after its fault
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0], "bad:boom");
    EXPECT_THROW(s.Add("x", "nope", note), cron::ScheduleError);
}

// A process ends only after the run under way: the exit stops wait for it, and a job that
// stops its own scheduler (a job that ends the process) neither waits for itself nor throws.
TEST(Scheduler, ExitStopsWaitForTheRunUnderWay) {
    auto clock = std::make_shared<cron::ManualClock>(At(2024, 3, 5, 10, 4, 30));
    cron::Scheduler s(clock, 2);
    std::atomic<bool> started{false}, finished{false};
    // The sleep keeps the run going long enough for the exit hooks to start while it is still
    // under way.
    s.After("slow", 1s, [&](const cron::Run&) {
        started = true;
        std::this_thread::sleep_for(300ms);
        finished = true;
    });
    s.Start();
    // The hook holds s by reference, so it has to run while s is alive.
    utility::OnExit([&s] { s.Stop(); });
    clock->Set(At(2024, 3, 5, 10, 4, 31));
    while (!started) std::this_thread::sleep_for(1ms);
    // Reached only once started is set, so Stop meets a run in progress. finished is set after the
    // sleep, so finding it true right afterwards shows that the stop waited.
    utility::RunExitHooks();
    EXPECT_TRUE(finished);

    cron::Scheduler self(std::make_shared<cron::ManualClock>(At(2024, 3, 5, 10, 4, 30)), 1);
    std::atomic<bool> stopped{false};
    std::string fault;
    self.OnFault([&](const cron::Run&, const std::string& what) { fault = what; });
    // A zero delay is due at the clock's starting time, so this timer fires without any Set.
    self.After("ender", 0s, [&](const cron::Run&) {
        self.Stop();
        stopped = true;
    });
    self.Start();
    // The wait is bounded, so a Stop that waited for its own run shows up as a failed check on
    // stopped, not as an endless loop here.
    for (int i = 0; i < 5000 && !stopped; ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(fault, "");
}

// ---- the jobs ---------------------------------------------------------------------------

struct Counts {
    std::atomic<int> close{0}, bind{0}, refresh{0}, publish{0};
};
// Global, so the counts carry on when a test registers a fresh fake; SetUp zeroes them for each
// test.
Counts gCounts;

struct FakeOrder : logic::mall::sOrder {
    void CloseTimeOutOrder(model::Context&) override { ++gCounts.close; }
};
struct FakeGrade : logic::admin::sMemberGrade {
    // Calls left until the pass reports that it is done. From 4 the results are false at 3, 2 and
    // 1, then true at 0; from the default 0 the first call already gives true.
    std::atomic<int> untilDone{0};
    std::atomic<bool> hold{false};       // a long run: waits until released or cancelled
    std::atomic<bool> sawCancel{false};
    bool AutoBindMember(model::Context& ctx) override {
        ++gCounts.bind;
        while (hold) {
            // Cancel may be null, so it is tested before the load. Returning true ends the pass,
            // and untilDone stays as it was.
            if (ctx.Cancel && ctx.Cancel->load()) {
                sawCancel = true;
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return --untilDone <= 0;
    }
};
// Counts the call before throwing, so a test can see that the job ran although it failed.
struct FakeGoogle : logic::admin::sGoogle {
    void RefreshToken(model::Context&) override {
        ++gCounts.refresh;
        throw std::runtime_error("ignored");
    }
};

class Jobs : public testsupport::RedisSuite {
protected:
    void SetUp() override {
        gCounts.close = gCounts.bind = gCounts.refresh = gCounts.publish = 0;
        service::mall::RegisterOrder(std::make_shared<FakeOrder>());
        // Kept in the fixture as well as registered, so a test can set untilDone and hold on the
        // very object the job calls.
        grade_ = std::make_shared<FakeGrade>();
        service::admin::RegisterMemberGrade(grade_);
        service::admin::RegisterGoogle(std::make_shared<FakeGoogle>());
        // The publisher captures this, and registrations outlive a single test, so TearDown must
        // clear it before the fixture is destroyed.
        cron::SetPublisher([this](model::Context&, std::string_view topic, std::string_view json) {
            ++gCounts.publish;
            std::lock_guard lk(mu_);
            published_.push_back(std::string(topic) + " " + std::string(json));
        });
    }
    void TearDown() override {
        service::mall::RegisterOrder(nullptr);
        service::admin::RegisterMemberGrade(nullptr);
        service::admin::RegisterGoogle(nullptr);
        cron::SetPublisher(nullptr);
    }
    // Two processes: two schedulers on one clock, sharing Redis.
    void Step(cron::ManualClock& clock, std::vector<cron::Scheduler*> all, Time t) {
        clock.Set(t);
        // Each scheduler is settled before any check, so a second run of the same tick would
        // already be in the counts.
        for (auto* s : all) s->Settle();
    }

    std::shared_ptr<FakeGrade> grade_;
    std::mutex mu_;
    std::vector<std::string> published_;
};

TEST_F(Jobs, EachTickRunsOnceAcrossProcessesAtItsScheduledTimes) {
    // The Jobs tests use different months, so no tick of one test is a tick of another and their
    // per-tick locks cannot collide in Redis.
    auto clock = std::make_shared<cron::ManualClock>(At(2031, 7, 1, 10, 4, 30));
    cron::Scheduler a(clock), b(clock);
    cron::RegisterJobs(a, redisservice::NewRedisService);
    cron::RegisterJobs(b, redisservice::NewRedisService);
    a.Start();
    b.Start();

    grade_->untilDone = 4;  // false three times, then true: four calls in one run
    Step(*clock, {&a, &b}, At(2031, 7, 1, 10, 5, 0));
    // Both schedulers reach 10:05:00; without the shared lock, close and refresh would each be 2.
    EXPECT_EQ(gCounts.close, 1);
    EXPECT_EQ(gCounts.bind, 4);
    EXPECT_EQ(gCounts.refresh, 1);
    EXPECT_EQ(gCounts.publish, 0);

    Step(*clock, {&a, &b}, At(2031, 7, 1, 10, 6, 0));
    EXPECT_EQ(gCounts.close, 2);
    EXPECT_EQ(gCounts.bind, 4);  // not a fifth minute
    EXPECT_EQ(gCounts.refresh, 2);

    // Midnight is the first tick here at which the publishing job is due; the two schedulers
    // together must send one message.
    Step(*clock, {&a, &b}, At(2031, 7, 2, 0, 0, 0));
    EXPECT_EQ(gCounts.publish, 1);
    std::lock_guard lk(mu_);
    ASSERT_EQ(published_.size(), 1u);
    EXPECT_EQ(published_[0], R"(google_url_index {"shop_id":0,"token":""})");
}

TEST_F(Jobs, AMissingServiceFailsTheRunAndLaterRunsGoOn) {
    auto clock = std::make_shared<cron::ManualClock>(At(2031, 8, 1, 10, 4, 30));
    cron::Scheduler s(clock);
    std::mutex mu;
    std::vector<std::string> faults;
    s.OnFault([&](const cron::Run& r, const std::string& what) {
        std::lock_guard lk(mu);
        faults.push_back(r.name + ": " + what);
    });
    cron::RegisterJobs(s, redisservice::NewRedisService);
    s.Start();

    // Removed after RegisterJobs and Start, yet the next run sees it: the job looks its service up
    // on each run, which is also why registering a new one below is enough to recover.
    service::mall::RegisterOrder(nullptr);
    clock->Set(At(2031, 8, 1, 10, 5, 0));
    s.Settle();
    EXPECT_EQ(gCounts.refresh, 1);  // the other jobs ran
    {
        std::lock_guard lk(mu);
        // One fault only, although FakeGoogle threw in the same tick: the refresh job keeps that
        // exception from reaching OnFault.
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_EQ(faults[0], "CloseTimeOutOrder: implement not found for interface IOrder, forgot register?");
    }

    service::mall::RegisterOrder(std::make_shared<FakeOrder>());
    clock->Set(At(2031, 8, 1, 10, 6, 0));
    s.Settle();
    EXPECT_EQ(gCounts.close, 1);
}

// The grade pass holds its run lock for the whole run: a run still going at the next tick keeps
// that tick's run off (in any process). A stop of the process cancels the run's context, so the
// stop does not wait for the rest of a long run; the lock is freed with the run.
TEST_F(Jobs, TheGradePassHoldsItsRunLockForTheRunAndAStopEndsIt) {
    // Separate clocks let b reach 10:10:00 while a stays at 10:05:00 with its run unfinished.
    auto clockA = std::make_shared<cron::ManualClock>(At(2031, 9, 1, 10, 4, 30));
    auto clockB = std::make_shared<cron::ManualClock>(At(2031, 9, 1, 10, 9, 30));
    cron::Scheduler a(clockA), b(clockB);
    cron::RegisterJobs(a, redisservice::NewRedisService);
    cron::RegisterJobs(b, redisservice::NewRedisService);
    a.Start();
    b.Start();
    grade_->hold = true;
    clockA->Set(At(2031, 9, 1, 10, 5, 0));
    // Polls the count because settling a would wait on a run that is being held.
    for (int i = 0; i < 5000 && gCounts.bind == 0; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(gCounts.bind, 1);

    Step(*clockB, {&b}, At(2031, 9, 1, 10, 10, 0));  // the next tick, the first run still going
    EXPECT_EQ(gCounts.bind, 1);

    // hold is still true here, so only the cancelled context can end the run; a stop that merely
    // waited would never return.
    auto before = std::chrono::steady_clock::now();
    a.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
    EXPECT_TRUE(grade_->sawCancel);

    // Released before the next tick, or b's run would spin in the fake. untilDone is still 0, so
    // the pass ends after one call and bind goes from 1 to exactly 2.
    grade_->hold = false;
    Step(*clockB, {&b}, At(2031, 9, 1, 10, 15, 0));  // the lock went with the run
    EXPECT_EQ(gCounts.bind, 2);
}

}  // namespace
}  // namespace cron_cron_test
