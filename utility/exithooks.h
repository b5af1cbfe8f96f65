// Background work that has to end before the process's static objects are destroyed.
//
// Threads that outlive `main` (the scheduled jobs, say) would otherwise keep using database
// pools, Redis pools and loggers while `exit` destroys them. Whoever starts such a thread
// registers its stop here; `main` runs the stops before it returns, and `Exit` before it
// ends the process.
#pragma once

#include <functional>

namespace utility {

// Registers a stop; stops run newest first, each once.
void OnExit(std::function<void()> stop);

// Runs the registered stops (none the second time). A stop that throws is logged and the
// others still run.
void RunExitHooks();

// Runs the stops, then ends the process with `status`.
[[noreturn]] void Exit(int status);

}  // namespace utility
