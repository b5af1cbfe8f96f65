/*
 * Keeps a process-wide, mutex-guarded list of stop functions and runs it in reverse order of
 * registration before the process ends.
 */
#include "utility/exithooks.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <vector>

namespace utility {
namespace {

// Never destroyed: a stop may be registered or run while the statics go.
std::mutex& HooksMu() {
    static auto* mu = new std::mutex;
    return *mu;
}

std::vector<std::function<void()>>& Hooks() {
    static auto* hooks = new std::vector<std::function<void()>>;
    return *hooks;
}

}  // namespace

void OnExit(std::function<void()> stop) {
    std::lock_guard lk(HooksMu());
    Hooks().push_back(std::move(stop));
}

void RunExitHooks() {
    std::vector<std::function<void()>> run;
    {
        // Taking the whole list under the lock and running it outside lets a stop call OnExit
        // without deadlock; such a late stop waits for the next RunExitHooks.
        std::lock_guard lk(HooksMu());
        run.swap(Hooks());
    }
    for (auto it = run.rbegin(); it != run.rend(); ++it) {
        try {
            (*it)();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "stopping background work at exit failed: %s\n", e.what());
        }
    }
}

void Exit(int status) {
    RunExitHooks();
    // Buffered output is written out before std::exit begins destroying static objects.
    std::fflush(nullptr);
    std::exit(status);
}

}  // namespace utility
