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

namespace {

using daotest::Cell;
using daotest::CodeOf;

class PerView : public ::testing::Test {
protected:
    void SetUp() override {
        daotest::Db();
        daotest::Clear({"mall_goods_sub", "mall_cats_sub", "mall_sku_props_sub", "mall_sku_values_sub",
                        "mall_articles", "mall_articles_sub", "mall_articles_cats_sub"});
    }
    static do_::MallGoodsSub Goods(int64_t good, int64_t shop, int64_t view) {
        do_::MallGoodsSub r;
        r.GoodId = good;
        r.ShopId = shop;
        r.ViewId = view;
        return r;
    }
    model::Context ctx_ = model::Context::Background();
};

TEST_F(PerView, UpsertKeepsTheOtherColumnsInBothVariants) {
    using Writer =
        void (dao::MallGoodsSubDao::*)(model::Context&, const std::vector<do_::MallGoodsSub>&) const;
    for (Writer w : {&dao::MallGoodsSubDao::UpsertGoodsSub, &dao::MallGoodsSubDao::UpsertGoodsSubAiIs1}) {
        daotest::Clear({"mall_goods_sub"});
        auto title = Goods(5, 2, 3);
        title.Title = "Chemise";
        title.Slug = "chemise";
        (dao::MallGoodsSub.*w)(ctx_, {title});
        daotest::Db().Exec("UPDATE mall_goods_sub SET ai = 0");  // AI switched off for this row
        auto desc = Goods(5, 2, 3);
        desc.Desc = "Coton";
        (dao::MallGoodsSub.*w)(ctx_, {desc});
        EXPECT_EQ(Cell("SELECT COUNT(*) FROM mall_goods_sub"), "1");
        EXPECT_EQ(Cell("SELECT CONCAT_WS('|', title, slug, `desc`, ai) FROM mall_goods_sub"),
                  "Chemise|chemise|Coton|0");
        (dao::MallGoodsSub.*w)(ctx_, {});  // nothing to write
    }
}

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

TEST_F(PerView, EveryWriterUpsertsByItsKey) {
    do_::MallCatsSub cat;
    cat.CatId = 1;
    cat.ShopId = 2;
    cat.ViewId = 3;
    cat.Name = "Chemises";
    cat.Weight = 4;
    dao::MallCatsSub.UpsertCatsSub(ctx_, {cat});
    cat.Weight.reset();
    cat.Name = "Hemden";
    dao::MallCatsSub.UpsertCatsSubAiIs1(ctx_, {cat});
    EXPECT_EQ(Cell("SELECT CONCAT_WS('|', COUNT(*), MAX(name), MAX(weight)) FROM mall_cats_sub"),
              "1|Hemden|4");

    do_::MallSkuPropsSub prop;
    prop.PropId = 1;
    prop.ViewId = 3;
    prop.PropName = "Couleur";
    prop.ImgUrl = "p.png";
    dao::MallSkuPropsSub.UpdateSkuProps(ctx_, {prop});
    prop.ImgUrl.reset();
    prop.PropName = "Farbe";
    dao::MallSkuPropsSub.UpdateSkuPropsAiIs1(ctx_, {prop});
    EXPECT_EQ(Cell("SELECT CONCAT_WS('|', COUNT(*), MAX(prop_name), MAX(img_url)) FROM mall_sku_props_sub"),
              "1|Farbe|p.png");

    do_::MallSkuValuesSub val;
    val.ValueId = 1;
    val.ViewId = 3;
    val.PropValue = "Rouge";
    dao::MallSkuValuesSub.UpdatePropValue(ctx_, {val});
    val.PropValue = "Rot";
    dao::MallSkuValuesSub.UpdatePropValueAiIs1(ctx_, {val});
    EXPECT_EQ(Cell("SELECT CONCAT_WS('|', COUNT(*), MAX(prop_value)) FROM mall_sku_values_sub"), "1|Rot");

    do_::MallArticlesSub art;
    art.ArticleId = 1;
    art.ShopId = 2;
    art.ViewId = 3;
    art.Title = "Aide";
    art.Content = "texte";
    dao::MallArticlesSub.UpsertArticlesSub(ctx_, {art});
    art.Content.reset();
    art.Title = "Hilfe";
    dao::MallArticlesSub.UpsertArticlesSubAiIs1(ctx_, {art});
    EXPECT_EQ(Cell("SELECT CONCAT_WS('|', COUNT(*), MAX(title), MAX(content)) FROM mall_articles_sub"),
              "1|Hilfe|texte");

    do_::MallArticlesCatsSub acat;
    acat.CatId = 1;
    acat.ShopId = 2;
    acat.ViewId = 3;
    acat.Name = "FAQ";
    acat.Sort = 5;
    dao::MallArticlesCatsSub.UpsertCatsSub(ctx_, {acat});
    acat.Sort.reset();
    acat.Name = "Fragen";
    dao::MallArticlesCatsSub.UpsertCatsSubAiIs1(ctx_, {acat});
    EXPECT_EQ(Cell("SELECT CONCAT_WS('|', COUNT(*), MAX(name), MAX(sort)) FROM mall_articles_cats_sub"),
              "1|Fragen|5");
}

TEST_F(PerView, ArticleAiSwitchAndDeletes) {
    daotest::Db().Exec("INSERT INTO mall_articles (article_id, shop_id, ai) VALUES (1, 2, 1), (2, 2, 0)");
    daotest::Db().Exec(
        "INSERT INTO mall_articles_sub (article_id, shop_id, view_id) VALUES (1, 2, 3), (1, 2, 4), (2, 2, "
        "3)");
    EXPECT_TRUE(dao::MallArticles.AiEnable(ctx_, 1));
    EXPECT_FALSE(dao::MallArticles.AiEnable(ctx_, 2));
    EXPECT_FALSE(dao::MallArticles.AiEnable(ctx_, 9));
    for (int round = 0; round < 2; ++round) {
        dao::MallArticlesSub.DeleteArticlesSubFromArticleId(ctx_, 1);
        dao::MallArticles.DeleteArticlesFromArticleId(ctx_, 1);
    }
    EXPECT_EQ(Cell("SELECT GROUP_CONCAT(article_id) FROM mall_articles_sub"), "2");
    EXPECT_EQ(Cell("SELECT GROUP_CONCAT(article_id) FROM mall_articles"), "2");
}

}  // namespace
