// Conversion of money in yuan to cents.
#pragma once

#include <cstdint>

namespace moneyutil {

// Whole cents of an amount in yuan. The amount is first written with two decimals from its
// binary value (so 2.675, stored as 2.67499999..., gives 267), then multiplied by 100 exactly.
// Throws std::invalid_argument for NaN and infinities and std::overflow_error ("result
// overflow") when the cents do not fit a signed 64-bit integer.
int64_t Yuan2Cents(double yuan);

}  // namespace moneyutil
