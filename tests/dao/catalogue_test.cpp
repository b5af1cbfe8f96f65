// Goods, SKUs, properties and categories as the catalogue reads them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/dao/mall_cats.h"
#include "app/dao/mall_goods.h"
#include "app/dao/mall_goods_sub.h"
#include "app/dao/mall_sku_props.h"
#include "app/dao/mall_sku_props_sub.h"
#include "app/dao/mall_sku_tax.h"
#include "app/dao/mall_sku_values.h"
#include "app/dao/mall_sku_values_sub.h"
#include "app/dao/mall_skus.h"
#include "app/dao/mall_skus_sub.h"
#include "tests/dao/dao_env.h"
#include "utility/record/record_json.h"

namespace dao_catalogue_test {
namespace {

using daotest::Cell;
using daotest::CodeOf;

// These tests call the data layer directly, with rows written by plain SQL, so each one controls
// exactly which columns are set and which keep their defaults.
class Catalogue : public ::testing::Test {
protected:
    // Runs before each test. The tests reuse small ids such as good_id 1 and check totals, so rows
    // left by an earlier test would clash or change the counts. A table that a new test writes to
    // belongs in this list.
    void SetUp() override {
        daotest::Db();
        daotest::Clear({"mall_goods", "mall_goods_sub", "mall_skus", "mall_skus_sub", "mall_sku_props",
                        "mall_sku_props_sub", "mall_sku_values", "mall_sku_values_sub", "mall_sku_tax",
                        "mall_cats", "mall_cats_sub"});
    }
    void Exec(const std::string& sql) { daotest::Db().Exec(sql); }
    model::Context ctx_ = model::Context::Background();
};

TEST_F(Catalogue, GoodsInfoCarriesSkusAndPropertiesWithValues) {
    // Goods 3 is a decoy with its own SKU, property and value, so a read that forgot to filter by
    // goods would return too many rows.
    Exec("INSERT INTO mall_goods (good_id, shop_id, title) VALUES (1, 2, 'Shirt'), (3, 2, 'Other')");
    Exec(
        "INSERT INTO mall_skus (sku_id, shop_id, good_id, price) VALUES (10, 2, 1, 9.5), (11, 2, 1, 10), "
        "(12, 2, 3, 1)");
    Exec(
        "INSERT INTO mall_sku_props (prop_id, prop_name, good_id, shop_id) VALUES (20, 'Colour', 1, 2), (21, "
        "'Size', 1, 2),"
        " (22, 'X', 3, 2)");
    Exec(
        "INSERT INTO mall_sku_values (value_id, prop_id, prop_value, good_id, shop_id) VALUES (30, 20, "
        "'Red', 1, 2),"
        " (31, 20, 'Blue', 1, 2), (32, 21, 'L', 1, 2), (33, 22, 'Y', 3, 2)");
    auto info = dao::MallGoods.Info(ctx_, 1);
    EXPECT_EQ(info.MallGoods.Title, "Shirt");
    ASSERT_EQ(info.Skus.size(), 2u);
    EXPECT_EQ(info.Skus[0].SkuId, 10);
    EXPECT_EQ(info.Skus[1].SkuId, 11);
    // Values must hang under their own property: 30 and 31 under Colour (20), 32 under Size (21).
    // Value 33 belongs to goods 3 and must not appear.
    ASSERT_EQ(info.SkuProps.size(), 2u);
    EXPECT_EQ(info.SkuProps[0].MallSkuProps.PropName, "Colour");
    ASSERT_EQ(info.SkuProps[0].Values.size(), 2u);
    EXPECT_EQ(info.SkuProps[0].Values[1].PropValue, "Blue");
    ASSERT_EQ(info.SkuProps[1].Values.size(), 1u);

    auto json = rec::ToJson(info);
    EXPECT_EQ(json["title"], "Shirt");  // the goods' columns at the top level
    EXPECT_EQ(json["skus"].size(), 2u);
    EXPECT_EQ(json["sku_props"][0]["values"][0]["prop_value"], "Red");

    // String gives a property as JSON text with its values nested inside; parsing it back avoids
    // depending on the exact layout.
    auto text = nlohmann::ordered_json::parse(info.SkuProps[0].String());
    EXPECT_EQ(text["prop_name"], "Colour");
    EXPECT_EQ(text["values"].size(), 2u);

    // A missing goods: the data layer's no-row error as it is.
    try {
        dao::MallGoods.Info(ctx_, 99);
        ADD_FAILURE() << "no error";
    } catch (const db::NoRows&) {
    }
    // Unlike Info, this read reports a missing goods by an empty result, so callers have to test
    // it before using it.
    EXPECT_FALSE(dao::MallGoods.GetGoodsInfoByGoodsId(ctx_, 99));
    EXPECT_EQ(dao::MallGoods.GetGoodsInfoByGoodsId(ctx_, 3)->Title, "Other");
    EXPECT_FALSE(dao::MallSkuProps.GetAllByGoodId(ctx_, 99));
}

TEST_F(Catalogue, GoodsOfAShopInAViewFallBackToTheTitleAsSlug) {
    Exec(
        "INSERT INTO mall_goods (good_id, shop_id, title, slug, image_url, note) VALUES"
        " (1, 2, 'Shirt', '', 'a.png', 'n'), (2, 2, 'Hat', '', '', ''), (3, 2, 'Shoe', 'shoe', '', ''),"
        " (4, 9, 'Elsewhere', '', '', '')");
    // Each goods covers one mix: 1 has a title but no slug in the view, 2 has no view row, 3 has
    // only a slug there, and 4 is complete but belongs to shop 9 and must stay out.
    Exec(
        "INSERT INTO mall_goods_sub (good_id, shop_id, view_id, title, slug) VALUES"
        " (1, 2, 5, 'Chemise', ''), (3, 2, 5, '', 'chaussure'), (4, 9, 5, 'Ailleurs', 'x')");
    auto goods = dao::MallGoods.GetGoodByShopIdViewId(ctx_, 2, 5);
    ASSERT_EQ(goods.size(), 3u);
    // Indexing by id keeps the checks independent of the order in which the goods are returned.
    std::map<int64_t, entity::MallGoods> byId;
    for (auto& g : goods) byId[g.GoodId] = g;
    EXPECT_EQ(byId[1].Title, "Chemise");
    // Both the goods' slug and the view's are empty, so the title takes its place, and it is the
    // view's title, not "Shirt".
    EXPECT_EQ(byId[1].Slug, "Chemise");
    EXPECT_EQ(byId[1].ImageUrl, "a.png");
    EXPECT_EQ(byId[1].Note, "");  // only title, slug, id and image are read
    EXPECT_EQ(byId[2].Title, "Hat");
    EXPECT_EQ(byId[2].Slug, "");  // no view row: the empty slug stays
    // An empty title in the view row does not hide the goods' own, while the slug set there
    // replaces "shoe".
    EXPECT_EQ(byId[3].Title, "Shoe");
    EXPECT_EQ(byId[3].Slug, "chaussure");
}

TEST_F(Catalogue, CategoryInAViewOverlaysTheViewRow) {
    Exec(
        "INSERT INTO mall_cats (cat_id, shop_id, name, p_cat_id, weight, image_url, slug, ai) VALUES"
        " (1, 2, 'Shirts', 0, 5, 'c.png', 'shirts', 1)");
    // View 7 has a row with nothing filled in and view 8 a row with values, to separate "no row"
    // from "row with empty fields".
    Exec(
        "INSERT INTO mall_cats_sub (cat_id, shop_id, name, view_id, weight, image_url, ai) VALUES"
        " (1, 2, '', 7, 0, '', 0), (1, 2, 'Chemises', 8, 9, 'f.png', 0)");
    // For a view row, empty text and weight 0 mean "not set", but ai has no such value: the 0 of
    // view 7 replaces the category's 1.
    struct Case {
        int64_t view;
        const char* name;
        int weight;
        const char* image;
        int ai;
    } cases[] = {
        {0, "Shirts", 5, "c.png", 1},    // the category as stored
        {7, "Shirts", 5, "c.png", 0},    // empty texts and weight 0 keep the category's; ai always taken
        {8, "Chemises", 9, "f.png", 0},  // everything from the view row
        {6, "Shirts", 5, "c.png", 1},    // no view row
    };
    for (const auto& c : cases) {
        auto d = dao::MallCats.Info(ctx_, 1, c.view);
        EXPECT_EQ(d.name, c.name) << c.view;
        EXPECT_EQ(d.weight, c.weight) << c.view;
        EXPECT_EQ(d.image_url, c.image) << c.view;
        EXPECT_EQ(d.ai, c.ai) << c.view;
        EXPECT_EQ(d.slug, "shirts");
        // The result stays the category's own record: view_id is 0 even when texts were taken from
        // view 7 or 8.
        EXPECT_EQ(d.view_id, 0);
        EXPECT_EQ(d.shop_id, 2);
    }
    // The error is recognised by its text alone, so rewording it breaks this test.
    try {
        dao::MallCats.Info(ctx_, 99, 0);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "data is null");
    }
}

TEST_F(Catalogue, SkuPagesCountTheirSkus) {
    // Shop 2: 12 goods "Shirt n" with two SKUs each, one "Hat" with one; shop 3 a "Shirt" too.
    std::string goods =
        "INSERT INTO mall_goods (good_id, shop_id, title) VALUES (100, 2, 'Hat'), (200, 3, 'Shirt x')";
    std::string skus = "INSERT INTO mall_skus (shop_id, good_id) VALUES (2, 100), (3, 200)";
    // Goods and SKUs are built together as two long inserts: 12 goods with two SKUs each, plus the
    // hat's one, make 25 SKUs for shop 2.
    for (int i = 1; i <= 12; ++i) {
        goods += ", (" + std::to_string(i) + ", 2, 'Shirt " + std::to_string(i) + "')";
        skus += ", (2, " + std::to_string(i) + "), (2, " + std::to_string(i) + ")";
    }
    Exec(goods);
    Exec(skus);

    // Page 3 of 10 leaves the last 5 of 25 SKUs, and Total counts all of them, not just the page.
    auto page = dao::MallSkus.GetListByShopId(ctx_, 2, 3, 10);
    ASSERT_TRUE(page.List);
    EXPECT_EQ(page.List->size(), 5u);
    EXPECT_EQ(page.Total, 25);
    // A shop without SKUs gets an unset List, not an empty one, so List must be tested before it
    // is dereferenced.
    auto none = dao::MallSkus.GetListByShopId(ctx_, 4, 1, 10);
    EXPECT_FALSE(none.List);
    EXPECT_EQ(none.Total, 0);

    // With a search text the paging runs over goods, not SKUs: 12 goods match, page 2 of 10 holds
    // the last two, and these have 4 SKUs.
    auto q = dao::MallSkus.GetListByShopIdQ(ctx_, 2, 2, 10, "Shirt");
    ASSERT_TRUE(q.List);
    EXPECT_EQ(q.List->size(), 4u);  // the SKUs of goods 11 and 12
    EXPECT_EQ(q.Total, 4);          // the SKUs listed
    for (const auto& s : *q.List) EXPECT_EQ(s.ShopId, 2);
    // The underscore matches any one character, so "S_irt" finds the 12 shirts. A page of 50 takes
    // them all in, giving 24 SKUs; shop 3's shirt is left out.
    auto wild = dao::MallSkus.GetListByShopIdQ(ctx_, 2, 1, 50, "S_irt");  // q is a LIKE pattern
    EXPECT_EQ(wild.Total, 24);
    // A search that matches nothing, or a page past the last one, raises 2201, whereas the list
    // without a search returns an unset List.
    EXPECT_EQ(CodeOf([&] { dao::MallSkus.GetListByShopIdQ(ctx_, 2, 1, 10, "Sock"); }), 2201);
    EXPECT_EQ(CodeOf([&] { dao::MallSkus.GetListByShopIdQ(ctx_, 2, 3, 10, "Shirt"); }), 2201);
}

TEST_F(Catalogue, SinglePropertyAndValueReads) {
    Exec(
        "INSERT INTO mall_sku_props (prop_id, prop_name, good_id, img_url, shop_id) VALUES (20, 'Colour', 1, "
        "'p.png', 2)");
    Exec(
        "INSERT INTO mall_sku_values (value_id, prop_id, prop_value, good_id, img_url, shop_id) VALUES"
        " (30, 20, 'Red', 1, 'v.png', 2), (31, 21, 'Other', 1, '', 2)");
    // Combines a value with its property. The ids come back as text, and the image is the value's
    // v.png, not the property's p.png.
    auto pv = dao::MallSkuValues.GetByPropIdValueId(ctx_, 20, 30);
    EXPECT_EQ(pv.PropId, "20");
    EXPECT_EQ(pv.ValueId, "30");
    EXPECT_EQ(pv.PropName, "Colour");
    EXPECT_EQ(pv.PropValue, "Red");
    EXPECT_EQ(pv.GoodId, 1);
    EXPECT_EQ(pv.ImgUrl, "v.png");
    // Value 31 exists, but under property 21; both ids must fit together.
    EXPECT_EQ(CodeOf([&] { dao::MallSkuValues.GetByPropIdValueId(ctx_, 20, 31); }), 2201);

    EXPECT_EQ(dao::MallSkuProps.Info(ctx_, 20).PropName, "Colour");
    EXPECT_EQ(dao::MallSkuValues.Info(ctx_, 31).PropValue, "Other");
    // Gives the text of the thrown error, or an empty string if nothing was thrown, so a call that
    // wrongly succeeds also fails the comparison.
    auto textOf = [](auto&& f) -> std::string {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    };
    EXPECT_EQ(textOf([&] { dao::MallSkuProps.Info(ctx_, 99); }), "sku_prop data is null");
    EXPECT_EQ(textOf([&] { dao::MallSkuValues.Info(ctx_, 99); }), "data is null");
}

// Only the value 1 switches it on: 0, 2 and a goods that does not exist all give false, the last
// without an error.
TEST_F(Catalogue, AiSwitchOfAGoods) {
    Exec("INSERT INTO mall_goods (good_id, shop_id, ai) VALUES (1, 2, 1), (2, 2, 0), (3, 2, 2)");
    EXPECT_TRUE(dao::MallGoods.AiEnable(ctx_, 1));
    EXPECT_FALSE(dao::MallGoods.AiEnable(ctx_, 2));
    EXPECT_FALSE(dao::MallGoods.AiEnable(ctx_, 3));
    EXPECT_FALSE(dao::MallGoods.AiEnable(ctx_, 99));
}

TEST_F(Catalogue, DeletesByGoodsTakeOnlyThatGoods) {
    // Each table here has rows for goods 1 and 2 below and one delete call in the loop. A table
    // added to one of these places needs the other two as well.
    const char* tables[] = {"mall_goods",     "mall_goods_sub",     "mall_skus",           "mall_skus_sub",
                            "mall_sku_props", "mall_sku_props_sub", "mall_sku_values_sub", "mall_sku_tax"};
    Exec("INSERT INTO mall_goods (good_id) VALUES (1), (2)");
    // Goods 1 has two rows here, one for each view, so the delete has to take every view's row and
    // not just the first.
    Exec("INSERT INTO mall_goods_sub (good_id, view_id) VALUES (1, 1), (1, 2), (2, 1)");
    Exec("INSERT INTO mall_skus (good_id) VALUES (1), (1), (2)");
    Exec("INSERT INTO mall_skus_sub (sku_id, view_id, good_id) VALUES (1, 1, 1), (1, 2, 1), (3, 1, 2)");
    Exec("INSERT INTO mall_sku_props (good_id) VALUES (1), (2)");
    Exec("INSERT INTO mall_sku_props_sub (prop_id, view_id, good_id) VALUES (1, 1, 1), (2, 1, 2)");
    Exec("INSERT INTO mall_sku_values_sub (value_id, view_id, good_id) VALUES (1, 1, 1), (2, 1, 2)");
    Exec("INSERT INTO mall_sku_tax (sku_id, country_code, good_id) VALUES (1, 'FR', 1), (3, 'FR', 2)");
    for (int round = 0; round < 2; ++round) {  // the second round deletes nothing, without error
        dao::MallGoods.DeleteGoodsFromGoodsId(ctx_, 1);
        dao::MallGoodsSub.DeleteGoodsSubFromGoodsId(ctx_, 1);
        dao::MallSkus.DeleteSkuFromGoodId(ctx_, 1);
        dao::MallSkusSub.DeleteSkuSubFromGoodsId(ctx_, 1);
        dao::MallSkuProps.DeleteSkuPropsFromGoodId(ctx_, 1);
        dao::MallSkuPropsSub.DeleteSkuPropsSubFromGoodsId(ctx_, 1);
        dao::MallSkuValuesSub.DeleteSkuValuesSubFromGoodsId(ctx_, 1);
        dao::MallSkuTax.DeleteSkuTaxFromGoodsId(ctx_, 1);
    }
    // Both halves matter: 0 rows for goods 1 shows that the delete worked, and rows left for goods
    // 2 show that it was limited to one goods.
    for (const char* t : tables) {
        EXPECT_EQ(Cell(std::string("SELECT COUNT(*) FROM ") + t + " WHERE good_id = 1"), "0") << t;
        EXPECT_NE(Cell(std::string("SELECT COUNT(*) FROM ") + t + " WHERE good_id = 2"), "0") << t;
    }
}

}  // namespace
}  // namespace dao_catalogue_test
