// The console's SKU query: the condition checker, the attributes of a props_ids text, and
// /admin/sku/list in the default view and in a view, with stocks per warehouse.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/model/context.h"
#include "app/service/queryservice/checker.h"
#include "app/service/queryservice/querysku.h"
#include "tests/shop/shop_env.h"
#include "xerror/xerror.h"

namespace shoptest {
namespace {

using queryservice::QueryCondition;

// The text a check fails with; empty when it passes.
template <class F>
std::string Failure(F f) {
    // Only exceptions derived from std::exception are turned into text; any other type leaves the
    // helper and fails the test. An exception with empty text would read as a pass.
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Every row hands the checker a single condition. The two between rows on view_id show the typed
// comparison: 20 and 3 are refused as integers, although as text "20" sorts before "3" and would
// pass. Equal bounds are refused too, since the start must be strictly smaller.
TEST(SkuQueryChecker, Texts) {
    struct Case {
        // Filled in the order field, criteria, value. For in and between the value is the text of
        // a JSON array of strings, even when the field holds integers.
        QueryCondition cond;
        std::string want;
    } cases[] = {
        {{"price", "eq", "1"}, "price字段不可作为查询条件，可查询的字段：title, view_id"},
        {{"view_id", "like", "1"}, "like条件的值类型只支持string"},
        {{"view_id", "r_like", "1"}, "r_like条件的值类型只支持string"},
        {{"title", "between", "[\"a\"]"}, "between条件必须指定区间"},
        {{"title", "between", "[\"a\",\"b\",\"c\"]"}, "between条件必须指定区间"},
        {{"title", "between", "[\"b\",\"a\"]"}, "between条件中区间的开始值必须小于结束值"},
        {{"title", "between", "[\"a\",\"a\"]"}, "between条件中区间的开始值必须小于结束值"},
        {{"view_id", "between", "[\"20\",\"3\"]"}, "between条件中区间的开始值必须小于结束值"},
        {{"title", "like", ""}, "请设置条件的值"},
        {{"title", "eq", ""}, "请设置条件的值"},
        {{"title", "in", "[\"a\",\"\"]"}, "请设置条件的值"},
        {{"title", "regexp", "x"}, "regexp不支持的条件类型"},
        {{"view_id", "eq", "12a"}, "parsing \"12a\": invalid syntax"},
        {{"view_id", "gt", "99999999999999999999"}, "parsing \"99999999999999999999\": value out of range"},
        {{"view_id", "in", "[\"1\",\"x\"]"}, "parsing \"x\": invalid syntax"},
        // Passing conditions.
        {{"view_id", "between", "[\"3\",\"20\"]"}, ""},  // integers by value
        {{"title", "between", "[\"a\",\"b\"]"}, ""},
        {{"title", "in", "[]"}, ""},
        {{"view_id", "eq", "+12"}, ""},
        {{"view_id", "neq", "-3"}, ""},
        {{"title", "l_like", "shirt"}, ""},
    };
    for (const auto& c : cases) {
        // The list holds this one condition, so a failure text can come from nothing else.
        auto checker = queryservice::NewChecker({c.cond}, queryservice::GetCondFields());
        // The text is compared whole, so the wording and the order of the fields listed in it are
        // fixed by this test.
        EXPECT_EQ(Failure([&] { checker.Check(); }), c.want)
            << c.cond.field << " " << c.cond.criteria << " " << c.cond.value;
    }
    // The first failing condition is answered.
    auto checker = queryservice::NewChecker(
        {{"title", "like", "a"}, {"cost", "eq", "1"}, {"title", "like", ""}}, queryservice::GetCondFields());
    // The first condition passes, the second names an unknown field and the third has an empty
    // value. Getting the text about cost shows that conditions are checked in list order and that
    // checking stops at the first failure.
    EXPECT_EQ(Failure([&] { checker.Check(); }), "cost字段不可作为查询条件，可查询的字段：title, view_id");
    // The decoder's own error for a list that is no JSON array of strings.
    for (const char* bad : {"[1]", "{}", "not json"}) {
        // The text here depends on the JSON decoder, so the test asks for some failure and leaves
        // the wording open.
        auto c = queryservice::NewChecker({{"title", "in", bad}}, queryservice::GetCondFields());
        EXPECT_NE(Failure([&] { c.Check(); }), "") << bad;
    }
    // Value types outside the three.
    std::map<std::string, queryservice::ValueType> odd = {{"price", "decimal"}};
    // price is a key of this map, so the condition gets past the field check and fails on its
    // type.
    auto c = queryservice::NewChecker({{"price", "eq", "1"}}, odd);
    EXPECT_EQ(Failure([&] { c.Check(); }), "decimal不支持的valueType");
    // checkValueType takes a type name and a raw text, with no field involved. The exponent form
    // 1.5e3 counts as a float.
    EXPECT_EQ(Failure([&] { c.checkValueType("float", "1.5e3"); }), "");
    // The whole text must be a number: 1.5 followed by x is refused, not read as 1.5.
    EXPECT_EQ(Failure([&] { c.checkValueType("float", "1.5x"); }), "parsing \"1.5x\": invalid syntax");
}

// GetValue takes criterion, field and raw text as arguments and needs no prior Check, so a checker
// without conditions is enough here. The result is an optional variant, and both the alternative
// held and its content must match.
TEST(SkuQueryChecker, Values) {
    auto checker = queryservice::NewChecker({}, queryservice::GetCondFields());
    using V = queryservice::Value;
    // The elements arrive as JSON strings and come out as integers, because the field's type
    // decides the alternative.
    EXPECT_EQ(checker.GetValue("in", "view_id", "[\"1\",\"2\"]"), V(std::vector<int64_t>{1, 2}));
    // An empty list is still a value, of the field's own type; it must not turn into nullopt.
    EXPECT_EQ(checker.GetValue("in", "title", "[]"), V(std::vector<std::string>{}));
    // A range comes back as a vector of two, start first and end second.
    EXPECT_EQ(checker.GetValue("between", "view_id", "[\"3\",\"20\"]"), V(std::vector<int64_t>{3, 20}));
    EXPECT_EQ(checker.GetValue("like", "title", "shirt"), V(std::string("shirt")));
    // The explicit int64_t picks the integer alternative of the variant.
    EXPECT_EQ(checker.GetValue("eq", "view_id", "7"), V(int64_t{7}));
    // A text that does not parse gives no value instead of throwing, while Check reports the same
    // kind of input by an exception.
    EXPECT_EQ(checker.GetValue("eq", "view_id", "x"), std::nullopt);
    // A field outside the known ones also gives no value.
    EXPECT_EQ(checker.GetValue("eq", "price", "7"), std::nullopt);
}

TEST(SkuQueryAttrs, SplitAttr) {
    using P = std::pair<std::vector<int64_t>, std::vector<int64_t>>;
    // The result is two parallel lists: property ids first, value ids second, matched by position.
    EXPECT_EQ(queryservice::splitAttr("7:70;8:81"), (P{{7, 8}, {70, 81}}));
    // A pair with one bad half is dropped as a whole. Keeping the 7 without its value would shift
    // the two lists against each other.
    EXPECT_EQ(queryservice::splitAttr("7:x;8:81"), (P{{8}, {81}}));
    // 7:70:1 has three parts, 8 has one and the text between the double semicolon has none, so
    // 9:90 is what remains.
    EXPECT_EQ(queryservice::splitAttr("7:70:1;8;;9:90"), (P{{9}, {90}}));
    EXPECT_EQ(queryservice::splitAttr(""), (P{}));
}

// Log lines of the default logger while the test runs.
class Logs {
public:
    // previous_ is read in the initialiser list, before the body installs the capturing logger.
    // Read any later, it would hold the capturing logger itself and the destructor would restore
    // nothing.
    Logs()
        : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16)),
          previous_(spdlog::default_logger()) {
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", sink_));
    }
    // Restoring in the destructor also covers a test that leaves early through a failed ASSERT.
    ~Logs() { spdlog::set_default_logger(previous_); }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        // The raw messages carry the bare payload without time or level, so tests can compare the
        // logged text itself. It is copied into strings because the messages end with this loop.
        for (const auto& m : sink_->last_raw()) out.emplace_back(m.payload.begin(), m.payload.end());
        // A new sink empties the capture: the next call returns only what was logged after this
        // one.
        sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
        // The logger keeps its own list of sinks. Without this line it would go on writing to the
        // old sink while Take reads the new one.
        spdlog::default_logger()->sinks() = {sink_};
        return out;
    }

private:
    // Shared with the capturing logger: the logger writes to it and Take reads from it.
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    std::shared_ptr<spdlog::logger> previous_;
};

// Whole tables are emptied, not just the rows of this fixture. SetUp runs it before its inserts,
// so rows left behind by an aborted run cannot collide with the fixed ids. The closing semicolon
// lets further statements be appended directly.
constexpr const char* kQueryCleanup =
    "DELETE FROM mall_goods; DELETE FROM mall_goods_sub; DELETE FROM mall_skus; DELETE FROM mall_skus_sub;"
    "DELETE FROM mall_sku_props; DELETE FROM mall_sku_props_sub; DELETE FROM mall_sku_values;"
    "DELETE FROM mall_sku_values_sub; DELETE FROM mall_warehouse; DELETE FROM mall_warehouse_stock;";

// Shop A's goods 1 "Red shirt" (SKUs 101, 102), 2 "Blue shirt" (no SKU), 3 "Green hat" (SKU 301),
// 4 "Off shirt" (off the shelf); shop B's 9 "Their shirt". Properties 7 Colour and 8 Size with
// values 70 Red, 71 Blue, 61 XL, 81 Large. Warehouses 9001 and 9002 of A, 9003 of B. Goods 1 has
// a French copy in view 2 with two view SKUs (one without props_ids) and a copy in view 5.
class SkuQuery : public Shops {
protected:
    // The base set-up runs first because the inserts need db_. Several rows are there to catch
    // mistakes: the stock of warehouse 9002 goes in before that of 9001, SKU 101 has 99 pieces in
    // the other shop's warehouse, value 61 is smaller than 71 although its property comes second,
    // and the view 5 rows must not leak into view 2.
    void SetUp() override {
        Shops::SetUp();
        db_->Exec(
            std::string(kQueryCleanup) +
            "INSERT INTO mall_goods (good_id, shop_id, cat_id, cid, title, on_shelves, isgift, weight, "
            "sales_num, ai, from_platform, from_good_id) VALUES "
            "(1, 101, 4, 5, 'Red shirt', 1, 0, 1.5, 3, 1, 'shopify', 77), (2, 101, 4, 5, 'Blue shirt', 1, 0, "
            "0, 0, 1, "
            "'', 0), (3, 101, 4, 5, 'Green hat', 1, 0, 0, 0, 1, '', 0), (4, 101, 4, 5, 'Off shirt', 2, 1, 0, "
            "0, 1, "
            "'', 0), (9, 202, 4, 5, 'Their shirt', 1, 0, 0, 0, 1, '', 0);"
            "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, price, stock_num, out_id, barcode, "
            "tax_rate) VALUES (101, 101, 1, '7:70;8:81', 19.99, 12, 'out-101', 'BC101', 0.13), "
            "(102, 101, 1, '7:71;8:61', 9.5, 4, 'out-102', 'BC102', 0.13), (301, 101, 3, '', 3, 0, '', '', "
            "0), "
            "(901, 202, 9, '', 8, 0, '', '', 0);"
            "INSERT INTO mall_sku_props (prop_id, prop_name, good_id, shop_id) VALUES (7, 'Colour', 1, 101), "
            "(8, 'Size', 1, 101);"
            "INSERT INTO mall_sku_values (value_id, prop_id, prop_value, good_id, shop_id) VALUES "
            "(70, 7, 'Red', 1, 101), (71, 7, 'Blue', 1, 101), (61, 8, 'XL', 1, 101), (81, 8, 'Large', 1, "
            "101);"
            "INSERT INTO mall_warehouse (warehouse_id, name, shop_id) VALUES (9001, 'Main', 101), "
            "(9002, 'Second', 101), (9003, 'Theirs', 202);"
            "INSERT INTO mall_warehouse_stock (warehouse_id, sku_id, stock_quantity, shop_id) VALUES "
            "(9002, 101, 7, 101), (9001, 101, 5, 101), (9003, 101, 99, 202), (9001, 301, 2, 101);"
            "INSERT INTO mall_goods_sub (good_id, shop_id, view_id, cat_id, title, sub_title, slug, "
            "create_time) VALUES (1, 101, 2, 4, 'Chemise rouge', 'Sous', 'chemise', '2026-01-01 10:00:00'), "
            "(1, 101, 5, 4, 'Rotes Hemd', '', '', NULL);"
            "INSERT INTO mall_skus_sub (sku_id, shop_id, view_id, good_id, props_ids, barcode, tax_rate, "
            "sku_image) VALUES (101, 101, 2, 1, '7:70;8:81', 'FR101', 0.2, 'fr.png'), "
            "(102, 101, 2, 1, '', '', 0, ''), (101, 101, 5, 1, '7:70', 'DE101', 0, '');"
            "INSERT INTO mall_sku_props_sub (prop_id, prop_name, good_id, view_id) VALUES (7, 'Couleur', 1, "
            "2), "
            "(8, 'Taille', 1, 2);"
            "INSERT INTO mall_sku_values_sub (value_id, prop_id, prop_value, good_id, view_id) VALUES "
            "(70, 7, 'Rouge', 1, 2), (81, 8, 'Grand', 1, 2);");
    }
    // Takes the rows out again so that later tests do not meet them.
    void TearDown() override { db_->Exec(kQueryCleanup); }

    // Ids in the order of the answer, repeats included, so one comparison checks sorting, paging
    // and that no goods is listed twice. It needs an answer that carries data.list.
    static std::vector<int64_t> Ids(const Json& r) {
        std::vector<int64_t> ids;
        for (const auto& g : r["data"]["list"]) ids.push_back(g["good_id"]);
        return ids;
    }
    // Joins the attributes into one text such as Colour=Red;Size=Large, in list order. An empty
    // list gives an empty text.
    static std::string Attrs(const std::vector<queryservice::SkuAttr>& attrs) {
        std::string out;
        for (const auto& a : attrs) out += (out.empty() ? "" : ";") + a.name + "=" + a.value;
        return out;
    }
};

// Calls the two readers directly. One unknown id empties the whole result, as does naming property
// 7 twice, whereas a malformed pair is merely skipped: 7:x;8:81 still yields Size=Large.
TEST_F(SkuQuery, Attributes) {
    model::Context ctx = model::Context::Background();
    struct Case {
        std::string propsIds;
        int64_t viewId;  // 0: base rows
        std::string attrs;
        std::string log;  // the start of the one line logged; empty: nothing logged
    } cases[] = {
        {"7:70;8:81", 0, "Colour=Red;Size=Large", ""},
        {"7:71;8:61", 0, "Colour=Blue;Size=XL", ""},  // the second value has the smaller id
        {"8:61;7:71", 0, "Size=XL;Colour=Blue", ""},  // pair order is kept
        {"7:x;8:81", 0, "Size=Large", ""},
        {"7:999", 0, "", "获取到了空的商品规格值:"},
        {"999:70", 0, "", "获取到了空的商品规格名称:"},
        {"7:70;7:71", 0, "", "获取到的商品规格名称和规格值不对称:"},
        {"", 0, "", ""},
        {"garbage", 0, "", ""},
        {"7:70;8:81", 2, "Couleur=Rouge;Taille=Grand", ""},
        {"7:71", 2, "", "获取到了空的商品规格值:"},  // the view has no text for that value
        {"", 2, "", ""},
    };
    // Created after SetUp has run, so lines logged while the fixture was built are not captured.
    Logs logs;
    for (const auto& c : cases) {
        // View 0 picks the reader of the base rows; any other view goes to the reader of the
        // per-view rows.
        auto attrs = c.viewId == 0 ? queryservice::getSKUProp(ctx, c.propsIds)
                                   : queryservice::getSKUSubProp(ctx, c.propsIds, c.viewId);
        EXPECT_EQ(Attrs(attrs), c.attrs) << c.propsIds << " in view " << c.viewId;
        // Taken once per case, so a line logged by one case cannot count for the next.
        auto lines = logs.Take();
        if (c.log.empty()) {
            EXPECT_TRUE(lines.empty()) << c.propsIds << ": " << (lines.empty() ? "" : lines[0]);
        } else {
            // ASSERT is needed here because the next check reads lines[0]; it ends the whole test,
            // not just this case.
            ASSERT_EQ(lines.size(), 1u) << c.propsIds;
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. The rest of the line is left open.
            EXPECT_EQ(lines[0].rfind(c.log, 0), 0u) << lines[0];
        }
    }
    // A deleted value row: no attributes, whatever the other pairs hold.
    db_->Exec("DELETE FROM mall_sku_values WHERE value_id = 81");
    EXPECT_EQ(Attrs(queryservice::getSKUProp(ctx, "8:81")), "");
    auto lines = logs.Take();
    ASSERT_EQ(lines.size(), 1u);
    // Here the line is compared whole: the brackets hold the property id 8, not the id 81 of the
    // deleted value.
    EXPECT_EQ(lines[0], "获取到了空的商品规格值:[8]");
}

TEST_F(SkuQuery, DefaultView) {
    // The body names shop B while the caller is shop A. The caller decides, and the shop_id sent
    // is ignored.
    Json r = Admin(kShopA, "/admin/sku/list", {{"page", 1}, {"size", 10}, {"shop_id", kShopB}});
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(Ids(r), (std::vector<int64_t>{1, 2, 3, 4}));  // every goods of the caller's shop
    EXPECT_EQ(r["data"]["total"], 4);
    const Json& red = r["data"]["list"][0];
    EXPECT_EQ(red["from_platform"], "shopify");
    EXPECT_EQ(red["isgift"], 0);
    // Both entries are indexed below, so the count has to hold first.
    ASSERT_EQ(red["skus"].size(), 2u);
    const Json& sku = red["skus"][0];
    EXPECT_EQ(sku["sku_id"], 101);
    EXPECT_EQ(sku["barcode"], "BC101");
    EXPECT_EQ(sku["tax_rate"], 0.13);
    EXPECT_EQ(sku["title"], "Red shirt");
    EXPECT_EQ(sku["attrs"],
              Json::parse(R"([{"name":"Colour","value":"Red"},{"name":"Size","value":"Large"}])"));
    // Rows of the shop's warehouses in the order read; the other shop's warehouse is not shown.
    EXPECT_EQ(sku["stocks"], Json::parse(R"([{"warehouse_id":9002,"warehouse_name":"Second","quantity":7},)"
                                         R"({"warehouse_id":9001,"warehouse_name":"Main","quantity":5}])"));
    // A SKU without a stock row is listed with none.
    EXPECT_EQ(red["skus"][1]["stocks"], Json::array());
    // Goods 2 has no SKU and is still listed, with an empty list.
    EXPECT_TRUE(r["data"]["list"][1]["skus"].empty());

    // Four goods at three a page fill two pages, so page 3 answers 3602 instead of an empty list.
    // The keyword r_d finds Red shirt because an underscore stands for any one character in LIKE,
    // and case does not count.
    struct Case {
        const char* what;
        int64_t shop;
        Json body;
        std::vector<int64_t> ids;
        // Counts every match, not the rows of the page: page 2 of size 3 holds one goods but
        // reports 4.
        int total;
        // 0 is success, 3602 is no goods found and 1 is a request with an invalid page or size.
        int code;
    } cases[] = {
        {"title keyword", kShopA, {{"page", 1}, {"size", 10}, {"q", "shirt"}}, {1, 2, 4}, 3, 0},
        {"keyword as a pattern", kShopA, {{"page", 1}, {"size", 10}, {"q", "r_d"}}, {1}, 1, 0},
        {"paged", kShopA, {{"page", 2}, {"size", 3}}, {4}, 4, 0},
        {"past the end", kShopA, {{"page", 3}, {"size", 3}}, {}, 0, 3602},
        {"no match", kShopA, {{"page", 1}, {"size", 3}, {"q", "sock"}}, {}, 0, 3602},
        {"page required", kShopA, {{"size", 3}}, {}, 0, 1},
        {"size at least 1", kShopA, {{"page", 1}, {"size", 0}}, {}, 0, 1},
        {"shop B sees its own", kShopB, {{"page", 1}, {"size", 10}, {"shop_id", kShopA}}, {9}, 1, 0},
    };
    for (const auto& c : cases) {
        Json e = Admin(c.shop, "/admin/sku/list", c.body);
        EXPECT_EQ(e["code"], c.code) << c.what << ": " << e.dump();
        // A refused request has no list to compare.
        if (c.code != 0) continue;
        EXPECT_EQ(Ids(e), c.ids) << c.what;
        EXPECT_EQ(e["data"]["total"], c.total) << c.what;
    }

    db_->Exec("DELETE FROM mall_warehouse WHERE shop_id = 101");
    // Without a warehouse the shop's list fails as a whole, although its goods are still there.
    EXPECT_EQ(Admin(kShopA, "/admin/sku/list", {{"page", 1}, {"size", 10}})["code"], 3700);
}

TEST_F(SkuQuery, InAView) {
    Json r = Admin(kShopA, "/admin/sku/list", {{"page", 1}, {"size", 10}, {"view_id", 2}});
    ASSERT_EQ(r["code"], 0) << r.dump();
    // Goods 2, 3 and 4 have no row in view 2 and are left out; the list does not fall back to
    // their base rows.
    ASSERT_EQ(Ids(r), std::vector<int64_t>{1});
    EXPECT_EQ(r["data"]["total"], 1);
    const Json& g = r["data"]["list"][0];
    // Texts from the view row, numbers from the base row, the import fields empty.
    EXPECT_EQ(g["title"], "Chemise rouge");
    EXPECT_EQ(g["sub_title"], "Sous");
    EXPECT_EQ(g["slug"], "chemise");
    EXPECT_EQ(g["create_time"], "2026-01-01 10:00:00");
    EXPECT_EQ(g["cid"], 5);
    EXPECT_EQ(g["weight"], 1.5);
    EXPECT_EQ(g["sales_num"], 3);
    EXPECT_EQ(g["on_shelves"], 1);
    // The base row has ai 1, so this 0 is not taken from it.
    EXPECT_EQ(g["ai"], 0);
    EXPECT_EQ(g["from_platform"], "");
    EXPECT_EQ(g["from_good_id"], 0);
    // Each view SKU once (the view-5 row of SKU 101 is not this view's).
    ASSERT_EQ(g["skus"].size(), 2u);
    const Json& s = g["skus"][0];
    EXPECT_EQ(s["sku_id"], 101);
    // The view's own barcode, not BC101 of the base SKU.
    EXPECT_EQ(s["barcode"], "FR101");
    EXPECT_EQ(s["sku_image"], "fr.png");
    EXPECT_EQ(s["price"], 19.99);
    EXPECT_EQ(s["stock_num"], 12);
    EXPECT_EQ(s["out_id"], "out-101");
    // Neither the 0.2 of the view row nor the 0.13 of the base row shows up in a view.
    EXPECT_EQ(s["tax_rate"], 0);
    EXPECT_EQ(s["title"], "Chemise rouge");
    EXPECT_EQ(s["attrs"],
              Json::parse(R"([{"name":"Couleur","value":"Rouge"},{"name":"Taille","value":"Grand"}])"));
    // Stock is counted per warehouse and not per view, so the same two warehouses appear as in the
    // default view.
    EXPECT_EQ(s["stocks"].size(), 2u);
    // A view SKU saved without props_ids: no attributes, an empty barcode, the base price.
    const Json& bare = g["skus"][1];
    EXPECT_EQ(bare["attrs"], Json::array());
    // The base SKU has BC102; an empty barcode in the view is not filled from it.
    EXPECT_EQ(bare["barcode"], "");
    EXPECT_EQ(bare["price"], 9.5);

    // The keyword narrows the view's titles; a view of no rows answers no goods.
    EXPECT_EQ(
        Admin(kShopA, "/admin/sku/list", {{"page", 1}, {"size", 10}, {"view_id", 2}, {"q", "rouge"}})["code"],
        0);
    // The word shirt occurs in the base title only, and in a view the keyword is not matched
    // against that.
    EXPECT_EQ(
        Admin(kShopA, "/admin/sku/list", {{"page", 1}, {"size", 10}, {"view_id", 2}, {"q", "shirt"}})["code"],
        3602);
    // View 2 holds rows of shop A, and asking for it as shop B does not reveal them.
    EXPECT_EQ(Admin(kShopB, "/admin/sku/list", {{"page", 1}, {"size", 10}, {"view_id", 2}})["code"], 3602);

    // A view SKU whose base SKU is gone; a view row whose base goods is gone.
    db_->Exec("DELETE FROM mall_skus WHERE sku_id = 102");
    // The view row of SKU 102 remains, and its lost base SKU fails the whole request instead of
    // being skipped.
    EXPECT_EQ(Admin(kShopA, "/admin/sku/list", {{"page", 1}, {"size", 10}, {"view_id", 2}})["code"], 3603);
    db_->Exec("DELETE FROM mall_goods WHERE good_id = 1");
    // SKU 102 is still without its base row, yet the answer is 3602: the goods drops out before
    // its SKUs matter.
    EXPECT_EQ(Admin(kShopA, "/admin/sku/list", {{"page", 1}, {"size", 10}, {"view_id", 2}})["code"], 3602);
}

TEST_F(SkuQuery, ConditionsOnThePageReads) {
    model::Context ctx = model::Context::Background();
    // Folds each outcome into one comparable text: the ids and the total, the code of an xerror,
    // or the message of another exception.
    auto page = [&](int64_t viewId, std::vector<QueryCondition> conds) -> std::string {
        try {
            auto [list, total] =
                queryservice::NewQuerySKU(1, 10, kShopA, viewId, std::move(conds)).Paging(ctx);
            std::string ids;
            for (const auto& g : list) ids += std::to_string(g.Goods.GoodId) + " ";
            return ids + "of " + std::to_string(total);
        } catch (const xerror::Error& e) {
            // This handler stands before the general one so that a coded error is reported by its
            // number.
            return std::to_string(e.Code());
        } catch (const std::exception& e) {
            return e.what();
        }
    };
    // In view 2 a condition on view_id comes on top of the view already chosen, so asking for 5
    // there finds nothing. The title holding quotes also answers 3602: it is matched as plain text
    // and does not widen the query.
    struct Case {
        int64_t viewId;
        std::vector<QueryCondition> conds;
        std::string want;
    } cases[] = {
        {0, {}, "1 2 3 4 of 4"},
        {0, {{"title", "eq", "Green hat"}}, "3 of 1"},
        {0, {{"title", "in", "[\"Green hat\",\"Off shirt\"]"}}, "3 4 of 2"},
        {0, {{"title", "in", "[]"}}, "3602"},                                   // matches nothing
        {0, {{"title", "like", "shirt"}, {"title", "like", "Red"}}, "1 of 1"},  // conditions add up
        {0, {{"title", "neq", "Green hat"}}, "1 2 3 4 of 4"},                   // accepted, not applied
        {0, {{"title", "between", "[\"a\",\"b\"]"}}, "1 2 3 4 of 4"},
        {0, {{"view_id", "eq", "2"}}, "1 2 3 4 of 4"},  // the goods table has no view column
        {0, {{"title", "like", "x' OR '1'='1"}}, "3602"},
        {0, {{"price", "eq", "1"}}, "price字段不可作为查询条件，可查询的字段：title, view_id"},
        {2, {{"view_id", "eq", "2"}}, "1 of 1"},
        {2, {{"view_id", "eq", "5"}}, "3602"},
        {2, {{"view_id", "in", "[\"2\",\"3\"]"}}, "1 of 1"},
        {2, {{"title", "like", "chemise"}}, "1 of 1"},
        {2, {{"title", "like", ""}}, "请设置条件的值"},
    };
    // The conditions are passed as a copy, because page moves its argument on into the query.
    for (const auto& c : cases) {
        std::string what = std::to_string(c.viewId);
        for (const auto& cond : c.conds) what += " " + cond.field + " " + cond.criteria + " " + cond.value;
        EXPECT_EQ(page(c.viewId, c.conds), c.want) << what;
    }
}

}  // namespace
}  // namespace shoptest
