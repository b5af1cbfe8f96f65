#include "utility/timeutil/timeutil.h"

namespace timeutil {

utility::DateTime NowUTC() { return utility::DateTime::Now(); }

}  // namespace timeutil
