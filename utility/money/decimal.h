// Money arithmetic: a small decimal value type. Every sum, product, quotient and rounding of an
// amount goes through it; binary floating point is only the carrier in rows and records.
//
//   Decimal price = Decimal::FromDouble(19.99);          // from the shortest text "19.99"
//   Decimal shown = (price * Decimal::FromDouble(7.1234)).Round();   // 142.4
//   double out = shown.ToDouble();
//
// A value built from a double is built from the shortest decimal text that reads back as the
// same double (2.675 is 2.675, not 2.67499999...). Addition, subtraction and multiplication are
// exact up to 40 significant digits; division is carried to a given number of places.
//
// The value is a plain 40-byte object (no allocation, trivially copyable); the decimal library
// stays inside decimal.cpp.
#pragma once

#include <compare>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace money {

enum class Rounding {
    HalfUp,  // half away from zero: "rounded" (prices, fees, taxes, totals)
    Floor,   // toward negative infinity: "rounded down" (discounts)
    Down,    // toward zero: truncated
    Ceiling, // toward positive infinity: the ceiling (whole continued steps of a freight rule)
};

// Places of a division when the caller names none: the system divides to 16 places.
inline constexpr int kDivPlaces = 16;

// What a decimal text may hold (FromString, Parse, FromDouble): at most 40 significant digits
// (the precision of the arithmetic), at most 40 digits before the point and 40 after it, and
// an exponent of at most 4 digits. Money needs far less; anything beyond is refused.
inline constexpr int kMaxDigits = 40;
inline constexpr int kMaxIntegerDigits = 40;
inline constexpr int kMaxFractionDigits = 40;

class Decimal {
public:
    Decimal();  // zero

    template <std::integral I>
        requires(!std::same_as<I, bool>)
    explicit Decimal(I v) : Decimal() {
        if constexpr (std::is_signed_v<I>) {
            SetInt(static_cast<int64_t>(v));
        } else {
            SetUInt(static_cast<uint64_t>(v));
        }
    }
    // A double never converts silently: use FromDouble.
    Decimal(double) = delete;
    Decimal(float) = delete;

    // The shortest decimal text of the double; throws std::invalid_argument for NaN,
    // infinities and values outside the limits above (1e300, 1e-300).
    static Decimal FromDouble(double v);
    // Decimal text: optional sign, digits with an optional point, optional exponent ("12.50",
    // "-0.5", "1e3"), within the limits above. Throws std::invalid_argument for anything else
    // (blanks, NaN, Infinity, "1e100000000", 41 significant digits).
    static Decimal FromString(std::string_view text);
    // As FromString without throwing.
    static std::optional<Decimal> Parse(std::string_view text);

    Decimal operator+(const Decimal& o) const;
    Decimal operator-(const Decimal& o) const;
    Decimal operator*(const Decimal& o) const;
    Decimal operator-() const;
    Decimal& operator+=(const Decimal& o) { return *this = *this + o; }
    Decimal& operator-=(const Decimal& o) { return *this = *this - o; }
    Decimal& operator*=(const Decimal& o) { return *this = *this * o; }

    // This value divided by `divisor`, rounded to `places` decimal places (0 to 30) by `mode`
    // from the exact quotient. Throws std::domain_error when the divisor is zero.
    Decimal Div(const Decimal& divisor, int places = kDivPlaces, Rounding mode = Rounding::HalfUp) const;

    // To `places` decimal places (0 to 30).
    Decimal RoundTo(int places, Rounding mode) const;
    Decimal Round(int places = 2) const { return RoundTo(places, Rounding::HalfUp); }
    Decimal RoundDown(int places = 2) const { return RoundTo(places, Rounding::Floor); }
    Decimal Truncate(int places = 2) const { return RoundTo(places, Rounding::Down); }

    Decimal Abs() const;
    bool IsZero() const;
    bool IsNegative() const;  // below zero (negative zero is not)

    bool operator==(const Decimal& o) const;
    std::strong_ordering operator<=>(const Decimal& o) const;

    // The nearest double (through the decimal text). A value too small for a double gives 0;
    // one too large throws std::overflow_error.
    double ToDouble() const;
    // Plain text without exponent and without trailing zeros: "12.5", "100", "0", "-0.01".
    std::string ToString() const;
    // Rounded half away from zero to exactly `places` decimals: "0.00", "12.50", "100".
    std::string ToFixed(int places) const;
    // The value as a whole number; none when it has a fraction or does not fit 64 bits.
    std::optional<int64_t> ToInt64() const;

private:
    friend struct DecimalAccess;
    void SetInt(int64_t v);
    void SetUInt(uint64_t v);

    // Holds the library's number (40 digits): checked against its size in decimal.cpp.
    alignas(4) unsigned char raw_[40];
};

}  // namespace money
