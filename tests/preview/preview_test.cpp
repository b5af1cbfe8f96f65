// The checkout preview end to end: POST /mall/order/preorder over a real server, the scratch
// database, Redis and the real freight calculation; the strict preview as placement runs it;
// the member's promotion codes through a double of the promotion service answering scripted
// records; and the promotion service's own first steps against the real checkout cache.
#include "app/domain/orderdomain/preorder/preview.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/dao/admin_configs.h"
#include "app/dao/promo.h"
#include "app/domain/orderdomain/preorder/cache.h"
#include "app/logic/mall/benefitcode/benefitcode.h"
#include "app/service/mall/benefitcode.h"
#include "app/service/mall/member.h"
#include "db/database.h"
#include "internal/http/server.h"
#include "internal/i18n/i18n.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/schema.h"
#include "tests/support/server.h"
#include "xerror/xerror.h"

namespace preview_preview_test {
namespace {

using Json = nlohmann::ordered_json;

// The promotion service double: the scripted record, or NO_CACHE when none is scripted.
class PromoDouble : public service::mall::IMallBenefitCode {
public:
    dao::Promo Operate(model::Context&, const std::string&, int64_t, const std::string&, int64_t,
                       const std::vector<entity::MallOrderItems>&, const std::string&, const std::string&) override {
        throw xerror::NO_BENEFIT_CODE_ERROR;
    }
    void PlaceOrderCheckPromo(model::Context&, int64_t, const std::string&) override {
        throw xerror::NO_CACHE;
    }
    void PromoLog(model::Context&, const std::string&, int64_t, const dao::Order&,
                  const dao::Promo*) override {}
    // The lock is held until the record has been copied out, so a test replacing the script from
    // its own thread can't change it halfway through the copy.
    dao::Promo GetAllProInfo(model::Context&, int64_t, const std::string&, int64_t) override {
        std::lock_guard lock(mu);
        if (!record) throw xerror::NO_CACHE;
        return *record;
    }
    std::mutex mu;
    std::optional<dao::Promo> record;
};

// The domain is the one seeded for shop 1, and USD is a currency both shops have a rate for, so a
// preview of either shop's goods can be converted.
constexpr const char* kCookie = "domain=one.test; vsf-currency=USD";

// One server, database and seed serve all the tests. Preorder goes through the endpoint and sees
// the converted reply; Run calls the preview directly and sees the result in each shop's own
// currency. Only the scripted promotion record is reset between tests, so a new test must not
// alter seeded rows or count on an empty preview cache for member 1.
class PreviewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = new testsupport::ScratchDb();
        testsupport::LoadSchema(*db_);
        prefix_ = testsupport::UniqueName("preview_") + ":";
        testsupport::WriteTestConfig(
            db_->Name(), prefix_,
            "jwtmall:\n  sign: \"storefront-key-for-tests-0123456789abcd\"\n  expires: 3600\n");
        // Comes after the configuration is written, since that is where the scratch database's
        // name is given.
        db::DB().Reload();
        internal::RegisterServices();
        i18n::SetLanguages({"zh-CN", "en-US", "fr-FR"}, testsupport::SourceDir() + "/i18n");
        promo_ = std::make_shared<PromoDouble>();
        // Set after RegisterServices, so that the double is the last promotion service registered,
        // and before the server starts taking requests.
        service::mall::RegisterMallBenefitCode(promo_);
        // The fixture takes over ownership from the unique_ptr here, and TearDownTestSuite has to
        // delete the server.
        server_ = testsupport::StartServer().release();
        model::Context ctx = model::Context::Background();
        dao::AdminConfigs.SetValue(ctx, "currency", R"({"pay":["USD"],"view":["USD","EUR"]})");
        // The rows carry the cases: SKU 5 has 3 in stock and SKU 9, of the same goods, has none;
        // SKU 6 is off the shelves, SKU 7 is a gift and SKU 8 belongs to shop 2 with 10 % tax in
        // the US. Shop 1 has rates for USD and EUR, shop 2 for USD alone. The two carries cost a
        // fixed 8 and 5. Changing a number here changes the sums expected below.
        db_->Exec(
            "INSERT INTO mall_shops (shop_id, user_id, title, admin_emails, money, currency_setter) VALUES "
            "(1, 1, 'one', 'boss@one.test', 500, "
            "'{\"quote_currency\":\"USD\",\"exchange_rates\":[{\"currency\":\"USD\",\"rate\":1},"
            "{\"currency\":\"EUR\",\"rate\":2}]}'),"
            "(2, 1, 'two', '', 0, "
            "'{\"quote_currency\":\"CNY\",\"exchange_rates\":[{\"currency\":\"USD\",\"rate\":0.5}]}');"
            "INSERT INTO mall_shop_domain (shop_id, domain) VALUES (1, 'one.test'), (2, 'two.test');"
            "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, is_default) VALUES "
            "(1, 1, 'default', 'en-US', 'USD', 1), (2, 1, 'France', 'fr-FR', 'EUR', 0);"
            "INSERT INTO mall_configs (shop_id, name, lang, config, is_default) VALUES "
            "(1, 'PsCountry', 'en-US', '[{\"simple_speech\":\"US\"}]', 1),"
            "(2, 'PsCountry', 'en-US', '[{\"simple_speech\":\"US\"}]', 1);"
            "INSERT INTO mall_fare_template (fare_id, shop_id, fare_name, region) VALUES (1, 1, 't', "
            "'[\"US\"]');"
            "INSERT INTO mall_carry_mode (carry_id, shop_id, fare_id, carry_name, remark, billing_method, "
            "fixed_freight) VALUES (81, 1, 1, 'eight', 'r', 1, 8), (51, 1, 1, 'five', 'r', 1, 5);"
            "INSERT INTO mall_goods (good_id, shop_id, title, on_shelves, isgift) VALUES "
            "(1, 1, 'Shirt', 1, 0), (2, 1, 'Old shirt', 2, 0), (3, 1, 'Gift mug', 1, 1), (4, 2, 'Tea', 1, 0);"
            "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, price, stock_num) VALUES "
            "(5, 1, 1, '', 9.99, 3), (6, 1, 2, '', 4, 9), (7, 1, 3, '', 2, 9), (8, 2, 4, '', 20, 9),"
            "(9, 1, 1, '', 1, 0);"
            "INSERT INTO mall_sku_tax (sku_id, country_code, tax, good_id, shop_id) VALUES (8, 'US', 0.1, 4, "
            "2);"
            "INSERT INTO mall_members (member_id, nick, email, salt) VALUES "
            "(1, 'alice', 'alice@x.test', 'abcdef'), (2, 'bob', 'bob@x.test', 'abcdef');"
            "INSERT INTO mall_address (address_id, member_id, country, state, city, first_name) VALUES "
            "(11, 1, 'US', 'NY', 'New York', 'Alice'), (22, 2, 'US', 'CA', 'LA', 'Bob');");
    }
    static void TearDownTestSuite() {
        // Stopped before the Redis keys and the database go, as its requests use both.
        delete server_;
        server_ = nullptr;
        testsupport::DropRedisKeys(prefix_);
        delete db_;
        db_ = nullptr;
    }
    void SetUp() override {
        std::lock_guard lock(promo_->mu);
        promo_->record.reset();
    }

    static std::string Token(int64_t memberId) {
        model::Context ctx = model::Context::Background();
        return service::mall::MallMember().GenerateToken(ctx, {memberId, "en-US", "86"});
    }
    // Ids travel as strings, as in the service-level Request. The serial "s1" and fx_id "7" are
    // fixed, and tests that need other values overwrite the field in the returned object.
    static Json Body(Json lines, const std::string& address = "11") {
        return Json{{"preview_serial_id", "s1"},
                    {"fx_id", "7"},
                    {"shopping_list", std::move(lines)},
                    {"address_id", address},
                    {"express", Json::array()}};
    }
    static Json Line(const std::string& sku, int num) {
        return Json{{"sku_id", sku}, {"num", num}, {"sku_prop", "one size"}};
    }
    // The reply envelope of a preview.
    static Json Preorder(const Json& body, const std::string& token, const std::string& cookie = kCookie) {
        // An empty token leaves the Authorization header out altogether. The HTTP status is
        // expected to be 200 for refused previews too, because the failure is told by the
        // envelope's "code". A body that isn't JSON comes back as a discarded value, on which a
        // lookup by key throws and so fails the test.
        httptest::Request req;
        req.method = "POST";
        req.target = "/mall/order/preorder";
        req.body = body.dump();
        req.headers = {{"Content-Type", "application/json"}, {"Cookie", cookie}};
        if (!token.empty()) req.headers.emplace_back("Authorization", "Bearer " + token);
        auto r = httptest::Send(server_->Port(), req);
        EXPECT_EQ(r.status, 200) << r.body;
        return Json::parse(r.body, nullptr, false);
    }
    // Keeps the order and the repeats of the problems. The reply must hold data.errs, since a
    // const lookup doesn't check for a missing key; callers assert code 0 first.
    static std::vector<int64_t> Codes(const Json& reply) {
        std::vector<int64_t> out;
        for (const auto& e : reply["data"]["errs"]) out.push_back(e["code"].get<int64_t>());
        return out;
    }
    // A service-level preview for member 1 (view 1); the failure code, 0 when none.
    static int64_t Run(orderdomain::OrderRequest req, bool strict, dao::PreorderResult* out = nullptr,
                       std::vector<int64_t>* problems = nullptr) {
        // The request is taken by value, so filling in the member and moving it into the preview
        // leave the caller's copy as it was, and a test can run the same request again.
        req.MemberId = req.MemberId ? req.MemberId : 1;
        preorder::Preview p(model::Context::Background(), std::move(req), "USD");
        try {
            auto all = p.Solute();
            auto [result, more] = p.PreviewSummary(strict);
            // Solute's problems come before those of the summary, and tests compare the list in
            // that order.
            all.insert(all.end(), more.begin(), more.end());
            if (out) *out = result;
            // Codes are appended, so a caller that reuses the vector clears it between runs. Like
            // the result, they are written only when nothing was thrown.
            if (problems)
                for (const auto& e : xerror::Errors2XErrors(all)) problems->push_back(e.Code());
            // Collected problems don't change the return value: 0 means that an order was built,
            // not that it has no problems.
            return 0;
        } catch (const xerror::Error& e) {
            // Only xerror::Error becomes a code. Any other exception leaves Run and fails the
            // test, which is why the plain "out of stock" error is checked through the endpoint.
            return e.Code();
        }
    }
    // Sets no member, so Run fills in member 1, who owns address 11. No shipping choice is set
    // either, which a strict run reports.
    static orderdomain::OrderRequest Request(std::vector<orderdomain::ShoppingList> lines) {
        orderdomain::OrderRequest r;
        r.PreviewSerialId = "s1";
        r.FxId = "7";
        r.AddressId = "11";
        r.ViewId = 1;
        r.ShoppingList = std::move(lines);
        return r;
    }

    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline std::string prefix_;
    static inline http::Server* server_ = nullptr;
    // Shared with the service registry, so that a test can script the record which the running
    // server reads.
    static inline std::shared_ptr<PromoDouble> promo_;
};

// The empty token means no Authorization header is sent; the refusal still arrives as an envelope,
// with code 61.
TEST_F(PreviewTest, NoTokenIsRefused) { EXPECT_EQ(Preorder(Body({Line("5", 2)}), "")["code"], 61); }

// Two of SKU 5 at 9.99 make 19.98, and the cheaper of the two carries adds 5, which gives 24.98.
// No carry was asked for, so 51 is picked by price.
TEST_F(PreviewTest, OneShopPricedWithTheCheapestCarry) {
    Json r = Preorder(Body({Line("5", 2)}), Token(1));
    ASSERT_EQ(r["code"], 0) << r.dump();
    const Json& order = r["data"]["order"];
    EXPECT_TRUE(r["data"]["errs"].empty()) << r.dump();
    ASSERT_EQ(order["orders"].size(), 1u);
    const Json& o = order["orders"]["1"];
    EXPECT_EQ(o["order_item"][0]["total_payment"], 19.98);
    EXPECT_EQ(o["post_fee"], 5);
    EXPECT_EQ(o["payment"], 24.98);
    EXPECT_EQ(o["express"]["carry_id"], "51");
    EXPECT_EQ(o["country"], "US");
    // Sent as the string "7", answered as a number.
    EXPECT_EQ(o["fx_id"], 7);
    EXPECT_EQ(order["payment"], 24.98);
    // The offered carries are listed from the cheapest up: 5, then 8.
    EXPECT_EQ(order["expresses"]["1"][0]["postage"], 5);
    EXPECT_EQ(order["expresses"]["1"][1]["postage"], 8);
    // The service-level result does carry the rates, as TwoShopsTwoOrdersTwoRates checks; the
    // endpoint's reply leaves them out.
    EXPECT_FALSE(order.contains("exchange_rates"));
    // The shop shows its public columns only.
    EXPECT_EQ(o["shop"]["title"], "one");
    // Seeded as 500, so a 0 here shows that the column was blanked and not just empty. The e-mail
    // and the currency settings were seeded with values too.
    EXPECT_EQ(o["shop"]["money"], 0);
    EXPECT_EQ(o["shop"]["admin_emails"], "");
    EXPECT_EQ(o["shop"]["currency_setter"], "");
    // The preview is cached for the member.
    model::Context ctx = model::Context::Background();
    EXPECT_EQ(preorder::Cache(ctx).GetPreviewCredential(1).PreviewSerialId, "s1");
}

// These problems are collected instead of thrown, so the envelope's code stays 0 and the order is
// still priced. A line asking for 4 of the 3 in stock gives 3605 here, while a SKU with no stock
// at all fails the whole preview in FatalFailures.
TEST_F(PreviewTest, ProblemsTravelBesideAFullOrder) {
    struct Case {
        const char* name;
        Json body;
        std::string cookie;
        std::vector<int64_t> codes;
    };
    // One line from each shop makes two orders, so the missing fx_id is reported twice.
    Json noFx = Body({Line("5", 1), Line("8", 1)});
    noFx["fx_id"] = "";
    Json unoffered = Body({Line("5", 1)});
    // Carry 999 isn't among the seeded ones; the preview falls back to carry 51 without reporting
    // it.
    unoffered["express"] = Json::array({Json{{"shop_id", "1"}, {"carry_id", "999"}}});
    const Case cases[] = {
        {"more than the stock", Body({Line("5", 4)}), kCookie, {3605}},
        {"off the shelves", Body({Line("6", 1)}), kCookie, {3604}},
        {"empty fx_id: once per order", noFx, kCookie, {3001, 3001}},
        {"unoffered carry: the cheapest, silently", unoffered, kCookie, {}},
    };
    for (const auto& c : cases) {
        Json r = Preorder(c.body, Token(1), c.cookie);
        ASSERT_EQ(r["code"], 0) << c.name << ": " << r.dump();
        EXPECT_EQ(Codes(r), c.codes) << c.name << ": " << r.dump();
        EXPECT_FALSE(r["data"]["order"]["orders"].empty()) << c.name;
        // Each case has a line of shop 1, so order "1" is there with the cheapest postage whatever
        // the problem.
        EXPECT_EQ(r["data"]["order"]["orders"]["1"]["post_fee"], 5) << c.name;
    }
    // Without a shipping choice, in the caller's language.
    const std::pair<const char*, const char*> locales[] = {{"fr-FR", "Le produit est en rupture de stock"},
                                                           {"en-US", "The product is out of stock"},
                                                           {"zh-CN", "商品库存不足"}};
    for (const auto& [locale, text] : locales) {
        // Token passes en-US each time and the body is the same, so only the vsf-locale cookie can
        // change the message.
        Json r = Preorder(Body({Line("5", 4)}), Token(1),
                          std::string("domain=one.test; vsf-locale=") + locale + "; vsf-currency=USD");
        ASSERT_EQ(r["code"], 0) << locale << ": " << r.dump();
        ASSERT_EQ(Codes(r), std::vector<int64_t>{3605}) << locale << ": " << r.dump();
        EXPECT_EQ(r["data"]["errs"][0]["message"], text) << locale;
    }
}

// Lines are split by the shop of their SKU into one order each, keyed by the shop id as a string,
// with an order id and an exchange rate of its own.
TEST_F(PreviewTest, TwoShopsTwoOrdersTwoRates) {
    dao::PreorderResult result;
    ASSERT_EQ(Run(Request({{"5", 1, "p", ""}, {"8", 2, "p", ""}}), false, &result), 0);
    ASSERT_EQ(result.Orders.size(), 2u);
    EXPECT_NE(result.Orders["1"].Order.OrderId, result.Orders["2"].Order.OrderId);
    EXPECT_EQ(result.ExchangeRates.size(), 2u);
    EXPECT_EQ(result.ExchangeRates["2"].BaseCurrency, "CNY");
    EXPECT_DOUBLE_EQ(result.ExchangeRates["2"].TargetCurrency.Rate, 0.5);
    // SKU 8 is taxed 10 % in the US: 2 x 20 gives 4, its share of shipping is taxed as well.
    const auto& tea = result.Orders["2"];
    // The line's tax is per unit, 20 x 0.1 = 2, while the order's tax covers both units and the
    // tax on shipping.
    EXPECT_DOUBLE_EQ(tea.OrderItem[0].TaxFee, 2);
    EXPECT_DOUBLE_EQ(tea.Order.TaxFee, 4 + tea.Order.PostFeeTax);
    EXPECT_GT(tea.Order.PostFeeTax, 0);

    // In the payment currency through the endpoint: shop 2's amounts at 0.5.
    Json r = Preorder(Body({Line("5", 1), Line("8", 2)}), Token(1));
    ASSERT_EQ(r["code"], 0) << r.dump();
    const Json& converted = r["data"]["order"]["orders"]["2"];
    // Run gave shop 2's own amounts; here the unit price 20 and unit tax 2 are halved to 10 and 1.
    EXPECT_EQ(converted["order_item"][0]["price"], 10);
    EXPECT_EQ(converted["order_item"][0]["tax_fee"], 1);
}

// Failures that stop the preview altogether: a code is thrown and there is no order, unlike the
// problems collected above. One bad line is enough, as an unknown SKU beside a good one fails with
// the same 3603 as an empty list.
TEST_F(PreviewTest, FatalFailures) {
    struct Case {
        const char* name;
        orderdomain::OrderRequest req;
        int64_t code;
    };
    // Address 22 belongs to member 2, while Run previews as member 1.
    auto otherAddress = Request({{"5", 1, "p", ""}});
    otherAddress.AddressId = "22";
    Case cases[] = {
        {"another member's address", otherAddress, 2201},
        {"gift goods", Request({{"7", 1, "p", ""}}), 3608},
        {"sku id not a number", Request({{"x", 1, "p", ""}}), 3601},
        {"no lines", Request({}), 3603},
        {"unknown sku beside a known one", Request({{"5", 1, "p", ""}, {"404", 1, "p", ""}}), 3603},
    };
    for (auto& c : cases) EXPECT_EQ(Run(c.req, false), c.code) << c.name;
    // Stock 0: the SKU read refuses with its own text (a plain error, code 1 in the envelope).
    Json r = Preorder(Body({Line("9", 1)}), Token(1));
    EXPECT_EQ(r["code"], 1) << r.dump();
    EXPECT_EQ(r["message"], "out of stock") << r.dump();
    // The endpoint answers the failures too.
    EXPECT_EQ(Preorder(Body({Line("x", 1)}), Token(1))["code"], 3601);
    EXPECT_EQ(Preorder(Body({Line("5", 1)}, "22"), Token(1))["code"], 2201);
    EXPECT_EQ(Preorder(Body({Line("7", 1)}), Token(1))["code"], 3608);
}

// Uses goods of shop 2 because it has no EUR rate; shop 1 has one, so its goods wouldn't reach
// this failure. The missing rate fails the whole request instead of being listed in errs.
TEST_F(PreviewTest, NoRateForThePaymentCurrency) {
    Json r = Preorder(Body({Line("8", 1)}), Token(1), "domain=one.test; vsf-currency=EUR");
    EXPECT_EQ(r["code"], 3501) << r.dump();
}

// The same request runs strict and not strict, to show that these checks belong to strict mode
// alone. They are collected as problems, so Run still returns 0.
TEST_F(PreviewTest, StrictChecksComeFirst) {
    auto req = Request({{"5", 1, "p", ""}});
    // The shipping choice pairs "1" with "0" and the billing address id isn't a number; strict
    // mode answers 3007 and 3013, ahead of any other problem.
    req.Express = {{"1", "0"}};
    req.BillingAddressId = "b";
    std::vector<int64_t> problems;
    ASSERT_EQ(Run(req, true, nullptr, &problems), 0);
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems[0], 3007);
    EXPECT_EQ(problems[1], 3013);
    // Not strict: nothing collected for either.
    problems.clear();
    ASSERT_EQ(Run(req, false, nullptr, &problems), 0);
    EXPECT_TRUE(problems.empty());
    // Strict without any choice.
    req.Express.clear();
    problems.clear();
    ASSERT_EQ(Run(req, true, nullptr, &problems), 0);
    // Only the first code is checked, because the billing address id is still "b" and may add
    // others behind it.
    EXPECT_EQ(problems.at(0), 3009);
}

// Leaves the summaries empty for the test to fill in according to the type: per-SKU discounts for
// 1, gift lines for 3 and a shipping discount for 4, as used below.
dao::PromoDetail Detail(int type, const std::string& code, int64_t shop = 1) {
    dao::PromoDetail d;
    d.ShopId = shop;
    d.PromoCode = code;
    d.PromoType = type;
    return d;
}

TEST_F(PreviewTest, PromotionCodesOfTheMember) {
    auto unit = Detail(1, "UNIT");
    // The discount is per unit of SKU 5. It is cut to whole cents, not rounded: 1.239 becomes
    // 1.23, where rounding would give 1.24.
    unit.ItemsLevelSummaries = {{5, 1.239}};
    auto ship = Detail(4, "SHIP");
    // Equal to the cheapest postage, so shipping comes down to exactly 0.
    ship.PostSummary = 5;
    auto gift = Detail(3, "GIFT");
    entity::MallOrderItems mug;
    mug.SkuId = 7;
    mug.GoodId = 3;
    mug.Num = 1;
    mug.Price = 2;
    // The discount equals the price, so the gift is listed at its value but costs nothing.
    mug.Discount = 2;
    mug.Title = "Gift mug";
    gift.GiftItemsSummary = {mug};
    {
        // The inner block frees the mutex before Run, whose preview calls GetAllProInfo; that
        // takes the same non-recursive mutex and would hang if it were still held here.
        std::lock_guard lock(promo_->mu);
        promo_->record = dao::Promo{};
        promo_->record->PromoDetails = {unit, ship, gift};
    }
    dao::PreorderResult r;
    ASSERT_EQ(Run(Request({{"5", 3, "p", ""}}), false, &r), 0);
    const auto& o = r.Orders["1"];
    ASSERT_EQ(o.OrderItem.size(), 2u);
    EXPECT_DOUBLE_EQ(o.OrderItem[0].Discount, 1.23);
    EXPECT_DOUBLE_EQ(o.OrderItem[0].TotalPayment, 26.28);  // 29.97 - 3 x 1.23
    EXPECT_EQ(o.OrderItem[1].IsGift, 1);
    EXPECT_DOUBLE_EQ(o.OrderItem[1].TotalPayment, 0);
    EXPECT_DOUBLE_EQ(o.Order.PostFee, 0);
    EXPECT_DOUBLE_EQ(o.Order.TotalCount, 31.97);  // the gift's 2 counts, and is taken off again
    // The sums agree: goods 31.97 plus shipping 5 less the discount 10.69 is 26.28.
    EXPECT_DOUBLE_EQ(o.Order.Payment, 26.28);
    EXPECT_DOUBLE_EQ(o.Order.Discount, 10.69);  // 3.69 + the gift's 2 + shipping 5
    EXPECT_EQ(r.PromoCodes, (std::vector<std::string>{"UNIT", "SHIP", "GIFT"}));

    // A code of an unknown type: the plain error as 2002, nothing applied.
    {
        std::lock_guard lock(promo_->mu);
        // UNIT is valid and comes first, so this shows that one bad code drops the good ones as
        // well.
        promo_->record->PromoDetails = {unit, Detail(5, "ODD")};
    }
    std::vector<int64_t> problems;
    ASSERT_EQ(Run(Request({{"5", 3, "p", ""}}), false, &r, &problems), 0);
    EXPECT_EQ(problems, std::vector<int64_t>{2002});
    EXPECT_EQ(r.Errs.at(0).Message, "promo code matching failed");
    // Full price again: 3 x 9.99 = 29.97 plus shipping 5.
    EXPECT_DOUBLE_EQ(r.Orders["1"].Order.Payment, 34.97);
    EXPECT_TRUE(r.PromoCodes.empty());
}

// The promotion service's first steps over the real checkout cache.
TEST_F(PreviewTest, BenefitCodeReadsThePreviewAndTheRecord) {
    model::Context ctx = model::Context::Background();
    preorder::Cache cache(ctx);
    // Built directly, so the real implementation runs here and not the double registered for the
    // fixture.
    logic::mall::sMallBenefitCode codes;
    auto code = [&](int64_t member, const std::string& serial) -> int64_t {
        try {
            codes.GetAllProInfo(ctx, member, serial, 1);
            return 0;
        } catch (const xerror::Error& e) {
            return e.Code();
        }
    };
    // Not a seeded member and not used by the other tests, so clearing its cache entries can't
    // disturb theirs.
    const int64_t member = 77;
    cache.ClearPreviewCache(member);
    cache.ClearPromo(member);
    // The checks run in order, and each call gets one step further: no cached preview gives 3000,
    // a preview with another serial 3011, and a matching preview without a promotion record 2400.
    EXPECT_EQ(code(member, "s1"), 3000);
    dao::OrderComponent preview;
    preview.PreviewSerialId = "s1";
    cache.SetPreviewCredential(member, preview, 60);
    EXPECT_EQ(code(member, "s2"), 3011);
    EXPECT_EQ(code(member, "s1"), 2400);
    // A stored code that no longer exists fails the rebuild once and is left out of the record.
    dao::Promo record;
    record.PreviewSerialId = "s1";
    record.PromoDetails = {Detail(2, "NO_SUCH_CODE_TEN")};
    cache.SetPromo(member, &record, 60);
    // The first call fails on the missing code and also takes it out of the stored record. The
    // second call therefore finds no code left to rebuild and answers 2400, as when there was no
    // record, so the order of these two lines matters.
    EXPECT_EQ(code(member, "s1"), 4010);
    EXPECT_EQ(code(member, "s1"), 2400);
    cache.ClearPreviewCache(member);
    cache.ClearPromo(member);
}

}  // namespace
}  // namespace preview_preview_test
