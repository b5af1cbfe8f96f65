// Per-view rows written by insert-or-update, and the article queries.
#include <gtest/gtest.h>

#include "app/dao/mall_articles.h"
#include "app/dao/mall_articles_cats_sub.h"
#include "app/dao/mall_articles_sub.h"
#include "app/dao/mall_cats_sub.h"
#include "app/dao/mall_goods_sub.h"
#include "app/dao/mall_sku_props_sub.h"
#include "app/dao/mall_sku_values_sub.h"
#include "tests/dao/dao_env.h"

// Query records are built with designated initialisers: the fields left out stay unset.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace dao_perview_test {
namespace {

using daotest::Cell;
using daotest::CodeOf;

// Clears the per-view tables before each test, as the writers update a row whose key already
// exists and leftovers would turn an insert into an update.
class PerView : public ::testing::Test {
protected:
    void SetUp() override {
        daotest::Db();
        daotest::Clear({"mall_goods_sub", "mall_cats_sub", "mall_sku_props_sub", "mall_sku_values_sub",
                        "mall_articles", "mall_articles_sub", "mall_articles_cats_sub"});
    }
    // Fills in just the three ids that identify a row. Each test then sets the fields it wants
    // written and leaves the rest unset.
    static do_::MallGoodsSub Goods(int64_t good, int64_t shop, int64_t view) {
        do_::MallGoodsSub r;
        r.GoodId = good;
        r.ShopId = shop;
        r.ViewId = view;
        return r;
    }
    model::Context ctx_ = model::Context::Background();
};

// Runs the same two writes through both writers. They share one signature, so a member pointer
// selects the writer, and the expected text shows where they differ.
TEST_F(PerView, UpsertKeepsTheOtherColumnsAndTheAiWriterAHandKeptRow) {
    using Writer =
        void (dao::MallGoodsSubDao::*)(model::Context&, const std::vector<do_::MallGoodsSub>&) const;
    // Expected text is title, slug, description and ai. The plain writer adds "Coton" to the row
    // although ai is 0; the AI writer leaves such a row alone, so its third part stays empty.
    struct Case {
        Writer w;
        const char* row;
    } cases[] = {
        {&dao::MallGoodsSubDao::UpsertGoodsSub, "Chemise|chemise|Coton|0"},
        {&dao::MallGoodsSubDao::UpsertGoodsSubAiIs1, "Chemise|chemise||0"},
    };
    for (const auto& [w, row] : cases) {
        // Without this the second writer would meet the row left by the first and its first write
        // would no longer be an insert.
        daotest::Clear({"mall_goods_sub"});
        auto title = Goods(5, 2, 3);
        title.Title = "Chemise";
        title.Slug = "chemise";
        (dao::MallGoodsSub.*w)(ctx_, {title});
        daotest::Db().Exec("UPDATE mall_goods_sub SET ai = 0");  // AI switched off for this row
        // Same key but no title or slug: the write must neither add a second row nor blank the two
        // stored columns.
        auto desc = Goods(5, 2, 3);
        desc.Desc = "Coton";
        (dao::MallGoodsSub.*w)(ctx_, {desc});
        EXPECT_EQ(Cell("SELECT COUNT(*) FROM mall_goods_sub"), "1");
        // CONCAT_WS skips NULL arguments, so without IFNULL a missing description would drop out
        // and give "Chemise|chemise|0" instead of "Chemise|chemise||0".
        EXPECT_EQ(Cell("SELECT CONCAT_WS('|', title, slug, IFNULL(`desc`, ''), ai) FROM mall_goods_sub"),
                  row);
        (dao::MallGoodsSub.*w)(ctx_, {});  // nothing to write
    }
}

// The list is written in order: the first record stays, the second fails with code 2203 and the
// third is never reached, so only goods 1 is found.
TEST_F(PerView, FirstFailureStopsTheList) {
    auto a = Goods(1, 2, 3);
    a.Title = "one";
    auto bad = Goods(2, 2, 3);
    bad.Title = std::string(600, 'x');  // longer than the column: refused in strict mode
    auto c = Goods(3, 2, 3);
    c.Title = "three";
    EXPECT_EQ(CodeOf([&] { dao::MallGoodsSub.UpsertGoodsSub(ctx_, {a, bad, c}); }), 2203);
    EXPECT_EQ(Cell("SELECT GROUP_CONCAT(good_id) FROM mall_goods_sub"), "1");
}

// Writes `first` with the plain writer, then `second` (same key, other fields) with the AI
// writer, and reads back what `sql` selects.
template <class D, class R>
std::string TwoWrites(model::Context& ctx, const D& dao,
                      void (D::*plain)(model::Context&, const std::vector<R>&) const,
                      void (D::*ai)(model::Context&, const std::vector<R>&) const, const R& first,
                      const R& second, const std::string& sql) {
    (dao.*plain)(ctx, {first});
    (dao.*ai)(ctx, {second});
    // Only the first cell comes back, so the callers join everything they compare into one column.
    return Cell(sql);
}

// Each pair writes a row in full, then writes the same key again with a new text and one field
// unset. The result must be one row with the new text and the old value of the unset field.
TEST_F(PerView, EveryWriterUpsertsByItsKey) {
    // The second record has no weight, so "1|Hemden|4" means one row, the new name and the kept
    // weight. MAX lets plain columns stand beside COUNT, and with a single row it returns that
    // row's value.
    EXPECT_EQ(
        TwoWrites(ctx_, dao::MallCatsSub, &dao::MallCatsSubDao::UpsertCatsSub,
                  &dao::MallCatsSubDao::UpsertCatsSubAiIs1,
                  do_::MallCatsSub{.CatId = 1, .ShopId = 2, .Name = "Chemises", .ViewId = 3, .Weight = 4},
                  do_::MallCatsSub{.CatId = 1, .ShopId = 2, .Name = "Hemden", .ViewId = 3},
                  "SELECT CONCAT_WS('|', COUNT(*), MAX(name), MAX(weight)) FROM mall_cats_sub"),
        "1|Hemden|4");
    // These records carry no shop: property and view are the ids given. The view is named last
    // because designated initialisers must follow the order in which the fields are declared.
    EXPECT_EQ(
        TwoWrites(ctx_, dao::MallSkuPropsSub, &dao::MallSkuPropsSubDao::UpdateSkuProps,
                  &dao::MallSkuPropsSubDao::UpdateSkuPropsAiIs1,
                  do_::MallSkuPropsSub{.PropId = 1, .PropName = "Couleur", .ImgUrl = "p.png", .ViewId = 3},
                  do_::MallSkuPropsSub{.PropId = 1, .PropName = "Farbe", .ViewId = 3},
                  "SELECT CONCAT_WS('|', COUNT(*), MAX(prop_name), MAX(img_url)) FROM mall_sku_props_sub"),
        "1|Farbe|p.png");
    EXPECT_EQ(
        TwoWrites(ctx_, dao::MallSkuValuesSub, &dao::MallSkuValuesSubDao::UpdatePropValue,
                  &dao::MallSkuValuesSubDao::UpdatePropValueAiIs1,
                  do_::MallSkuValuesSub{.ValueId = 1, .PropValue = "Rouge", .ImgUrl = "v.png", .ViewId = 3},
                  do_::MallSkuValuesSub{.ValueId = 1, .PropValue = "Rot", .ViewId = 3},
                  "SELECT CONCAT_WS('|', COUNT(*), MAX(prop_value), MAX(img_url)) FROM mall_sku_values_sub"),
        "1|Rot|v.png");
    // The title is replaced while the content, unset in the second record, stays "texte".
    EXPECT_EQ(TwoWrites(ctx_, dao::MallArticlesSub, &dao::MallArticlesSubDao::UpsertArticlesSub,
                        &dao::MallArticlesSubDao::UpsertArticlesSubAiIs1,
                        do_::MallArticlesSub{
                            .ArticleId = 1, .ShopId = 2, .ViewId = 3, .Title = "Aide", .Content = "texte"},
                        do_::MallArticlesSub{.ArticleId = 1, .ShopId = 2, .ViewId = 3, .Title = "Hilfe"},
                        "SELECT CONCAT_WS('|', COUNT(*), MAX(title), MAX(content)) FROM mall_articles_sub"),
              "1|Hilfe|texte");
    EXPECT_EQ(
        TwoWrites(ctx_, dao::MallArticlesCatsSub, &dao::MallArticlesCatsSubDao::UpsertCatsSub,
                  &dao::MallArticlesCatsSubDao::UpsertCatsSubAiIs1,
                  do_::MallArticlesCatsSub{.CatId = 1, .ShopId = 2, .ViewId = 3, .Name = "FAQ", .Sort = 5},
                  do_::MallArticlesCatsSub{.CatId = 1, .ShopId = 2, .ViewId = 3, .Name = "Fragen"},
                  "SELECT CONCAT_WS('|', COUNT(*), MAX(name), MAX(sort)) FROM mall_articles_cats_sub"),
        "1|Fragen|5");
}

// Article 1 has ai on and two views, article 2 has ai off and one view, so both the switch and the
// deletes can be checked against a neighbour.
TEST_F(PerView, ArticleAiSwitchAndDeletes) {
    daotest::Db().Exec("INSERT INTO mall_articles (article_id, shop_id, ai) VALUES (1, 2, 1), (2, 2, 0)");
    daotest::Db().Exec(
        "INSERT INTO mall_articles_sub (article_id, shop_id, view_id) VALUES (1, 2, 3), (1, 2, 4), (2, 2, "
        "3)");
    EXPECT_TRUE(dao::MallArticles.AiEnable(ctx_, 1));
    EXPECT_FALSE(dao::MallArticles.AiEnable(ctx_, 2));
    // An article that does not exist counts as switched off and raises no error.
    EXPECT_FALSE(dao::MallArticles.AiEnable(ctx_, 9));
    // The second round finds nothing left to delete and must pass without an exception.
    for (int round = 0; round < 2; ++round) {
        dao::MallArticlesSub.DeleteArticlesSubFromArticleId(ctx_, 1);
        dao::MallArticles.DeleteArticlesFromArticleId(ctx_, 1);
    }
    // One call removed both views of article 1; had one survived, its id would appear in this list
    // beside 2.
    EXPECT_EQ(Cell("SELECT GROUP_CONCAT(article_id) FROM mall_articles_sub"), "2");
    EXPECT_EQ(Cell("SELECT GROUP_CONCAT(article_id) FROM mall_articles"), "2");
}

}  // namespace
}  // namespace dao_perview_test
