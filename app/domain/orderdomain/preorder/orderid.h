// Order ids: the process's one generator on snowflake::kCheckoutLayout, ticks counted from
// 2022-01-01 00:00:00 UTC, machine id snowflake::CheckoutMachineId(). Built at start
// (InitOrderIds); when it cannot be built the process stops with "preorder_id builder is nil".
#pragma once

#include <string>

#include "utility/snowflake/snowflake.h"

namespace preorder {

// Builds the generator (once); ends the process when it cannot be built.
void InitOrderIds();
// The generator (built on first use when InitOrderIds did not run).
snowflake::Generator& OrderIds();
// A new order id in decimal.
std::string NewOrderId();

}  // namespace preorder
