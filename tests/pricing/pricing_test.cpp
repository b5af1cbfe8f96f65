// The money steps of the checkout preview: discounts applied to the orders, insurance, import
// tax (with the rates of the real sku tax table), the payment-currency view and the promotion
// results turned into discount maps and gift lines.
#include "app/domain/orderdomain/preorder/pricing.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/domain/orderdomain/preorder/promo.h"
#include "db/database.h"
#include "tests/support/env.h"
#include "tests/support/schema.h"
#include "xerror/xerror.h"

namespace pricing_pricing_test {
namespace {

using money::Decimal;

// A line of order "o1" in shop 1. Tests going through Discount::Calculate leave totalPayment and
// discount at 0, because that step works the total out. The tax, insurance and conversion tests
// pass an already settled total.
entity::MallOrderItems Line(int64_t sku, double price, int num, double totalPayment = 0,
                            double discount = 0) {
    entity::MallOrderItems l;
    l.OrderId = "o1";
    l.ShopId = 1;
    l.SkuId = sku;
    l.Price = price;
    l.Num = num;
    l.TotalPayment = totalPayment;
    l.Discount = discount;
    return l;
}

// One shop's order "o1" with the lines; payment = total_count = lines + shipping.
dao::PreorderResult OneOrder(std::vector<entity::MallOrderItems> lines, double postFee, double payment = 0) {
    dao::PreorderResult r;
    dao::ShopAndOrderCont e;
    e.Order.OrderId = "o1";
    e.Order.ShopId = 1;
    e.Order.PostFee = postFee;
    // Nothing is added up here: the caller must pass a figure that matches its lines and freight,
    // such as 210 for 2 x 100 + 10. Callers that run Discount::Calculate leave it 0, as that step
    // sets both totals.
    e.Order.Payment = e.Order.TotalCount = payment;
    e.Order.Country = "US";
    e.OrderItem = std::move(lines);
    // The chosen express carries the same postage as the order's PostFee, so tests can check that
    // a step changes both together.
    e.Express = dao::Express{"7", "air", postFee, ""};
    // Shops are keyed by their id as text. Expresses and ExchangeRates must use the same "1" to be
    // matched with this order.
    r.Orders["1"] = e;
    r.Payment = r.TotalCount = payment;
    return r;
}

// Stands in for the table lookup and ignores the SKUs and country asked for. A SKU left out of the
// map is missing from the result, which is how a test gets a line without a tax row. Rates are
// strings so that Decimal gets exactly 0.1, which a double cannot hold. The lambda copies the map
// because it is called after this function has returned.
preorder::TaxRates Rates(std::map<int64_t, std::string> rates) {
    return [rates](model::Context&, const std::vector<int64_t>&, const std::string&) {
        std::map<int64_t, Decimal> out;
        for (const auto& [sku, r] : rates) out.emplace(sku, Decimal::FromString(r));
        return out;
    };
}

// Reads with at(), so a missing shop or line throws instead of being added empty, and the result
// can stay const.
const entity::MallOrder& Order(const dao::PreorderResult& r) { return r.Orders.at("1").Order; }
const entity::MallOrderItems& LineOf(const dao::PreorderResult& r, size_t i) {
    return r.Orders.at("1").OrderItem.at(i);
}

// The unit price is rounded before it is multiplied: 9.985 becomes 9.99 and two make 19.98, where
// rounding only the product would give 19.97. Freight of 5.004 becomes 5.00, so the order comes to
// 24.98.
TEST(DiscountCalculate, NoPromotionsRoundsPricesAndTotals) {
    auto r = OneOrder({Line(5, 9.985, 2)}, 5.004);
    // The second quote is not the chosen one; 8.125 turning into 8.13 shows that each offered
    // express is rounded too, with halves going up.
    r.Expresses["1"] = {{"7", "air", 5.004, ""}, {"8", "sea", 8.125, ""}};
    auto out = preorder::Discount{}.Calculate(r);
    EXPECT_DOUBLE_EQ(LineOf(out, 0).Price, 9.99);
    EXPECT_DOUBLE_EQ(LineOf(out, 0).TotalPayment, 19.98);
    EXPECT_DOUBLE_EQ(Order(out).PostFee, 5);
    EXPECT_DOUBLE_EQ(Order(out).Discount, 0);
    EXPECT_DOUBLE_EQ(Order(out).TotalCount, 24.98);
    EXPECT_DOUBLE_EQ(Order(out).Payment, 24.98);
    EXPECT_DOUBLE_EQ(out.Payment, 24.98);
    EXPECT_DOUBLE_EQ(out.Expresses["1"][1].Postage, 8.13);
    EXPECT_DOUBLE_EQ(out.Orders["1"].Express->Postage, 5);
}

// The promotion results of a shop-1 order, applied with Use and Discount::Calculate.
dao::PreorderResult Apply(const std::vector<entity::MallOrderItems>& lines, double postFee,
                          const std::vector<dao::PromoDetail>& details,
                          preorder::PromoDoneResult* done = nullptr) {
    dao::OrderComponent c;
    c.PreviewId = "preview_9";
    entity::MallOrder o;
    o.OrderId = "o1";
    o.ShopId = 1;
    o.PostFee = postFee;
    c.SubOrders = {o};
    c.OrderItems = lines;
    dao::Promo record;
    record.PromoDetails = details;
    auto result = preorder::NewPromo(record, c).Use();
    if (done) *done = result;
    // Built from result.Items and not from the lines passed in, since Use may have added gift
    // lines or raised a line's count.
    auto r = OneOrder(result.Items, postFee);
    // The maps are also kept on the result because CurrencyConversion reads them from there to
    // work out the discounts in the payment currency.
    r.Discount = result.Discount;
    return preorder::Discount{result.Discount}.Calculate(r);
}

// The type decides which summary the caller must fill: 1 takes ItemsLevelSummaries (SKU and amount
// off per unit), 2 OrderLevelSummary, 3 GiftItemsSummary and 4 PostSummary. Another type makes Use
// fail.
dao::PromoDetail Detail(int type, const std::string& code) {
    dao::PromoDetail d;
    d.ShopId = 1;
    d.PromoCode = code;
    d.PromoType = type;
    return d;
}

TEST(Promotions, PerUnitDiscountRoundedDown) {
    auto d = Detail(1, "TEN");
    // 1.239 is cut to 1.23 per unit before multiplying: 3 x (10 - 1.23) = 26.31 and 3 x 1.23 =
    // 3.69. Rounding to nearest would take 1.24 and give 26.28.
    d.ItemsLevelSummaries = {{5, 1.239}};
    preorder::PromoDoneResult done;
    auto out = Apply({Line(5, 10, 3)}, 0, {d}, &done);
    EXPECT_EQ(done.PromoCodes, std::vector<std::string>{"TEN"});
    EXPECT_DOUBLE_EQ(LineOf(out, 0).Discount, 1.23);
    EXPECT_DOUBLE_EQ(LineOf(out, 0).TotalPayment, 26.31);
    EXPECT_DOUBLE_EQ(Order(out).Discount, 3.69);
    EXPECT_DOUBLE_EQ(Order(out).Payment, 26.31);
    EXPECT_DOUBLE_EQ(out.Payment, 26.31);
}

TEST(Promotions, OrderLevelAndFreeShipping) {
    auto off = Detail(2, "OFF");
    off.OrderLevelSummary = 2.505;
    auto ship = Detail(4, "SHIP");
    ship.PostSummary = 5;
    auto out = Apply({Line(5, 10, 1)}, 5, {off, ship});
    EXPECT_DOUBLE_EQ(Order(out).PostFee, 0);
    // TotalCount already leaves out the waived freight while Discount counts it, so TotalCount
    // minus Discount is not the payment when shipping is free.
    EXPECT_DOUBLE_EQ(Order(out).TotalCount, 10);
    EXPECT_DOUBLE_EQ(Order(out).Payment, 7.5);   // 10 - 2.50 (rounded down)
    EXPECT_DOUBLE_EQ(Order(out).Discount, 7.5);  // 2.50 + 5 of shipping
    EXPECT_DOUBLE_EQ(out.Orders["1"].Express->Postage, 0);
}

TEST(Promotions, NewGiftLineCostsNothing) {
    auto gift = Detail(3, "GIFT");
    auto g = Line(8, 20, 1);
    // A discount equal to the price makes the gift free. It still counts at full price in the
    // order: 10 + 20 = 30 total, 20 off, 10 to pay.
    g.Discount = 20;
    g.GoodId = 80;
    g.Title = "mug";
    gift.GiftItemsSummary = {g};
    auto out = Apply({Line(5, 10, 1)}, 0, {gift});
    // ASSERT rather than EXPECT: without a second line, LineOf(out, 1) below would throw.
    ASSERT_EQ(out.Orders["1"].OrderItem.size(), 2u);
    const auto& line = LineOf(out, 1);
    EXPECT_EQ(line.IsGift, 1);
    EXPECT_EQ(line.Title, "mug");
    EXPECT_EQ(line.OrderId, "o1");
    EXPECT_DOUBLE_EQ(line.TotalPayment, 0);
    EXPECT_DOUBLE_EQ(Order(out).TotalCount, 30);
    EXPECT_DOUBLE_EQ(Order(out).Discount, 20);
    EXPECT_DOUBLE_EQ(Order(out).Payment, 10);
}

TEST(Promotions, GiftOfABoughtSkuMergesItsDiscount) {
    auto unit = Detail(1, "ONE");
    unit.ItemsLevelSummaries = {{5, 1}};
    auto gift = Detail(3, "GIFT");
    // Two free units of the SKU already bought once. They join the bought line, which is not
    // marked as a gift because one of its three units is paid for. At 7 off each the three cost 9,
    // the same as the one bought unit after its own discount of 1.
    auto g = Line(5, 10, 2);
    g.Discount = 10;
    gift.GiftItemsSummary = {g};
    // Applied in the record's order: the per-unit discount 1 first, then the gifts.
    preorder::PromoDoneResult done;
    auto out = Apply({Line(5, 10, 1)}, 0, {unit, gift}, &done);
    ASSERT_EQ(out.Orders["1"].OrderItem.size(), 1u);
    EXPECT_EQ(LineOf(out, 0).Num, 3);
    EXPECT_EQ(LineOf(out, 0).IsGift, 0);
    EXPECT_DOUBLE_EQ(LineOf(out, 0).Discount, 7);  // (1 x 1 + 10 x 2) / 3
    // The extra parentheses keep the preprocessor from taking the comma inside the braces as a
    // separator between macro arguments.
    EXPECT_EQ(done.PromoCodes, (std::vector<std::string>{"ONE", "GIFT"}));
}

// Two results under one code are not added up: the discount is 1, not 3 + 1 = 4, and the code is
// listed once.
TEST(Promotions, LaterResultOfTheSameCodeReplacesTheEarlier) {
    auto first = Detail(1, "TEN");
    first.ItemsLevelSummaries = {{5, 3}};
    auto second = Detail(1, "TEN");
    second.ItemsLevelSummaries = {{5, 1}};
    preorder::PromoDoneResult done;
    auto out = Apply({Line(5, 10, 1)}, 0, {first, second}, &done);
    EXPECT_DOUBLE_EQ(LineOf(out, 0).Discount, 1);
    EXPECT_EQ(done.PromoCodes, std::vector<std::string>{"TEN"});
}

TEST(Promotions, UnknownTypeFails) {
    try {
        Apply({Line(5, 10, 1)}, 0, {Detail(5, "ODD")});
        ADD_FAILURE() << "no error";
    } catch (const xerror::Error& e) {
        // Handlers are tried in order, so with this one first an xerror::Error fails the test even
        // if it could also be caught as a runtime_error.
        ADD_FAILURE() << e.what();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "promo code matching failed");
    }
}

TEST(Promotions, ShopWithoutCodesIsUnchanged) {
    // The SKU matches the bought line, so only the different shop keeps the 4 off from applying.
    auto other = Detail(1, "ELSE");
    other.ShopId = 2;
    other.ItemsLevelSummaries = {{5, 4}};
    preorder::PromoDoneResult done;
    auto out = Apply({Line(5, 10, 1)}, 0, {other}, &done);
    EXPECT_TRUE(done.PromoCodes.empty());
    EXPECT_DOUBLE_EQ(LineOf(out, 0).TotalPayment, 10);
}

// The fields up to rates are input, the rest is expected. payment must already include lines,
// freight and insurance. unitTax and lineTotal run parallel to lines and need equal lengths.
// orderPayment is checked against Payment and TotalCount, on the order and on the whole result.
struct TaxCase {
    std::string name;
    std::vector<entity::MallOrderItems> lines;
    double postFee, insuranceFee, payment;
    std::map<int64_t, std::string> rates;
    std::vector<double> unitTax, lineTotal;
    double postFeeTax, insuranceTax, taxFee, orderPayment;
};

class AdditionalTaxTable : public ::testing::TestWithParam<TaxCase> {};

TEST_P(AdditionalTaxTable, Taxes) {
    const auto& c = GetParam();
    auto r = OneOrder(c.lines, c.postFee, c.payment);
    r.Orders["1"].Order.InsuranceFee = c.insuranceFee;
    model::Context ctx = model::Context::Background();
    preorder::AdditionalTax{Rates(c.rates)}.Calculate(r, ctx);
    for (size_t i = 0; i < c.unitTax.size(); ++i) {
        // TaxFee on a line is the tax of one unit, while TotalPayment holds the tax of all its
        // units: 9.1 each on two units of 100 gives 218.2.
        EXPECT_DOUBLE_EQ(LineOf(r, i).TaxFee, c.unitTax[i]) << i;
        EXPECT_DOUBLE_EQ(LineOf(r, i).TotalPayment, c.lineTotal[i]) << i;
    }
    // Freight is taxed by sharing it among the lines by their amounts, each share at its line's
    // rate. In NoTaxRow, 10 splits into 3 and 7, and only the 7 is taxed at 0.1, giving 0.7.
    EXPECT_DOUBLE_EQ(Order(r).PostFeeTax, c.postFeeTax);
    EXPECT_DOUBLE_EQ(Order(r).InsuranceTax, c.insuranceTax);
    EXPECT_DOUBLE_EQ(Order(r).TaxFee, c.taxFee);
    EXPECT_DOUBLE_EQ(Order(r).Payment, c.orderPayment);
    EXPECT_DOUBLE_EQ(Order(r).TotalCount, c.orderPayment);
    EXPECT_DOUBLE_EQ(r.Payment, c.orderPayment);
    EXPECT_DOUBLE_EQ(r.TotalCount, c.orderPayment);
}

// The order's tax is the sum of line, freight and insurance tax: OneLine has 2 x 9.1 + 0.91 =
// 19.11, and Insured adds 0.5 x 0.1 = 0.05. Discounted taxes the price after discount, (50 - 5) x
// 0.2 = 9. In LinesSumToZero there is no amount to share freight by, so no tax is charged and the
// payment stays 10.5.
INSTANTIATE_TEST_SUITE_P(
    Money, AdditionalTaxTable,
    ::testing::Values(
        TaxCase{"OneLine",
                {Line(5, 100, 2, 200)},
                10,
                0,
                210,
                {{5, "0.091"}},
                {9.1},
                {218.2},
                0.91,
                0,
                19.11,
                229.11},
        TaxCase{"SharesOfShipping",
                {Line(5, 30, 1, 30), Line(6, 70, 1, 70)},
                10,
                0,
                110,
                {{5, "0.1"}, {6, "0.1"}},
                {3, 7},
                {33, 77},
                1,
                0,
                11,
                121},
        TaxCase{"NoTaxRow",
                {Line(5, 30, 1, 30), Line(6, 70, 1, 70)},
                10,
                0,
                110,
                {{6, "0.1"}},
                {0, 7},
                {30, 77},
                0.7,
                0,
                7.7,
                117.7},
        TaxCase{"Insured",
                {Line(5, 100, 1, 100)},
                10,
                0.5,
                110.5,
                {{5, "0.1"}},
                {10},
                {110},
                1,
                0.05,
                11.05,
                121.55},
        TaxCase{"Discounted", {Line(5, 50, 1, 45, 5)}, 0, 0, 45, {{5, "0.2"}}, {9}, {54}, 0, 0, 9, 54},
        TaxCase{
            "LinesSumToZero", {Line(8, 20, 1, 0, 20)}, 10, 0.5, 10.5, {{8, "0.1"}}, {0}, {0}, 0, 0, 0, 10.5}),
    [](const auto& info) { return info.param.name; });

TEST(AdditionalTax, FailingRateReadStopsAndKeepsTotals) {
    auto r = OneOrder({Line(5, 100, 1, 100)}, 0, 100);
    model::Context ctx = model::Context::Background();
    // The return type has to be spelled out: a lambda that only throws would be deduced as void
    // and would not fit the rate reader's signature.
    preorder::AdditionalTax tax{
        [](model::Context&, const std::vector<int64_t>&, const std::string&) -> std::map<int64_t, Decimal> {
            throw xerror::UNKNOWN_ERROR;
        }};
    EXPECT_THROW(tax.Calculate(r, ctx), xerror::Error);
    EXPECT_DOUBLE_EQ(r.Payment, 100);
    EXPECT_DOUBLE_EQ(Order(r).TaxFee, 0);
}

TEST(AdditionalTax, GetItemAmountIsExact) {
    // Sums TotalPayment, not Price, which is 0 here. Added as doubles, 0.1 + 0.2 would not equal
    // 0.3.
    EXPECT_EQ(preorder::AdditionalTax::GetItemAmount({Line(1, 0, 1, 0.1), Line(2, 0, 1, 0.2)}),
              Decimal::FromString("0.3"));
}

TEST(Insurance, HalfAPercentOfPaymentWithoutShipping) {
    // The base is 110 - 10 = 100, so the fee is 0.5; with freight included it would be 0.55.
    auto r = OneOrder({Line(5, 100, 1, 100)}, 10, 110);
    preorder::Insurance{}.Calculate(r);
    EXPECT_DOUBLE_EQ(Order(r).InsuranceFee, 0.5);
    EXPECT_DOUBLE_EQ(Order(r).Payment, 110.5);
    EXPECT_DOUBLE_EQ(Order(r).TotalCount, 110.5);
    EXPECT_DOUBLE_EQ(r.Payment, 110.5);
}

// A code's discount against an order of one 10.00 line and 10.00 of freight: none, equal to the
// goods, above them (the 1,000.00 code), per unit above the price, and free shipping above the
// freight. The preview, the payment-currency view the gateway is asked for and the maps agree,
// and nothing is below zero: a discount takes at most what it discounts.
TEST(Promotions, DiscountsNeverTakeMoreThanTheyDiscount) {
    // The three Off amounts are input and the last four fields expected. An order-level discount
    // leaves the line total at 10 and lowers only the payment, whereas a per-unit one lowers the
    // line itself. In "both above" the unit discount uses up the goods, so the order code adds
    // nothing and the discount stays 10.
    struct Case {
        const char* name;
        double orderOff, unitOff, postOff;
        double lineTotal, postFee, discount, payment;
    } cases[] = {
        {"none", 0, 0, 0, 10, 10, 0, 20},
        {"equal to the goods", 10, 0, 0, 10, 10, 10, 10},
        {"above the order", 1000, 0, 0, 10, 10, 10, 10},
        {"per unit above the price", 0, 25, 0, 0, 10, 10, 10},
        {"both above", 1000, 25, 0, 0, 10, 10, 10},
        {"free shipping above the freight", 0, 0, 30, 10, 0, 10, 10},
        {"everything off", 1000, 0, 30, 10, 0, 20, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<dao::PromoDetail> details;
        // An amount of 0 adds no promotion at all, so the "none" case runs with an empty record.
        if (c.orderOff > 0) {
            auto d = Detail(2, "OFF");
            d.OrderLevelSummary = c.orderOff;
            details.push_back(d);
        }
        if (c.unitOff > 0) {
            auto d = Detail(1, "UNIT");
            d.ItemsLevelSummaries = {{5, c.unitOff}};
            details.push_back(d);
        }
        if (c.postOff > 0) {
            auto d = Detail(4, "SHIP");
            d.PostSummary = c.postOff;
            details.push_back(d);
        }
        auto out = Apply({Line(5, 10, 1)}, 10, details);
        EXPECT_DOUBLE_EQ(LineOf(out, 0).TotalPayment, c.lineTotal);
        EXPECT_DOUBLE_EQ(Order(out).PostFee, c.postFee);
        EXPECT_DOUBLE_EQ(Order(out).Discount, c.discount);
        EXPECT_DOUBLE_EQ(Order(out).Payment, c.payment);
        EXPECT_DOUBLE_EQ(out.Payment, c.payment);
        // The view in the payment currency (what the gateway is asked for) says the same.
        out.ExchangeRates["1"] = {"USD", {"USD", 1}};
        auto view = out.CurrencyConversion();
        EXPECT_DOUBLE_EQ(Order(view).Payment, c.payment);
        EXPECT_DOUBLE_EQ(view.Payment, c.payment);
        EXPECT_DOUBLE_EQ(LineOf(view, 0).TotalPayment, c.lineTotal);
        EXPECT_GE(LineOf(view, 0).Discount, 0);
        // The rate is 1, so 10 is the full unit price and the most that the line's discount may
        // reach.
        EXPECT_LE(LineOf(view, 0).Discount, 10);
        // At twice the rate too.
        out.ExchangeRates["1"] = {"USD", {"EUR", 2}};
        view = out.CurrencyConversion();
        EXPECT_DOUBLE_EQ(Order(view).Payment, c.payment * 2);
        EXPECT_GE(LineOf(view, 0).TotalPayment, 0);
    }
}

// Amounts in a currency without minor units (yen) are whole, line by line and in total, as the
// gateway takes them.
TEST(CurrencyConversion, YenAmountsAreWhole) {
    auto r = OneOrder({Line(5, 40.71, 1, 40.71), Line(6, 0.33, 3, 0.99)}, 1.25, 42.95);
    r.ExchangeRates["1"] = {"USD", {"JPY", 150.07}};
    r.TransCurrency = "JPY";
    auto out = r.CurrencyConversion();
    EXPECT_DOUBLE_EQ(LineOf(out, 0).Price, 6109);     // 6109.3497
    EXPECT_DOUBLE_EQ(LineOf(out, 1).Price, 50);       // 49.5231
    // Three times the rounded unit price of 50; converting 0.99 directly would give 149.
    EXPECT_DOUBLE_EQ(LineOf(out, 1).TotalPayment, 150);
    EXPECT_DOUBLE_EQ(Order(out).PostFee, 188);        // 187.5875
    // The sum of the rounded parts, 6447. Converting the total of 42.95 at once would give 6446,
    // which would not match the lines shown.
    EXPECT_DOUBLE_EQ(Order(out).Payment, 6109 + 150 + 188);
    EXPECT_DOUBLE_EQ(out.Payment, 6109 + 150 + 188);
    r.TransCurrency = "EUR";  // two places, as before
    r.ExchangeRates["1"] = {"USD", {"EUR", 150.07}};
    EXPECT_DOUBLE_EQ(LineOf(r.CurrencyConversion(), 0).Price, 6109.35);
}

TEST(CurrencyConversion, ConvertsAtTheShopsRate) {
    auto r = OneOrder({Line(5, 10, 1, 9)}, 5, 14);
    // Keyed by order id, then SKU as text. The line's own Discount is 0, so the 7.2 expected below
    // comes from this map.
    r.Discount.ItemsDiscount["o1"]["5"] = 1;
    r.ExchangeRates["1"] = {"USD", {"CNY", 7.2}};
    r.Expresses["1"] = {{"7", "air", 5, ""}};
    auto out = r.CurrencyConversion();
    EXPECT_DOUBLE_EQ(LineOf(out, 0).Price, 72);
    EXPECT_DOUBLE_EQ(LineOf(out, 0).Discount, 7.2);
    EXPECT_DOUBLE_EQ(LineOf(out, 0).TotalPayment, 64.8);
    EXPECT_DOUBLE_EQ(Order(out).PostFee, 36);
    EXPECT_DOUBLE_EQ(Order(out).TotalCount, 108);
    EXPECT_DOUBLE_EQ(Order(out).Payment, 100.8);
    EXPECT_DOUBLE_EQ(Order(out).Discount, 7.2);
    EXPECT_DOUBLE_EQ(out.Payment, 100.8);
    EXPECT_DOUBLE_EQ(out.Expresses["1"][0].Postage, 36);
    EXPECT_DOUBLE_EQ(out.Orders["1"].Express->Postage, 36);
    EXPECT_DOUBLE_EQ(out.Discount.ItemsDiscount["o1"]["5"], 7.2);  // the maps in the payment currency too
    EXPECT_DOUBLE_EQ(r.Discount.ItemsDiscount["o1"]["5"], 1);      // the quote result unchanged
}

TEST(CurrencyConversion, RateOneKeepsTheAmounts) {
    auto r = OneOrder({Line(5, 100, 2, 218.2)}, 10, 229.11);
    auto& o = r.Orders["1"].Order;
    // Taxes must survive the conversion: 2 x (100 + 9.1) = 218.2, plus 10 freight and 0.91 freight
    // tax, gives 229.11. Without them the order would fall back to 210.
    r.Orders["1"].OrderItem[0].TaxFee = 9.1;
    o.PostFeeTax = 0.91;
    o.TaxFee = 19.11;
    r.ExchangeRates["1"] = {"USD", {"USD", 1}};
    auto out = r.CurrencyConversion();
    EXPECT_DOUBLE_EQ(LineOf(out, 0).TotalPayment, 218.2);
    EXPECT_DOUBLE_EQ(Order(out).TaxFee, 19.11);
    EXPECT_DOUBLE_EQ(Order(out).Payment, 229.11);
    EXPECT_DOUBLE_EQ(out.Payment, 229.11);
}

TEST(CurrencyConversion, ShopWithoutRateIsRefused) {
    auto r = OneOrder({Line(5, 10, 1, 10)}, 0, 10);
    // No ExchangeRates entry is set for shop "1"; the view throws instead of assuming a rate of 1.
    EXPECT_THROW(r.CurrencyConversion(), xerror::Error);
}

// The rates of the real table: the country's row per SKU, any country's first row for an
// empty country, nothing for a SKU without a row.
TEST(ReadTaxRates, OneQueryForAllSkus) {
    const auto& db = testsupport::SchemaDb();
    // The config must name the test schema before Reload, which makes db::DB() pick it up;
    // ReadTaxRates is given no database of its own.
    testsupport::WriteTestConfig(db.Name(), testsupport::UniqueName("tx_") + ":");
    db::DB().Reload();
    db.Exec(
        "INSERT INTO mall_sku_tax (sku_id, country_code, state_code, tax, good_id, shop_id) VALUES "
        "(501, 'DE', '', 0.091, 1, 1), (501, 'US', '', 0.05, 1, 1), (502, 'US', '', 0.2, 1, 1)");
    model::Context ctx = model::Context::Background();
    // 503 has no row and is left out of the map rather than returned with a rate of 0, hence two
    // entries.
    auto us = preorder::ReadTaxRates(ctx, {501, 502, 503}, "US");
    EXPECT_EQ(us.size(), 2u);
    EXPECT_EQ(us.at(501), Decimal::FromString("0.05"));
    EXPECT_EQ(us.at(502), Decimal::FromString("0.2"));
    // The DE row of 501 was inserted ahead of the US one, so an empty country yields 0.091 and not
    // 0.05.
    auto any = preorder::ReadTaxRates(ctx, {501}, "");
    EXPECT_EQ(any.at(501), Decimal::FromString("0.091"));
    EXPECT_TRUE(preorder::ReadTaxRates(ctx, {}, "US").empty());
    // A failed EXPECT does not end the test, so the rows are still removed then; an exception from
    // a read or from at() would skip this.
    db.Exec("DELETE FROM mall_sku_tax WHERE sku_id IN (501, 502)");
}

}  // namespace
}  // namespace pricing_pricing_test
