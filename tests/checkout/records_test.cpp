// The JSON of the checkout records: member names and order, what is left out when empty, the
// order row flattened into a shop's entry, and decoding back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dao/checkout.h"
#include "app/dao/promo.h"
#include "app/domain/orderdomain/request.h"
#include "utility/record/record_json.h"

namespace checkout_records_test {
namespace {

using rec::Json;

// Names come in the order the Json holds them, so comparing two lists checks member order as well
// as spelling. The expected lists below are not alphabetical.
std::vector<std::string> Keys(const Json& j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}

template <class R>
std::vector<std::string> KeysOf(const R& r) {
    return Keys(rec::ToJson(r));
}

using Names = std::vector<std::string>;

// These columns open a shop's entry, because the order row is written flat into it. A new order
// column has to be added here at its place, not just at the end, or the entry test fails.
const Names kOrderColumns = {"id",
                             "order_id",
                             "member_id",
                             "total_count",
                             "discount",
                             "post_fee",
                             "post_fee_tax",
                             "insurance_fee",
                             "insurance_tax",
                             "tax_fee",
                             "payment",
                             "activity_info",
                             "user_note",
                             "member_note",
                             "from_id",
                             "fx_id",
                             "pay_way_id",
                             "pickup_order",
                             "status",
                             "shop_id",
                             "country",
                             "state",
                             "city",
                             "street",
                             "apartment",
                             "zip_code",
                             "phone",
                             "first_name",
                             "last_name",
                             "currency",
                             "transaction_id",
                             "logistics_name",
                             "shipment_id",
                             "id_type",
                             "id_name",
                             "id_number",
                             "paid_time",
                             "refunded_time",
                             "ship_time",
                             "create_time"};

// The records are default-constructed, so a member missing from a list is one that is left out
// when empty. Expectations in the loop are not fatal: each mismatch is reported with its record's
// name.
TEST(CheckoutRecords, MemberNamesFollowTheRecords) {
    struct Case {
        const char* record;
        Names got, want;
    } cases[] = {
        {"Express", KeysOf(dao::Express{}), {"carry_id", "name", "postage", "remark"}},
        {"request Express", KeysOf(orderdomain::Express{}), {"shop_id", "carry_id"}},
        {"CurrencyConversion", KeysOf(dao::CurrencyConversion{}), {"base_currency", "target_currency"}},
        {"Discount", KeysOf(dao::Discount{}), {"PostageDiscount", "OrderDiscount", "ItemsDiscount"}},
        {"ShoppingList", KeysOf(orderdomain::ShoppingList{}), {"sku_id", "num", "sku_prop", "activity_id"}},
        {"OrderRequest",
         KeysOf(orderdomain::OrderRequest{}),
         {"preview_serial_id", "from_id", "fx_id", "member_note", "shopping_list", "address_id", "id_type",
          "id_name", "id_number", "billing_address_id", "combine_pay", "express", "member_id", "view_id",
          "has_insurance"}},
        {"OrderComponent",
         KeysOf(dao::OrderComponent{}),
         {"preview_serial_id", "preview_id", "member_id", "total_count", "payment", "post_fee",
          "trans_currency", "sub_orders", "order_items", "expresses", "promo_codes", "discount", "country",
          "id_name", "id_number"}},
        // Empty: the members that are left out when empty are absent.
        {"empty PreorderResult",
         KeysOf(dao::PreorderResult{}),
         {"total_count", "payment", "orders", "member_id", "create_time", "errs", "promo_codes",
          "billing_address", "has_identity_check", "discount"}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.record;

    // Filling these five members makes them appear: the empty result has ten names, this one
    // fifteen. The new names stand at their declared places between the others rather than at the
    // end.
    dao::PreorderResult full;
    full.PreviewId = "preview_7";
    full.PrepayId = "123";
    full.Expresses["1"] = {dao::Express{"2", "air", 5, ""}};
    full.ExchangeRates["1"] = {"CNY", {"USD", 0.14}};
    full.TransCurrency = "USD";
    EXPECT_EQ(KeysOf(full), (Names{"preview_id", "prepay_id", "total_count", "payment", "orders", "expresses",
                                   "exchange_rates", "trans_currency", "member_id", "create_time", "errs",
                                   "promo_codes", "billing_address", "has_identity_check", "discount"}));
    Json j = rec::ToJson(full);
    // An unset billing address is written as null, not left out, so a reader finds the member in
    // either case.
    EXPECT_TRUE(j["billing_address"].is_null());
    // An empty discount still carries its three maps, each as {} and not as null.
    EXPECT_EQ(j["discount"], Json::parse(R"({"PostageDiscount":{},"OrderDiscount":{},"ItemsDiscount":{}})"));
    EXPECT_EQ(j["exchange_rates"]["1"]["target_currency"], Json::parse(R"({"currency":"USD","rate":0.14})"));
}

TEST(CheckoutRecords, AShopEntryFlattensItsOrderAndHidesTheShopsSecrets) {
    // The fields set here are the shop's private settings, its balance and its admin addresses,
    // plus a title that must survive. They get non-empty values so that blanking them can be seen.
    entity::MallShops shop;
    shop.ShopId = 1;
    shop.Title = "Shop";
    shop.CurrencySetter = R"({"quote_currency":"CNY"})";
    shop.PaymentSetter = R"({"merchant_id":5})";
    shop.EmailSetter = R"({"password":"p"})";
    shop.AuthSecret = "secret";
    shop.AuthSerialNo = 99;
    shop.Money = 500;
    shop.AdminEmails = "boss@shop.test";

    dao::ShopAndOrderCont entry;
    entry.Order.OrderId = "4242";
    entry.Order.Payment = 24.98;
    entity::MallOrderItems line;
    line.OrderId = "4242";
    line.SkuId = 5;
    line.Num = 2;
    line.Price = 9.99;
    entry.OrderItem.push_back(line);
    // The entry takes a CheckoutShop built from the full row; that conversion is where the private
    // values are dropped.
    entry.Shop = dao::CheckoutShop(shop);

    Json j = rec::ToJson(entry);
    // The expected names are the order columns followed by the entry's own three, with no nested
    // "order" member.
    Names want = kOrderColumns;
    for (const char* k : {"order_item", "express", "shop"}) want.push_back(k);
    EXPECT_EQ(Keys(j), want);
    EXPECT_EQ(j["order_id"], "4242");
    EXPECT_EQ(j["payment"], 24.98);
    EXPECT_TRUE(j["express"].is_null());
    EXPECT_EQ(j["order_item"][0]["sku_id"], 5);
    EXPECT_EQ(j["shop"]["title"], "Shop");
    // The members stay in place and just their values are blanked: text becomes "" and, below,
    // numbers become 0 (99 and 500 before).
    for (const char* k : {"currency_setter", "payment_setter", "email_setter", "auth_secret", "admin_emails"})
        EXPECT_EQ(j["shop"][k], "") << k;
    EXPECT_EQ(j["shop"]["auth_serial_no"], 0);
    EXPECT_EQ(j["shop"]["money"], 0);

    // Once set, the express turns from null into an object. Its postage is a floating-point
    // number, hence 8.0 for the 8 given.
    entry.Express = dao::Express{"3", "sea", 8, "slow"};
    EXPECT_EQ(rec::ToJson(entry)["express"],
              Json::parse(R"({"carry_id":"3","name":"sea","postage":8.0,"remark":"slow"})"));
}

// A result is written, read into a fresh object and written again. Values are checked in the text
// as well as after decoding, so an error made the same way in both directions would still show.
TEST(CheckoutRecords, ResultsDecodeBackWithDecimalIdKeys) {
    dao::PreorderResult r;
    r.PrepayId = "123";
    r.MemberId = 7;
    r.Payment = 24.98;
    r.CreateTime = utility::DateTime{1700000000};
    dao::ShopAndOrderCont entry;
    entry.Order.OrderId = "4242";
    entry.Order.ShopId = 1;
    r.Orders["1"] = entry;
    // SKU ids beyond a double's exact range stay exact as decimal keys.
    r.Discount.ItemsDiscount["4242"]["9007199254740993"] = 1.5;
    r.Discount.PostageDiscount["4242"] = 5;
    r.Errs = {{3605, "GOODS_OUT_OF_STOCK"}};
    r.BillingAddress = entity::MallBillingAddress{};
    r.BillingAddress->Country = "FR";

    std::string text = rec::ToJson(r).dump();
    // The key is 2^53 + 1; held as a double it would turn into 9007199254740992 and name another
    // SKU.
    EXPECT_NE(text.find(R"("ItemsDiscount":{"4242":{"9007199254740993":1.5}})"), std::string::npos) << text;
    // An error is written as an object with its code and message, in that order.
    EXPECT_NE(text.find(R"("errs":[{"code":3605,"message":"GOODS_OUT_OF_STOCK"}])"), std::string::npos)
        << text;

    dao::PreorderResult back;
    ASSERT_TRUE(rec::FromJsonText(text, back));
    EXPECT_EQ(back.Orders.at("1").Order.OrderId, "4242");
    EXPECT_EQ(back.Discount.ItemsDiscount.at("4242").at("9007199254740993"), 1.5);
    EXPECT_EQ(back.CreateTime.unix, 1700000000);
    EXPECT_EQ(back.Errs.at(0).Code, 3605);
    // This has to be a fatal check, since the next line dereferences the optional.
    ASSERT_TRUE(back.BillingAddress.has_value());
    EXPECT_EQ(back.BillingAddress->Country, "FR");
    // Writing the decoded result again must give the same text, which covers the members not
    // compared one by one above.
    EXPECT_EQ(rec::ToJson(back).dump(), text);
}

TEST(CheckoutRecords, PromoDetailsLeaveOutTheirEmptySummaries) {
    dao::PromoDetail d;
    d.ShopId = 1;
    d.PromoCode = "OFF10";
    d.PromoType = 4;
    // One summary is set and the other two are left at zero or empty: "post_summary" must appear,
    // while "order_level_summary" and "items_level_summary" must not.
    d.PostSummary = 5;
    EXPECT_EQ(KeysOf(d),
              (Names{"shop_id", "promo_code", "promo_type", "rule_type", "post_summary", "gift_goods"}));
    // The gift goods differ from the summaries: with none set, the member stays and is null.
    EXPECT_TRUE(rec::ToJson(d)["gift_goods"].is_null());
    d.OrderLevelSummary = 2;
    d.ItemsLevelSummaries.push_back({5, 0.5});
    Json j = rec::ToJson(d);
    EXPECT_EQ(j["order_level_summary"], 2.0);
    // The entries of this list use the names SkuId and Discount, unlike the lower-case names
    // around them.
    EXPECT_EQ(j["items_level_summary"], Json::parse(R"([{"SkuId":5,"Discount":0.5}])"));
    // An empty Promo leaves nothing out: its eight members are all written.
    EXPECT_EQ(KeysOf(dao::Promo{}), (Names{"adv_pay_id", "preview_serial_id", "promo_details", "min_amount",
                                           "amount", "min_num", "num", "good_name"}));
}

}  // namespace
}  // namespace checkout_records_test
