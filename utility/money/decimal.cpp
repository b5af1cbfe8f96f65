/*
 * Does decimal arithmetic by viewing the raw bytes of a Decimal as a decNumber and passing it to
 * the library. Text is checked for form before the library reads it and for size afterwards;
 * integers and doubles also come in through text. Arithmetic and rounding run under a fresh
 * context whose status is turned into an exception where the operation can fail. Output goes
 * through plain digits, or through scientific text on the way to a double.
 */
#include "utility/money/decimal.h"

#include <decNumber.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace money {

struct DecimalAccess {
    static decNumber* N(Decimal& d) { return reinterpret_cast<decNumber*>(d.raw_); }
    static const decNumber* N(const Decimal& d) { return reinterpret_cast<const decNumber*>(d.raw_); }
};

namespace {

// The casts in DecimalAccess rest on these two checks: a build with more digits must enlarge raw_
// in the header too.
static_assert(sizeof(decNumber) <= 40, "Decimal storage too small for the configured digits");
static_assert(alignof(decNumber) <= 4, "Decimal storage under-aligned");

decNumber* N(Decimal& d) { return DecimalAccess::N(d); }
const decNumber* N(const Decimal& d) { return DecimalAccess::N(d); }

// With traps at 0 the library records an error in c.status instead of raising a signal. Each
// operation takes a new context because status bits accumulate.
decContext Ctx(enum rounding mode = DEC_ROUND_HALF_UP) {
    decContext c;
    decContextDefault(&c, DEC_INIT_BASE);
    c.digits = DECNUMDIGITS;
    c.traps = 0;
    c.round = mode;
    return c;
}

// Division by zero is tested first because DEC_Errors includes it. Inexact and rounded results are
// not errors, so a product with too many digits is rounded and passes.
void Check(const decContext& c, const char* what) {
    if (c.status & DEC_Division_by_zero) throw std::domain_error(std::string("decimal ") + what + ": division by zero");
    if (c.status & DEC_Errors) throw std::overflow_error(std::string("decimal ") + what + ": result out of range");
}

enum rounding ToLib(Rounding m) {
    switch (m) {
        case Rounding::HalfUp:
            return DEC_ROUND_HALF_UP;
        case Rounding::Floor:
            return DEC_ROUND_FLOOR;
        case Rounding::Down:
            return DEC_ROUND_DOWN;
        case Rounding::Ceiling:
            return DEC_ROUND_CEILING;
    }
    return DEC_ROUND_HALF_UP;
}

void CheckPlaces(int places) {
    if (places < 0 || places > 30) throw std::invalid_argument("decimal places must be 0 to 30");
}

// Optional sign, digits with at most one point (at least one digit), optional exponent of at
// most four digits.
bool WellFormed(std::string_view s) {
    // Leading zeros count towards this limit, so "1e00001" is refused although it means 10.
    constexpr size_t kMaxExponentDigits = 4;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        char ch = s[i];
        if (ch >= '0' && ch <= '9') {
            ++digits;
        } else if (ch == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // Lets ".5" and "5." through but refuses "." and a lone sign. Words such as "NaN", which the
    // library would accept, also end here.
    if (digits == 0) return false;
    if (i == s.size()) return true;
    if (s[i] != 'e' && s[i] != 'E') return false;
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++expDigits;
    return expDigits > 0 && expDigits <= kMaxExponentDigits && i == s.size();
}

bool Zero(const decNumber* n) { return decNumberIsZero(n); }
// The library keeps a sign on zero, as when -0.001 is rounded to -0.00; excluding it prints "0.00"
// without a minus.
bool Neg(const decNumber* n) { return decNumberIsNegative(n) && !decNumberIsZero(n); }

// Coefficient digits of a finite number, most significant first.
std::string Coefficient(const decNumber* n) {
    uint8_t bcd[DECNUMDIGITS];
    decNumberGetBCD(n, bcd);
    std::string s(static_cast<size_t>(n->digits), '0');
    for (int i = 0; i < n->digits; ++i) s[static_cast<size_t>(i)] = static_cast<char>('0' + bcd[i]);
    return s;
}

// Plain notation of coefficient × 10^exponent.
std::string Plain(const decNumber* n) {
    std::string c = Coefficient(n);
    int32_t e = n->exponent;
    std::string out;
    if (Neg(n)) out += '-';
    if (e >= 0) {
        out += c;
        // A zero gets no padding, so 0 × 10^3 prints "0" and not "0000".
        if (!(c.size() == 1 && c[0] == '0')) out.append(static_cast<size_t>(e), '0');
        return out;
    }
    size_t frac = static_cast<size_t>(-static_cast<int64_t>(e));
    // 1250 with exponent -2 has more digits than places and splits into "12.50"; 5 with exponent
    // -3 is filled up to "0.005".
    if (c.size() > frac) {
        out.append(c, 0, c.size() - frac);
        out += '.';
        out.append(c, c.size() - frac, std::string::npos);
    } else {
        out += "0.";
        out.append(frac - c.size(), '0');
        out += c;
    }
    return out;
}

template <class D>
std::string ToScientific(const D& d) {
    char buf[DECNUMDIGITS + 16];
    decNumberToString(DecimalAccess::N(d), buf);
    return buf;
}

// Compares by value, not by form: 1.5 and 1.50 give 0. The library's answer is itself a number,
// below, at or above zero.
int Compare(const decNumber* a, const decNumber* b) {
    decNumber r;
    decContext c = Ctx();
    decNumberCompare(&r, a, b, &c);
    if (Zero(&r)) return 0;
    return decNumberIsNegative(&r) ? -1 : 1;
}

}  // namespace

// raw_ has no initializer, so this makes the bytes a valid number before any operation reads or
// fills them.
Decimal::Decimal() { decNumberZero(N(*this)); }

namespace {
template <class I>
void FromInteger(decNumber* n, I v) {
    // The longest 64-bit values take 20 characters, sign included; the last byte is held back for
    // the terminator that decNumberFromString needs.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf - 1, v);
    *res.ptr = '\0';
    decContext c = Ctx();
    decNumberFromString(n, buf, &c);
}
}  // namespace

void Decimal::SetInt(int64_t v) { FromInteger(N(*this), v); }
void Decimal::SetUInt(uint64_t v) { FromInteger(N(*this), v); }

std::optional<Decimal> Decimal::Parse(std::string_view text) {
    if (!WellFormed(text)) return std::nullopt;
    std::string s(text);
    Decimal d;
    decContext c = Ctx();
    decNumberFromString(N(d), s.c_str(), &c);
    // Rounded: more significant digits than the arithmetic carries.
    if ((c.status & (DEC_Errors | DEC_Rounded)) || decNumberIsSpecial(N(d))) return std::nullopt;
    const decNumber* n = N(d);
    static_assert(kMaxDigits <= DECNUMDIGITS);
    if (n->digits > kMaxDigits || -n->exponent > kMaxFractionDigits) return std::nullopt;
    // Digits plus exponent is the count of digits before the point: 12.5 is 125 with exponent -1,
    // giving 2. So "1e39" passes with 40 and "1e40" is refused.
    if (n->digits + n->exponent > kMaxIntegerDigits) return std::nullopt;
    return d;
}

Decimal Decimal::FromString(std::string_view text) {
    auto d = Parse(text);
    if (!d) throw std::invalid_argument("not a decimal number: \"" + std::string(text) + "\"");
    return *d;
}

Decimal Decimal::FromDouble(double v) {
    if (!std::isfinite(v)) throw std::invalid_argument("not a finite number");
    char buf[40];
    // Without a format argument to_chars writes the shortest text that reads back as the same
    // double. It may be "1e+20", a form WellFormed accepts.
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return FromString(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

Decimal Decimal::operator+(const Decimal& o) const {
    Decimal r;
    decContext c = Ctx();
    decNumberAdd(N(r), N(*this), N(o), &c);
    Check(c, "addition");
    return r;
}

Decimal Decimal::operator-(const Decimal& o) const {
    Decimal r;
    decContext c = Ctx();
    decNumberSubtract(N(r), N(*this), N(o), &c);
    Check(c, "subtraction");
    return r;
}

Decimal Decimal::operator*(const Decimal& o) const {
    Decimal r;
    decContext c = Ctx();
    decNumberMultiply(N(r), N(*this), N(o), &c);
    Check(c, "multiplication");
    return r;
}

Decimal Decimal::operator-() const {
    Decimal r;
    decContext c = Ctx();
    decNumberMinus(N(r), N(*this), &c);
    return r;
}

Decimal Decimal::Abs() const {
    Decimal r;
    decContext c = Ctx();
    decNumberAbs(N(r), N(*this), &c);
    return r;
}

bool Decimal::IsZero() const { return Zero(N(*this)); }
bool Decimal::IsNegative() const { return Neg(N(*this)); }

Decimal Decimal::RoundTo(int places, Rounding mode) const {
    CheckPlaces(places);
    decNumber pattern;
    decNumberZero(&pattern);
    // Quantize takes only the exponent from the pattern, so 5 at two places becomes 5.00. It
    // fails, and Check throws, when the result would need more digits than the context carries.
    pattern.exponent = -places;
    Decimal r;
    decContext c = Ctx(ToLib(mode));
    decNumberQuantize(N(r), N(*this), &pattern, &c);
    Check(c, "rounding");
    return r;
}

// Works on whole numbers so that the rounding is decided from the exact remainder:
// q = trunc(a × 10^places / b), then q moves one unit away from zero when the mode asks.
Decimal Decimal::Div(const Decimal& divisor, int places, Rounding mode) const {
    CheckPlaces(places);
    if (divisor.IsZero()) throw std::domain_error("decimal division by zero");
    Decimal scaled = *this;
    // Multiplies by 10^places exactly, as the digits stay untouched.
    N(scaled)->exponent += places;
    const decNumber* d = N(divisor);

    Decimal q;
    decContext c = Ctx(DEC_ROUND_DOWN);
    decNumberDivideInteger(N(q), N(scaled), d, &c);
    Check(c, "division");
    decNumber rem;
    decNumberRemainder(&rem, N(scaled), d, &c);
    Check(c, "division");

    if (!Zero(&rem)) {
        // The sign comes from the operands because q may be zero: -1 / 3 at 0 places truncates to
        // zero, yet Floor must give -1.
        bool negative = Neg(N(scaled)) != Neg(d);
        bool away = false;
        if (mode == Rounding::HalfUp) {
            // Twice the remainder against the divisor shows whether at least half a unit was cut
            // off. For 1 / 8 at two places, 100 / 8 gives 12 remainder 4; 8 >= 8 moves q to 13,
            // hence 0.13.
            decNumber absRem, twice, absDiv;
            decNumberCopyAbs(&absRem, &rem);
            decNumberAdd(&twice, &absRem, &absRem, &c);
            decNumberCopyAbs(&absDiv, d);
            away = Compare(&twice, &absDiv) >= 0;
        } else if (mode == Rounding::Floor) {
            away = negative;
        } else if (mode == Rounding::Ceiling) {
            away = !negative;
        }
        if (away) q = negative ? q - Decimal(1) : q + Decimal(1);
    }
    // Undoes the scaling: q is a whole number here, so its last digit lands on the last requested
    // place.
    N(q)->exponent -= places;
    return q;
}

bool Decimal::operator==(const Decimal& o) const { return Compare(N(*this), N(o)) == 0; }

std::strong_ordering Decimal::operator<=>(const Decimal& o) const {
    int r = Compare(N(*this), N(o));
    return r < 0 ? std::strong_ordering::less : r > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::string Decimal::ToString() const {
    decNumber t;
    decContext c = Ctx();
    // Drops trailing zeros: 12.50 becomes 12.5, while 100 becomes 1 with exponent 2 and Plain
    // writes its zeros back.
    decNumberReduce(&t, N(*this), &c);
    return Plain(&t);
}

std::string Decimal::ToFixed(int places) const {
    // Rounding leaves the exponent at -places and nothing reduces it afterwards, so Plain prints
    // the trailing zeros.
    Decimal r = Round(places);
    return Plain(N(r));
}

double Decimal::ToDouble() const {
    // Scientific text: its length does not grow with the exponent.
    char buf[DECNUMDIGITS + 16];
    decNumberToString(N(*this), buf);
    double v = 0;
    auto res = std::from_chars(buf, buf + std::strlen(buf), v);
    if (res.ec == std::errc::result_out_of_range) {
        const decNumber* n = N(*this);
        // from_chars reports too large and too small alike. The power of ten of the leading digit
        // tells them apart: 1e-400 gives -400 and returns 0, 1e400 gives 400 and throws.
        if (n->exponent + n->digits - 1 < 0) return 0;  // below the smallest double
        throw std::overflow_error("decimal " + ToScientific(*this) + " is out of the range of a double");
    }
    if (res.ec != std::errc()) throw std::invalid_argument(std::string("decimal: no double for ") + buf);
    return v;
}

std::optional<int64_t> Decimal::ToInt64() const {
    decNumber t;
    decContext c = Ctx();
    // After this a negative exponent means a real fraction, so 12.00 is accepted and 12.5 is not.
    decNumberReduce(&t, N(*this), &c);
    if (Zero(&t)) return 0;
    // No int64_t has more than 19 digits; stopping here also keeps Plain from writing thousands of
    // zeros for a large exponent. Values of 19 digits that still do not fit fail in from_chars.
    if (t.exponent < 0 || t.digits + t.exponent > 19) return std::nullopt;
    std::string s = Plain(&t);
    int64_t v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace money
