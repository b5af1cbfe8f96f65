// Properties, values and SKUs of goods in the console, the storefront's SKU reads and the stock
// pool clearing of a SKU delete. Shop A (101) owns goods 1, 3 and 4 and views 3 and 5; shop B
// (202) owns goods 2 and view 7. Goods 1 has Colour (4: Blue 10, Red 11) and Size (9: L 20,
// M 21); goods 3 has Material (12: Wool 13); goods 2 has Width (20: Thin 30); goods 4 none.
#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/dao/mall_configs.h"
#include "app/domain/warehousedomain/inventory/pool.h"
#include "app/service/admin/skuprops.h"
#include "app/service/admin/skus.h"
#include "app/service/redisservice/pool.h"
#include "tests/shop/shop_env.h"
#include "tests/support/partner_fake.h"
#include "utility/httpclient/httpclient.h"
#include "utility/secret/schema.h"
#include "utility/secret/secret_json.h"

namespace shoptest {
namespace {

// Empties whole tables and ends with a semicolon, so SetUp can append its inserts and TearDown one
// more statement. mall_shop_view is not in the list; TearDown names it separately.
constexpr const char* kSkuCleanup =
    "DELETE FROM mall_goods; DELETE FROM mall_goods_sub; DELETE FROM mall_sku_props; DELETE FROM "
    "mall_sku_props_sub; DELETE FROM mall_sku_values; DELETE FROM mall_sku_values_sub; DELETE FROM mall_skus; "
    "DELETE FROM mall_skus_sub; DELETE FROM mall_warehouse; DELETE FROM mall_sku_tax; DELETE FROM mall_configs;";

// One console call with the answer it must get, run by Skus::Check.
struct Case {
    // Shown when the case fails, to tell the rows of a table apart.
    const char* what;
    const char* path;
    Json body;
    // The code in the answer body; 0 means success.
    int code;
    std::string msg;  // checked when not empty
};

class Skus : public Shops {
protected:
    // The base set-up comes first because db_ is needed here. The number 20 is used twice, as shop
    // B's property Width and as the value L of property 9, so code that mixes up the two kinds of
    // id, or skips the ownership check, shows up in the cases below.
    void SetUp() override {
        Shops::SetUp();
        db_->Exec(std::string(kSkuCleanup) +
                  "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency) VALUES "
                  "(3, 101, 'fr', 'fr-FR', 'EUR'), (5, 101, 'en', 'en-US', 'USD'), (7, 202, 'de', 'de-DE', 'EUR');"
                  "INSERT INTO mall_goods (good_id, shop_id, title) VALUES (1, 101, 'Shirt'), (2, 202, 'Hat'), "
                  "(3, 101, 'Scarf'), (4, 101, 'Bare');"
                  "INSERT INTO mall_sku_props (prop_id, prop_name, good_id, shop_id, ai) VALUES "
                  "(4, 'Colour', 1, 101, 1), (9, 'Size', 1, 101, 1), (12, 'Material', 3, 101, 1), "
                  "(20, 'Width', 2, 202, 1);"
                  "INSERT INTO mall_sku_values (value_id, prop_id, prop_value, good_id, shop_id) VALUES "
                  "(10, 4, 'Blue', 1, 101), (11, 4, 'Red', 1, 101), (20, 9, 'L', 1, 101), (21, 9, 'M', 1, 101), "
                  "(13, 12, 'Wool', 3, 101), (30, 20, 'Thin', 2, 202);");
    }
    void TearDown() override { db_->Exec(std::string(kSkuCleanup) + "DELETE FROM mall_shop_view;"); }

    // Sends the cases in order as the given shop, with no reset in between, so a case that is
    // meant to be refused must leave the tables as they were. EXPECT lets the remaining rows run
    // after one has failed.
    static void Check(int64_t shopId, const std::vector<Case>& cases) {
        for (const auto& c : cases) {
            Json r = Admin(shopId, c.path, c.body);
            EXPECT_EQ(r["code"], c.code) << c.what << ": " << r.dump();
            if (!c.msg.empty()) {
                EXPECT_EQ(r["message"], c.msg) << c.what;
            }
        }
    }
    // Keeps the pairs in the order given, so tests can send them unsorted. {{4, 10}} becomes a
    // list with one object of prop_id 4 and value_id 10.
    static Json Pairs(std::vector<std::pair<int, int>> pairs) {
        Json out = Json::array();
        for (auto [p, v] : pairs) out.push_back({{"prop_id", p}, {"value_id", v}});
        return out;
    }
    // The body's shop_id is 1, which is neither test shop: the shop is taken from the caller and
    // not from this field. View 0 is the default view.
    static Json SkuAdd(int64_t goodId, Json entries, int64_t viewId = 0) {
        return {{"shop_id", 1}, {"good_id", goodId}, {"view_id", viewId}, {"skus_data", std::move(entries)}};
    }
};

TEST_F(Skus, Properties) {
    // This SKU is a witness: the steps below check which property changes keep it and which remove
    // it.
    db_->Exec("INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids) VALUES (50, 101, 1, '4:11;9:20')");
    // A goods that does not exist answers 3602, one of another shop 3504. Property 20 does exist,
    // but on goods 2, so deleting it through goods 1 answers 2203: the property must belong to the
    // goods named.
    Check(kShopA, {
                      {"create in a view",
                       "/admin/sku/props/add",
                       {{"good_id", 1}, {"view_id", 5}, {"prop_name", "Fit"}},
                       1,
                       "只有默认视图下才可以新增规格"},
                      {"create on B's goods", "/admin/sku/props/add", {{"good_id", 2}, {"prop_name", "x"}}, 3504, ""},
                      {"list of a missing goods", "/admin/sku/props/list", {{"good_id", 999}}, 3602, ""},
                      {"list of B's goods", "/admin/sku/props/list", {{"good_id", 2}}, 3504, ""},
                      {"delete another goods' property",
                       "/admin/sku/prop/delete",
                       {{"good_id", 1}, {"prop_id", 20}},
                       2203,
                       ""},
                      {"delete on B's goods", "/admin/sku/prop/delete", {{"good_id", 2}, {"prop_id", 20}}, 3504, ""},
                  });
    // The four rows of the fixture: nothing was created and nothing deleted by the refused calls.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_sku_props"), "4");

    // A rename works in any view and changes the base row.
    Json renamed = Admin(kShopA, "/admin/sku/props/add",
                         {{"good_id", 3}, {"prop_id", 12}, {"view_id", 5}, {"prop_name", "Fabric"}});
    EXPECT_EQ(renamed["data"]["prop_id"], 12) << renamed.dump();
    EXPECT_EQ(One("SELECT prop_name FROM mall_sku_props WHERE prop_id = 12"), "Fabric");

    // A name the goods has answers its id and keeps the SKUs.
    EXPECT_EQ(Admin(kShopA, "/admin/sku/props/add", {{"good_id", 1}, {"prop_name", "Colour"}})["data"]["prop_id"], 4);
    // No property was added, so the stored combination is still complete.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_skus WHERE good_id = 1"), "1");
    // A new one goes in with AI off, and the goods' SKUs go with it.
    Json fit = Admin(kShopA, "/admin/sku/props/add", {{"good_id", 1}, {"prop_name", "Fit"}});
    ASSERT_EQ(fit["code"], 0) << fit.dump();
    // The new id is taken from the answer. The row carries the caller's shop 101 although the
    // request named no shop.
    EXPECT_EQ(One("SELECT CONCAT(good_id, ' ', shop_id, ' ', ai) FROM mall_sku_props WHERE prop_id = " +
                  std::to_string(fit["data"]["prop_id"].get<int64_t>())),
              "1 101 0");
    // A SKU needs one value for each property of its goods, so 4:11;9:20 stops being a full
    // combination once Fit exists.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_skus WHERE good_id = 1"), "0");
}

TEST_F(Skus, PerViewRowsAndListing) {
    // In the third case both the goods and the view are shop B's, and the answer is 3504 for the
    // goods, not 3606 for the view. In the last one value 20 exists but belongs to property 9, so
    // it is not found under property 4.
    Check(kShopA, {
                      {"per-view name and picture empty",
                       "/admin/sku/props/sub/add",
                       {{"good_id", 1}, {"prop_id", 4}, {"view_id", 5}},
                       2002,
                       ""},
                      {"B's view",
                       "/admin/sku/props/sub/add",
                       {{"good_id", 1}, {"prop_id", 4}, {"view_id", 7}, {"prop_name", "Farbe"}},
                       3606,
                       ""},
                      {"B's goods",
                       "/admin/sku/props/sub/add",
                       {{"good_id", 2}, {"prop_id", 20}, {"view_id", 7}, {"prop_name", "Breite"}},
                       3504,
                       ""},
                      {"value of another property",
                       "/admin/sku/value/sub/add",
                       {{"good_id", 1}, {"prop_id", 4}, {"value_id", 20}, {"view_id", 5}, {"prop_value", "x"}},
                       1,
                       "data is null"},
                  });
    // The refused calls must not leave a half-made per-view row behind.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_sku_props_sub"), "0");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_sku_values_sub"), "0");

    // Only a picture: the name stays empty, so the listing keeps the base name.
    Json pic = Admin(kShopA, "/admin/sku/props/sub/add",
                     {{"good_id", 1}, {"prop_id", 4}, {"view_id", 5}, {"img_url", "colour.png"}});
    // The id in the answer is that of the base property; a per-view row has no id of its own here.
    EXPECT_EQ(pic["data"]["prop_id"], 4) << pic.dump();
    Json val = Admin(kShopA, "/admin/sku/value/sub/add",
                     {{"good_id", 1}, {"prop_id", 4}, {"value_id", 11}, {"view_id", 5}, {"prop_value", "Scarlet"},
                      {"ai", 1}});
    EXPECT_EQ(val["data"]["value_id"], 11) << val.dump();

    // This listing lays the rows of view 5 over the base rows: Colour has a view row, Size has
    // none, and of Colour's values only 11 has one.
    Json list = Admin(kShopA, "/admin/sku/props/list", {{"good_id", 1}, {"view_id", 5}});
    ASSERT_EQ(list["code"], 0) << list.dump();
    ASSERT_EQ(list["data"]["props"].size(), 2u);
    // Properties are told apart by id, so the test does not depend on the order in which they are
    // listed.
    for (const auto& p : list["data"]["props"]) {
        if (p["prop_id"] == 4) {
            EXPECT_EQ(p["prop_name"], "Colour");
            EXPECT_EQ(p["img_url"], "colour.png");
            // view_id tells which row was used: it is 5 here although the name shown is the base
            // name, because a view row exists.
            EXPECT_EQ(p["view_id"], 5);
            // The base row has ai 1. The 0 belongs to the view row, which was saved without an ai
            // field.
            EXPECT_EQ(p["ai"], 0);
            ASSERT_EQ(p["values"].size(), 2u);
            EXPECT_EQ(p["values"][0]["prop_value"], "Blue");
            // Value 10 has no row in the view, so its base text comes with view_id 0.
            EXPECT_EQ(p["values"][0]["view_id"], 0);
            EXPECT_EQ(p["values"][1]["prop_value"], "Scarlet");
            EXPECT_EQ(p["values"][1]["view_id"], 5);
            // Sent as 1 with the per-view text above, and returned from that row.
            EXPECT_EQ(p["values"][1]["ai"], 1);
        } else {
            // Without a view row, name, view_id and ai all come from the base row.
            EXPECT_EQ(p["prop_name"], "Size");
            EXPECT_EQ(p["view_id"], 0);
            EXPECT_EQ(p["ai"], 1);
        }
    }
}

TEST_F(Skus, Values) {
    // Property 20 is a real one, but of goods 2, so goods 1 can neither gain a value under it nor
    // delete one from it. A new value belongs to the default view, hence the refusal in view 5.
    Check(kShopA, {
                      {"new value in a view",
                       "/admin/sku/value/add",
                       {{"good_id", 1}, {"prop_id", 4}, {"view_id", 5}, {"prop_value", "Green"}},
                       3504,
                       ""},
                      {"property of another goods",
                       "/admin/sku/value/add",
                       {{"good_id", 1}, {"prop_id", 20}, {"prop_value", "Green"}},
                       2203,
                       ""},
                      {"B's goods", "/admin/sku/value/add", {{"good_id", 2}, {"prop_id", 20}, {"prop_value", "x"}}, 3504, ""},
                      {"delete another goods' value",
                       "/admin/sku/value/delete",
                       {{"good_id", 1}, {"prop_id", 20}, {"value_id", 30}},
                       2203,
                       ""},
                  });
    // Colour already has Red as value 11, so its id is answered and no second row appears.
    EXPECT_EQ(Admin(kShopA, "/admin/sku/value/add", {{"good_id", 1}, {"prop_id", 4}, {"prop_value", "Red"}})["data"]["value_id"],
              11);
    // Still the six values of the fixture, after the refusals and the repeated Red.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_sku_values"), "6");

    // Deleting value 7 of property 3 removes the SKUs holding exactly the pair 3:7.
    db_->Exec(
        "INSERT INTO mall_sku_props (prop_id, prop_name, good_id, shop_id) VALUES (3, 'Cut', 1, 101);"
        "INSERT INTO mall_sku_values (value_id, prop_id, prop_value, good_id, shop_id) VALUES (7, 3, 'Slim', 1, 101);"
        "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids) VALUES (61, 101, 1, '3:7;5:9'), "
        "(62, 101, 1, '1:2;3:7'), (63, 101, 1, '3:70;5:9'), (64, 101, 1, '13:7;5:9')");
    // The four SKUs put the pair first, put it last, and twice hold text that merely contains it:
    // 3:70 and 13:7. A plain search for 3:7 would match all of them, but the pair has to be
    // matched as a whole.
    Json del = Admin(kShopA, "/admin/sku/value/delete", {{"good_id", 1}, {"prop_id", 3}, {"value_id", 7}});
    ASSERT_EQ(del["code"], 0) << del.dump();
    // SKUs 63 and 64 remain, in that order.
    EXPECT_EQ(Column("SELECT props_ids FROM mall_skus ORDER BY sku_id"),
              (std::vector<std::string>{"3:70;5:9", "13:7;5:9"}));
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_sku_values WHERE value_id = 7"), "0");

    // A property goes with its values and every SKU of its goods.
    ASSERT_EQ(Admin(kShopA, "/admin/sku/prop/delete", {{"good_id", 1}, {"prop_id", 3}})["code"], 0);
    // SKU 64 holds no pair of property 3, and it is removed as well.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_skus"), "0");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_sku_props WHERE prop_id = 3"), "0");
}

TEST_F(Skus, Add) {
    // An existing SKU with the combination 4:10;9:21, so that the cases can mix updates with new
    // entries.
    db_->Exec("INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, price) VALUES (70, 101, 1, '4:10;9:21', 7)");
    // A valid combination for goods 1: one value for each of its two properties.
    Json combo = Pairs({{4, 10}, {9, 20}});
    // 6001 stands for a repeat, of a property inside one entry or of a combination in the list.
    // 6000 means the properties sent are not exactly those of the goods, one too few or one too
    // many. 2201 covers a value that is not one of its property, here 20 under property 4, and a
    // goods that has no properties.
    Check(kShopA, {
                      {"a property twice", "/admin/sku/add", SkuAdd(1, {{{"prop_ids", Pairs({{4, 10}, {4, 11}, {9, 20}})}}}), 6001, ""},
                      {"a lacking property", "/admin/sku/add", SkuAdd(1, {{{"prop_ids", Pairs({{4, 11}})}}}), 6000, ""},
                      {"a foreign property",
                       "/admin/sku/add",
                       SkuAdd(1, {{{"prop_ids", Pairs({{4, 11}, {9, 20}, {20, 30}})}}}),
                       6000,
                       ""},
                      {"a value of another property", "/admin/sku/add", SkuAdd(1, {{{"prop_ids", Pairs({{4, 20}, {9, 20}})}}}), 2201, ""},
                      {"goods without properties", "/admin/sku/add", SkuAdd(4, Json::array()), 2201, ""},
                      {"a new SKU in a view", "/admin/sku/add", SkuAdd(1, {{{"prop_ids", combo}}}, 3), 3504, ""},
                      {"B's goods", "/admin/sku/add", SkuAdd(2, {{{"prop_ids", Pairs({{20, 30}})}}}), 3504, ""},
                      {"a missing goods", "/admin/sku/add", SkuAdd(999, Json::array()), 3602, ""},
                      {"one combination twice",
                       "/admin/sku/add",
                       SkuAdd(1, {{{"sku_id", 70}, {"price", 8.5}, {"prop_ids", combo}}, {{"prop_ids", combo}}}),
                       6001,
                       ""},
                  });
    // The first entry's update stays; nothing new went in.
    EXPECT_EQ(Column("SELECT CONCAT(sku_id, ' ', props_ids, ' ', price) FROM mall_skus"),
              (std::vector<std::string>{"70 4:10;9:20 8.500000"}));

    // Pairs in any order are stored sorted; a new SKU's tax rate is 0, an update's as sent;
    // an update in a view rewrites the base row.
    Json ok = Admin(kShopA, "/admin/sku/add",
                    SkuAdd(1,
                           {{{"price", 12.25}, {"barcode", "690"}, {"tax_rate", 0.5}, {"prop_ids", Pairs({{9, 20}, {4, 11}})}},
                            {{"sku_id", 70}, {"tax_rate", 0.25}, {"prop_ids", Pairs({{9, 21}, {4, 10}})}}}));
    ASSERT_EQ(ok["code"], 0) << ok.dump();
    // SKU 70 sorts first. Its update sent no price, and the stored 8.5 became 0: a field left out
    // is overwritten, not kept. Two spaces before the last 0 mark the empty barcode. The new SKU
    // was sent with tax rate 0.5 and is stored with 0.
    EXPECT_EQ(Column("SELECT CONCAT(props_ids, ' ', price, ' ', tax_rate, ' ', barcode, ' ', stock_num) FROM mall_skus "
                     "ORDER BY sku_id"),
              (std::vector<std::string>{"4:10;9:21 0.000000 0.25000000  0", "4:11;9:20 12.250000 0.00000000 690 0"}));
    Json inView = Admin(kShopA, "/admin/sku/add", SkuAdd(1, {{{"sku_id", 70}, {"price", 3}, {"prop_ids", combo}}}, 3));
    EXPECT_EQ(inView["code"], 0) << inView.dump();
    // View 3 was named in the request, yet the base price changed. A new SKU in the same view is
    // refused above.
    EXPECT_EQ(One("SELECT price FROM mall_skus WHERE sku_id = 70"), "3.000000");
    // Prices and tax rates are kept as sent; a price that is no number changes nothing.
    ASSERT_EQ(Admin(kShopA, "/admin/sku/add",
                    SkuAdd(1, {{{"sku_id", 70}, {"price", 19.999}, {"tax_rate", 0.12345}, {"prop_ids", combo}}}))["code"],
              0);
    // 19.999 is not rounded to cents; the added zeros are the fixed number of decimals of the two
    // columns.
    EXPECT_EQ(One("SELECT CONCAT(price, ' ', tax_rate) FROM mall_skus WHERE sku_id = 70"), "19.999000 0.12345000");
    EXPECT_EQ(Admin(kShopA, "/admin/sku/add", SkuAdd(1, {{{"sku_id", 70}, {"price", "cheap"}, {"prop_ids", combo}}}))["code"],
              1);
    // The price from the step before is still there.
    EXPECT_EQ(One("SELECT price FROM mall_skus WHERE sku_id = 70"), "19.999000");
    // An empty list for a goods with properties changes nothing.
    EXPECT_EQ(Admin(kShopA, "/admin/sku/add", SkuAdd(1, Json::array()))["code"], 0);
}

// Saved SKUs ask the sourcing platform for their China rate in the signed form of the shop's
// account: a new SKU under its real id after the insert, an updated one under its own; the
// answer lands on their "CN" rows, and a partner that refuses or fails leaves the save intact.
TEST_F(Skus, ChinaTaxRateOfSavedSkus) {
    // The fake plays the partner: it keeps the requests it receives and checks their signature
    // with the secret set here. That secret must equal the one in the shop's stored account below,
    // or signOk turns false.
    testsupport::PartnerFake partner;
    partner.Trust();
    partner.SetSecret("s3cret");
    partner.SetData("0.091");
    // Points the partner's address at the fake before the first save, so no request leaves the
    // machine.
    Configure(kMainDomain, "qyn:\n  baseUrl: \"" + partner.BaseUrl() + "\"\n  connectTimeout: 2\n  timeout: 5\n");
    // The account is stored in its sealed form, with the schema of PushConfig deciding which
    // members are sealed. The test writes it straight to the table, so it has to do the sealing
    // itself.
    std::string sealed = secret::SealMembers(secret::SchemaOf<dao::PushConfig>(), dao::kPushConfigName,
                                             R"({"business_no":"B1","secret":"s3cret","wms_id":"W1","shop_code":"S1"})");
    // SKU 70 starts with a CN rate of 0.5 dated 2020, to show that the rate is replaced while the
    // time stays. Its US row must come through untouched.
    db_->Exec("INSERT INTO mall_configs (shop_id, name, lang, config, is_default) VALUES (101, 'pushConfig', 'zh-CN', '" +
              sealed + "', 1);"
              "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids) VALUES (70, 101, 1, '4:10;9:20');"
              "INSERT INTO mall_sku_tax (sku_id, country_code, tax, good_id, shop_id, update_time) VALUES "
              "(70, 'CN', 0.5, 1, 101, '2020-01-02 03:04:05'), (70, 'US', 0.2, 1, 101, '2020-01-02 03:04:05')");
    // The update of SKU 70 comes first and the new SKU second, which is also the order of the
    // requests checked below. The same body is sent again for each failure, when both combinations
    // are already stored, and must still succeed.
    auto save = [&] {
        return Admin(kShopA, "/admin/sku/add",
                     SkuAdd(1, {{{"sku_id", 70}, {"price", 8}, {"barcode", "111"}, {"prop_ids", Pairs({{4, 10}, {9, 20}})}},
                                {{"price", 12.25}, {"barcode", "690"}, {"tax_rate", 0.5}, {"prop_ids", Pairs({{9, 20}, {4, 11}})}}}));
    };
    Json ok = save();
    ASSERT_EQ(ok["code"], 0) << ok.dump();
    // The database hands out the id, so it is looked up by the combination. The pairs were sent as
    // 9:20 and 4:11 and are found in sorted order.
    std::string fresh = One("SELECT sku_id FROM mall_skus WHERE props_ids = '4:11;9:20'");
    EXPECT_EQ(One("SELECT tax_rate FROM mall_skus WHERE sku_id = " + fresh), "0.00000000");

    auto requests = partner.Requests();
    // One request for each saved SKU. The count is asserted because the loop below indexes the
    // expected records by request.
    ASSERT_EQ(requests.size(), 2u);
    // Compared as exact text: the order of the members matters, and whole numbers keep their
    // decimal, as in 8.0. The rate is 0.0 even for the entry sent with 0.5.
    const std::vector<std::string> records = {
        R"({"business_no":"B1","wms_id":"W1","bar_code":"111","price":8.0,"rate":0.0})",
        R"({"business_no":"B1","wms_id":"W1","bar_code":"690","price":12.25,"rate":0.0})"};
    for (size_t i = 0; i < requests.size(); ++i) {
        const auto& r = requests[i];
        EXPECT_EQ(r.path, "/extorder/searchrate");
        EXPECT_EQ(r.contentType, "application/x-www-form-urlencoded");
        EXPECT_TRUE(r.signOk) << r.body;
        EXPECT_EQ(r.record, records[i]);
        // The time depends on the clock, so its shape is checked and not its value.
        EXPECT_TRUE(std::regex_match(r.form.at("time"), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
        EXPECT_EQ(r.body.rfind("data=", 0), 0u) << "fields sorted by name: " << r.body;
    }
    // The update keeps the row's time; the new SKU's row is under its id, none under 0.
    EXPECT_EQ(Column("SELECT CONCAT(sku_id, ' ', shop_id, ' ', good_id, ' ', country_code, ' ', tax, ' ', "
                     "update_time < '2021-01-01') FROM mall_sku_tax ORDER BY sku_id, country_code"),
              (std::vector<std::string>{"70 101 1 CN 0.091 1", "70 101 1 US 0.200 1", fresh + " 101 1 CN 0.091 0"}));

    // A wrong account secret, a refusal, a reply without JSON and an unreachable partner store
    // nothing and fail no save.
    struct Failure {
        const char* what;
        // The secret the fake checks with. The shop keeps signing with s3cret, so any other value
        // makes the signature wrong.
        const char* secret;
        // The code the fake answers with; 0 plays the refusal.
        const char* code;
        const char* body;
        // When false, the address is pointed away from the fake and no request may reach it.
        bool reachable;
    };
    for (const auto& f : std::vector<Failure>{{"wrong sign", "other", "1", "", true},
                                              {"refused", "s3cret", "0", "", true},
                                              {"no JSON", "s3cret", "1", "<html>", true},
                                              {"down", "s3cret", "1", "", false}}) {
        // 0.3 differs from the 0.091 the fake offers, so finding 0.3 afterwards proves that no
        // rate was written.
        db_->Exec("UPDATE mall_sku_tax SET tax = 0.3 WHERE country_code = 'CN'");
        partner.SetSecret(f.secret);
        partner.SetCode(f.code);
        partner.SetBody(f.body);
        // Drops the requests of earlier rounds, so the count below belongs to this save.
        partner.Clear();
        // Nothing is expected to listen on port 1, so the connection fails. The setting stays in
        // force after this round, which is why this case is the last one and the address is set
        // again after the loop.
        if (!f.reachable) Configure(kMainDomain, "qyn:\n  baseUrl: \"https://127.0.0.1:1\"\n  connectTimeout: 2\n");
        Json r = save();
        EXPECT_EQ(r["code"], 0) << f.what << ": " << r.dump();
        // Two requests even when the first is turned down: a failure for one SKU does not stop the
        // question for the next.
        EXPECT_EQ(partner.Requests().size(), f.reachable ? 2u : 0u) << f.what;
        // DISTINCT folds the CN rows of both SKUs into one line, so a single 0.300 means neither
        // was changed.
        EXPECT_EQ(Column("SELECT DISTINCT tax FROM mall_sku_tax WHERE country_code = 'CN'"),
                  (std::vector<std::string>{"0.300"}))
            << f.what;
    }
    // A shop without an account asks nothing.
    Configure(kMainDomain, "qyn:\n  baseUrl: \"" + partner.BaseUrl() + "\"\n");
    // The partner is reachable again at this point, so an empty request list can only come from
    // the lack of an account.
    db_->Exec("DELETE FROM mall_configs");
    partner.Clear();
    EXPECT_EQ(save()["code"], 0);
    EXPECT_TRUE(partner.Requests().empty());
    httpclient::SetRouting({});
}

TEST_F(Skus, DeleteAndPerViewSkus) {
    db_->Exec(
        "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, barcode) VALUES (80, 101, 1, '4:10;9:20', '111'), "
        "(81, 101, 1, '4:11;9:20', '222'), (82, 202, 2, '20:30', '333'), (83, 101, 3, '12:13', '');"
        "INSERT INTO mall_warehouse (warehouse_id, name, shop_id) VALUES (7001, 'w1', 101), (7002, 'w2', 101)");
    auto redis = redisservice::DefaultPool();
    // Each warehouse has a Redis hash named after its id, with the SKU id as field and the
    // quantity as value. SKU 80 is in both pools and SKU 81 in the first, so the delete has two
    // places to clear and one neighbour to spare.
    redis->Command("HSET", redisservice::Key{"inventory-7001"}, "80", 5, "81", 3);
    redis->Command("HSET", redisservice::Key{"inventory-7002"}, "80", 2);

    // The last case sends the same two pairs in opposite order for SKUs 80 and 81. They count as
    // one combination because the order of the pairs does not matter.
    Check(kShopA, {
                      {"SKU of another goods", "/admin/sku/delete", {{"good_id", 3}, {"sku_id", 80}}, 2201, ""},
                      {"B's goods", "/admin/sku/delete", {{"good_id", 2}, {"sku_id", 82}}, 3504, ""},
                      {"per-view list empty", "/admin/sku/sub/add", {{"shop_id", 1}, {"good_id", 1}, {"view_id", 5}}, 2002, ""},
                      {"per-view row of B's view",
                       "/admin/sku/sub/add",
                       {{"shop_id", 1}, {"good_id", 1}, {"view_id", 7}, {"skus_data", {{{"sku_id", 80}, {"prop_ids", Pairs({{4, 10}, {9, 20}})}}}}},
                       3606,
                       ""},
                      {"per-view row of another goods' SKU",
                       "/admin/sku/sub/add",
                       {{"shop_id", 1}, {"good_id", 1}, {"view_id", 5}, {"skus_data", {{{"sku_id", 83}, {"prop_ids", Pairs({{4, 10}, {9, 20}})}}}}},
                       2201,
                       ""},
                      {"per-view combination twice",
                       "/admin/sku/sub/add",
                       {{"shop_id", 1},
                        {"good_id", 1},
                        {"view_id", 5},
                        {"skus_data",
                         {{{"sku_id", 80}, {"prop_ids", Pairs({{4, 10}, {9, 20}})}}, {{"sku_id", 81}, {"prop_ids", Pairs({{9, 20}, {4, 10}})}}}}},
                       1,
                       "请求的sku数组中不能出先相同的组合规格数据"},
                  });
    // The repeated combination stored nothing, not even its first entry. /admin/sku/add differs:
    // there the entries before the repeat stay saved.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_skus_sub"), "0");

    Json sub = Admin(kShopA, "/admin/sku/sub/add",
                     {{"shop_id", 1},
                      {"good_id", 1},
                      {"view_id", 5},
                      {"skus_data", {{{"sku_id", 81}, {"tax_rate", 0.1}, {"sku_image", "s.png"}, {"prop_ids", Pairs({{4, 11}, {9, 20}})}}}}});
    ASSERT_EQ(sub["code"], 0) << sub.dump();
    // Pairs were sent, yet props_ids is stored empty in the view row. The shop is the caller's 101
    // and not the 1 in the body, and the tax rate is kept as sent.
    EXPECT_EQ(One("SELECT CONCAT(shop_id, ' ', good_id, ' [', props_ids, '] [', barcode, '] ', tax_rate, ' ', sku_image) "
                  "FROM mall_skus_sub WHERE sku_id = 81 AND view_id = 5"),
              "101 1 [] [] 0.10000000 s.png");

    Json del = Admin(kShopA, "/admin/sku/delete", {{"good_id", 1}, {"sku_id", 80}});
    ASSERT_EQ(del["code"], 0) << del.dump();
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_skus WHERE sku_id = 80"), "0");
    // The pools of both warehouses must lose the SKU, or stock would remain for something that no
    // longer exists.
    EXPECT_EQ(redis->Command("HEXISTS", redisservice::Key{"inventory-7001"}, "80").integer, 0);
    EXPECT_EQ(redis->Command("HEXISTS", redisservice::Key{"inventory-7002"}, "80").integer, 0);
    // The hash itself and the stock of the other SKU stay as they were.
    EXPECT_EQ(redis->Command("HGET", redisservice::Key{"inventory-7001"}, "81").str, "3");
    // The delete takes the pool lock while it clears and must give it back; a lock left behind
    // would block the next change of the pool.
    EXPECT_TRUE(redis->Command("EXISTS", redisservice::Key{inventory::kLockKey}).integer == 0);

    // A shop without warehouses deletes and succeeds.
    Json b = Admin(kShopB, "/admin/sku/delete", {{"good_id", 2}, {"sku_id", 82}});
    EXPECT_EQ(b["code"], 0) << b.dump();
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_skus WHERE sku_id = 82"), "0");
    // The table clean-up does not reach Redis, so the pools are removed here.
    redis->Command("DEL", redisservice::Key{"inventory-7001"}, redisservice::Key{"inventory-7002"});
}

TEST_F(Skus, PoolLockHeld) {
    auto redis = redisservice::DefaultPool();
    // Warehouse 9 holds one piece of SKU 5.
    redis->Command("HSET", redisservice::Key{"inventory-9"}, "5", 1);
    // Plays another holder of the lock. The 30 seconds make it run out by itself should the test
    // stop before the DEL below.
    redis->Command("SET", redisservice::Key{inventory::kLockKey}, "someone", "EX", 30);
    model::Context ctx = model::Context::Background();
    try {
        // The warehouse comes first and the SKU second. With the lock taken the call has to throw;
        // returning normally leads to the failure on the next line.
        inventory::Pool(ctx).ClearStock(9, 5);
        ADD_FAILURE() << "ClearStock ran while the lock was held";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "lock is in use");
    }
    // The refused call must not have touched the stock.
    EXPECT_EQ(redis->Command("HGET", redisservice::Key{"inventory-9"}, "5").str, "1");
    // The lock still carries the other holder's value, so a failed attempt neither overwrites nor
    // releases a lock it does not own.
    EXPECT_EQ(redis->Command("GET", redisservice::Key{inventory::kLockKey}).str, "someone");
    redis->Command("DEL", redisservice::Key{inventory::kLockKey});
    inventory::Pool(ctx).ClearStock(9, 5);
    // Redis removes a hash together with its last field, so clearing the one SKU makes the whole
    // key vanish.
    EXPECT_EQ(redis->Command("EXISTS", redisservice::Key{"inventory-9"}).integer, 0);
}

TEST_F(Skus, TaxTable) {
    // The tax row gets the fixed id 500 so that the cases can name it. SKU 96 belongs to shop B.
    db_->Exec(
        "INSERT INTO mall_skus (sku_id, shop_id, good_id) VALUES (95, 101, 1), (96, 202, 2);"
        "INSERT INTO mall_sku_tax (id, sku_id, country_code, tax, good_id, shop_id) VALUES (500, 95, 'CN', 0.091, 1, 101)");
    // The CN rate can be neither created nor deleted by hand; both answer 9000. The last two cases
    // pair shop A's row 500 with shop B's SKU 96, and the SKU decides: 3504.
    Check(kShopA, {
                      {"create CN", "/admin/tax_rate/create", {{"sku_id", 95}, {"country_code", "CN"}, {"tax", 0.2}}, 9000, ""},
                      {"negative rate", "/admin/tax_rate/create", {{"SkuId", 95}, {"CountryCode", "US"}, {"Tax", -0.1}}, 2002, ""},
                      {"unknown SKU", "/admin/tax_rate/create", {{"sku_id", 404}, {"country_code", "US"}, {"tax", 1}}, 2201, ""},
                      {"delete CN", "/admin/tax_rate/delete", {{"id", 500}, {"sku_id", 95}}, 9000, ""},
                      {"B's create", "/admin/tax_rate/create", {{"sku_id", 96}, {"country_code", "US"}, {"tax", 1}}, 3504, ""},
                      {"B's read", "/admin/tax_rate/read", {{"sku_id", 96}}, 3504, ""},
                      {"B's list", "/admin/tax_rate/rate_list", {{"sku_id", 96}}, 3504, ""},
                      {"B's rate", "/admin/tax_rate/get_rate", {{"id", 500}, {"sku_id", 96}}, 3504, ""},
                      {"B's delete", "/admin/tax_rate/delete", {{"id", 500}, {"sku_id", 96}}, 3504, ""},
                  });
    // The second round sends the same country again, which replaces the rate instead of adding a
    // row.
    for (double rate : {0.3, 0.4})
        ASSERT_EQ(Admin(kShopA, "/admin/tax_rate/create", {{"sku_id", 95}, {"country_code", "cn"}, {"tax", rate}})["code"], 0);
    // The lower-case code is stored as sent, beside the CN row and apart from it.
    EXPECT_EQ(Column("SELECT CONCAT(country_code, ' ', tax) FROM mall_sku_tax ORDER BY id"),
              (std::vector<std::string>{"CN 0.091", "cn 0.400"}));

    // No country is named here, and the answer is the CN row.
    Json first = Admin(kShopA, "/admin/tax_rate/read", {{"sku_id", 95}});
    // These answers carry a result code of their own inside data, where 10000 means success.
    EXPECT_EQ(first["data"]["err_code"], 10000) << first.dump();
    EXPECT_EQ(first["data"]["id"], 500);
    EXPECT_EQ(first["data"]["tax_rate"], 0.091);
    Json none = Admin(kShopA, "/admin/tax_rate/read", {{"sku_id", 95}, {"country_code", "FR"}});
    // A country without a row is no error: the rate and the id both come back as 0.
    EXPECT_EQ(none["data"]["tax_rate"], 0) << none.dump();
    EXPECT_EQ(none["data"]["id"], 0);
    Json list = Admin(kShopA, "/admin/tax_rate/rate_list", {{"sku_id", 95}});
    ASSERT_TRUE(list["data"].is_array()) << list.dump();
    EXPECT_EQ(list["data"].size(), 2u);

    // The update is switched off: it answers with the success code and a notice, and the row keeps
    // its rate.
    Json upd = Admin(kShopA, "/admin/tax_rate/update", {{"id", 500}, {"sku_id", 95}, {"country_code", "CN"}, {"tax", 9}});
    EXPECT_EQ(upd["data"]["err_code"], 10000) << upd.dump();
    EXPECT_EQ(upd["data"]["err_msg"], "暂时关闭功能");
    EXPECT_EQ(One("SELECT tax FROM mall_sku_tax WHERE id = 500"), "0.091");

    // This id was assigned by the database, so it is looked up before the delete.
    int64_t lower = std::stoll(One("SELECT id FROM mall_sku_tax WHERE country_code = 'cn'"));
    EXPECT_EQ(Admin(kShopA, "/admin/tax_rate/delete", {{"id", lower}, {"sku_id", 95}})["code"], 0);
    // One of the two rows is left: the delete removed no more than the id it was given.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_sku_tax"), "1");
}

// ParsePropsIds is stricter than queryservice::splitAttr. One malformed pair refuses the whole
// text, whereas splitAttr skips that pair and keeps the others. An empty text is refused here too.
TEST(PropsIds, Format) {
    struct {
        std::string text;
        std::vector<int64_t> props, values;  // empty props: refused
    } cases[] = {
        {"4:11;9:20", {4, 9}, {11, 20}}, {"13:7", {13}, {7}}, {"", {}, {}},     {"4:11;9", {}, {}},
        {"4:x", {}, {}},                 {"4:11:2", {}, {}},  {"4:11;", {}, {}}, {":1", {}, {}},
    };
    for (const auto& c : cases) {
        // An empty props list marks a text that must be refused, so the exception is the expected
        // outcome on this branch.
        if (c.props.empty()) {
            try {
                service::admin::ParsePropsIds(c.text);
                ADD_FAILURE() << "accepted " << c.text;
            } catch (const std::runtime_error& e) {
                // The message repeats the refused text in full.
                EXPECT_EQ(std::string(e.what()), "props_ids format error:" + c.text);
            }
            continue;
        }
        // Two lists matched by position: 4:11;9:20 gives properties 4, 9 and values 11, 20.
        auto [props, values] = service::admin::ParsePropsIds(c.text);
        EXPECT_EQ(props, c.props) << c.text;
        EXPECT_EQ(values, c.values) << c.text;
    }
}

// Names and values are joined by position. What is left over on the longer side is dropped, and
// when a name comes twice the later value wins: Colour with Red and then Blue gives Blue.
TEST_F(Skus, BuildProperties) {
    using M = std::map<std::string, std::string>;
    struct {
        std::vector<std::string> names, values;
        M want;
    } cases[] = {
        {{"Colour", "Size"}, {"Red", "L"}, M{{"Colour", "Red"}, {"Size", "L"}}},
        {{"Colour", "Size"}, {"Red"}, M{{"Colour", "Red"}}},
        {{"Colour"}, {"Red", "L"}, M{{"Colour", "Red"}}},
        {{"Colour", "Colour"}, {"Red", "Blue"}, M{{"Colour", "Blue"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(service::admin::SkuValues().BuildProperties(c.names, c.values), c.want);
}

TEST_F(Skus, ViewReadsAndStockCounters) {
    // The view rows are incomplete on purpose: property 4 has a name in view 5, property 9 has a
    // row with an empty name, and of the two values used only 20 has a text there.
    db_->Exec(
        "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, stock_num) VALUES (90, 101, 1, '4:11;9:20', 0);"
        "INSERT INTO mall_sku_props_sub (prop_id, prop_name, good_id, view_id, ai) VALUES (4, 'Couleur', 1, 5, 0), "
        "(9, '', 1, 5, 0);"
        "INSERT INTO mall_sku_values_sub (value_id, prop_id, prop_value, good_id, view_id) VALUES (20, 9, 'Grand', 1, 5);"
        "INSERT INTO mall_goods_sub (good_id, shop_id, view_id, title) VALUES (1, 101, 5, 'Chemise')");
    model::Context ctx = model::Context::Background();
    // The names follow the order of the ids asked for, 9 before 4, and the unknown 404 is left
    // out.
    EXPECT_EQ(service::admin::SkuPropsSub().GetSkuPropsByPropIds(ctx, {9, 4, 404}, 0),
              (std::vector<std::string>{"Size", "Colour"}));
    // The empty view name of property 9 falls back to the base name Size.
    EXPECT_EQ(service::admin::SkuPropsSub().GetSkuPropsByPropIds(ctx, {9, 4}, 5),
              (std::vector<std::string>{"Size", "Couleur"}));

    // Property 4 has a per-view name, value 11 no per-view text; 9's name is empty in the view.
    auto d = service::admin::Skus().GetSkuViewDetail(ctx, 1, 90, 5);
    EXPECT_EQ(d.title, "Chemise");
    // Name and value fall back independently. Pair 4:11 takes its name from the view and its value
    // from the base row; pair 9:20 does the reverse.
    EXPECT_EQ(d.prop_value, (std::map<std::string, std::string>{{"Couleur", "Red"}, {"Size", "Grand"}}));
    // View 3 has no copy of the goods, so the base title is used.
    EXPECT_EQ(service::admin::Skus().GetSkuViewDetail(ctx, 1, 90, 3).title, "Shirt");

    // The checkout's read: every SKU must have stock and goods; copies of the view overlay goods.
    db_->Exec("INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, stock_num) VALUES "
              "(91, 101, 3, '12:13', 3), (92, 101, 999, '', 1)");
    // Gives the text of the failure, or none when the read succeeds, so each refusal can be
    // checked in one line.
    auto failure = [&](std::vector<int64_t> ids) {
        try {
            service::admin::Skus().GetBySkuIdsViewId(ctx, ids, 5);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("none");
    };
    // SKU 91 has three pieces, but SKU 90 has none, and a single SKU without stock refuses the
    // whole read.
    EXPECT_EQ(failure({91, 90}), "out of stock");
    // SKU 92 has stock but points to goods 999, which does not exist.
    EXPECT_EQ(failure({91, 92}), "product does not exist");
    // No id was found at all. An unknown id among known ones is skipped instead, as the later read
    // shows.
    EXPECT_EQ(failure({404}), "sku信息不存在");

    std::vector<std::thread> workers;
    // Twenty threads add one each at the same time. If the counter were read and written back in
    // separate steps, some additions could be lost and the sum would fall short of 20.
    for (int i = 0; i < 20; ++i)
        workers.emplace_back([] {
            model::Context c = model::Context::Background();
            service::admin::Skus().IncrStockNumBySkuId(c, 90, 1);
        });
    // The counter may be read only after every thread has finished.
    for (auto& w : workers) w.join();
    EXPECT_EQ(One("SELECT stock_num FROM mall_skus WHERE sku_id = 90"), "20");
    // Now that SKU 90 has stock the read succeeds. The ids are sent as 91, 90, 404, while the
    // result starts with 90.
    auto read = service::admin::Skus().GetBySkuIdsViewId(ctx, {91, 90, 404}, 5);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].Content.Sku.SkuId, 90);
    EXPECT_EQ(read[0].Goods.title, "Chemise");
    EXPECT_EQ(read[0].Goods.view_id, 5);
    // Goods 3 has no copy in view 5, so it keeps its base title, and view_id 0 marks that.
    EXPECT_EQ(read[1].Goods.title, "Scarf");
    EXPECT_EQ(read[1].Goods.view_id, 0);
    service::admin::Skus().DecrStockNumBySkuId(ctx, 90, 25);
    // 20 minus 25 leaves -5: the decrement does not stop at zero.
    EXPECT_EQ(One("SELECT stock_num FROM mall_skus WHERE sku_id = 90"), "-5");
}

}  // namespace
}  // namespace shoptest
