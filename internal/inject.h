// The composition root: every logic unit is put into its service interface here, in one list.
#pragma once

namespace internal {
// Registers the implementations of all service interfaces; called once at start.
void RegisterServices();
// The catalogue set-up, then the scheduled jobs.
void Inject();
}  // namespace internal
