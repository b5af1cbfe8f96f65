// How many of the console's long list reads (orders, goods, customers, the request log,
// after-sales) one process serves at once. A list runs several statements over a year of rows
// and is asked for by every open console page; left unbounded, enough of them fill MariaDB's CPU
// (and the pool's connections), and the short, latency-bound steps beside them (placements,
// payments, the checkout preview) queue behind list statements. At most `server.listReads` lists
// run at once (4 when unset; 0: no bound); the next ones wait in this process, first come first
// served, without a database connection. While `server.listReadsQueued` lists wait already (32
// when unset) a new one waits up to kQueueFullWait for a place among them and is answered
// SERVICE_BUSY after that, so that waiting lists never take all of the server's worker threads
// for long. The storefront's reads of every page (goods lists, categories) take no turn: they are
// answered from the process's catalogue copies.
//
//   adminForm::OrderListRes order::List(model::Context& ctx, const adminForm::OrderListReq& req) {
//       auto turn = admission::ListRead();
//       ...
//   }
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>

namespace admission {

// How long a list waits for a place in a full queue before it is answered SERVICE_BUSY.
inline constexpr std::chrono::milliseconds kQueueFullWait{2000};

class Gate;

// A place taken in a gate; leaving it (destruction) hands it to the first one waiting.
class Turn {
public:
    Turn() = default;
    explicit Turn(Gate* gate) : gate_(gate) {}
    Turn(Turn&& o) noexcept : gate_(o.gate_) { o.gate_ = nullptr; }
    Turn& operator=(Turn&& o) noexcept;
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() { Leave(); }
    void Leave();

private:
    Gate* gate_ = nullptr;
};

class Gate {
public:
    // Waits until fewer than `limit` turns are out (limit < 1: no bound, never waits). While
    // `queued` callers wait already, it first waits up to `full` for one of them to be let in,
    // and throws xerror::SERVICE_BUSY when none was by then.
    Turn Enter(int64_t limit, int64_t queued, std::chrono::milliseconds full = kQueueFullWait);
    int64_t Inside();
    int64_t Waiting();
    int64_t WaitingForRoom();  // callers that found the queue full and wait for a place in it

private:
    friend class Turn;
    struct Waiter {
        std::condition_variable cv;
        bool admitted = false;
    };
    void Leave();

    std::mutex mu_;
    int64_t inside_ = 0;
    int64_t limit_ = 0;  // of the latest Enter: a lowered bound takes effect as turns leave
    std::list<Waiter*> waiting_;
    std::condition_variable room_;  // a waiter was let in: the queue has room again
    int64_t forRoom_ = 0;
};

// A turn of this process's list gate, sized by the settings above.
Turn ListRead();

}  // namespace admission
