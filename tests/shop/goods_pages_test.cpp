// The storefront's goods pages over HTTP: /mall/good/list on its three roads, /mall/good/info
// and /mall/good/same/cat, prices in the request's currency; and the shown-price rounding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dao/admin_configs.h"
#include "app/logic/admin/goods/goods.h"
#include "app/model/context.h"
#include "app/service/admin/goods.h"
#include "db/database.h"
#include "db/model.h"
#include "tests/shop/shop_env.h"
#include "xerror/xerror.h"

namespace shoptest {
namespace {

// Every statement ends in a semicolon, so that callers can append more SQL directly, as both SetUp
// and TearDown do.
constexpr const char* kPagesCleanup =
    "DELETE FROM mall_goods; DELETE FROM mall_goods_sub; DELETE FROM mall_skus; DELETE FROM mall_skus_sub;"
    "DELETE FROM mall_sku_props; DELETE FROM mall_sku_props_sub; DELETE FROM mall_sku_values;"
    "DELETE FROM mall_sku_values_sub; DELETE FROM mall_cats; DELETE FROM mall_good_infos;"
    "DELETE FROM mall_good_info_values;";

// Shop A (a.example): default view 1 and French view 2 (EUR at 7.1234, the last of its two
// entries; CNY at 0; no JPY). Categories 4 > {9, 10} and 11. Goods by id: 1 "Red shirt" (cat 4,
// two SKUs, a property with two values, a French copy), 2 "Blue shirt" (cat 9), 3 "Green hat"
// (cat 10), 4 "Yellow shirt" (cat 11), 5 off the shelf (cat 4, French copy), 6 a gift (cat 4,
// French copy), 8 "Plain sock" without SKUs; 7 is shop B's. Creation order: 2, 4, 3, 6, 1, 8.
class GoodsPages : public Shops {
protected:
    void SetUp() override {
        Shops::SetUp();
        // The rates are set on every shop, since the UPDATE has no condition. Creation times
        // follow neither the ids nor the titles, so a list sorted by time cannot be mistaken for
        // one sorted by id. Value 12 and goods 2, 3, 4 and 8 have no French copy, which lets the
        // tests see the fallback to the base texts.
        db_->Exec(
            std::string(kPagesCleanup) +
            "UPDATE mall_shops SET currency_setter = '{\"quote_currency\":\"USD\",\"exchange_rates\":["
            "{\"currency\":\"EUR\",\"rate\":2},{\"currency\":\"USD\",\"rate\":1},"
            "{\"currency\":\"EUR\",\"rate\":7.1234},{\"currency\":\"CNY\",\"rate\":0}]}';"
            "INSERT INTO mall_shop_domain (shop_id, domain) VALUES (101, 'a.example'), (202, 'b.example');"
            "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, is_default) VALUES "
            "(1, 101, 'default', 'en-US', 'USD', 1), (2, 101, 'France', 'fr-FR', 'EUR', 0), "
            "(3, 202, 'default', 'en-US', 'USD', 1);"
            "INSERT INTO mall_cats (cat_id, shop_id, name, p_cat_id) VALUES (4, 101, 'Tops', 0), "
            "(9, 101, 'Shirts', 4), (10, 101, 'Hats', 4), (11, 101, 'Other', 0);"
            "INSERT INTO mall_goods (good_id, shop_id, cat_id, cid, title, slug, on_shelves, isgift, "
            "create_time) VALUES "
            "(1, 101, 4, 5, 'Red shirt', '', 1, 0, '2026-01-05 00:00:00'),"
            "(2, 101, 9, 5, 'Blue shirt', 'blue-shirt', 1, 0, '2026-01-01 00:00:00'),"
            "(3, 101, 10, 5, 'Green hat', '', 1, 0, '2026-01-03 00:00:00'),"
            "(4, 101, 11, 5, 'Yellow shirt', '', 1, 0, '2026-01-02 00:00:00'),"
            "(5, 101, 4, 5, 'Off shirt', '', 2, 0, '2026-01-07 00:00:00'),"
            "(6, 101, 4, 5, 'Gift shirt', '', 1, 1, '2026-01-04 00:00:00'),"
            "(7, 202, 4, 5, 'Other shirt', '', 1, 0, '2026-01-08 00:00:00'),"
            "(8, 101, 11, 5, 'Plain sock', '', 1, 0, '2026-01-06 00:00:00');"
            "INSERT INTO mall_goods_sub (good_id, shop_id, view_id, cat_id, title, slug) VALUES "
            "(1, 101, 2, 4, 'Chemise rouge', 'chemise-rouge'), (5, 101, 2, 4, 'Chemise off', ''), "
            "(6, 101, 2, 4, 'Chemise cadeau', '');"
            "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, price) VALUES "
            "(101, 101, 1, '1:11', 19.99), (102, 101, 1, '1:12', 5), (201, 101, 2, '', 10), "
            "(301, 101, 3, '', 3), (401, 101, 4, '', 4), (601, 101, 6, '', 1), (701, 202, 7, '', 8);"
            "INSERT INTO mall_sku_props (prop_id, prop_name, good_id, shop_id) VALUES (1, 'Colour', 1, 101);"
            "INSERT INTO mall_sku_values (value_id, prop_id, prop_value, good_id, shop_id) VALUES "
            "(11, 1, 'Red', 1, 101), (12, 1, 'Blue', 1, 101);"
            "INSERT INTO mall_sku_props_sub (prop_id, prop_name, good_id, view_id) VALUES (1, 'Couleur', 1, "
            "2);"
            "INSERT INTO mall_sku_values_sub (value_id, prop_id, prop_value, good_id, view_id) VALUES "
            "(11, 1, 'Rouge', 1, 2);"
            "INSERT INTO mall_good_infos (info_id, cid, name) VALUES (1, 5, 'Material');"
            "INSERT INTO mall_good_info_values (info_id, good_id, value) VALUES (1, 1, 'cotton');");
        // Through the settings store, which keeps a cache of it.
        model::Context ctx = model::Context::Background();
        // JPY and CNY are allowed for viewing but have no usable rate in the shop, while GBP is
        // not allowed at all. That is how ListRefusals tells 3501 from 3503.
        dao::AdminConfigs.SetValue(ctx, "currency", R"({"pay":["USD"],"view":["USD","EUR","CNY","JPY"]})");
    }
    void TearDown() override {
        model::Context ctx = model::Context::Background();
        // Reset through the store and not by SQL, so that its cache forgets the value as well.
        dao::AdminConfigs.SetValue(ctx, "currency", "");
        db_->Exec(std::string(kPagesCleanup) + "DELETE FROM mall_shop_view; DELETE FROM mall_shop_domain;");
    }

    // Keeps the order of the reply, which is what the sorting cases compare.
    static std::vector<int64_t> Ids(const Json& r) {
        std::vector<int64_t> ids;
        for (const auto& g : r["data"]["list"]) ids.push_back(g["good_id"]);
        return ids;
    }
    // The result points into r, so it is valid only while r lives and is not assigned again; it is
    // null when the goods is not in the list.
    static const Json* Find(const Json& r, int64_t goodId) {
        for (const auto& g : r["data"]["list"])
            if (g["good_id"] == goodId) return &g;
        return nullptr;
    }
};

// Without a locale cookie the page is served in the default view, which replies report as view 0.
constexpr const char* kView0 = "domain=a.example; vsf-currency=EUR";
// The locale selects view 2 and its texts; the currency comes from its own cookie and is the same
// in both constants.
constexpr const char* kView2 = "domain=a.example; vsf-locale=fr-FR; vsf-currency=EUR";

TEST(ShownPrice, RoundsHalfAwayFromZero) {
    struct Case {
        double price, rate, want;
    } cases[] = {
        {19.99, 7.1234, 142.4},                      // 142.396766
        {0.125, 1, 0.13},       {5, 7.1234, 35.62},  // 35.617
        {2.675, 1, 2.68},                            // the decimal text of the price, not its binary value
        {0, 7.1234, 0},
    };
    // Compared exactly, without a tolerance. 2.675 is stored as a double slightly below its text,
    // so multiplying by 100 in binary without care can end at 2.67.
    for (const auto& c : cases) EXPECT_EQ(logic::admin::ShownPrice(c.price, c.rate), c.want) << c.price;
}

// Goods 5 (off the shelf) and 7 (shop B) appear in no case. Gift 6 appears only when a keyword is
// matched against the view's copies, so the same word can give different sets in the two views.
TEST_F(GoodsPages, ListRoads) {
    // The keyword "chemise" matches the copies of 1, 5 and 6; 5 is dropped for being off the
    // shelf, which leaves {6, 1}. Category 4 takes in its children 9 and 10 and so finds 3, 2 and
    // 1. A sort is obeyed only as a known column with a direction; otherwise the highest id comes
    // first.
    struct Case {
        const char* what;
        const char* cookie;
        Json body;
        std::vector<int64_t> ids;
        int64_t total;
    } cases[] = {
        {"default order", kView0, Json::object(), {8, 4, 3, 2, 1}, 5},
        {"price.asc orders nothing", kView0, {{"sort", "price.asc"}}, {8, 4, 3, 2, 1}, 5},
        {"create_time alone orders nothing", kView0, {{"sort", "create_time"}}, {8, 4, 3, 2, 1}, 5},
        {"create_time.asc", kView0, {{"sort", "create_time.asc"}}, {2, 4, 3, 1, 8}, 5},
        {"create_time.desc", kView0, {{"sort", "create_time.desc"}}, {8, 1, 3, 4, 2}, 5},
        {"sql text in sort orders nothing",
         kView0,
         {{"sort", "good_id;DROP TABLE mall_goods"}},
         {8, 4, 3, 2, 1},
         5},
        {"category with its children", kView0, {{"cat_id", 4}}, {3, 2, 1}, 3},
        {"category and second level", kView0, {{"cat_id", 4}, {"sub_cat_id", 9}}, {2}, 1},
        {"second level alone: every category", kView0, {{"sub_cat_id", 9}}, {8, 4, 3, 2, 1}, 5},
        {"keyword in the default view: no gift", kView0, {{"q", "shirt"}}, {4, 2, 1}, 3},
        {"wildcards of a keyword are text", kView0, {{"q", "%"}}, {}, 0},
        {"page 1 of 2", kView0, {{"limit", 2}}, {8, 4}, 5},
        {"page 3 of 2", kView0, {{"limit", 2}, {"page", 3}}, {1}, 5},
        {"view without keyword", kView2, Json::object(), {8, 4, 3, 2, 1}, 5},
        {"keyword matching copies: gift included, off shelf not", kView2, {{"q", "chemise"}}, {6, 1}, 2},
        {"keyword copies in categories", kView2, {{"q", "chemise"}, {"cat_id", 4}}, {6, 1}, 2},
        {"keyword copies: no second-level condition",
         kView2,
         {{"q", "chemise"}, {"cat_id", 4}, {"sub_cat_id", 9}},
         {6, 1},
         2},
        {"keyword without copy: base rows", kView2, {{"q", "Red"}}, {1}, 1},
        {"keyword matching nothing", kView2, {{"q", "nothing"}}, {}, 0},
    };
    for (const auto& c : cases) {
        Json r = Mall("/mall/good/list", c.cookie, c.body);
        ASSERT_EQ(r["code"], 0) << c.what << ": " << r.dump();
        EXPECT_EQ(Ids(r), c.ids) << c.what;
        // The total ignores paging: with a limit of 2, the five goods fall into pages of 2, 2 and
        // 1, and page 3 still reports 5.
        EXPECT_EQ(r["data"]["total_count"], c.total) << c.what;
    }
}

// Follows the content of the rows through the default view, the French view and both outcomes of a
// keyword search. Goods 1 is the one to compare, since it has copies on every level.
TEST_F(GoodsPages, ListContent) {
    // Default view: converted prices, base texts, slugs.
    Json r = Mall("/mall/good/list", kView0, Json::object());
    ASSERT_EQ(r["code"], 0) << r.dump();
    // An empty body gives page 1 with 10 rows.
    EXPECT_EQ(r["data"]["page"], 1);
    EXPECT_EQ(r["data"]["limit"], 10);
    const Json* red = Find(r, 1);
    ASSERT_NE(red, nullptr);
    // Goods 1 is stored with an empty slug, and its title is shown in its place.
    EXPECT_EQ((*red)["slug"], "Red shirt");
    // The SKUs cost 5 and 19.99. At 7.1234 that is 35.617 and 142.396766, shown as 35.62 and
    // 142.4. The earlier EUR entry, at 2, would have given 10 and 39.98.
    EXPECT_EQ((*red)["price_min"], 35.62);
    EXPECT_EQ((*red)["price_max"], 142.4);
    ASSERT_EQ((*red)["skus"].size(), 2u);
    // SKUs come in order of id, not of price: 101 is the dearer one and still stands first.
    EXPECT_EQ((*red)["skus"][0]["sku_id"], 101);
    EXPECT_EQ((*red)["skus"][0]["price"], 142.4);
    EXPECT_EQ((*red)["skus"][1]["price"], 35.62);
    ASSERT_EQ((*red)["sku_props"].size(), 1u);
    EXPECT_EQ((*red)["sku_props"][0]["prop_name"], "Colour");
    EXPECT_EQ((*Find(r, 2))["slug"], "blue-shirt");
    const Json* sock = Find(r, 8);
    ASSERT_NE(sock, nullptr);
    // Goods 8 has no SKU. It stays in the list with a price range of 0 to 0 and an empty list of
    // SKUs.
    EXPECT_EQ((*sock)["price_min"], 0);
    EXPECT_EQ((*sock)["price_max"], 0);
    EXPECT_TRUE((*sock)["skus"].empty());

    // The French view: the copy's texts and the view's property texts.
    r = Mall("/mall/good/list", kView2, Json::object());
    // r holds a new reply, so the earlier pointer no longer serves and the goods has to be looked
    // up again.
    red = Find(r, 1);
    ASSERT_NE(red, nullptr) << r.dump();
    EXPECT_EQ((*red)["title"], "Chemise rouge");
    EXPECT_EQ((*red)["slug"], "chemise-rouge");
    EXPECT_EQ((*red)["view_id"], 2);
    EXPECT_EQ((*red)["sku_props"][0]["prop_name"], "Couleur");
    // The fallback works value by value: 11 has a French text, 12 has none and keeps "Blue"
    // beneath the same translated property.
    EXPECT_EQ((*red)["sku_props"][0]["values"][0]["prop_value"], "Rouge");
    EXPECT_EQ((*red)["sku_props"][0]["values"][1]["prop_value"], "Blue");
    // A goods without a copy stays in the French list with its base title.
    EXPECT_EQ((*Find(r, 3))["title"], "Green hat");

    // The keyword road of copies, with an empty copy slug shown as its title.
    r = Mall("/mall/good/list", kView2, {{"q", "chemise"}});
    EXPECT_EQ((*Find(r, 6))["slug"], "Chemise cadeau");
    // The copies' search does not filter gifts, so goods 6 is found here although the plain list
    // leaves it out.
    EXPECT_EQ((*Find(r, 6))["is_gift"], 1);
    EXPECT_EQ((*Find(r, 1))["sku_props"][0]["prop_name"], "Couleur");

    // No copy matches: base rows with the default view's SKUs and properties.
    r = Mall("/mall/good/list", kView2, {{"q", "Red"}});
    red = Find(r, 1);
    ASSERT_NE(red, nullptr) << r.dump();
    EXPECT_EQ((*red)["title"], "Red shirt");
    // When the base rows answer, the whole row belongs to view 0, its properties included, even
    // though the request asked for the French view.
    EXPECT_EQ((*red)["view_id"], 0);
    EXPECT_EQ((*red)["sku_props"][0]["prop_name"], "Colour");
    EXPECT_EQ((*red)["sku_props"][0]["view_id"], 0);
    // The fallback concerns only the texts; the price is still converted to the currency of the
    // cookie.
    EXPECT_EQ((*red)["skus"][0]["price"], 142.4);
}

// The reason for a refusal can be read from its code: 2300 for no currency, 3503 for one outside
// the setting, 3501 for one the shop has no usable rate for, and 2000 for no domain.
TEST_F(GoodsPages, ListRefusals) {
    struct Case {
        const char* what;
        std::string cookie;
        int code;
    } cases[] = {
        {"no currency cookie", "domain=a.example", 2300},
        {"currency not in the shop's rates", "domain=a.example; vsf-currency=JPY", 3501},
        {"currency at rate 0", "domain=a.example; vsf-currency=CNY", 3501},
        {"currency outside the setting", "domain=a.example; vsf-currency=GBP", 3503},
        {"no domain", "vsf-currency=EUR", 2000},
    };
    // These cases need shop A's rates intact, so they run before the setting is overwritten below.
    for (const auto& c : cases) {
        Json r = Mall("/mall/good/list", c.cookie, Json::object());
        EXPECT_EQ(r["code"], c.code) << c.what << ": " << r.dump();
    }
    // Settings that do not decode: the shop read fails, answered as an unknown error.
    db_->Exec("UPDATE mall_shops SET currency_setter = 'not json' WHERE shop_id = 101");
    EXPECT_EQ(Mall("/mall/good/list", kView0, Json::object())["code"], 2203);
    // Shop B's storefront lists its own goods only.
    db_->Exec(
        "UPDATE mall_shops SET currency_setter = '{\"quote_currency\":\"USD\",\"exchange_rates\":"
        "[{\"currency\":\"USD\",\"rate\":1}]}' WHERE shop_id = 202");
    // Shop A's setting is still unreadable at this point, and B's storefront has to work
    // regardless. USD at rate 1 is enough for it.
    Json r = Mall("/mall/good/list", "domain=b.example; vsf-currency=USD", Json::object());
    EXPECT_EQ(Ids(r), std::vector<int64_t>{7}) << r.dump();
}

// The page of one goods joins the copy's texts, converted prices, SKUs with their properties, and
// the parameters of its standard category.
TEST_F(GoodsPages, Info) {
    Json r = Mall("/mall/good/info", kView2, {{"good_id", 1}});
    ASSERT_EQ(r["code"], 0) << r.dump();
    // A reference into r, so r must not be assigned again in this test; the later replies have
    // names of their own.
    const Json& d = r["data"];
    EXPECT_EQ(d["title"], "Chemise rouge");
    EXPECT_EQ(d["view_id"], 2);
    EXPECT_EQ(d["cid"], 5);
    EXPECT_EQ(d["price_min"], 35.62);
    EXPECT_EQ(d["price_max"], 142.4);
    ASSERT_EQ(d["skus"].size(), 2u);
    EXPECT_EQ(d["skus"][0]["price"], 142.4);
    EXPECT_EQ(d["skus"][0]["props_ids"], "1:11");
    EXPECT_EQ(d["sku_props"][0]["prop_name"], "Couleur");
    EXPECT_EQ(d["sku_props"][0]["values"].size(), 2u);
    // The name comes from the parameter of standard category 5 and the value from the goods, tied
    // together by info_id 1.
    ASSERT_EQ(d["good_infos"].size(), 1u);
    EXPECT_EQ(d["good_infos"][0]["name"], "Material");
    EXPECT_EQ(d["good_infos"][0]["value"], "cotton");

    Json plain = Mall("/mall/good/info", kView0, {{"good_id", 8}});
    ASSERT_EQ(plain["code"], 0) << plain.dump();
    // As in the list, a goods without SKUs is answered with price 0 and not refused.
    EXPECT_EQ(plain["data"]["price_min"], 0);
    EXPECT_TRUE(plain["data"]["skus"].empty());

    // Off the shelf, owned by another shop and missing all give 3602, so a visitor cannot tell
    // them apart. The console differs here: it answers 3504 for a goods of another shop.
    struct Case {
        const char* what;
        Json body;
        std::string cookie;
        int code;
    } cases[] = {
        {"off the shelf", {{"good_id", 5}}, kView2, 3602},
        {"another shop's", {{"good_id", 7}}, kView2, 3602},
        {"missing", {{"good_id", 999}}, kView2, 3602},
        {"no good_id", Json::object(), kView2, 1},
        {"no currency", {{"good_id", 1}}, "domain=a.example", 2300},
        {"currency at rate 0", {{"good_id", 1}}, "domain=a.example; vsf-currency=CNY", 3501},
    };
    for (const auto& c : cases) {
        Json e = Mall("/mall/good/info", c.cookie, c.body);
        EXPECT_EQ(e["code"], c.code) << c.what << ": " << e.dump();
    }
}

// MallInfo is called directly with a goods and a view, and it takes no currency. It therefore
// returns the stored 5 and 19.99, not the converted amounts, but does use the view's texts.
TEST_F(GoodsPages, PromotionGoodsPageKeepsStoredPrices) {
    model::Context ctx = model::Context::Background();
    auto page = service::admin::Goods().MallInfo(ctx, 5, 2);  // off the shelf: answered in full
    // Goods 5 is refused to visitors with 3602, while this call answers it with its French title.
    // A caller that must hide such goods has to check the shelf itself.
    EXPECT_EQ(page.Goods.title, "Chemise off");
    page = service::admin::Goods().MallInfo(ctx, 1, 2);
    EXPECT_EQ(page.price_min, 5);
    EXPECT_EQ(page.price_max, 19.99);
    EXPECT_EQ(page.skus.at(0).Sku.Price, 19.99);
    EXPECT_EQ(page.sku_props.at(0).prop_name, "Couleur");
    // A missing goods is reported by an exception, here with code 2201 and not the storefront's
    // 3602. ADD_FAILURE catches the case where nothing is thrown; an exception of another type
    // leaves the test and fails it.
    try {
        service::admin::Goods().MallInfo(ctx, 999, 0);
        ADD_FAILURE() << "a missing goods was answered";
    } catch (const xerror::Error& e) {
        EXPECT_EQ(e.Code(), 2201);
    }
}

// seq_1_to_12 is a table MariaDB generates, so 19 + seq gives the ids 20 to 31, and the gift, at
// seq 3, is goods 22. Goods 40, 41 and 42 are newer than all of these, so a missing condition
// would put them at the top.
TEST_F(GoodsPages, SameCategory) {
    // Twelve goods of standard category 6 on the shelf (one a gift), one off the shelf, one of
    // shop B and one of another category; created a day apart, id 20 first.
    db_->Exec(
        "INSERT INTO mall_goods (good_id, shop_id, cid, title, on_shelves, isgift, create_time) "
        "SELECT 19 + seq, 101, 6, CONCAT('Same ', seq), 1, seq = 3, "
        "'2026-02-01 00:00:00' + INTERVAL seq DAY FROM seq_1_to_12;"
        "INSERT INTO mall_goods (good_id, shop_id, cid, title, on_shelves, create_time) VALUES "
        "(40, 101, 6, 'Off', 2, '2026-03-01 00:00:00'), (41, 202, 6, 'Theirs', 1, '2026-03-01 00:00:00'), "
        "(42, 101, 7, 'Elsewhere', 1, '2026-03-01 00:00:00');"
        "INSERT INTO mall_goods_sub (good_id, shop_id, view_id, title) VALUES (31, 101, 2, 'Pareil');"
        "INSERT INTO mall_skus (sku_id, shop_id, good_id, price) VALUES (3101, 101, 31, 19.99)");
    Json r = Mall("/mall/good/same/cat", kView2, {{"good_id", 30}, {"cid", 6}});
    ASSERT_EQ(r["code"], 0) << r.dump();
    // Twelve candidates less goods 30 itself leave eleven. The page holds the ten newest, so the
    // oldest, 20, falls off.
    EXPECT_EQ(Ids(r), (std::vector<int64_t>{31, 29, 28, 27, 26, 25, 24, 23, 22, 21}));
    const Json* copy = Find(r, 31);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ((*copy)["title"], "Pareil");
    // One SKU at 19.99, converted as on the other pages: 142.4.
    EXPECT_EQ((*copy)["price_max"], 142.4);
    // Gifts are not filtered from this list, unlike the plain goods list.
    EXPECT_EQ((*Find(r, 22))["is_gift"], 1);

    // cid has to come with the request; it is not looked up from good_id, and leaving it out is
    // answered as a request that does not bind.
    struct Case {
        const char* what;
        std::string cookie;
        Json body;
        int code;
    } cases[] = {
        {"no currency", "domain=a.example", {{"good_id", 30}, {"cid", 6}}, 2300},
        {"no rate", "domain=a.example; vsf-currency=JPY", {{"good_id", 30}, {"cid", 6}}, 3501},
        {"no cid", kView0, {{"good_id", 30}}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Mall("/mall/good/same/cat", c.cookie, c.body)["code"], c.code) << c.what;
}

// A page reads its goods' SKUs, properties and copies at once: the statements of a list do not
// grow with its length.
TEST_F(GoodsPages, ListStatementsDoNotGrowWithThePage) {
    // Newest first, so both pages hold goods 1 with its properties and copy.
    auto statements = [&](int limit) {
        // The number of statements is the difference of a running counter. EXPECT is used here
        // because an ASSERT needs a function that returns nothing, and this one returns the count.
        uint64_t before = db::Model::StatementsRun();
        Json r = Mall("/mall/good/list", kView2, {{"limit", limit}, {"sort", "create_time.desc"}});
        EXPECT_EQ(r["code"], 0) << r.dump();
        return db::Model::StatementsRun() - before;
    };
    statements(1);  // the settings cache is filled
    // Sorted by creation time, the page of two holds goods 8 and 1, while a limit of six takes in
    // all five goods. A query made per goods would make the second count higher.
    uint64_t two = statements(2);
    uint64_t six = statements(6);
    EXPECT_EQ(two, six);
}

// The list and the category tree of a storefront page are answered from the process's catalogue
// copies: a warm one reads no SQL, and a committed change to a goods, a SKU or a category shows
// in the next reply.
TEST_F(GoodsPages, WarmListAndTreeReadNoSqlAndFollowChanges) {
    // Answers the reply's data and writes the statements it took to the third argument, so a
    // caller can compare both the content and the cost of the same request.
    auto read = [&](const char* path, const Json& body, uint64_t* statements) {
        uint64_t before = db::Model::StatementsRun();
        Json r = Mall(path, kView2, body);
        *statements = db::Model::StatementsRun() - before;
        EXPECT_EQ(r["code"], 0) << path << ": " << r.dump();
        return r["data"];
    };
    // The warm read has to repeat this body exactly to show that the same reply comes back. Its
    // first page is goods 8, 1 and 3, which the changes below then alter.
    const Json listBody = {{"limit", 3}, {"sort", "create_time.desc"}};
    uint64_t cold = 0, warm = 0;
    Json first = read("/mall/good/list", listBody, &cold);
    Json again = read("/mall/good/list", listBody, &warm);
    // Without a cold read above zero, the zero of the warm read would prove nothing, since a
    // counter that never moves would pass too.
    EXPECT_GT(cold, 0u);
    EXPECT_EQ(warm, 0u);
    EXPECT_EQ(first, again);
    Json tree = read("/mall/cat/list", Json::object(), &cold);
    // The tree has to be read once before it is warm; having read the list is not taken as enough.
    EXPECT_EQ(read("/mall/cat/list", Json::object(), &warm), tree);
    EXPECT_EQ(warm, 0u);

    // Committed through the data layer, as the console writes them.
    model::Context ctx = model::Context::Background();
    // Each write changes something the replies show: the dearest price of goods 1, the title of
    // goods 8, the number of goods on the shelf, and the name of a subcategory.
    db::DB().Exec("UPDATE mall_skus SET price = 30 WHERE sku_id = 102", {}, &ctx);
    db::DB().Exec("UPDATE mall_goods SET title = 'Sock' WHERE good_id = 8", {}, &ctx);
    db::DB().Exec("UPDATE mall_goods SET on_shelves = 2 WHERE good_id = 3", {}, &ctx);
    db::DB().Exec("UPDATE mall_cats SET name = 'Chemises' WHERE cat_id = 9", {}, &ctx);
    Json list = read("/mall/good/list", listBody, &cold);
    // Goods 3 has left the shelf, and the next oldest, 4, moves up to fill the page; the total
    // falls from 5 to 4.
    ASSERT_EQ(list["list"].size(), 3u);
    EXPECT_EQ(list["list"][0]["title"], "Sock");
    EXPECT_EQ(list["list"][1]["good_id"], 1);
    EXPECT_EQ(list["list"][1]["price_max"], 213.7);  // 30 at 7.1234
    EXPECT_EQ(list["total_count"], 4);
    tree = read("/mall/cat/list", Json::object(), &cold);
    ASSERT_FALSE(tree["list"].empty());
    // Starts as null and stays so when category 4 is not in the tree, which the assertion after
    // the loop checks.
    Json tops;
    for (const auto& t : tree["list"])
        if (t["cat_id"] == 4) tops = t;
    ASSERT_FALSE(tops.is_null()) << tree.dump();
    // Goods 1 is in category 4 itself, so a count of 1 stands for the goods of its subcategories,
    // here only goods 2.
    EXPECT_EQ(tops["count"], 1) << tops.dump();  // the hat left the shelf: the shirt of 9 is left
    bool renamed = false;
    // Looks through all the subcategories, so the check does not depend on their order.
    for (const auto& sub : tops["sub_cats"]) renamed = renamed || sub["name"] == "Chemises";
    EXPECT_TRUE(renamed) << tops.dump();
}

}  // namespace
}  // namespace shoptest
