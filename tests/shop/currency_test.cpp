// The console's currencies: the quote and payment currency lists, and the shop's quote
// currency and exchange rates as successive settings leave them.
#include <gtest/gtest.h>

#include <string>

#include "app/dao/admin_configs.h"
#include "app/model/context.h"
#include "tests/shop/shop_env.h"

namespace shoptest {
namespace {

// Drives the currency endpoints as the merchant of shop 101 and compares each answer with the JSON
// kept in that shop's currency_setter column. The fixture supplies two separate sources: the admin
// setting "currency" and the payment method table. Rates sends a setting, and Stored reads back
// what the shop's row holds after it. The steps inside a test build on one another, because the
// column carries over from call to call.
class Currencies : public Shops {
protected:
    void SetUp() override {
        // The base fixture goes first, since the statements below work through its db_.
        Shops::SetUp();
        // USD belongs to two methods, which lets the tests tell a list per method from a list of
        // distinct currencies. JPY is payable but not offered as a quote currency, and GBP is
        // neither, so the rate cases can tell the two lists apart.
        db_->Exec(
            "DELETE FROM mall_payment_method; INSERT INTO mall_payment_method (id, en_name, trans_currency) "
            "VALUES "
            "(1, 'card', 'USD'), (2, 'wallet', 'CNY'), (3, 'bank', 'EUR'), (4, 'konbini', 'JPY'), (5, 'x', "
            "'USD')");
        // "view" is what comes back as the quote currency list. "pay" names just USD, yet the
        // payment list expected below has five entries, because that list comes from the payment
        // method table.
        SetCurrencySetting(R"({"pay":["USD"],"view":["USD","EUR","CNY"]})");
    }
    void TearDown() override {
        SetCurrencySetting("");
        db_->Exec("DELETE FROM mall_payment_method");
    }
    static void SetCurrencySetting(const std::string& json) {
        model::Context ctx = model::Context::Background();
        dao::AdminConfigs.SetValue(ctx, "currency", json);
    }
    // The caller is shop A whatever shop_id the body names, which is how the case "another shop"
    // reaches its 3504.
    static Json Rates(const Json& body) { return Admin(kShopA, "/admin/pmethod/currencyrates/set", body); }
    static Json Stored() {
        std::string text = One("SELECT currency_setter FROM mall_shops WHERE shop_id = 101");
        // An empty column becomes a null value, because parsing an empty string would throw. Other
        // text that is not JSON still throws, so the tests stop calling this before they corrupt
        // the column.
        return text.empty() ? Json() : Json::parse(text);
    }
};

// nlohmann reads a list of pairs that each start with a string as an object, so this gives
// {"currency": ..., "rate": ...}, one entry of exchange_rates.
Json R(const char* currency, double rate) { return {{"currency", currency}, {"rate", rate}}; }

TEST_F(Currencies, BothLists) {
    auto r = Send(tokenA_, "GET", "/admin/pmethod/currency/get", "");
    Json body = Json::parse(r.body, nullptr, false);
    ASSERT_EQ(body["code"], 0) << r.body;
    EXPECT_EQ(body["data"]["quote_currency"], Json::parse(R"(["USD","EUR","CNY"])"));
    // One entry per payment method in id order, repeats included, hence USD at both ends.
    EXPECT_EQ(body["data"]["payment_supported_currency"], Json::parse(R"(["USD","CNY","EUR","JPY","USD"])"));

    // Without payment methods both reading and setting answer 2201, even though the quote currency
    // setting is still filled, and the refused set leaves the column empty.
    db_->Exec("DELETE FROM mall_payment_method");
    body = Json::parse(Send(tokenA_, "GET", "/admin/pmethod/currency/get", "").body, nullptr, false);
    EXPECT_EQ(body["code"], 2201) << body.dump();
    EXPECT_EQ(
        Rates({{"shop_id", kShopA}, {"quote_currency", "USD"}, {"exchange_rates", {R("CNY", 7)}}})["code"],
        2201);
    EXPECT_TRUE(Stored().is_null());
}

TEST_F(Currencies, SuccessiveSettings) {
    // The cases share one row and depend on their order. Leaving out the quote currency gives 2001
    // while nothing is stored, but succeeds in the last case because USD is stored by then. In the
    // first setting CNY 7.1 is kept, EUR at 0 is left out, the quote currency's own rate 2 becomes
    // 1.0 and GBP is dropped.
    struct Case {
        const char* what;
        Json body;
        int code;
        const char* stored;  // the column after the call (also the reply on success)
    } cases[] = {
        {"neither quote nor rates", {{"shop_id", kShopA}}, 2001, ""},
        {"another shop",
         {{"shop_id", kShopB}, {"quote_currency", "USD"}, {"exchange_rates", {R("CNY", 7)}}},
         3504,
         ""},
        {"a quote currency not offered",
         {{"shop_id", kShopA}, {"quote_currency", "GBP"}, {"exchange_rates", {R("CNY", 7)}}},
         3503,
         ""},
        {"a first setting without rates", {{"shop_id", kShopA}, {"quote_currency", "USD"}}, 2001, ""},
        {"a first setting without quote", {{"shop_id", kShopA}, {"exchange_rates", {R("CNY", 7)}}}, 2001, ""},
        {"the first setting",
         {{"shop_id", kShopA},
          {"quote_currency", "USD"},
          {"exchange_rates", {R("CNY", 7.1), R("EUR", 0), R("USD", 2), R("GBP", 3)}}},
         0,
         R"({"quote_currency":"USD","exchange_rates":[{"currency":"CNY","rate":7.1},{"currency":"USD","rate":1.0}]})"},
        {"a later one keeps the quote currency",
         {{"shop_id", kShopA}, {"quote_currency", "EUR"}, {"exchange_rates", {R("CNY", 7.2)}}},
         0,
         R"({"quote_currency":"USD","exchange_rates":[{"currency":"CNY","rate":7.2},{"currency":"USD","rate":1.0}]})"},
        {"new currencies follow in request order; unsupported dropped; 0 stored",
         {{"shop_id", kShopA},
          {"exchange_rates",
           {R("JPY", 150), R("GBP", 2), R("EUR", 0.9), R("CNY", 0), R("USD", 3), R("JPY", 151)}}},
         0,
         R"({"quote_currency":"USD","exchange_rates":[{"currency":"CNY","rate":0.0},{"currency":"JPY","rate":151.0},)"
         R"({"currency":"EUR","rate":0.9},{"currency":"USD","rate":1.0}]})"},
    };
    // The last case starts from CNY and USD. CNY keeps its place and takes 0; JPY and EUR follow
    // in the order they first appear, JPY with its later rate 151; USD stays at the end with 1.0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json r = Rates(c.body);
        EXPECT_EQ(r["code"], c.code) << r.dump();
        // An empty expectation turns into a null value, the same as Stored gives for an empty
        // column.
        Json want = *c.stored ? Json::parse(c.stored) : Json();
        EXPECT_EQ(Stored(), want);
        // The const lookup of exchange_rates below needs the key to exist. The successful cases
        // all have it, while the first refused one does not.
        if (c.code == 0) {
            EXPECT_EQ(r["data"]["quote_currency"], want["quote_currency"]);
            EXPECT_EQ(r["data"]["exchange_rates"], want["exchange_rates"]);
            // A rate of a currency that is no payment currency is named, with the setting to change.
            const bool gbp = c.body["exchange_rates"].dump().find("GBP") != std::string::npos;
            // EUR at rate 0 in the first setting is left out of the stored rates but not named
            // here, since it is a payment currency. With nothing dropped the reply holds an empty
            // array, not null.
            EXPECT_EQ(r["data"]["dropped_currencies"], gbp ? Json::array({"GBP"}) : Json::array());
            const std::string notice = r["data"]["notice"];
            EXPECT_EQ(notice.empty(), !gbp) << notice;
            if (gbp) {
                EXPECT_NE(notice.find("GBP"), std::string::npos) << notice;
                EXPECT_NE(notice.find("/admin/pmethod"), std::string::npos) << notice;
                // The closing bracket pins the end of the list: USD is named once although two
                // methods use it.
                EXPECT_NE(notice.find("USD, CNY, EUR, JPY）"), std::string::npos) << notice;  // payable now
            }
        }
    }

    // Unreadable stored text gives 3501 and a missing shop row 3500. The deletion comes second
    // because the first check needs the row.
    db_->Exec("UPDATE mall_shops SET currency_setter = 'not json' WHERE shop_id = 101");
    EXPECT_EQ(Rates({{"shop_id", kShopA}, {"exchange_rates", {R("CNY", 7)}}})["code"], 3501);
    db_->Exec("DELETE FROM mall_shops WHERE shop_id = 101");
    EXPECT_EQ(Rates({{"shop_id", kShopA}, {"exchange_rates", {R("CNY", 7)}}})["code"], 3500);
    EXPECT_NE(Rates({{"quote_currency", "USD"}, {"exchange_rates", {R("CNY", 7)}}})["code"],
              0);  // shop_id required
}

}  // namespace
}  // namespace shoptest
