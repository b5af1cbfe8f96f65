// Freight calculation at checkout: receiving countries and identity documents, the platform
// shop's template and carry modes priced for each shop, and the conversion into a shop's quote
// currency.
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/dao/mall_carry_mode.h"
#include "app/dao/mall_carry_sub_mode.h"
#include "app/dao/mall_fare_template.h"
#include "app/logic/mall/postfee/postfee.h"
#include "app/service/admin/postfee.h"
#include "app/service/mall/postfee.h"
#include "db/model.h"
#include "tests/postfee/postfee_env.h"
#include "xerror/xerror.h"

namespace postfeetest {
namespace {

using service::mall::FreightInp;

// An order line with the fields set here and the rest at their defaults. The weight is not part of
// the line: it comes from the goods row or from the caller's weights.
entity::MallOrderItems Line(int64_t shopId, int64_t goodId, int num, double price = 10) {
    entity::MallOrderItems line;
    line.ShopId = shopId;
    line.GoodId = goodId;
    line.Num = num;
    line.Price = price;
    return line;
}

// Stores a shop's receiving countries as the JSON text of its PsCountry record. The text goes into
// the statement as it is, so it must not hold a single quote.
void Countries(int64_t shopId, const std::string& config, const std::string& lang = "en-US") {
    Postfee::Exec("INSERT INTO mall_configs (shop_id, name, lang, config, is_default) VALUES (" +
                  std::to_string(shopId) + ", 'PsCountry', '" + lang + "', '" + config + "', 1)");
}

// Writes the row directly instead of through the console, which lets a test set up what a save
// would refuse: two templates listing one country, or a region that is not JSON. The highest fare
// id is taken as the new one, which holds as long as nothing else inserts meanwhile.
int64_t Template(const std::string& region, int64_t shopId = 1) {
    Postfee::Exec("INSERT INTO mall_fare_template (shop_id, fare_name, region) VALUES (" +
                  std::to_string(shopId) + ", 't', '" + region + "')");
    return std::stoll(Postfee::Query("SELECT MAX(fare_id) FROM mall_fare_template"));
}

// A carry mode of the platform shop: method, fixed fee, first piece and amount, step and amount,
// extra condition and interval kind.
int64_t Mode(int64_t fare, const std::string& name, int method, double fixed, const std::string& first,
             double firstAmount, const std::string& step, double stepAmount, int extra = 0,
             int interval = 0) {
    Postfee::Exec(
        "INSERT INTO mall_carry_mode (shop_id, fare_id, carry_name, remark, billing_method, "
        "fixed_freight, first_piece, first_amount, second_piece, second_amount, extra_condition, "
        "condition_interval) VALUES (1, " +
        std::to_string(fare) + ", '" + name + "', 'r', " + std::to_string(method) + ", " +
        std::to_string(fixed) + ", '" + first + "', " + std::to_string(firstAmount) + ", '" + step + "', " +
        std::to_string(stepAmount) + ", " + std::to_string(extra) + ", " + std::to_string(interval) + ")");
    return std::stoll(Postfee::Query("SELECT MAX(carry_id) FROM mall_carry_mode"));
}

// An interval row has its own billing method, which may differ from the mode's. What it measures
// is not set here: that is the interval kind of the mode it belongs to.
void Interval(int64_t carry, const std::string& start, const std::string& end, int method, double fixed,
              const std::string& first = "", double firstAmount = 0, const std::string& step = "",
              double stepAmount = 0) {
    Postfee::Exec(
        "INSERT INTO mall_carry_sub_mode (carry_id, billing_method, start_interval, end_interval, "
        "fixed_freight, first_piece, first_amount, second_piece, second_amount) VALUES (" +
        std::to_string(carry) + ", " + std::to_string(method) + ", '" + start + "', '" + end + "', " +
        std::to_string(fixed) + ", '" + first + "', " + std::to_string(firstAmount) + ", '" + step + "', " +
        std::to_string(stepAmount) + ")");
}

// The weight is that of one piece.
void Goods(int64_t goodId, double weight) {
    Postfee::Exec("INSERT INTO mall_goods (good_id, shop_id, title, weight) VALUES (" +
                  std::to_string(goodId) + ", 1, 'g', " + std::to_string(weight) + ")");
}

struct Outcome {
    dao::PostFeeList fees;
    bool idCheck = false;
    int64_t code = 0;  // 0: no failure
};

// Runs one calculation and turns a failure into its code. The flag is passed by reference, so what
// the call wrote to it is still there after an exception, and refusals can be checked for it as
// well. Starting from true, an expected false proves that the call wrote it. Other kinds of
// exception are let through and fail the test.
Outcome Calculate(const FreightInp& in) {
    model::Context ctx = model::Context::Background();
    Outcome out;
    out.idCheck = true;  // the call must set it
    try {
        out.fees = service::mall::Postfee().CalculateFreight(ctx, in, out.idCheck);
    } catch (const xerror::Error& e) {
        out.code = e.Code();
    }
    return out;
}

// "name:fee" of each option in order.
std::string Shown(const dao::Fees& fees) {
    std::string out;
    for (const auto& f : fees) {
        char buf[64];
        // %g drops trailing zeros, so 5 shows as "five:5". It also keeps only six significant
        // digits, so converted fees are compared as numbers instead.
        std::snprintf(buf, sizeof buf, "%s:%g", f.Name.c_str(), f.PostFee);
        out += (out.empty() ? "" : " ") + std::string(buf);
    }
    return out;
}

TEST_F(Postfee, ReceivingCountriesAndIdentityDocuments) {
    // In shop 1 only CN asks for an identity document; "0" and a missing is_open key both mean no
    // rule.
    Countries(
        1,
        R"([{"simple_speech":"CN","is_open":"1"},{"simple_speech":"FR","is_open":"0"},{"simple_speech":"DE"}])");
    Countries(2, R"([{"simple_speech":"CN","is_open":"1"},{"simple_speech":"DE","is_open":"0"}])");
    struct Case {
        const char* name;
        std::vector<int64_t> shops;
        std::string country, idName, idNumber;
        int64_t code;
        bool idCheck;
    };
    // Each shop in the order must serve the country, or the answer is 7102. Identity details that
    // are given are checked even where none are required: 17 characters answer 7105 for FR. A
    // number without a name is enough, a name without a number is not. The length counts bytes: 16
    // digits and a two-byte letter make 18, pass the length check and fail on the check character
    // with 7104.
    const Case cases[] = {
        {"served, no rule", {1}, "FR", "", "", 0, false},
        {"no is_open key", {1}, "DE", "", "", 0, false},
        {"only the second shop lacks the country", {1, 2}, "FR", "", "", 7102, false},
        {"identity required, none given", {1}, "CN", "", "", 7103, true},
        {"identity required, valid with X", {1}, "CN", "Li", "11010519491231002X", 0, true},
        {"identity required, valid with x", {1}, "CN", "Li", "11010519491231002x", 0, true},
        {"identity required, wrong check character", {1}, "CN", "Li", "110105194912310021", 7104, true},
        {"only a name", {1}, "CN", "Li", "", 7105, true},
        {"17 characters where no rule applies", {1}, "FR", "", "11010519491231002", 7105, false},
        {"18 bytes, not ASCII", {1}, "CN", "Li", "1101051949123100\xC3\xA9", 7104, true},
        {"a wrong check character, no name", {1, 2}, "CN", "", "110101199003078039", 7104, true},
        {"a valid number of 9", {2}, "CN", "", "440308199001011239", 0, true},
    };
    for (const auto& c : cases) {
        FreightInp in;
        // One line per shop, so the list of shops decides which country records the calculation
        // reads.
        for (int64_t shop : c.shops) in.OrderItems.push_back(Line(shop, 1, 1));
        in.Country = c.country;
        in.IdName = c.idName;
        in.IdNumber = c.idNumber;
        Outcome out = Calculate(in);
        EXPECT_EQ(out.code, c.code) << c.name;
        EXPECT_EQ(out.idCheck, c.idCheck) << c.name;
    }
}

TEST_F(Postfee, ReceivingCountryRecordsThatCannotServe) {
    struct Case {
        const char* name;
        const char* config;  // nullptr: shop 2 has no record
        int64_t code;
    };
    // Three different answers: 7100 when there is nothing to read, 7101 when the record cannot be
    // decoded, and 7102 when it is readable but lacks the country. One is_open given as a number
    // makes the whole record undecodable, even though its country matches.
    const Case cases[] = {
        {"no record", nullptr, 7100},
        {"an empty array", "[]", 7100},
        {"not an array", R"({"simple_speech":"FR"})", 7101},
        {"not JSON", "[", 7101},
        {"a value that is no text", R"([{"simple_speech":"FR","is_open":1}])", 7101},
        {"another country only", R"([{"simple_speech":"DE"}])", 7102},
    };
    for (const auto& c : cases) {
        // Clears the record of the case before; otherwise "no record" and the others would depend
        // on the order of the table.
        Exec("DELETE FROM mall_configs");
        if (c.config) Countries(2, c.config);
        FreightInp in;
        in.OrderItems = {Line(2, 1, 1)};
        in.Country = "FR";
        EXPECT_EQ(Calculate(in).code, c.code) << c.name;
    }
}

TEST_F(Postfee, ThePlatformTemplatePricesEachModeCheapestFirst) {
    Countries(1, R"([{"simple_speech":"FR"},{"simple_speech":"IT"},{"simple_speech":"ES"}])");
    int64_t fare = Template(R"(["FR","BE"])");
    Template(R"(["FR"])");  // a later template listing the country too: the lowest fare id wins
    Template(R"(["ES"])");  // a template without modes
    Mode(fare, "weight", 2, 0, "1", 10, "1", 4);
    Mode(fare, "eight", 1, 8, "", 0, "", 0);
    Mode(fare, "five", 1, 5, "", 0, "", 0);
    // This mode and the next have a step that gives no usable step count: 0, and a text that is no
    // whole number. They matter only once the weight goes beyond the first weight.
    Mode(fare, "step0", 2, 0, "1", 10, "0", 4);
    Mode(fare, "stepX", 2, 0, "1", 10, "1.5", 4);
    // The mode is of method 1, but with the extra condition on its fee comes from the intervals,
    // each by its own method. Interval kind 3 measures pieces.
    int64_t twice = Mode(fare, "twice", 1, 0, "", 0, "", 0, 1, 3);
    Interval(twice, "1", "2", 1, 6);
    Interval(twice, "2", "4", 3, 0, "1", 7, "1", 1);
    int64_t uncovered = Mode(fare, "uncovered", 1, 0, "", 0, "", 0, 1, 1);
    // The order below has 2 pieces, a weight of 2.5 and a price of 20, none of which reaches 100.
    Interval(uncovered, "100", "200", 1, 1);
    // The range would be wide enough if "x" were read as 0; a start that is no number leaves the
    // interval out instead.
    Interval(uncovered, "x", "1000", 1, 1);
    Goods(1, 2.5);
    Goods(2, 0.5);

    FreightInp in;
    in.Country = "FR";
    in.OrderItems = {Line(1, 1, 1), Line(1, 404, 1)};  // 2 pieces, weight 2.5 (the unknown goods adds none)
    Outcome out = Calculate(in);
    ASSERT_EQ(out.code, 0);
    ASSERT_EQ(out.fees.size(), 1u);
    // 2 pieces: both intervals of "twice" cover them (2 is the end of the first), the second by
    // pieces: 7 + 1 step of 1 = 8; weight 2.5: 10 + 2 steps of 4 = 18.
    dao::Fees fees = out.fees[1];
    // The five options are "five", "eight", "weight" and "twice" two times. The modes with a
    // broken step are missing, because 2.5 goes beyond the first weight of 1 and the step is
    // needed: 1.5 over, counted as 2 whole steps. "uncovered" is missing for want of a matching
    // interval.
    ASSERT_EQ(fees.size(), 5u) << Shown(fees);
    // Only the positions without a tie are named. Options 2 and 3 both cost 8, "eight" and the
    // second "twice", and their order is left open.
    EXPECT_EQ(Shown({fees[0], fees[1], fees[4]}), "five:5 twice:6 weight:18");
    EXPECT_EQ(fees[1].CarryId, twice);
    EXPECT_EQ(fees[2].PostFee, 8);
    EXPECT_EQ(fees[3].PostFee, 8);
    EXPECT_EQ(fees[4].Remark, "r");
    int twiceCount = 0;
    // One mode with two matching intervals gives two options under the same carry id.
    for (const auto& f : fees) twiceCount += f.CarryId == twice;
    EXPECT_EQ(twiceCount, 2);

    // Weight exactly the first weight (1 piece of 1): the first amount, the broken steps priced
    // too; 1 piece lies in the first interval only.
    Goods(3, 1);
    in.OrderItems = {Line(1, 3, 1)};
    fees = Calculate(in).fees[1];
    // The braces hold two iterators and build a list of the first three options.
    EXPECT_EQ(Shown({fees.begin(), fees.begin() + 3}), "five:5 twice:6 eight:8") << Shown(fees);
    ASSERT_EQ(fees.size(), 6u) << Shown(fees);
    // Three modes tie at 10, so their names are collected and compared without regard to order.
    std::multiset<std::string> tens;
    for (size_t i = 3; i < fees.size(); ++i) {
        EXPECT_EQ(fees[i].PostFee, 10);
        tens.insert(fees[i].Name);
    }
    EXPECT_EQ(tens, (std::multiset<std::string>{"step0", "stepX", "weight"}));

    // A country without a template: no entry; a template without modes: no entry.
    in.Country = "IT";
    // IT is a receiving country but no template lists it. That is no failure: the code stays 0 and
    // the result is empty.
    out = Calculate(in);
    EXPECT_EQ(out.code, 0);
    EXPECT_TRUE(out.fees.empty());
    in.Country = "ES";
    EXPECT_TRUE(Calculate(in).fees.empty());
}

// Unlike a missing template or a template without modes, modes that exist but yield no fee leave
// the shop in the result with an empty list.
TEST_F(Postfee, AShopWhoseModesGoUnpricedHasAnEmptyEntry) {
    Countries(1, R"([{"simple_speech":"FR"}])");
    int64_t fare = Template(R"(["FR"])");
    int64_t carry = Mode(fare, "uncovered", 1, 0, "", 0, "", 0, 1, 2);
    Interval(carry, "5", "9", 1, 1);
    FreightInp in;
    in.Country = "FR";
    in.OrderItems = {Line(1, 1, 1)};
    Outcome out = Calculate(in);
    ASSERT_EQ(out.code, 0);
    // Asked before indexing, because indexing a map with a missing key would itself create the
    // entry.
    ASSERT_EQ(out.fees.count(1), 1u);
    EXPECT_TRUE(out.fees[1].empty());
}

TEST_F(Postfee, OtherShopsGetThePlatformFeeInTheirQuoteCurrency) {
    // Each shop in the order needs its own country record, even though the fees come from shop 1
    // alone.
    Countries(1, R"([{"simple_speech":"FR"}])");
    Countries(2, R"([{"simple_speech":"FR"}])");
    int64_t fare = Template(R"(["FR"])");
    Template(R"(["FR"])", 2);  // shop 2's own template prices nothing
    Mode(fare, "ten", 1, 10, "", 0, "", 0);
    FreightInp in;
    in.Country = "FR";
    in.OrderItems = {Line(1, 1, 1), Line(2, 1, 1)};
    Outcome out = Calculate(in);
    ASSERT_EQ(out.code, 0);
    ASSERT_EQ(out.fees.size(), 2u);
    EXPECT_EQ(out.fees[1][0].PostFee, 10);
    // The first USD entry of the CNY shop (0.14, not 0.5): 10 / 0.14.
    EXPECT_NEAR(out.fees[2][0].PostFee, 71.42857142857143, 1e-9);

    // Equal quote currencies, or no rate of the platform's currency: the fee as it is.
    Exec(
        "UPDATE mall_shops SET currency_setter = '{\"quote_currency\":\"USD\",\"exchange_rates\":"
        "[{\"currency\":\"USD\",\"rate\":7}]}' WHERE shop_id = 2");
    // Both shops now quote in USD, so the rate of 7 listed for USD must be ignored; dividing by it
    // would give about 1.43.
    EXPECT_EQ(Calculate(in).fees[2][0].PostFee, 10);
    Exec(
        "UPDATE mall_shops SET currency_setter = '{\"quote_currency\":\"EUR\",\"exchange_rates\":"
        "[{\"currency\":\"USD\",\"rate\":0}]}' WHERE shop_id = 2");
    // A rate of 0 counts as no rate. The fee stays at 10 instead of being divided by zero.
    EXPECT_EQ(Calculate(in).fees[2][0].PostFee, 10);

    // A shop whose information cannot be read.
    Exec("UPDATE mall_shops SET currency_setter = '{' WHERE shop_id = 2");
    EXPECT_EQ(Calculate(in).code, 3500);
    in.OrderItems = {Line(1, 1, 1)};  // the platform shop alone reads no shop information
    EXPECT_EQ(Calculate(in).code, 0);
}

TEST_F(Postfee, WeightsTheCallerReadAreNotReadAgain) {
    Countries(1, R"([{"simple_speech":"FR"}])");
    int64_t fare = Template(R"(["FR"])");
    Mode(fare, "weight", 2, 0, "1", 10, "1", 4);
    Goods(1, 2.5);
    Goods(2, 0.5);
    FreightInp in;
    in.Country = "FR";
    in.OrderItems = {Line(1, 1, 1), Line(1, 2, 1)};
    // Sets the caller's weights, prices the same order again and reports how many statements that
    // took. The counter is read right before and after the calculation, so only the difference
    // counts and earlier set-up does not matter.
    auto priced = [&](const std::map<int64_t, double>& weights, uint64_t* statements) {
        in.Weights = weights;
        const uint64_t before = db::Model::StatementsRun();
        Outcome out = Calculate(in);
        *statements = db::Model::StatementsRun() - before;
        EXPECT_EQ(out.code, 0);
        return Shown(out.fees[1]);
    };
    uint64_t read = 0, given = 0, half = 0;
    // 3 kg: 10 + 2 steps of 4; 4 + 0.5 kg: 10 + 4 steps; each goods the caller gave is not read.
    // The first pricing also reads the shop's rows into the process's context cache: the
    // counted ones come after it.
    EXPECT_EQ(priced({}, &read), "weight:18");
    EXPECT_EQ(priced({}, &read), "weight:18");
    // The caller's 4 wins over the stored 2.5. With the 0.5 read for the other goods, the weight
    // is 3.5 over the first, counted as 4 steps: 10 + 16 = 26.
    EXPECT_EQ(priced({{1, 4}}, &half), "weight:26");
    EXPECT_EQ(priced({{1, 2.5}, {2, 0.5}}, &given), "weight:18");
    // Each goods whose weight the caller gives saves exactly one statement: one less here, two
    // less when both are given.
    EXPECT_EQ(half, read - 1);
    EXPECT_EQ(given, read - 2);
}

TEST_F(Postfee, TemplateLookupForTheStorefront) {
    int64_t first = Template(R"(["FR","DE"])");
    Template(R"(["FR"])");
    model::Context ctx = model::Context::Background();
    auto& console = service::admin::Postfee();
    // Both templates list FR, and the lower fare id wins.
    EXPECT_EQ(console.ReturnFareId(ctx, 1, "FR"), first);
    // Country codes are compared with regard to case; no match answers 0 and does not throw.
    EXPECT_EQ(console.ReturnFareId(ctx, 1, "fr"), 0);
    EXPECT_EQ(console.ReturnFareId(ctx, 2, "FR"), 0);
    EXPECT_EQ(console.GetTemplateByFareId(ctx, first).Region, R"(["FR","DE"])");
    EXPECT_THROW(console.GetTemplateByFareId(ctx, 999999), std::runtime_error);
    // The answer is the first of the asked countries that some template lists: IT is in none, so
    // DE is returned although FR is listed too.
    auto [country, found] = console.Contains(ctx, 1, {"IT", "DE", "FR"});
    EXPECT_TRUE(found);
    EXPECT_EQ(country, "DE");
    Template("not json");
    // The lookup throws although an earlier template lists FR, so a region that cannot be decoded
    // is not passed over just because a match exists.
    EXPECT_THROW(console.ReturnFareId(ctx, 1, "FR"), std::runtime_error);
    // The same unreadable region makes this call answer false instead of throwing, even for FR,
    // which readable templates list.
    EXPECT_FALSE(console.Contains(ctx, 1, {"FR"}).second);  // unreadable regions count as none
}

// The platform's templates and modes are kept between requests: a change written through the
// data layer (a console save) prices the very next checkout.
TEST_F(Postfee, PlatformModeChangesPriceTheNextCheckout) {
    Countries(1, R"([{"simple_speech":"FR"}])");
    int64_t fare = Template(R"(["FR"])");
    int64_t flat = Mode(fare, "flat", 1, 5, "", 0, "", 0);
    int64_t ranged = Mode(fare, "ranged", 1, 0, "", 0, "", 0, 1, 3);
    Interval(ranged, "1", "2", 1, 6);
    Goods(1, 1);
    FreightInp in;
    in.Country = "FR";
    in.OrderItems = {Line(1, 1, 1)};
    // This first pricing also fills what is kept between requests, so the later ones would show
    // old fees if a change were missed.
    ASSERT_EQ(Shown(Calculate(in).fees[1]), "flat:5 ranged:6");

    model::Context ctx = model::Context::Background();
    // The changes go through the data layer's own update and not through Exec, because the kept
    // rows are tied to writes made that way. At 9 the flat mode also moves behind the ranged one,
    // so the order is worked out anew.
    dao::MallCarryMode.Ctx(ctx).Where("carry_id", flat).Update(db::Data{{"fixed_freight", 9}});
    EXPECT_EQ(Shown(Calculate(in).fees[1]), "ranged:6 flat:9");
    // A condition row is changed while its mode row stays as it was, so the kept conditions have
    // to be renewed on their own account.
    dao::MallCarrySubMode.Ctx(ctx).Where("carry_id", ranged).Update(db::Data{{"fixed_freight", 11}});
    EXPECT_EQ(Shown(Calculate(in).fees[1]), "flat:9 ranged:11");
    // With FR taken out of the region no template matches, and the shop disappears from the
    // result.
    dao::MallFareTemplate.Ctx(ctx).Where("fare_id", fare).Update(db::Data{{"region", R"(["DE"])"}});
    EXPECT_TRUE(Calculate(in).fees.empty());
}

// Calls the logic class directly and needs no fixture, as the check character is worked out from
// the 17 characters alone.
TEST(PostfeeIdentity, CheckCharacters) {
    logic::mall::sPostfee logic;
    model::Context ctx = model::Context::Background();
    struct Case {
        const char* first17;
        const char* want;
    };
    // The digits are weighted, summed and taken modulo 11, and the remainder picks the character.
    // The first number sums to 167, which leaves 2 and gives X; the second sums to 212, which
    // leaves 3 and gives 9. All zeros leave 0 and give 1.
    const Case cases[] = {
        {"11010519491231002", "X"}, {"44030819900101123", "9"},
        {"00000000000000000", "1"}, {"0000000000000000A", "1"},  // a character that is no digit counts as 0
        {"10000000000000000", "5"},                              // 7 mod 11 = 7
    };
    for (const auto& c : cases) EXPECT_EQ(logic.idcardVerifyNumber(ctx, c.first17), c.want) << c.first17;
}

}  // namespace
}  // namespace postfeetest
