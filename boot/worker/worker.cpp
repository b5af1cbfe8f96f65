/*
 * Keeps the workers in one map behind a mutex. FindWorker returns a copy, so a worker runs outside
 * the lock; registering a name again replaces its worker.
 */
#include "boot/worker/worker.h"

#include <map>
#include <mutex>

namespace worker {
namespace {

std::mutex mu;
std::map<std::string, Worker>& Table() {
    static std::map<std::string, Worker> t;
    return t;
}

}  // namespace

void RegisterWorker(const std::string& bareTopic, Worker worker) {
    std::lock_guard lock(mu);
    Table()[bareTopic] = std::move(worker);
}

Worker FindWorker(const std::string& bareTopic) {
    std::lock_guard lock(mu);
    auto it = Table().find(bareTopic);
    return it == Table().end() ? Worker{} : it->second;
}

}  // namespace worker
