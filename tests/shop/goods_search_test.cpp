// The shared goods search: its conditions, its fixed order fragments and its paging.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/logic/admin/goods/search.h"
#include "tests/shop/shop_env.h"

namespace shoptest {
namespace {

// Checks how the admin goods search turns a request into a filtered, ordered and paged list. A
// sort request goes through GoodsSortBy to a fixed ORDER BY fragment, GoodsSubSortBy rewrites that
// fragment for mall_goods_sub, and GoodsOrderFragment lets a known fragment pass and answers other
// text with an empty string. The GoodsSearch fixture then seeds five goods and runs searchGoods
// over a table of parameters, comparing the ids in order and the total. The cases start from shop
// A's defaults and change just what they are about.
TEST(GoodsSortFragments, OnlyFixedTexts) {
    struct Case {
        const char* sort;
        std::string_view want;
        std::string_view sub;
    } cases[] = {
        {"create_time.asc", "create_time asc", "mall_goods_sub.create_time asc"},
        {"create_time.desc", "create_time desc", "mall_goods_sub.create_time desc"},
        {"create_time", "", ""},
        {"price.asc", "", ""},
        {"create_time.asc; DROP TABLE mall_goods", "", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logic::admin::GoodsSortBy(c.sort), c.want) << c.sort;
        // The second lookup takes the first one's result, so a refused sort reaches it as an empty
        // string and must stay empty.
        EXPECT_EQ(logic::admin::GoodsSubSortBy(logic::admin::GoodsSortBy(c.sort)), c.sub) << c.sort;
    }
    // Only a fixed fragment orders; request text does not.
    EXPECT_EQ(logic::admin::GoodsOrderFragment("create_time desc"), "create_time desc");
    EXPECT_EQ(logic::admin::GoodsOrderFragment("title desc"), "");
    EXPECT_EQ(logic::admin::GoodsOrderFragment("sleep(1)"), "");
}

class GoodsSearch : public Shops {
protected:
    // Ids and times run in different orders, so an id sort cannot pass for a time sort: shop 101's
    // non-gift goods are 4, 2, 1 by newest id but 4, 1, 2 by newest time. Good 5 shares its title
    // and category with good 1 but sits in shop 202, which exposes a lost shop condition.
    void SetUp() override {
        Shops::SetUp();
        db_->Exec(
            "DELETE FROM mall_goods;"
            "INSERT INTO mall_goods (good_id, shop_id, cat_id, title, on_shelves, isgift, create_time) "
            "VALUES "
            "(1, 101, 3, 'Red shirt', 1, 0, '2026-01-03 00:00:00'),"
            "(2, 101, 4, 'Blue shirt', 2, 0, '2026-01-01 00:00:00'),"
            "(3, 101, 9, 'Cap 100%', 1, 1, '2026-01-02 00:00:00'),"
            "(4, 101, 9, 'Sock', 1, 0, '2026-01-04 00:00:00'),"
            "(5, 202, 3, 'Red shirt', 1, 0, '2026-01-05 00:00:00')");
    }
    void TearDown() override { db_->Exec("DELETE FROM mall_goods"); }
    model::Context ctx_ = model::Context::Background();
};

TEST_F(GoodsSearch, ConditionsOrderAndPages) {
    using P = service::admin::mallListParam;
    auto with = [](auto f) {
        P p;
        p.shop_id = kShopA;
        f(p);
        return p;
    };
    struct Case {
        const char* what;
        P p;
        std::vector<int64_t> cats;
        std::vector<int64_t> want;
        int64_t total;
    } cases[] = {
        {"non-gift goods of the shop, newest id first", with([](P&) {}), {}, {4, 2, 1}, 3},
        {"gift -1 lists both", with([](P& p) { p.is_gift = -1; }), {}, {4, 3, 2, 1}, 4},
        {"gifts only", with([](P& p) { p.is_gift = 1; }), {}, {3}, 1},
        {"no shop: every shop", with([](P& p) { p.shop_id = 0; }), {}, {5, 4, 2, 1}, 4},
        {"on shelf", with([](P& p) { p.on_shelves = 1; }), {}, {4, 1}, 2},
        {"title contains", with([](P& p) { p.q = "shirt"; }), {}, {2, 1}, 2},
        {"a percent sign is literal",
         with([](P& p) {
             // As a wildcard the sign would match all four goods of the shop; taken literally it
             // finds just 'Cap 100%'. That good is a gift, hence the -1.
             p.q = "%";
             p.is_gift = -1;
         }),
         {},
         {3},
         1},
        {"category list", with([](P&) {}), {3, 4}, {2, 1}, 2},
        {"cat_id with sub_cat_id takes the second level",
         with([](P& p) {
             // Goods 3 and 4 have category 9, and good 3 drops out as a gift. Good 2, in category
             // 4, shows that cat_id is not used once sub_cat_id is set.
             p.cat_id = 4;
             p.sub_cat_id = 9;
         }),
         {},
         {4},
         1},
        {"sub_cat_id alone: every category", with([](P& p) { p.sub_cat_id = 9; }), {}, {4, 2, 1}, 3},
        {"fixed fragment asc", with([](P& p) { p.sort_by = "create_time asc"; }), {}, {2, 1, 4}, 3},
        {"fixed fragment desc", with([](P& p) { p.sort_by = "create_time desc"; }), {}, {4, 1, 2}, 3},
        {"other text does not order", with([](P& p) { p.sort_by = "title asc"; }), {}, {4, 2, 1}, 3},
        {"second page",
         with([](P& p) {
             // Ids 4 and 2 fill the first page, leaving 1; the total still counts all three
             // matches.
             p.page = 2;
             p.limit = 2;
         }),
         {},
         {1},
         3},
        {"no match", with([](P& p) { p.q = "nothing"; }), {}, {}, 0},
    };
    for (const auto& c : cases) {
        auto page = logic::admin::searchGoods(ctx_, c.p, c.cats);
        std::vector<int64_t> ids;
        for (const auto& g : page.List) ids.push_back(g.Goods.good_id);
        EXPECT_EQ(ids, c.want) << c.what;
        EXPECT_EQ(page.Total, c.total) << c.what;
    }
    auto page = logic::admin::searchGoods(ctx_, with([](P& p) {
                                              p.q = "Cap";
                                              p.is_gift = 1;
                                          }),
                                          {});
    ASSERT_EQ(page.List.size(), 1u);
    EXPECT_EQ(page.List[0].Goods.title, "Cap 100%");
    EXPECT_EQ(page.List[0].Goods.is_gift, 1);
    EXPECT_EQ(page.List[0].Goods.cat_id, 9);
    EXPECT_TRUE(page.List[0].skus.empty());
}

}  // namespace
}  // namespace shoptest
