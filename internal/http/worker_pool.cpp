#include "internal/http/worker_pool.h"

#include <spdlog/spdlog.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TARVO_CPU_RELAX() _mm_pause()
#else
#define TARVO_CPU_RELAX() std::this_thread::yield()
#endif

namespace http {

WorkerPool::WorkerPool(int threads, std::chrono::microseconds spin) : spin_(spin) {
    if (threads < 1) threads = 1;
    threads_.reserve(static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Loop(); });
}

WorkerPool::~WorkerPool() { Stop(); }

void WorkerPool::Stop() {
    {
        std::lock_guard lk(mu_);
        if (stop_ && threads_.empty()) return;
        stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

void WorkerPool::Push(std::unique_ptr<Task> t) {
    bool wake;
    {
        std::lock_guard lk(mu_);
        queue_.push_back(std::move(t));
        pending_.fetch_add(1, std::memory_order_release);
        wake = !spinning_ && !spinnerComing_ && sleepers_ > 0;
        if (wake) spinnerComing_ = true;
    }
    if (wake) cv_.notify_one();
}

// At most one idle thread spins at a time; the others sleep. A thread that takes a task wakes a
// sleeper to spin in its place, so that a post finds a spinner and wakes nobody; a post wakes
// a sleeper itself only when nobody spins and no spinner is on its way (the threads are all
// busy with long tasks, or the pool was idle).
void WorkerPool::Loop() {
    std::unique_lock lk(mu_);
    bool spunOut = false;  // this thread's last spin found nothing
    for (;;) {
        if (queue_.empty()) {
            if (stop_) return;
            if (!spinning_ && !spunOut) {
                spinning_ = true;
                spinnerComing_ = false;
                lk.unlock();
                auto until = std::chrono::steady_clock::now() + spin_;
                for (unsigned i = 1; pending_.load(std::memory_order_acquire) == 0; ++i) {
                    TARVO_CPU_RELAX();
                    if ((i & 63) == 0 && std::chrono::steady_clock::now() >= until) break;
                }
                lk.lock();
                spinning_ = false;
                spunOut = queue_.empty();
                continue;
            }
            ++sleepers_;
            cv_.wait(lk);
            --sleepers_;
            spinnerComing_ = false;
            spunOut = false;
            continue;
        }
        spunOut = false;
        std::unique_ptr<Task> task = std::move(queue_.front());
        queue_.pop_front();
        pending_.fetch_sub(1, std::memory_order_relaxed);
        // No thread spins for the next post (or work is left behind): wake one to take over.
        bool helper = !spinning_ && !spinnerComing_ && sleepers_ > 0;
        if (helper) spinnerComing_ = true;
        lk.unlock();
        if (helper) cv_.notify_one();
        try {
            task->Run();
        } catch (const std::exception& e) {
            spdlog::error("worker task failed: {}", e.what());
        } catch (...) {
            spdlog::error("worker task failed");
        }
        lk.lock();
    }
}

}  // namespace http
