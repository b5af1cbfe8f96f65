// Articles over HTTP: console saves (and their translation messages on the Redis stream),
// per-view rows, the overlay, the storefront reads and deletes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/shop/shop_env.h"

namespace shoptest {
namespace {

// Drives article saves, reads and deletes over HTTP and checks them in the JSON answer, in the
// MySQL tables and on the trans_article stream. The fixture empties the two article tables and the
// stream before a test, so the tests can assert absolute counts. Console calls go through Admin as
// a given shop, storefront calls through Mall with a cookie that names a domain and a locale. A
// row in mall_articles_sub overlays its row in mall_articles for one view, and the read tests pin
// down which of the two supplies a field.
constexpr const char* kCookieFr = "domain=a.example; vsf-locale=fr-FR";

// The view ids differ between shops on purpose: 7 and 9 belong to shop 101, 20 and 21 to shop 202,
// 30 to shop 1. A test can therefore send a view that exists but belongs to someone else, such as
// 21 from shop 101.
class Articles : public Shops {
protected:
    void SetUp() override {
        // Must run first: the inserts below go through db_ and add to what the base fixture
        // prepares.
        Shops::SetUp();
        db_->Exec(
            "DELETE FROM mall_articles; DELETE FROM mall_articles_sub;"
            "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, auto_trans, is_default) "
            "VALUES (7, 101, 'default', 'en-US', 'USD', 0, 1), (9, 101, 'France', 'fr-FR', 'EUR', 0, 0), "
            "(20, 202, 'default', 'en-US', 'USD', 0, 1), (21, 202, 'France', 'fr-FR', 'EUR', 0, 0), "
            "(30, 1, 'France', 'fr-FR', 'EUR', 0, 0);"
            "INSERT INTO mall_shop_domain (shop_id, domain) VALUES (101, 'a.example')");
        ClearStream("trans_article");
    }
    // Saves through the console and returns the article's id; with an article_id in the body it
    // edits instead. The check is an EXPECT because gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    static int64_t AddArticle(int64_t shop, const Json& body) {
        Json r = Admin(shop, "/admin/article/add", body);
        EXPECT_EQ(r["code"], 0) << r.dump();
        return r["data"]["article_id"].get<int64_t>();
    }
};

TEST_F(Articles, ConsoleSaveQueuesTheSavedArticleOnly) {
    // The body asks for shop 202 while the caller is shop A; the stored row must carry 101, so the
    // caller's shop wins over the body.
    int64_t id = AddArticle(kShopA, {{"title", "Help"}, {"shop_id", 202}, {"status", 1}});
    EXPECT_EQ(One("SELECT shop_id FROM mall_articles WHERE article_id = " + std::to_string(id)), "101");
    auto msgs = Stream("trans_article");
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0]["shop_id"], kShopA);
    EXPECT_EQ(msgs[0]["article_id"], id);
    EXPECT_EQ(msgs[0]["lang"], "");
    // 19 is the length of a time such as 2020-01-01 00:00:00.
    EXPECT_EQ(msgs[0]["time"].get<std::string>().size(), 19u);

    // Failed saves queue nothing: another shop's article, an unknown id.
    EXPECT_EQ(Admin(kShopB, "/admin/article/add", {{"article_id", id}, {"title", "x"}})["code"], 3504);
    EXPECT_NE(Admin(kShopA, "/admin/article/add", {{"article_id", id + 100}, {"title", "x"}})["code"], 0);
    EXPECT_EQ(Stream("trans_article").size(), 1u);

    // An update writes every column and moves the save time.
    db_->Exec("UPDATE mall_articles SET create_time = '2020-01-01 00:00:00'");
    AddArticle(kShopA, {{"article_id", id}, {"title", "Help 2"}, {"sort", 4}});
    // Status was 1 at creation and is absent from the edit, so it falls to 0. The last field is
    // MySQL's 1 for a true comparison: the year was forced back to 2020 above, and the save moved
    // it on. The query has no WHERE because the table holds this one article.
    EXPECT_EQ(One("SELECT CONCAT(title, '|', sort, '|', status, '|', YEAR(create_time) > 2020) FROM mall_articles"),
              "Help 2|4|0|1");
    EXPECT_EQ(Stream("trans_article").size(), 2u);
}

// A category must be one of the caller's shop; type and status take only their listed values;
// a title of blanks is none. Nothing is saved or queued for a refused save.
TEST_F(Articles, RefusedReferencesAndValues) {
    db_->Exec(
        "DELETE FROM mall_articles_cats; INSERT INTO mall_articles_cats (cat_id, shop_id, name) VALUES "
        "(41, 101, 'Help'), (42, 202, 'Other')");
    // A missing category and one of shop B answer the same 2201, while values outside the
    // permitted ones answer 1. Only the first case is accepted.
    struct Case {
        const char* what;
        Json body;
        int64_t code;
    } cases[] = {
        {"own category", {{"title", "a"}, {"cat_id", 41}, {"type", 2}, {"status", 1}}, 0},
        {"missing category", {{"title", "a"}, {"cat_id", 999999}}, 2201},
        {"category of B", {{"title", "a"}, {"cat_id", 42}}, 2201},
        {"status 7", {{"title", "a"}, {"status", 7}}, 1},
        {"type 99", {{"title", "a"}, {"type", 99}}, 1},
        {"title of blanks", {{"title", "   "}}, 1},
    };
    for (const auto& c : cases) {
        // Counted anew in each round, because the accepted first case adds a row that the later
        // comparisons must include.
        std::string before = One("SELECT COUNT(*) FROM mall_articles");
        Json r = Admin(kShopA, "/admin/article/add", c.body);
        EXPECT_EQ(r["code"], c.code) << c.what << ": " << r.dump();
        if (c.code != 0) {
            EXPECT_EQ(One("SELECT COUNT(*) FROM mall_articles"), before) << c.what;
        }
    }
    // One message from the accepted case, none from the five refused ones.
    EXPECT_EQ(Stream("trans_article").size(), 1u);
    db_->Exec("DELETE FROM mall_articles_cats");
}

TEST_F(Articles, PerViewSaves) {
    int64_t own = AddArticle(kShopA, {{"title", "Own"}});
    int64_t other = AddArticle(kShopB, {{"title", "Other"}});
    // Order matters in the last two cases: both save article own in view 9, so the second has to
    // replace the first. A zero id or a view of shop B answers 3606; shop B's article with a valid
    // view answers 3504.
    struct Case {
        Json body;
        int code;
    } cases[] = {
        {{{"article_id", own}, {"view_id", 0}}, 3606},
        {{{"article_id", 0}, {"view_id", 9}}, 3606},
        {{{"article_id", own}, {"view_id", 21}}, 3606},
        {{{"article_id", other}, {"view_id", 9}}, 3504},
        {{{"article_id", own}, {"view_id", 9}, {"title", "Un"}}, 0},
        {{{"article_id", own}, {"view_id", 9}, {"title", "Deux"}, {"content", "c"}}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Admin(kShopA, "/admin/article/sub/add", c.body)["code"], c.code) << c.body.dump();
    // A single row with the later title shows that the second save updated the row of that article
    // and view instead of adding another.
    EXPECT_EQ(Column("SELECT CONCAT(article_id, '|', shop_id, '|', title, '|', content) FROM mall_articles_sub"),
              (std::vector<std::string>{std::to_string(own) + "|101|Deux|c"}));

    // Deleting removes the per-view rows of every view; another shop's article is refused.
    db_->Exec("INSERT INTO mall_articles_sub (article_id, shop_id, view_id, title) VALUES (" + std::to_string(own) +
              ", 101, 12, 't')");
    // The refused delete comes before the accepted one, while the article still exists; afterwards
    // the refusal could not be told from a missing article.
    EXPECT_EQ(Admin(kShopB, "/admin/article/delete", {{"article_id", own}})["code"], 3504);
    EXPECT_EQ(Admin(kShopA, "/admin/article/delete", {{"article_id", own}})["code"], 0);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_articles_sub"), "0");
    // Limited to shop 101 because shop B's article is still in the table.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_articles WHERE shop_id = 101"), "0");
}

TEST_F(Articles, OverlayAndStorefrontReads) {
    db_->Exec(
        "INSERT INTO mall_articles (article_id, shop_id, type, title, content, status, sort, ai) VALUES "
        "(1, 101, 1, 'Base', 'base body', 1, 1, 1), (2, 101, 1, 'Draft', 'd', 0, 2, 1), "
        "(3, 1, 2, 'Platform', 'p', 1, 0, 1), (4, 7, 1, 'Seven', 's', 1, 0, 1), (5, 101, 2, 'Other', 'o', 1, 3, 1), "
        "(6, 101, 1, 'Terms', 't', 1, 0, 1);"
        "INSERT INTO mall_articles_sub (article_id, shop_id, view_id, title, content, ai) VALUES "
        "(1, 101, 9, '', 'corps', 0), (2, 101, 9, 'Brouillon', 'b', 0), (3, 1, 30, 'Plateforme', 'pf', 0)");
    // Article 1 has a per-view row with a blank title, content 'corps' and ai 0. The blank title
    // falls back to the base, but ai 0 is taken as it is, although the base has 1.
    Json got = Admin(kShopA, "/admin/article/get", {{"article_id", 1}, {"view_id", 9}})["data"];
    EXPECT_EQ(got["title"], "Base");
    EXPECT_EQ(got["content"], "corps");
    EXPECT_EQ(got["ai"], 0);
    EXPECT_EQ(Admin(kShopB, "/admin/article/get", {{"article_id", 1}})["code"], 3504);

    // The storefront answers code 0 with null data where the console refuses. Article 2 is a
    // draft, 4 belongs to shop 7 and 99 does not exist. Article 3 belongs to shop 1 yet is
    // readable here, with the text of that shop's own French view 30.
    struct Case {
        int64_t id;
        std::string title;  // empty: no data
    } cases[] = {{1, "Base"}, {2, ""}, {3, "Plateforme"}, {4, ""}, {99, ""}};
    for (const auto& c : cases) {
        Json r = Mall("/mall/article/get", kCookieFr, {{"article_id", c.id}});
        EXPECT_EQ(r["code"], 0) << c.id << r.dump();
        if (c.title.empty()) {
            EXPECT_TRUE(r["data"].is_null()) << c.id << r.dump();
        } else {
            EXPECT_EQ(r["data"]["title"], c.title) << c.id;
        }
    }

    // The console list keeps drafts and shows the view of each row.
    Json list = Admin(kShopA, "/admin/article/list", {{"view_id", 9}})["data"];
    // Articles 1, 2, 5 and 6 belong to shop 101. They come by sort, highest first: 5 (3), 2 (2), 1
    // (1), 6 (0). Article 6 has no per-view row, so its view_id is 0.
    EXPECT_EQ(list["total_count"], 4);
    EXPECT_EQ(list["list"][0]["article_id"], 5);
    EXPECT_EQ(list["list"][1]["title"], "Brouillon");
    EXPECT_EQ(list["list"][2]["view_id"], 9);
    EXPECT_EQ(list["list"][3]["view_id"], 0);

    // The menu list groups published articles by type; new_list has no drafts.
    Json menu = Mall("/mall/article/list", kCookieFr, Json::object())["data"]["list"];
    // Types are the keys: 1 and 6 under "1", 5 under "2". Article 3, also type 2, is readable by
    // id but does not appear in this list.
    ASSERT_EQ(menu.size(), 2u);
    ASSERT_EQ(menu["1"].size(), 2u);
    EXPECT_EQ(menu["2"].size(), 1u);
    for (const auto& a : menu["1"]) {
        if (a["article_id"] != 1) continue;
        // The overlay: the base title, the view's content, the row's view and ai.
        EXPECT_EQ(a["title"], "Base");
        EXPECT_EQ(a["content"], "corps");
        EXPECT_EQ(a["view_id"], 9);
        EXPECT_EQ(a["ai"], 0);
    }
    Json fresh = Mall("/mall/article/new_list", kCookieFr, Json::object())["data"];
    // Articles 1, 5 and 6; the draft 2 is left out of the total as well as of the rows.
    EXPECT_EQ(fresh["total_count"], 3);
    for (const auto& a : fresh["list"]) EXPECT_EQ(a["status"], 1) << a.dump();
}

}  // namespace
}  // namespace shoptest
