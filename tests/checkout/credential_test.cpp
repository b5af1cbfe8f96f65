// The prepay credential against the real database: its prepay id, the exchange rates taken anew
// (and left alone when a shop fails), the rows of a two-shop placement, and the unique prepay
// and detail ids of their tables.
#include "app/domain/orderdomain/preorder/credential.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "app/dao/mall_prepay.h"
#include "app/dao/mall_prepay_details.h"
#include "app/logic/admin/shop/shop.h"
#include "app/service/admin/shop.h"
#include "db/database.h"
#include "db/error.h"
#include "tests/support/suites.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace checkout_credential_test {
namespace {

// The database and its shop rows are set up once for the suite and shared by its tests, so a test
// that stores rows must delete them again, as the last one does.
class Credential : public testsupport::SchemaSuite {
protected:
    static void SetUpTestSuite() {
        SchemaSuite::SetUpTestSuite();
        // The prefix marks this run's Redis keys, and teardown drops keys by that same prefix.
        prefix_ = testsupport::UniqueName("cred_") + ":";
        testsupport::WriteTestConfig(db_->Name(), prefix_);
        // The reload must come after the config is written: the config names the scratch database,
        // and the shop rows below are read from there.
        db::DB().Reload();
        service::admin::RegisterShop(std::make_shared<logic::admin::sShop>());
        // Shops 1 and 2 both have a EUR rate but different quote currencies and rates, so mixing
        // them up shows. Shop 3 has an empty setter, and shop 4 a well-formed one without EUR.
        db_->Exec(
            "INSERT INTO mall_shops (shop_id, user_id, title, currency_setter) VALUES "
            "(1, 1, 'one', "
            "'{\"quote_currency\":\"USD\",\"exchange_rates\":[{\"currency\":\"USD\",\"rate\":1},"
            "{\"currency\":\"EUR\",\"rate\":7.2}]}'),"
            "(2, 1, 'two', "
            "'{\"quote_currency\":\"CNY\",\"exchange_rates\":[{\"currency\":\"EUR\",\"rate\":0.5}]}'),"
            "(3, 1, 'bare', ''),"
            "(4, 1, 'no EUR', "
            "'{\"quote_currency\":\"JPY\",\"exchange_rates\":[{\"currency\":\"USD\",\"rate\":1}]}')");
    }
    static void TearDownTestSuite() {
        testsupport::DropRedisKeys(prefix_);
        SchemaSuite::TearDownTestSuite();
    }

    // A priced two-shop result in the quote currencies: shop 1's order of one line (price 10,
    // per-unit discount 1, shipping 5), shop 2's of one line at 4 x 2.5.
    static dao::PreorderResult TwoShops(const std::string& prepayId = "") {
        dao::PreorderResult r;
        r.PrepayId = prepayId;
        r.MemberId = 77;
        r.CreateTime = utility::DateTime::FromUnix(1767268800);  // 2026-01-01 12:00:00 UTC
        r.TransCurrency = "USD";
        // The payment is passed in because the lambda knows nothing of discounts. Shop 1 totals 10
        // x 1 + 5 = 15 and pays 14 after its discount of 1; shop 2 totals and pays 2.5 x 4 = 10.
        auto add = [&](int64_t shop, const std::string& orderId, double price, int num, double post,
                       double payment) {
            dao::ShopAndOrderCont e;
            e.Order.ShopId = shop;
            e.Order.OrderId = orderId;
            e.Order.PostFee = post;
            e.Order.TotalCount = price * num + post;
            e.Order.Payment = payment;
            e.Order.CreateTime = r.CreateTime;
            entity::MallOrderItems line;
            line.OrderId = orderId;
            line.ShopId = shop;
            // Shop 1's line gets SKU 10, which the discount key "10" below has to match.
            line.SkuId = shop * 10;
            line.Num = num;
            line.Price = price;
            line.TotalPayment = price * num;
            e.OrderItem = {line};
            r.Orders[std::to_string(shop)] = e;
            // Both shops start at USD with rate 1. Shop 2's row says CNY, so a base currency of
            // CNY after SetExchangeRate proves it was read from the row.
            r.ExchangeRates[std::to_string(shop)] =
                dao::CurrencyConversion{"USD", dao::ExchangeRate{"USD", 1}};
        };
        add(1, "O-1", 10, 1, 5, 14);
        add(2, "O-2", 2.5, 4, 0, 10);
        // Item discounts are keyed by order id, then by SKU id as text.
        r.Discount.ItemsDiscount["O-1"]["10"] = 1;
        r.Payment = 24;
        entity::MallBillingAddress billing;
        billing.Country = "FR";
        billing.FirstName = "Ana";
        r.BillingAddress = billing;
        return r;
    }

    static inline std::string prefix_;
};

TEST_F(Credential, APrepayIdIsGivenOnceAndKept) {
    // With an empty PrepayId the credential makes its own id of decimal digits; one already given,
    // like "P-kept", is left as it is.
    auto made = preorder::NewPrepayCredential(TwoShops());
    const std::string id = made.GetData().PrepayId;
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(preorder::NewPrepayCredential(TwoShops("P-kept")).GetData().PrepayId, "P-kept");
    std::set<std::string> serials{id};
    for (int i = 0; i < 300; ++i) serials.insert(made.GenSerialID());
    EXPECT_EQ(serials.size(), 301u);  // time-ordered ids of one generator never repeat
}

TEST_F(Credential, ExchangeRatesAreTakenAnewOrNotAtAll) {
    auto c = preorder::NewPrepayCredential(TwoShops("P-1"));
    c.SetExchangeRate("EUR");
    EXPECT_EQ(c.GetData().TransCurrency, "EUR");
    // Comparing the whole JSON checks the shop keys, base currencies and rates at once, and that
    // nothing of the old USD entries is left.
    EXPECT_EQ(rec::ToJson(c.GetData().ExchangeRates).dump(),
              R"({"1":{"base_currency":"USD","target_currency":{"currency":"EUR","rate":7.2}},)"
              R"("2":{"base_currency":"CNY","target_currency":{"currency":"EUR","rate":0.5}}})");

    // Shop 99 has no row, shop 3 has nothing to parse, and shop 4 parses but lacks the wanted
    // currency; the last two share one code.
    struct Case {
        int64_t shop;
        int64_t code;
    } cases[] = {{99, xerror::SHOP_DOES_NOT_EXIST.Code()},
                 {3, xerror::CURRENCY_SETTER_WRONG.Code()},
                 {4, xerror::CURRENCY_SETTER_WRONG.Code()}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.shop);
        dao::PreorderResult r = TwoShops("P-2");
        // Only the second order's shop is made to fail. Shop 1 could still be converted, so rates
        // written shop by shop would leave a half-changed credential, which the comparison with
        // `before` catches.
        r.Orders["2"].Order.ShopId = k.shop;
        auto bad = preorder::NewPrepayCredential(r);
        const std::string before = rec::ToJson(bad.GetData()).dump();
        try {
            bad.SetExchangeRate("EUR");
            ADD_FAILURE() << "no failure";
        } catch (const xerror::Error& e) {
            EXPECT_EQ(e.Code(), k.code);
        }
        EXPECT_EQ(rec::ToJson(bad.GetData()).dump(), before);
    }
}

TEST_F(Credential, TwoShopsMakeTwoOrdersTwoDetailsTwoBillingRowsAndOnePrepay) {
    auto c = preorder::NewPrepayCredential(TwoShops("P-3"));
    c.SetExchangeRate("EUR");
    // The argument comes back as the PickupOrder of each order.
    dao::OrderPersistence p = c.GetPersistence(2);
    // The prepay id is expected inside PrepayList, on the prepay and its details, while the
    // top-level fields stay empty.
    EXPECT_TRUE(p.RequestID.empty());
    EXPECT_TRUE(p.PrepayId.empty());
    EXPECT_EQ(p.MemberId, 77);
    EXPECT_EQ(p.TransCurrency, "EUR");
    EXPECT_DOUBLE_EQ(p.PaymentAmount, 105.8);  // the converted orders: 100.8 + 5
    ASSERT_EQ(p.Orders.size(), 2u);
    for (const auto& o : p.Orders) {
        EXPECT_EQ(o.Status, "ORDER_WAIT_PAYMENT");
        EXPECT_EQ(o.PickupOrder, 2);
    }
    EXPECT_EQ(p.Items.size(), 2u);
    ASSERT_EQ(p.PrepayList.Details.size(), 2u);
    const auto& d1 = p.PrepayList.Details[0];
    const auto& d2 = p.PrepayList.Details[1];
    EXPECT_EQ(d1.PrepayId, "P-3");
    EXPECT_EQ(d2.PrepayId, "P-3");
    EXPECT_EQ(d1.DetailId, "O-1");
    EXPECT_EQ(d1.QuoteCurrency, "USD");
    EXPECT_EQ(d1.TransCurrency, "EUR");
    EXPECT_DOUBLE_EQ(d1.ExchangeRate, 7.2);
    // The quote amount stays the payment before conversion (14 USD), next to the converted amount
    // in EUR.
    EXPECT_DOUBLE_EQ(d1.QuoteAmount, 14);
    // 72 - 7.2 + 36: the converted payment of the order
    EXPECT_DOUBLE_EQ(d1.TransAmount, 100.8);
    EXPECT_EQ(d2.DetailId, "O-2");
    EXPECT_DOUBLE_EQ(d2.QuoteAmount, 10);
    // Shop 2 has neither postage nor discount, so this is just 10 x 0.5.
    EXPECT_DOUBLE_EQ(d2.TransAmount, 5);
    // The one billing address is copied into a row per order, each stamped with the result's
    // creation time.
    ASSERT_EQ(p.BillingAddr.size(), 2u);
    EXPECT_EQ(p.BillingAddr[0].OrderId, "O-1");
    EXPECT_EQ(p.BillingAddr[1].OrderId, "O-2");
    EXPECT_EQ(p.BillingAddr[1].FirstName, "Ana");
    EXPECT_EQ(p.BillingAddr[1].CreateTime->unix, 1767268800);
    const auto& prepay = p.PrepayList.Prepay;
    EXPECT_EQ(prepay.PrepayId, "P-3");
    EXPECT_EQ(prepay.Status, "PREPAID");
    EXPECT_EQ(prepay.MemberId, 77u);
    EXPECT_EQ(prepay.CreateTime->unix, 1767268800);
    // A prepay ends half an hour after the result's creation time, not after the moment of the
    // call.
    EXPECT_EQ(prepay.EndTime->unix, 1767268800 + 1800);  // 12:30:00

    // A second call on the same credential builds its rows anew with the other pickup value.
    EXPECT_EQ(c.GetPersistence(1).Orders[0].PickupOrder, 1);
    dao::PreorderResult noBilling = TwoShops("P-4");
    // Without a billing address there are no billing rows, even though there are two orders.
    noBilling.BillingAddress.reset();
    EXPECT_TRUE(preorder::NewPrepayCredential(noBilling).GetPersistence(1).BillingAddr.empty());

    // A placement stored twice: its prepay id and its detail ids are taken.
    model::Context ctx = model::Context::Background();
    // These first inserts have to succeed, so that the repeats below fail on the taken ids alone.
    db::Mapped([&] { dao::MallPrepay.Ctx(ctx).Insert(prepay); });
    db::Mapped([&] { dao::MallPrepayDetails.Ctx(ctx).Insert(p.PrepayList.Details); });
    // The two lambdas have different types; wrapping them in std::function lets one list hold
    // both. A single repeated detail is enough to hit its unique id.
    for (auto insert : {std::function<void()>([&] { dao::MallPrepay.Ctx(ctx).Insert(prepay); }),
                        std::function<void()>([&] { dao::MallPrepayDetails.Ctx(ctx).Insert(d1); })}) {
        try {
            // Mapped is what turns the database's duplicate-key error into the xerror::Error
            // caught below.
            db::Mapped(insert);
            ADD_FAILURE() << "stored twice";
        } catch (const xerror::Error& e) {
            EXPECT_EQ(e.Code(), xerror::DATA_EXISTS.Code());
        }
    }
    db_->Exec("DELETE FROM mall_prepay; DELETE FROM mall_prepay_details");
}

}  // namespace
}  // namespace checkout_credential_test
