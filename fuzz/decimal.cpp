// Decimal texts: whatever parses stays within the money limits, prints back to a text that
// parses to the same value, and survives the arithmetic and conversions money uses.
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "utility/money/decimal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using money::Decimal;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t cut = text.find('|');
    std::string_view second = cut == std::string_view::npos ? std::string_view("3") : text.substr(cut + 1);
    if (cut != std::string_view::npos) text = text.substr(0, cut);
    auto a = Decimal::Parse(text);
    if (!a) return 0;
    std::string s = a->ToString();
    if (s.size() > money::kMaxIntegerDigits + money::kMaxFractionDigits + 2) __builtin_trap();
    auto back = Decimal::Parse(s);
    if (!back || *back != *a) __builtin_trap();
    (void)a->ToInt64();
    try {  // rounding a 40-digit integer to 2 places needs 42 digits: out of range
        (void)a->ToFixed(2);
        (void)a->ToDouble();
    } catch (const std::overflow_error&) {
    }
    auto b = Decimal::Parse(second);
    if (!b) return 0;
    try {
        Decimal sum = *a + *b, diff = *a - *b, prod = *a * *b;
        if (sum != *b + *a || prod != *b * *a) __builtin_trap();
        (void)diff.Round();
        (void)prod.RoundDown();
        if (!b->IsZero()) (void)a->Div(*b, 16).ToString();
    } catch (const std::overflow_error&) {
    }
    return 0;
}
