// The shop's settings records: currency defaults and lookups, the two readings of the payment
// settings, the shop list filters, the sub-account bindings and the payment currencies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/model/context.h"
#include "app/service/admin/shop.h"
#include "tests/shop/shop_env.h"
#include "xerror/xerror.h"

namespace shoptest {
namespace {

// The code of the coded error f throws, 0 when it throws none.
template <class F>
int64_t CodeOf(F&& f) {
    // Only a coded error is turned into a number. An exception of another type leaves CodeOf, and
    // the test then fails instead of passing as code 0.
    try {
        f();
    } catch (const xerror::Error& e) {
        return e.Code();
    }
    return 0;
}

// The column name and the text are pasted into the statement as they are, so a setter given here
// must hold no single quote. The row is fixed to 101, the id of kShopA.
void SetColumn(testsupport::ScratchDb& db, const char* column, const std::string& json) {
    db.Exec(std::string("UPDATE mall_shops SET ") + column + " = '" + json + "' WHERE shop_id = 101");
}

// Order and duplicates are kept, which the case expecting EUR twice depends on.
std::vector<std::string> Names(const std::vector<consts::CurrencyInfo>& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c.Name);
    return out;
}

TEST_F(Shops, CurrencyRatesAndList) {
    struct Case {
        const char* what;
        std::string setter;
        const char* code;
        // The marker works because a stored rate of 0 counts as no rate: the EUR entry with rate 0
        // fails the lookup just as an absent one does.
        double rate;    // 0: the lookup fails with 3501
        std::vector<std::string> list;
    } cases[] = {
        {"defaults, CNY", "", "CNY", 10.0, {"USD", "CNY"}},
        {"defaults, USD", "", "USD", 1.0, {"USD", "CNY"}},
        {"defaults, EUR", "", "EUR", 0, {"USD", "CNY"}},
        {"last entry wins",
         R"({"quote_currency":"USD","exchange_rates":[{"currency":"EUR","rate":0.9},{"currency":"EUR","rate":0.95}]})",
         "EUR", 0.95, {"EUR", "EUR"}},
        {"zero rate missing and unlisted",
         R"({"quote_currency":"USD","exchange_rates":[{"currency":"EUR","rate":0},{"currency":"USD","rate":1}]})",
         "EUR", 0, {"USD"}},
        {"no rates", R"({"quote_currency":"USD","exchange_rates":[]})", "USD", 0, {"USD"}},
        {"all zero", R"({"quote_currency":"USD","exchange_rates":[{"currency":"USD","rate":0}]})", "USD", 0, {}},
        {"unknown code left out",
         R"({"quote_currency":"USD","exchange_rates":[{"currency":"XYZ","rate":2},{"currency":"JPY","rate":150}]})",
         "XYZ", 2, {"JPY"}},
    };
    model::Context ctx = model::Context::Background();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty setter stands for a shop that has configured nothing and gets the defaults, USD
        // at 1 and CNY at 10. Each case overwrites the column, so no case sees the one before.
        SetColumn(*db_, "currency_setter", c.setter);
        double got = 0;
        int64_t code = CodeOf([&] { got = service::admin::Shop().GetCurrencyRate(ctx, kShopA, c.code, nullptr); });
        if (c.rate == 0) {
            EXPECT_EQ(code, 3501);
        } else {
            EXPECT_EQ(code, 0);
            EXPECT_DOUBLE_EQ(got, c.rate);
        }
        // The list is checked apart from the rate because the two can disagree. XYZ has a rate of
        // 2 but is not listed. With no rates at all USD is listed though its lookup fails, while a
        // USD entry with rate 0 leaves the list empty.
        EXPECT_EQ(Names(service::admin::Shop().GetCurrencyList(ctx, kShopA)), c.list);
    }
    // Text that does not parse is not treated like an empty column: the full read throws 3501,
    // while the list falls back to USD alone, without the default CNY.
    SetColumn(*db_, "currency_setter", "not json");
    EXPECT_EQ(CodeOf([&] { service::admin::Shop().GetFullShopInfoByShopId(ctx, kShopA); }), 3501);
    EXPECT_EQ(Names(service::admin::Shop().GetCurrencyList(ctx, kShopA)), (std::vector<std::string>{"USD"}));
    EXPECT_EQ(CodeOf([&] { service::admin::Shop().GetFullShopInfoByShopId(ctx, 999); }), 2201);
}

// The same text goes through two readers. The full shop read takes it from the database column,
// the CorVel reader gets it directly as an argument. So {"merchant_id": 42} gives 42 in the first
// and 3502 in the second, and a bad corvel_mch_id fails only the second; a JSON array fails both.
// The value of twenty nines is above the uint64_t maximum, 18446744073709551615, and must be
// refused rather than wrapped.
TEST_F(Shops, PaymentSetterReadings) {
    struct Case {
        std::string setter;
        int64_t fullCode;
        uint64_t merchantId;
        int64_t corvelCode;
        uint64_t corvel;
    } cases[] = {
        {R"({"merchant_id": 42})", 0, 42, 3502, 0},
        {R"({"corvel_mch_id": "42"})", 0, 0, 0, 42},
        {R"({"corvel_mch_id": "4x"})", 0, 0, 3502, 0},
        {R"({"corvel_mch_id": "99999999999999999999"})", 0, 0, 3502, 0},
        {R"({"corvel_mch_id": ""})", 0, 0, 3502, 0},
        {"[1]", 3502, 0, 3502, 0},
        {"", 0, 0, 0, 0},  // the test configuration has no dOvra.merchant_id
    };
    model::Context ctx = model::Context::Background();
    auto& shops = service::admin::Shop();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setter);
        SetColumn(*db_, "payment_setter", c.setter);
        dao::Shop shop;
        EXPECT_EQ(CodeOf([&] { shop = shops.GetFullShopInfoByShopId(ctx, kShopA); }), c.fullCode);
        // After a throw the assignment never ran and shop is still default-built, so the merchant
        // id is compared only when the read succeeds.
        if (c.fullCode == 0) {
            EXPECT_EQ(shop.PaymentSetter.MerchantId, c.merchantId);
        }
        uint64_t id = 0;
        EXPECT_EQ(CodeOf([&] { id = shops.GetShopCorVelMchID(c.setter); }), c.corvelCode);
        EXPECT_EQ(id, c.corvel);
    }
}

TEST_F(Shops, ListBindingsAndRows) {
    // The bindings are cleared here because SetUp leaves their table alone. Account 1010 now owns
    // 101, 103 and 105, and sub-account 7 is bound to 105 and to 202, which belongs to account
    // 2020.
    db_->Exec(
        "DELETE FROM admin_submember_shop; INSERT INTO mall_shops (shop_id, user_id, title) VALUES "
        "(103, 1010, 'A3'), (105, 1010, 'A5');"
        "INSERT INTO admin_submember_shop (submember_id, shop_id) VALUES (7, 105), (7, 202)");
    model::Context ctx = model::Context::Background();
    auto& shops = service::admin::Shop();
    auto ids = [](const service::admin::ShopPage& p) {
        std::vector<int64_t> out;
        for (const auto& s : p.List) out.push_back(s.ShopId);
        return out;
    };
    // Page 1 with two rows per page gives the highest ids first, while Total still counts all
    // three shops. Page 2 then holds the one left, 101.
    auto own = shops.List(ctx, {1010, 0, 1, 2});
    EXPECT_EQ(ids(own), (std::vector<int64_t>{105, 103}));
    EXPECT_EQ(own.Total, 3);
    EXPECT_EQ(ids(shops.List(ctx, {1010, 0, 2, 2})), (std::vector<int64_t>{101}));
    // Bindings replace the owner filter: 202 is listed though account 1010 does not own it, and
    // 103 and 101 drop out. Sub-account 8 has no bindings and sees every shop of the owner.
    EXPECT_EQ(ids(shops.List(ctx, {1010, 7, 1, 10})), (std::vector<int64_t>{202, 105}));
    EXPECT_EQ(ids(shops.List(ctx, {1010, 8, 1, 10})), (std::vector<int64_t>{105, 103, 101}));

    // The new list replaces the old bindings, so 105 and 202 are gone, and a repeated id is stored
    // twice. An empty list removes them all.
    shops.UpdateBindShop(ctx, 7, {103, 103});
    EXPECT_EQ(Column("SELECT shop_id FROM admin_submember_shop WHERE submember_id = 7"),
              (std::vector<std::string>{"103", "103"}));
    shops.UpdateBindShop(ctx, 7, {});
    EXPECT_EQ(One("SELECT COUNT(*) FROM admin_submember_shop"), "0");

    // The plain read reports a missing shop as 3500, unlike the full read, which answers 2201 for
    // the same id.
    EXPECT_EQ(CodeOf([&] { shops.GetByShopId(ctx, 999); }), 3500);
    shops.UpdateByShopId(ctx, kShopA, db::Data{{"title", "renamed"}, {"address", "here"}});
    auto row = shops.GetByShopId(ctx, kShopA);
    EXPECT_EQ(row.Title, "renamed");
    EXPECT_EQ(row.Address, "here");

    // An empty table is an error, not an empty list. With rows present, a currency shared by two
    // methods is returned twice.
    db_->Exec("DELETE FROM mall_payment_method");
    EXPECT_EQ(CodeOf([&] { shops.GetTransCurrencies(ctx); }), 2201);
    db_->Exec(
        "INSERT INTO mall_payment_method (id, en_name, trans_currency) VALUES (1, 'a', 'USD'), (2, 'b', 'CNY'), "
        "(3, 'c', 'USD')");
    EXPECT_EQ(shops.GetTransCurrencies(ctx), (std::vector<std::string>{"USD", "CNY", "USD"}));
    // SetUp does not empty mall_payment_method, so its rows would otherwise stay for later tests
    // of the suite.
    db_->Exec("DELETE FROM mall_payment_method; DELETE FROM mall_shops WHERE shop_id IN (103, 105)");
}

}  // namespace
}  // namespace shoptest
