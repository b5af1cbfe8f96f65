#include "internal/http/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace http_worker_pool_test {
namespace {

using namespace std::chrono_literals;

// A task posted while every other thread is held by a long task still runs at once, also
// after the spinning thread has given up and gone to sleep.
TEST(WorkerPool, LongTasksDoNotHoldBackOthers) {
    http::WorkerPool pool(3, std::chrono::microseconds(50));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    pool.Post([released] { released.wait(); });
    pool.Post([released] { released.wait(); });
    std::this_thread::sleep_for(50ms);  // the idle thread spins out and sleeps
    for (int i = 0; i < 3; ++i) {
        std::promise<void> ran;
        auto done = ran.get_future();
        pool.Post([&ran] { ran.set_value(); });
        EXPECT_EQ(done.wait_for(2s), std::future_status::ready) << i;
        std::this_thread::sleep_for(20ms);
    }
    release.set_value();
}

TEST(WorkerPool, RunsEveryTaskAndStopDrainsTheQueue) {
    std::atomic<int> count{0};
    {
        http::WorkerPool pool(4);
        for (int i = 0; i < 20000; ++i) pool.Post([&count, p = std::make_unique<int>(i)] { count += 1; });
        pool.Stop();
        EXPECT_EQ(count.load(), 20000);
    }
}

}  // namespace
}  // namespace http_worker_pool_test
