/*
 * Pins down the arithmetic of Decimal: rounding, division, conversion from and to text and
 * doubles, and the limits on size. It also checks Yuan2Cents, which turns a double amount into
 * whole cents. Many checks build values with D or S, compute, and compare the normalised text, so
 * a wrong digit shows up as a wrong string. Yuan2Cents follows the binary value of a double while
 * Decimal follows its shortest text, so the two can differ for the same number.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "utility/money/decimal.h"
#include "utility/moneyutil/moneyutil.h"

namespace money_decimal_test {
namespace {

using money::Decimal;
using money::Rounding;

// The value comes from the shortest text that reads back as the same double, not from its binary
// expansion: 2.675 is stored as 2.67499999..., yet D(2.675).Round() gives 2.68.
Decimal D(double v) { return Decimal::FromDouble(v); }
Decimal S(const char* s) { return Decimal::FromString(s); }

struct Case {
    const char* name;
    std::function<Decimal()> compute;
    const char* want;
};

TEST(Decimal, MoneyRulesOfTheSystem) {
    // Without arguments Round keeps two places and takes halves away from zero, RoundDown takes
    // the floor (-1.231 gives -1.24) and Truncate goes toward zero (-1.239 gives -1.23). ToString
    // drops trailing zeros, so 142.40 is written 142.4. Div applies its rounding mode to the
    // quotient itself: 3 / 2 to 0 places with Ceiling gives 2, and 4 / 2 stays 2 because there is
    // no remainder.
    const Case cases[] = {
        {"price 19.99 at rate 7.1234, rounded", [] { return (D(19.99) * D(7.1234)).Round(); }, "142.4"},
        {"a half rounds away from zero", [] { return D(0.125).Round(); }, "0.13"},
        {"negative half rounds away from zero", [] { return D(-0.125).Round(); }, "-0.13"},
        {"2.675 from its shortest text", [] { return D(2.675).Round(); }, "2.68"},
        {"1.005 from its shortest text", [] { return D(1.005).Round(); }, "1.01"},
        {"1.235 rounds up", [] { return D(1.235).Round(); }, "1.24"},
        {"per-unit discount 1.239 cut, times 3", [] { return D(1.239).RoundDown() * Decimal(3); }, "3.69"},
        {"line discount rounded down", [] { return (D(1.239).RoundDown() * Decimal(3)).RoundDown(); }, "3.69"},
        {"negative rounded down goes further down", [] { return D(-1.231).RoundDown(); }, "-1.24"},
        {"truncation goes toward zero", [] { return D(-1.239).Truncate(); }, "-1.23"},
        {"merged gift discount (1x1 + 10x2) / 3",
         [] { return (Decimal(1) * Decimal(1) + Decimal(10) * Decimal(2)).Div(Decimal(3)).RoundDown(); }, "7"},
        {"division to 16 places, half up", [] { return Decimal(2).Div(Decimal(3)); }, "0.6666666666666667"},
        {"division rounded down", [] { return Decimal(-1).Div(Decimal(3), 2, Rounding::Floor); }, "-0.34"},
        {"division truncated", [] { return Decimal(-2).Div(Decimal(3), 2, Rounding::Down); }, "-0.66"},
        {"ceiling of 1.5", [] { return D(1.5).RoundTo(0, Rounding::Ceiling); }, "2"},
        {"ceiling of 2", [] { return Decimal(2).RoundTo(0, Rounding::Ceiling); }, "2"},
        {"ceiling of -1.5", [] { return D(-1.5).RoundTo(0, Rounding::Ceiling); }, "-1"},
        {"ceiling of the quotient 3 / 2", [] { return Decimal(3).Div(Decimal(2), 0, Rounding::Ceiling); }, "2"},
        {"ceiling of the quotient 4 / 2", [] { return Decimal(4).Div(Decimal(2), 0, Rounding::Ceiling); }, "2"},
        {"ceiling of the quotient -3 / 2", [] { return Decimal(-3).Div(Decimal(2), 0, Rounding::Ceiling); }, "-1"},
        {"division half exactly", [] { return Decimal(1).Div(Decimal(8), 2); }, "0.13"},
        {"sums are exact", [] { return D(0.1) + D(0.2); }, "0.3"},
        {"subtraction", [] { return D(218.2) - D(200); }, "18.2"},
        {"big shortest text", [] { return D(1e20); }, "100000000000000000000"},
        {"small shortest text", [] { return D(1.5e-7); }, "0.00000015"},
        {"(110 - 10) x 0.005", [] { return ((D(110) - D(10)) * D(0.005)).Round(); }, "0.5"},
        {"then x 0.1", [] { return ((D(110) - D(10)) * D(0.005) * D(0.1)).Round(); }, "0.05"},
        {"9.99 x 2 + 5", [] { return (D(9.99) * Decimal(2) + D(5)).Round(); }, "24.98"},
        {"10 at rate 7.2", [] { return (D(10) * D(7.2)).Round(); }, "72"},
        {"9 at rate 7.2", [] { return (D(9) * D(7.2)).Round(); }, "64.8"},
        {"5 at rate 7.2", [] { return (D(5) * D(7.2)).Round(); }, "36"},
        {"recharge amount 12.345", [] { return D(12.345).Round(); }, "12.35"},
        {"recharge amount 12.50", [] { return D(12.50).Round(); }, "12.5"},
        {"recharge amount 10.00", [] { return D(10.00).Round(); }, "10"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.compute().ToString(), c.want) << c.name;
}

// Price 100, num 2, rate 0.091, shipping 10, one line: the import tax of the order.
TEST(Decimal, ImportTaxExample) {
    Decimal price = D(100), discount = D(0), rate = D(0.091), postFee = D(10);
    Decimal num(2);
    Decimal lineTotal = (price * num).Round();  // the line's total_payment before tax
    Decimal itemsSum = lineTotal;

    // The tax is rounded per unit before it is multiplied by the quantity: 100 x 0.091 = 9.1, then
    // x 2 = 18.2. Rounding only after the multiplication could give a different cent for other
    // prices.
    Decimal unitTax = ((price - discount) * rate).Round();
    Decimal lineTax = (unitTax * num).Round();
    // With a single line the share is 200 / 200 = 1, so this line carries the tax on the whole
    // shipping fee: 10 x 1 x 0.091 = 0.91.
    Decimal share = lineTotal.Div(itemsSum);
    Decimal postFeeTax = (Decimal() + (postFee * share * rate).Round()).Round();
    Decimal taxFee = (lineTax + postFeeTax + Decimal()).Round();

    EXPECT_EQ(unitTax.ToString(), "9.1");
    EXPECT_EQ(lineTax.ToString(), "18.2");
    EXPECT_EQ((lineTotal + lineTax).Round().ToString(), "218.2");
    EXPECT_EQ(share.ToString(), "1");
    EXPECT_EQ(postFeeTax.ToString(), "0.91");
    EXPECT_EQ(taxFee.ToString(), "19.11");
    EXPECT_EQ((D(210) + taxFee).Round().ToDouble(), 229.11);
}

TEST(Decimal, TextForms) {
    EXPECT_EQ(S("12.50").ToString(), "12.5");
    EXPECT_EQ(S("1E2").ToString(), "100");
    EXPECT_EQ(S("-0.000").ToString(), "0");
    EXPECT_EQ(S("0.010").ToString(), "0.01");
    EXPECT_EQ(Decimal().ToFixed(2), "0.00");
    // A negative value that rounds to zero loses its sign, so the text is 0.00 and not -0.00.
    EXPECT_EQ(S("-0.001").ToFixed(2), "0.00");
    EXPECT_EQ(S("12.5").ToFixed(2), "12.50");
    EXPECT_EQ(S("2.675").ToFixed(2), "2.68");
    EXPECT_EQ(S("99.5").ToFixed(0), "100");
    // Parse reports bad text with an empty optional, while FromString and FromDouble throw. Blanks
    // around the number, a bare point and an exponent without digits count as bad.
    for (const char* bad : {"", " 1", "1 ", "abc", "1.2.3", "NaN", "Infinity", "1e", ".", "--1", "1,5"})
        EXPECT_FALSE(Decimal::Parse(bad).has_value()) << '"' << bad << '"';
    EXPECT_THROW(Decimal::FromString("x"), std::invalid_argument);
    EXPECT_THROW(Decimal::FromDouble(std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
    EXPECT_THROW(Decimal::FromDouble(std::numeric_limits<double>::infinity()), std::invalid_argument);
}

TEST(Decimal, DoublesRoundTripAndCompare) {
    for (double v : {0.1, 2.675, 142.4, -19.99, 1e-9, 123456789.12, 0.0})
        EXPECT_EQ(D(v).ToDouble(), v) << v;
    EXPECT_EQ(S("2.50"), S("2.5"));
    EXPECT_LT(S("-1"), S("0.001"));
    EXPECT_GT(S("10"), S("9.99"));
    // Negative zero from a double becomes plain zero, so neither equality nor IsNegative depends
    // on its sign bit.
    EXPECT_EQ(D(-0.0), Decimal());
    EXPECT_FALSE(D(-0.0).IsNegative());
    EXPECT_TRUE(S("-0.01").IsNegative());
    EXPECT_EQ(S("-3.5").Abs().ToString(), "3.5");
    EXPECT_EQ((-S("3.5")).ToString(), "-3.5");
}

TEST(Decimal, IntegersAndLimits) {
    EXPECT_EQ(Decimal(int64_t{-42}).ToString(), "-42");
    EXPECT_EQ(Decimal(uint64_t{18446744073709551615u}).ToString(), "18446744073709551615");
    EXPECT_EQ(S("-9223372036854775808").ToInt64(), std::numeric_limits<int64_t>::min());
    // ToInt64 gives a value only for whole numbers in the int64_t range: 12.00 passes, while 1.5
    // and 2^63 come back empty.
    EXPECT_EQ(S("12.00").ToInt64(), 12);
    EXPECT_FALSE(S("9223372036854775808").ToInt64().has_value());
    EXPECT_FALSE(S("1.5").ToInt64().has_value());
    EXPECT_THROW(Decimal(1).Div(Decimal()), std::domain_error);
    EXPECT_THROW(Decimal(1).Round(31), std::invalid_argument);
    EXPECT_THROW(S("1e39").Round(2), std::overflow_error);
}

// Texts beyond what money needs are refused before they cost anything (an exponent of nine
// digits once made a 100 MB text); texts at the limits still read.
TEST(Decimal, ParsingIsBoundedToMoneySizes) {
    const std::string forty(40, '9');
    // A zero does not escape the exponent limit (0e-41), and 0.1e-40 is refused because it amounts
    // to 1e-41. By contrast 1e39, checked below, has exactly 40 digits and still reads.
    const char* refused[] = {"1e100000000", "1e-100000000", "1e99999", "1e41", "1e-41", "0e-41", "0.1e-40"};
    for (const char* bad : refused) EXPECT_FALSE(Decimal::Parse(bad).has_value()) << bad;
    for (const std::string& bad : {forty + "9", "0." + forty + "1", forty + ".5", "1" + std::string(40, '0')})
        EXPECT_FALSE(Decimal::Parse(bad).has_value()) << bad;
    EXPECT_THROW(Decimal::FromDouble(1e300), std::invalid_argument);
    EXPECT_THROW(Decimal::FromDouble(1e-300), std::invalid_argument);

    EXPECT_EQ(S(forty.c_str()).ToString(), forty);
    EXPECT_EQ(S(("0." + forty).c_str()).ToString(), "0." + forty);
    // Leading zeros do not count toward the 40 digits, and those of an exponent are ignored too,
    // as in e-0002.
    EXPECT_EQ(S("0000000000000000000000000000000000000000000012.5").ToString(), "12.5");
    EXPECT_EQ(S("1e39").ToString(), "1" + std::string(39, '0'));
    EXPECT_EQ(S("1e-40").ToString(), "0." + std::string(39, '0') + "1");
    EXPECT_EQ(S("125e-0002").ToString(), "1.25");
}

TEST(Decimal, ToDoubleUnderflowIsZeroAndOverflowAnError) {
    Decimal tiny = S("1e-40");
    Decimal huge = S("1e39");
    // Parse refuses numbers of these sizes, so they are reached by multiplying: 1e-360 lies below
    // the smallest double and 1e351 above the largest.
    Decimal under = tiny * tiny * tiny * tiny * tiny * tiny * tiny * tiny * tiny;  // 1e-360
    Decimal over = huge * huge * huge * huge * huge * huge * huge * huge * huge;   // 1e351
    EXPECT_EQ(under.ToDouble(), 0.0);
    EXPECT_EQ((-under).ToDouble(), 0.0);
    EXPECT_THROW(over.ToDouble(), std::overflow_error);
    EXPECT_THROW((-over).ToDouble(), std::overflow_error);
    EXPECT_EQ((huge * huge).ToDouble(), 1e78);
    EXPECT_EQ((tiny * tiny).ToDouble(), 1e-80);
}

TEST(Yuan2Cents, RoundsThroughTheTwoDecimalWritingOfTheBinaryValue) {
    // The cents come from the binary value, so 2.675 gives 267 here although D(2.675).Round() is
    // 2.68. A tie that is exact in binary goes to the even digit: 0.125 is written 0.12.
    struct {
        double yuan;
        int64_t cents;
    } cases[] = {
        {2.675, 267},   // binary value 2.67499999...: just below the half cent
        {1.005, 100},   // 1.00499999...
        {1.015, 101},   // 1.01499999...
        {0.125, 12},    // an exact binary half: written to the even digit
        {2.665, 267},   // 2.66500000000000003552...: just above the half cent
        {19.99, 1999},  // whole cents convert exactly
        {0, 0},
        {-3.5, -350},
        {92233720368547.75, 9223372036854775},
    };
    for (const auto& c : cases) EXPECT_EQ(moneyutil::Yuan2Cents(c.yuan), c.cents) << c.yuan;
    EXPECT_THROW(moneyutil::Yuan2Cents(1e300), std::overflow_error);
    EXPECT_THROW(moneyutil::Yuan2Cents(std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
}

}  // namespace
}  // namespace money_decimal_test
