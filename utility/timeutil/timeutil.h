// The current time in UTC.
#pragma once

#include "utility/datetime.h"

namespace timeutil {

// The current instant in UTC, whole seconds (the precision rows store).
utility::DateTime NowUTC();

}  // namespace timeutil
