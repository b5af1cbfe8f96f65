// The scheduled jobs that run in every process.
#pragma once

namespace cron {
// Registers the jobs and returns at once.
void Start();
}  // namespace cron
