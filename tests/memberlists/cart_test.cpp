// The cart: adding with its checks, one row per member and SKU and at most ten, the priced list
// in the request's currency, and the member-scoped update, remove, clear and count; adds of
// one member racing each other.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/dao/admin_configs.h"
#include "app/model/context.h"
#include "app/service/admin/skus.h"
#include "tests/memberlists/lists_env.h"

namespace liststest {
namespace {

// The tests pass these strings as the request's cookies. The locale in kFrench is what leads an
// add to view 2 and its "Chemise" title, while the currency cookie decides the price column of the
// list.
constexpr const char* kUsd = "domain=one.test; vsf-currency=USD";
constexpr const char* kCny = "domain=one.test; vsf-currency=CNY";
constexpr const char* kFrench = "domain=one.test; vsf-locale=fr-FR; vsf-currency=CNY";

// Shop 1 rates CNY 6.8 and USD 1, shop 2 only USD 1.5. Goods 1 "Shirt" (view 2 in French:
// "Chemise") with SKU 101 (Colour Red, Size L; price 10, stock 4); off-shelf goods 2 with SKU
// 103; gift goods 3 with SKU 104; shop 2's goods 4 with SKU 105 (price 6.67); SKU 106 of goods
// that are gone; goods 5 without properties with SKUs 110 to 129 (price 3, stock 100).
class Carts : public Lists {
protected:
    // The base fixture runs first, since the statements here go through its db_ and update shops 1
    // and 2, which must exist by then. The rows use fixed ids that the tests repeat as literals,
    // so changing an id, price or stock here changes expected strings further down.
    void SetUp() override {
        Lists::SetUp();
        std::string skus;
        // Each tuple starts with a comma because the text is appended after the tuple of SKU 106,
        // which ends the last INSERT. Twenty SKUs are enough to overfill a cart of ten rows.
        for (int id = 110; id < 130; ++id) skus += ", (" + std::to_string(id) + ", 1, 5, '', 3, 100, '')";
        db_->Exec(
            "DELETE FROM mall_cart; DELETE FROM mall_shop_view; DELETE FROM mall_goods_sub; "
            "DELETE FROM mall_sku_props; DELETE FROM mall_sku_values;"
            "UPDATE mall_shops SET currency_setter = '{\"quote_currency\":\"USD\",\"exchange_rates\":["
            "{\"currency\":\"CNY\",\"rate\":6.8},{\"currency\":\"USD\",\"rate\":1}]}' WHERE shop_id = 1;"
            "UPDATE mall_shops SET currency_setter = '{\"quote_currency\":\"USD\",\"exchange_rates\":["
            "{\"currency\":\"USD\",\"rate\":1.5}]}' WHERE shop_id = 2;"
            "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, is_default) VALUES "
            "(1, 1, 'default', 'en-US', 'USD', 1), (2, 1, 'France', 'fr-FR', 'CNY', 0);"
            "INSERT INTO mall_goods (good_id, shop_id, title, on_shelves, isgift) VALUES "
            "(1, 1, 'Shirt', 1, 0), (2, 1, 'Mug', 2, 0), (3, 1, 'Gift', 1, 1), (4, 2, 'Lamp', 1, 0), "
            "(5, 1, 'Cup', 1, 0);"
            "INSERT INTO mall_goods_sub (good_id, shop_id, view_id, title) VALUES (1, 1, 2, 'Chemise');"
            "INSERT INTO mall_sku_props (prop_id, prop_name, good_id, shop_id) VALUES "
            "(1, 'Colour', 1, 1), (2, 'Size', 1, 1);"
            "INSERT INTO mall_sku_values (value_id, prop_id, prop_value, good_id, shop_id) VALUES "
            "(11, 1, 'Red', 1, 1), (21, 2, 'L', 1, 1);"
            "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, price, stock_num, sku_image) VALUES "
            "(101, 1, 1, '1:11;2:21', 10, 4, 'shirt.png'), (103, 1, 2, '', 2, 5, ''), "
            "(104, 1, 3, '', 1, 5, ''), (105, 2, 4, '', 6.67, 9, 'lamp.png'), (106, 1, 99, '', 1, 5, '')" +
            skus);
        model::Context ctx = model::Context::Background();
        // CNY is allowed for viewing although shop 2 has no rate for it, and EUR is not listed at
        // all. The list test relies on that difference: it expects 3501 for the first and 3503 for
        // the second.
        dao::AdminConfigs.SetValue(ctx, "currency", R"({"pay":["USD"],"view":["USD","CNY"]})");
        alice_ = TokenOf(1);
        bob_ = TokenOf(2);
    }

    // The body names good_id 1 whatever the SKU, so for 103 or 110 it does not match the SKU's
    // goods. The stored row still gets the SKU's own goods id, as the first test checks.
    Json Add(const std::string& token, int64_t sku, int num, const std::string& cookie = kUsd) {
        return Mall("/mall/cart/add", {{"good_id", 1}, {"sku_id", sku}, {"num", num}}, token, cookie);
    }
    // Gives the cart as text such as "101x5 103x1", SKU then units, and an empty string for an
    // empty cart. Sorting by SKU keeps the result independent of the order in which rows were
    // added.
    std::string Rows(int64_t member) {
        auto rows = Column("SELECT CONCAT(sku_id, 'x', num) FROM mall_cart WHERE member_id = " +
                           std::to_string(member) + " ORDER BY sku_id");
        std::string out;
        for (const auto& r : rows) out += (out.empty() ? "" : " ") + r;
        return out;
    }

    std::string alice_, bob_;
};

TEST_F(Carts, AddChecksTheSkuAndKeepsOneRowPerSku) {
    struct Case {
        const char* name;
        int64_t sku;
        int num;
        int code;
        std::string rows;  // member 1's rows afterwards
    } cases[] = {
        {"unknown SKU", 999, 1, 3603, ""},
        {"goods gone", 106, 1, 3602, ""},
        {"a gift", 104, 1, 3608, ""},
        {"stock 4 below 5", 101, 5, 3605, ""},
        {"off-shelf goods", 103, 1, 0, "103x1"},
        {"2 of stock 4", 101, 2, 0, "101x2 103x1"},
        {"3 more: no stock test on the sum", 101, 3, 0, "101x5 103x1"},
        {"no properties", 110, 1, 0, "101x5 103x1 110x1"},
    };
    // The cases share one cart and build on each other, so their order matters: a refused add must
    // leave the rows of the case before it. SKU 101 gets 2 and then 3 units. Each request fits the
    // stock of 4, and the row ends at 5.
    for (const auto& c : cases) {
        Json r = Add(alice_, c.sku, c.num);
        EXPECT_EQ(r["code"], c.code) << c.name << ": " << r.dump();
        if (c.code == 0) {
            EXPECT_EQ(r["data"], Json({{"err_msg", "处理成功"}})) << c.name;
        }
        EXPECT_EQ(Rows(1), c.rows) << c.name;
    }
    // The property pairs '1:11;2:21' are stored as two parallel lists, each entry closed by a
    // semicolon: "Colour;Size;" and "Red;L;". SKUs without properties store two empty lists, hence
    // the three bars in a row. The last two fields are the shop and goods of the SKU, not the
    // good_id that was sent.
    EXPECT_EQ(Column("SELECT CONCAT(title, '|', attr_name, '|', attr_value, '|', shop_id, '|', good_id) "
                     "FROM mall_cart WHERE member_id = 1 ORDER BY sku_id"),
              (std::vector<std::string>{"Shirt|Colour;Size;|Red;L;|1|1", "Mug|||1|2", "Cup|||1|5"}));
    // There are three rows by now, so a count of 3 means each of them has a creation time.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_cart WHERE member_id = 1 AND create_time IS NOT NULL"), "3");

    // Browsing in French stores the view's title; the property texts have no French copies.
    ASSERT_EQ(Add(bob_, 101, 1, kFrench)["code"], 0);
    EXPECT_EQ(One("SELECT CONCAT(title, '|', attr_name) FROM mall_cart WHERE member_id = 2"),
              "Chemise|Colour;Size;");

    struct Refused {
        Json body;
        std::string message;
    } refused[] = {
        {{{"good_id", 1}, {"sku_id", 101}, {"num", 0}}, "The num field must be at least 1"},
        {{{"good_id", 1}, {"sku_id", 101}}, "The num field is required"},
        {{{"good_id", 0}, {"sku_id", 101}, {"num", 1}}, "The good_id field must be at least 1"},
    };
    // These bodies fail on their fields, and the message names the field at fault. The tests pin
    // the message but ask only for a non-zero code.
    for (const auto& c : refused) {
        Json r = Mall("/mall/cart/add", c.body, alice_, kUsd);
        EXPECT_NE(r["code"], 0) << c.body.dump();
        EXPECT_EQ(r["message"], c.message) << r.dump();
    }
    // Neither the refused bodies nor bob's add may have changed alice's cart, so it must still
    // equal the last case above.
    EXPECT_EQ(Rows(1), "101x5 103x1 110x1");
    EXPECT_EQ(Add("", 101, 1)["code"], 61);
}

TEST_F(Carts, TenRowsAtMost) {
    // The limit counts rows, not units: ten SKUs fill the cart and an eleventh is refused.
    for (int sku = 110; sku < 120; ++sku) ASSERT_EQ(Add(alice_, sku, 1)["code"], 0) << sku;
    Json full = Add(alice_, 120, 1);
    EXPECT_EQ(full["code"], 1);
    EXPECT_EQ(full["message"], "SHOPPING_CART_IS_FULL");
    // A full cart still takes more of a SKU it already holds, because no row is added. SKU 115
    // goes from 1 to 3 units, which makes 9 + 3 = 12 units in 10 rows.
    ASSERT_EQ(Add(alice_, 115, 2)["code"], 0);
    EXPECT_EQ(One("SELECT CONCAT(COUNT(*), '/', SUM(num)) FROM mall_cart WHERE member_id = 1"), "10/12");
    // The total is the number of rows, so it is 10 here and not 12.
    EXPECT_EQ(Mall("/mall/cart/num", Json::object(), alice_)["data"], Json({{"total", 10}}));
}

// An add reads the SKU from the catalogue's copies: a stock event written through the data layer
// is seen by the very next add.
TEST_F(Carts, AStockEventIsSeenByTheNextAdd) {
    ASSERT_EQ(Add(alice_, 101, 2)["code"], 0);  // stock 4: the SKU is kept
    model::Context ctx = model::Context::Background();
    service::admin::Skus().DecrStockNumBySkuId(ctx, 101, 3);  // stock 1
    // Stock 4 - 3 = 1 is below the 2 asked for. An add still using the stock of 4 would succeed
    // here.
    EXPECT_EQ(Add(alice_, 101, 2)["code"], 3605);
    service::admin::Skus().IncrStockNumBySkuId(ctx, 101, 5);  // stock 6
    EXPECT_EQ(Add(alice_, 101, 2)["code"], 0);
    // The two successful adds give 2 + 2 = 4, and the refused one between them adds nothing.
    EXPECT_EQ(Rows(1), "101x4");
}

TEST_F(Carts, ListPricesEachRowInTheRequestCurrency) {
    // An empty cart is an error code for the list but a plain 0 for the count.
    Json empty = Mall("/mall/cart/get", Json::object(), alice_, kUsd);
    EXPECT_EQ(empty["code"], 2201) << empty.dump();
    EXPECT_EQ(Mall("/mall/cart/num", Json::object(), alice_)["data"]["total"], 0);

    // This puts a half in the third decimal place: rounding 9.995 up gives 10.00, where cutting it
    // off would give 9.99.
    db_->Exec("UPDATE mall_skus SET price = 9.995 WHERE sku_id = 111");
    for (auto [sku, num] : {std::pair{101, 4}, {103, 1}, {105, 2}, {110, 1}, {111, 1}})
        ASSERT_EQ(Add(alice_, sku, num)["code"], 0) << sku;
    // Both changes are made by plain SQL after the adds, and the list must show them. Stock 3 is
    // now below the 4 units in the cart, which sets stock_shortage, and the row of SKU 110 stays
    // in the cart with no SKU behind it.
    db_->Exec(
        "UPDATE mall_skus SET stock_num = 3 WHERE sku_id = 101; DELETE FROM mall_skus WHERE sku_id = 110");

    Json r = Mall("/mall/cart/get", Json::object(), alice_, kUsd);
    ASSERT_EQ(r["code"], 0) << r.dump();
    ASSERT_EQ(r["data"].size(), 4u) << r.dump();  // the deleted SKU 110 is left out
    // Keyed by SKU so that the checks do not depend on the order of the list. Looking up an absent
    // SKU would insert a null entry, so the size is asserted first.
    std::map<int64_t, Json> bySku;
    for (const auto& d : r["data"]) bySku[d["sku_id"]] = d;

    // Price × the shop's rate, to 2 places in decimal arithmetic, halves rounded up.
    struct Priced {
        int64_t sku;
        const char* what;
        double price;
    } prices[] = {
        {101, "10 at 1", 10.0},
        {105, "6.67 at 1.5 = 10.005", 10.01},
        {111, "9.995 at 1", 10.0},
    };
    for (const auto& p : prices) EXPECT_EQ(bySku[p.sku]["price"], p.price) << p.what;

    const Json& shirt = bySku[101];
    EXPECT_EQ(shirt["img_url"], "shirt.png");
    EXPECT_EQ(shirt["title"], "Shirt");
    EXPECT_EQ(shirt["properties"], Json({{"Colour", "Red"}, {"Size", "L"}}));
    EXPECT_EQ(shirt["stock_shortage"], true);
    EXPECT_EQ(shirt["off_shelves"], false);
    EXPECT_EQ(shirt["member_id"], 1);
    EXPECT_EQ(shirt["num"], 4);
    // The id has to arrive as a JSON integer; a string or a fraction would fail the type test.
    EXPECT_TRUE(shirt["id"].is_number_unsigned() && shirt["id"] > 0) << shirt.dump();
    EXPECT_EQ(bySku[103]["off_shelves"], true);
    EXPECT_EQ(bySku[103]["properties"], Json::object());
    EXPECT_EQ(bySku[105]["stock_shortage"], false);

    // Shop 2 has no CNY rate: the whole list fails; without its row, 10 × 6.8.
    EXPECT_EQ(Mall("/mall/cart/get", Json::object(), alice_, kCny)["code"], 3501);
    ASSERT_EQ(Mall("/mall/cart/remove", {{"sku_id", 105}}, alice_)["code"], 0);
    Json cny = Mall("/mall/cart/get", Json::object(), alice_, kCny);
    ASSERT_EQ(cny["code"], 0) << cny.dump();
    std::map<int64_t, double> cnyPrices;
    for (const auto& d : cny["data"]) cnyPrices[d["sku_id"]] = d["price"];
    EXPECT_EQ(cnyPrices[101], 68.0);

    // A row whose name and value lists differ in length is left out.
    db_->Exec("UPDATE mall_cart SET attr_value = 'Red;' WHERE sku_id = 101");
    // The names still hold two entries, "Colour;Size;", but the values only one. Of the listed
    // rows 101, 103 and 111, the last two remain.
    EXPECT_EQ(Mall("/mall/cart/get", Json::object(), alice_, kUsd)["data"].size(), 2u);

    struct Case {
        const char* cookie;
        int code;
    } currencies[] = {
        {"domain=one.test", 2300},
        {"domain=one.test; vsf-currency=EUR", 3503},
    };
    for (const auto& c : currencies)
        EXPECT_EQ(Mall("/mall/cart/get", Json::object(), alice_, c.cookie)["code"], c.code) << c.cookie;
    EXPECT_EQ(Mall("/mall/cart/get", Json::object(), "", kUsd)["code"], 61);
}

TEST_F(Carts, UpdateRemoveAndClearTouchOnlyTheCallersRows) {
    // Both members hold the same SKUs but with different units, 1 and 2, so a statement that
    // forgot the member would change bob's rows and show up against the copy taken here.
    for (int sku : {110, 111, 112}) {
        ASSERT_EQ(Add(alice_, sku, 1)["code"], 0);
        ASSERT_EQ(Add(bob_, sku, 2)["code"], 0);
    }
    std::string bobs = Rows(2);
    auto done = [](const Json& r) { return r["code"] == 0 && r["data"]["err_msg"] == "处理成功"; };

    EXPECT_TRUE(done(Mall("/mall/cart/update", {{"sku_id", 110}, {"num", 7}}, alice_)));
    // Updating a SKU that is not in the cart answers success but creates no row, as the next check
    // shows.
    EXPECT_TRUE(done(Mall("/mall/cart/update", {{"sku_id", 129}, {"num", 7}}, alice_)));  // absent
    EXPECT_EQ(Rows(1), "110x7 111x1 112x1");
    EXPECT_EQ(Mall("/mall/cart/update", {{"sku_id", 110}, {"num", 0}}, alice_)["message"],
              "The num field must be at least 1");

    EXPECT_TRUE(done(Mall("/mall/cart/remove", {{"sku_id", 111}}, alice_)));
    EXPECT_EQ(Rows(1), "110x7 112x1");
    EXPECT_TRUE(done(Mall("/mall/cart/clear", Json::object(), alice_)));
    EXPECT_EQ(Rows(1), "");
    EXPECT_EQ(Rows(2), bobs);
    // Bob has three rows of two units each; the count again gives rows, 3, not 6.
    EXPECT_EQ(Mall("/mall/cart/num", Json::object(), bob_)["data"]["total"], 3);
    EXPECT_EQ(Mall("/mall/cart/clear", Json::object(), "")["code"], 61);
}

// Runs `calls` adds at once (each on its own connection) and answers their envelopes; each must
// finish within the time limit.
std::vector<Json> Together(const std::vector<std::function<Json()>>& calls) {
    // The promise is a starting gate: each thread blocks on its copy of the shared future until
    // set_value releases them, so the adds overlap instead of running as the threads happen to be
    // created. The async policy matters too, since a deferred call would run only inside get() and
    // wait_for would never report it ready.
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    std::vector<std::future<Json>> results;
    for (const auto& call : calls)
        results.push_back(std::async(std::launch::async, [start, call] {
            start.wait();
            return call();
        }));
    go.set_value();
    std::vector<Json> out;
    for (auto& f : results) {
        // This is EXPECT and not ASSERT because a fatal assertion returns without a value, which a
        // function returning a vector cannot do.
        EXPECT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        out.push_back(f.get());
    }
    return out;
}

TEST_F(Carts, ConcurrentAddsOfOneMember) {
    std::vector<std::function<Json()>> sameSku, manySkus;
    for (int i = 0; i < 20; ++i) {
        sameSku.push_back([this] { return Add(alice_, 110, 1); });
        manySkus.push_back([this, i] { return Add(bob_, 110 + i, 1); });
    }
    // Twenty racing adds of one SKU must end in a single row of 20 units: a second row, a failed
    // insert or a lost increment would each show in these two checks.
    for (const auto& r : Together(sameSku)) EXPECT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(Rows(1), "110x20");

    // Twenty different SKUs compete for ten rows. Which ten get in depends on timing, so only the
    // numbers are checked: 10 refusals, each with the full-cart message, and 10 rows.
    int full = 0;
    for (const auto& r : Together(manySkus)) {
        if (r["code"] == 0) continue;
        EXPECT_EQ(r["code"], 1) << r.dump();
        EXPECT_EQ(r["message"], "SHOPPING_CART_IS_FULL");
        ++full;
    }
    EXPECT_EQ(full, 10);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_cart WHERE member_id = 2"), "10");
}

}  // namespace
}  // namespace liststest
