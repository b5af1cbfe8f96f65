// The pool of threads that runs request chains and after-output hooks. One idle thread at a
// time spins for a short while before it sleeps, so that under load a hand-off from an I/O
// thread rarely has to wake a sleeping thread (the wake-up, not the work, is what a small
// request costs most), while the other idle threads cost nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace http {

class WorkerPool {
public:
    explicit WorkerPool(int threads, std::chrono::microseconds spin = std::chrono::microseconds(50));
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues a callable (move-only callables are fine).
    template <class F>
    void Post(F fn) {
        Push(std::make_unique<Impl<F>>(std::move(fn)));
    }

    // Runs what is queued, then ends the threads. Idempotent.
    void Stop();

private:
    struct Task {
        virtual ~Task() = default;
        virtual void Run() = 0;
    };
    template <class F>
    struct Impl final : Task {
        explicit Impl(F f) : fn(std::move(f)) {}
        void Run() override { fn(); }
        F fn;
    };

    void Push(std::unique_ptr<Task> t);
    void Loop();

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::unique_ptr<Task>> queue_;
    std::atomic<size_t> pending_{0};
    int sleepers_ = 0;
    bool spinning_ = false;
    bool spinnerComing_ = false;  // a sleeper was woken to take over spinning
    bool stop_ = false;
    std::chrono::microseconds spin_;
    std::vector<std::thread> threads_;
};

}  // namespace http
