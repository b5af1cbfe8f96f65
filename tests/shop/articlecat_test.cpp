// Article categories over HTTP: saves (and their translation message), info, the per-view
// overlay and the name search of the lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/service/mall/articlecats.h"
#include "tests/shop/shop_env.h"

namespace shoptest {
namespace {

// Exercises article categories through the console and storefront endpoints, and in one place by
// calling the service directly. The fixture empties both category tables and the
// trans_article_cats stream, so row and message counts start from zero. One test follows a
// category through creation, edit and refused calls while watching the stream; the other seeds
// rows by SQL and compares the lists as compact strings. The sort column of the tables appears as
// weight in the JSON.
class ArticleCats : public Shops {
protected:
    void SetUp() override {
        Shops::SetUp();
        db_->Exec(
            "DELETE FROM mall_articles_cats; DELETE FROM mall_articles_cats_sub;"
            "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, auto_trans, is_default) "
            "VALUES (3, 101, 'France', 'fr-FR', 'EUR', 0, 0), (21, 202, 'France', 'fr-FR', 'EUR', 0, 0);"
            "INSERT INTO mall_shop_domain (shop_id, domain) VALUES (101, 'a.example')");
        ClearStream("trans_article_cats");
    }
    static size_t Queued() { return Stream("trans_article_cats").size(); }
    // Flattens a list to "name|weight|view_id" in the order received, so one vector comparison
    // covers content, overlay and sorting together.
    static std::vector<std::string> Names(const Json& list) {
        std::vector<std::string> out;
        for (const auto& c : list)
            out.push_back(c["name"].get<std::string>() + "|" + std::to_string(c["weight"].get<int64_t>()) + "|" +
                          std::to_string(c["view_id"].get<int64_t>()));
        return out;
    }
};

TEST_F(ArticleCats, SavesQueueOnlyAfterSuccess) {
    // A body without cat_id is a creation, and a creation that names a view is refused before
    // anything reaches the stream.
    Json r = Admin(kShopA, "/admin/article/cat/add", {{"name", "Help"}, {"view_id", 4}});
    EXPECT_EQ(r["code"], 1);
    EXPECT_EQ(r["message"], "只有默认视图下才可以新增类目");
    EXPECT_EQ(Queued(), 0u);

    // The shop_id of 202 is there to be ignored: the row is stored under the caller's 101.
    r = Admin(kShopA, "/admin/article/cat/add", {{"name", "Help"}, {"weight", 5}, {"shop_id", 202}});
    ASSERT_EQ(r["code"], 0) << r.dump();
    int64_t id = r["data"]["cat_id"];
    EXPECT_EQ(Queued(), 1u);
    EXPECT_EQ(One("SELECT shop_id FROM mall_articles_cats"), "101");
    EXPECT_EQ(Names(Admin(kShopA, "/admin/article/cat/list", Json::object())["data"]["list"]),
              (std::vector<std::string>{"Help|5|0"}));
    // The same name with a cat_id edits the row: weight goes from 5 to 2 and the list still has
    // one entry. Edits queue a message too, hence the count of 2 below.
    Admin(kShopA, "/admin/article/cat/add", {{"cat_id", id}, {"name", "Help"}, {"weight", 2}});
    EXPECT_EQ(Names(Admin(kShopA, "/admin/article/cat/list", Json::object())["data"]["list"]),
              (std::vector<std::string>{"Help|2|0"}));
    EXPECT_EQ(Queued(), 2u);

    // Another shop's category: refused, nothing queued.
    EXPECT_EQ(Admin(kShopB, "/admin/article/cat/add", {{"cat_id", id}, {"name", "x"}})["code"], 1102);
    EXPECT_EQ(Admin(kShopB, "/admin/article/cat/info", {{"cat_id", id}})["code"], 1102);
    // The two refusals differ in their cause. Here shop B uses its own view 21 on a category of
    // shop A and gets 1102; in the next call shop A uses its own category with shop B's view and
    // gets 3606.
    EXPECT_EQ(Admin(kShopB, "/admin/article/cat/sub/add", {{"cat_id", id}, {"shop_id", 202}, {"view_id", 21}})["code"],
              1102);
    EXPECT_EQ(Admin(kShopA, "/admin/article/cat/sub/add", {{"cat_id", id}, {"shop_id", 101}, {"view_id", 21}})["code"],
              3606);
    EXPECT_EQ(Queued(), 2u);
    // View 3 is valid but has no text for this category, so the base name is shown and ai is 0.
    Json info = Admin(kShopA, "/admin/article/cat/info", {{"cat_id", id}, {"view_id", 3}})["data"];
    EXPECT_EQ(info["ai"], 0);
    EXPECT_EQ(info["name"], "Help");
}

TEST_F(ArticleCats, ViewOverlayAndNameSearch) {
    db_->Exec(
        "INSERT INTO mall_articles_cats (cat_id, shop_id, name, sort, ai) VALUES (8, 101, 'Terms', 4, 1), "
        "(9, 101, 'Shipping', 6, 1), (10, 202, 'Other', 1, 1);"
        "INSERT INTO mall_articles_cats_sub (cat_id, shop_id, view_id, name, sort, ai) VALUES "
        "(9, 101, 3, 'Livraison', 0, 1)");
    // With no name, view 3 overlays the base rows: Livraison takes its name from the view but
    // weight 6 from the base, as its own is 0. A search that matches a per-view name returns the
    // per-view row itself, hence weight 0 for "vrai". "erm" matches no per-view name, so the base
    // rows are searched and answer with view 0. Without a view the base names stand. Higher
    // weights come first.
    struct Case {
        Json body;
        std::vector<std::string> names;
    } cases[] = {
        {{{"view_id", 3}}, {"Livraison|6|3", "Terms|4|0"}},
        {{{"view_id", 3}, {"name", "vrai"}}, {"Livraison|0|3"}},
        {{{"view_id", 3}, {"name", "erm"}}, {"Terms|4|0"}},
        {Json::object(), {"Shipping|6|0", "Terms|4|0"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Names(Admin(kShopA, "/admin/article/cat/list", c.body)["data"]["list"]), c.names) << c.body.dump();
    Json mall = Mall("/mall/article/cat/list", "domain=a.example; vsf-locale=fr-FR", Json::object())["data"];
    // The locale in the cookie selects view 3, so the result equals the first console case above.
    EXPECT_EQ(Names(mall["list"]), (std::vector<std::string>{"Livraison|6|3", "Terms|4|0"}));

    // Page 0 reads the first page and limit 0 ten rows.
    model::Context ctx = model::Context::Background();
    // Goes straight to the service, past the HTTP layer, so the zeros reach List unchanged.
    // Category 10 belongs to shop 202 and is missing from both the rows and the total.
    auto page = service::mall::ArticleCats().List(ctx, {"", 0, 0, 0, 101});
    EXPECT_EQ(page.List.size(), 2u);
    EXPECT_EQ(page.TotalCount, 2);
}

}  // namespace
}  // namespace shoptest
