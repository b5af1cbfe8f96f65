// After-sale ids, also the refund numbers at the payment gateway: the process's one generator on
// snowflake::kCheckoutLayout, ticks counted from 1970-01-01 00:00:00 UTC, machine id from
// snowflake::CheckoutMachineId().
#pragma once

#include <string>

#include "utility/snowflake/snowflake.h"

namespace aftersale {

// A new after-sale id in decimal. Throws when the generator cannot be made, and
// "over the time limit" when its time range is used up.
std::string GenAfterSaleId();

// The next id of `gen` in decimal; "over the time limit" when its time range is used up.
std::string NextId(snowflake::Generator& gen);

}  // namespace aftersale
