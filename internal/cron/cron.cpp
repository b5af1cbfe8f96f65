#include "internal/cron/cron.h"

namespace cron {

// The jobs are registered here as the subsystems they call are built.
void Start() {}

}  // namespace cron
