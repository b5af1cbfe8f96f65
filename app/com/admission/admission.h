// How many of the long list reads of the console and the storefront (orders, goods, customers,
// the request log, after-sales) one process serves at once. A list runs several statements over
// a year of rows and is asked for by every open console page and every storefront visit; left
// unbounded, enough of them fill MariaDB's CPU (and the pool's connections), and the short,
// latency-bound steps beside them (placements, payments, the checkout preview) queue behind list
// statements. At most `server.listReads` lists run at once (4 when unset; 0: no bound); the
// next ones wait in this process, first come first served, without a database connection, and
// past `server.listReadsQueued` waiting ones (32 when unset) a list is answered SERVICE_BUSY at
// once, so that waiting lists never take all of the server's worker threads.
//
//   adminForm::OrderListRes order::List(model::Context& ctx, const adminForm::OrderListReq& req) {
//       auto turn = admission::ListRead();
//       ...
//   }
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>

namespace admission {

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
    // Waits until fewer than `limit` turns are out (limit < 1: no bound, never waits); throws
    // xerror::SERVICE_BUSY at once when `queued` callers wait already.
    Turn Enter(int64_t limit, int64_t queued);
    int64_t Inside();
    int64_t Waiting();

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
};

// A turn of this process's list gate, sized by the settings above.
Turn ListRead();

}  // namespace admission
