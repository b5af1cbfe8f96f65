#include "utility/moneyutil/moneyutil.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "utility/money/decimal.h"

namespace moneyutil {

int64_t Yuan2Cents(double yuan) {
    if (!std::isfinite(yuan)) throw std::invalid_argument("Yuan2Cents: not a finite amount");
    // Beyond this no two-decimal amount fits 64-bit cents, and the text would not fit 40 digits.
    if (std::fabs(yuan) >= 1e17) throw std::overflow_error("result overflow");
    char buf[64];
    int len = std::snprintf(buf, sizeof buf, "%.2f", yuan);
    money::Decimal cents = money::Decimal::FromString(std::string(buf, static_cast<size_t>(len))) * money::Decimal(100);
    auto v = cents.ToInt64();
    if (!v) throw std::overflow_error("result overflow");
    return *v;
}

}  // namespace moneyutil
