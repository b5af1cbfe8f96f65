// The storefront sitemap over HTTP: the document's exact frame, addresses in the shopper's
// locale and view, escaping, the goods read failure, the cut at 50,000 addresses, and the kept
// document built by one request at a time.
#include "app/logic/mall/sitemap/sitemap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/dao/mall_goods.h"
#include "app/model/context.h"
#include "tests/shop/shop_env.h"
#include "tests/support/http_client.h"

namespace shoptest {
namespace {

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <urlset "
    "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xsi:schemaLocation=\"http://www.sitemaps.org/schemas/sitemap/0.9 "
    "http://www.sitemaps.org/schemas/sitemap/0.9/sitemap.xsd\" "
    "xmlns:image=\"http://www.google.com/schemas/sitemap-image/1.1\" "
    "xmlns:video=\"http://www.google.com/schemas/sitemap-video/1.1\" "
    "xmlns:geo=\"http://www.google.com/geo/schemas/sitemap/1.0\" "
    "xmlns:news=\"http://www.google.com/schemas/sitemap-news/0.9\" "
    "xmlns:mobile=\"http://www.google.com/schemas/sitemap-mobile/1.0\" "
    "xmlns:pagemap=\"http://www.google.com/schemas/sitemap-pagemap/1.0\" "
    "xmlns:xhtml=\"http://www.w3.org/1999/xhtml\" >";

class SiteMap : public Shops {
protected:
    void SetUp() override {
        Shops::SetUp();
        // Every test starts without kept documents.
        service::mall::RegisterSiteMap(std::make_shared<logic::mall::sSiteMap>());
        db_->Exec(
            "DELETE FROM mall_goods; DELETE FROM mall_goods_sub; DELETE FROM mall_articles;"
            "DELETE FROM mall_articles_sub;"
            "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, auto_trans, is_default) "
            "VALUES (7, 101, 'default', 'en-US', 'USD', 0, 1), (9, 101, 'France', 'fr-FR', 'EUR', 0, 0);"
            "INSERT INTO mall_shop_domain (shop_id, domain) VALUES (101, 'a.example'), (202, 'b.example');"
            "INSERT INTO mall_goods (good_id, shop_id, title, slug, image_url, on_shelves) VALUES "
            "(1, 101, 'Shirt', 'blue shirt', 'https://img.example/a b.png', 1), "
            "(2, 101, 'T恤 & <Co>', '', '', 2), (3, 101, 'Hat', '', 'h.png', 1), (4, 303, 'Else', 'e', '', "
            "1);"
            "INSERT INTO mall_goods_sub (good_id, shop_id, view_id, title, slug) VALUES "
            "(1, 101, 9, '', '中文 slug'), (2, 101, 9, 'Tee & <Co>', '');"
            "INSERT INTO mall_articles (article_id, shop_id, type, title, status) VALUES "
            "(5, 101, 1, 'Help', 1), (6, 101, 2, 'Draft', 0), (7, 202, 1, 'B draft', 0), (8, 303, 1, 'x', "
            "1)");
    }
    void TearDown() override { db_->Exec("DELETE FROM mall_goods; DELETE FROM mall_goods_sub"); }

    static httptest::Reply Get(const std::string& cookie, const std::string& target = "/mall/sitemap.xml") {
        httptest::Request req;
        req.target = target;
        if (!cookie.empty()) req.headers.emplace_back("Cookie", cookie);
        return httptest::Send(port_, req);
    }
    // The <url> elements of a document, each lastmod checked and replaced by "L".
    static std::vector<std::string> Urls(const std::string& doc) {
        EXPECT_EQ(doc.substr(0, kHead.size()), kHead);
        EXPECT_EQ(doc.find('\n'), std::string::npos);
        static const std::regex rfc3339("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ");
        std::vector<std::string> out;
        for (size_t at = doc.find("<url>"); at != std::string::npos; at = doc.find("<url>", at)) {
            size_t end = doc.find("</url>", at) + 6;
            std::string url = doc.substr(at, end - at);
            size_t from = url.find("<lastmod>") + 9, to = url.find("</lastmod>");
            EXPECT_TRUE(std::regex_match(url.substr(from, to - from), rfc3339)) << url;
            out.push_back(url.replace(from, to - from, "L"));
            at = end;
        }
        return out;
    }
    static std::string Page(const std::string& loc, const std::string& freq, const std::string& image = "") {
        return "<url><loc>" + loc + "</loc><lastmod>L</lastmod><changefreq>" + freq +
               "</changefreq><priority>0.5</priority>" + image + "</url>";
    }
    static std::string Image(const std::string& loc, const std::string& title) {
        return "<image:image><image:loc>" + loc + "</image:loc><image:title>" + title +
               "</image:title></image:image>";
    }
};

TEST_F(SiteMap, AddressesInTheShoppersLocaleAndView) {
    struct Case {
        std::string locale;
        std::vector<std::string> urls;
    } cases[] = {
        {"en-US",
         {Page("https://a.example", "daily"),
          Page("https://a.example/p/1/blue%20shirt", "weekly",
               Image("https://img.example/a%20b.png", "Shirt")),
          Page("https://a.example/p/2/", "weekly", Image("", "T恤 &amp; &lt;Co&gt;")),  // off shelf
          Page("https://a.example/p/3/", "weekly", Image("h.png", "Hat")),
          Page("https://a.example/a/5", "weekly")}},
        {"fr-FR",
         {Page("https://a.example/fr-FR", "daily"),
          Page("https://a.example/fr-FR/p/1/%E4%B8%AD%E6%96%87%20slug", "weekly",
               Image("https://img.example/a%20b.png", "Shirt")),
          // an empty slug with a view row takes the view's title
          Page("https://a.example/fr-FR/p/2/Tee%20&amp;%20%3CCo%3E", "weekly",
               Image("", "Tee &amp; &lt;Co&gt;")),
          Page("https://a.example/fr-FR/p/3/", "weekly", Image("h.png", "Hat")),
          Page("https://a.example/fr-FR/a/5", "weekly")}},
    };
    for (const auto& c : cases) {
        auto r = Get("domain=a.example; vsf-locale=" + c.locale);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.Header("Content-Type"), "application/xml");
        EXPECT_EQ(Urls(r.body), c.urls) << c.locale;
        EXPECT_EQ(r.body.substr(r.body.size() - 15), "</url></urlset>") << c.locale;
    }

    // A shop without goods and published articles: the home entry only, the whole document.
    auto r = Get("domain=b.example");
    auto urls = Urls(r.body);
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(kHead + urls[0] + "</urlset>",
              std::regex_replace(r.body, std::regex("<lastmod>[^<]*</lastmod>"), "<lastmod>L</lastmod>"));
    EXPECT_EQ(urls[0], Page("https://b.example/", "daily"));
}

TEST_F(SiteMap, PagesOfGoodsAnswerAsTheWholeRead) {
    model::Context ctx = model::Context::Background();
    for (int64_t view : {0, 9, 12}) {
        auto whole = dao::MallGoods.GetGoodByShopIdViewId(ctx, 101, view);
        ASSERT_EQ(whole.size(), 3u);
        for (size_t pageSize : {1, 2, 3, 1000}) {
            std::vector<entity::MallGoods> paged;
            size_t pages = 0;
            dao::MallGoods.EachGoodByShopIdViewId(ctx, 101, view, pageSize,
                                                  [&](std::vector<entity::MallGoods>& p) {
                                                      EXPECT_LE(p.size(), pageSize);
                                                      ++pages;
                                                      paged.insert(paged.end(), p.begin(), p.end());
                                                      return true;
                                                  });
            EXPECT_EQ(pages, (3 + pageSize - 1) / pageSize) << pageSize;
            ASSERT_EQ(paged.size(), whole.size()) << view << " " << pageSize;
            for (size_t i = 0; i < whole.size(); ++i) {
                EXPECT_EQ(paged[i].GoodId, whole[i].GoodId) << view;
                EXPECT_EQ(paged[i].Title, whole[i].Title) << view;
                EXPECT_EQ(paged[i].Slug, whole[i].Slug) << view;
                EXPECT_EQ(paged[i].ImageUrl, whole[i].ImageUrl) << view;
            }
        }
    }
    // A page that answers false ends the read.
    size_t pages = 0;
    dao::MallGoods.EachGoodByShopIdViewId(ctx, 101, 9, 1, [&](std::vector<entity::MallGoods>&) {
        ++pages;
        return false;
    });
    EXPECT_EQ(pages, 1u);
}

// A page's slugs, images and titles come from reads along three keys, merged by good_id: goods
// of another shop between the shop's ids, gift marks that split the titles' key and view rows of
// another view or shop change nothing of the document nor of any page size's goods.
TEST_F(SiteMap, GoodsAmongOtherShopsAndGiftMarks) {
    db_->Exec(
        "INSERT INTO mall_goods (good_id, shop_id, title, slug, image_url, isgift) VALUES "
        "(5, 101, 'Gift', 'gift', 'g.png', 1), (6, 303, 'Other', 'other', 'o.png', 0), "
        "(7, 101, 'Pen', '', 'p.png', -3);"
        "INSERT INTO mall_goods_sub (good_id, shop_id, view_id, title, slug) VALUES "
        "(5, 101, 9, 'Cadeau', ''), (5, 101, 12, 'Geschenk', 'geschenk'), (6, 303, 9, 'Autre', 'autre'), "
        "(7, 303, 9, 'Stylo', 'stylo')");
    EXPECT_EQ(Urls(Get("domain=a.example; vsf-locale=fr-FR").body),
              (std::vector<std::string>{
                  Page("https://a.example/fr-FR", "daily"),
                  Page("https://a.example/fr-FR/p/1/%E4%B8%AD%E6%96%87%20slug", "weekly",
                       Image("https://img.example/a%20b.png", "Shirt")),
                  Page("https://a.example/fr-FR/p/2/Tee%20&amp;%20%3CCo%3E", "weekly", Image("", "Tee &amp; &lt;Co&gt;")),
                  Page("https://a.example/fr-FR/p/3/", "weekly", Image("h.png", "Hat")),
                  Page("https://a.example/fr-FR/p/5/gift", "weekly", Image("g.png", "Cadeau")),
                  Page("https://a.example/fr-FR/p/7/", "weekly", Image("p.png", "Pen")),  // another shop's view row
                  Page("https://a.example/fr-FR/a/5", "weekly"),
              }));

    model::Context ctx = model::Context::Background();
    for (int64_t view : {9, 12}) {
        const auto whole = dao::MallGoods.GetGoodByShopIdViewId(ctx, 101, view);
        ASSERT_EQ(whole.size(), 5u);
        for (size_t pageSize : {1, 2, 4}) {
            std::vector<entity::MallGoods> paged;
            dao::MallGoods.EachGoodByShopIdViewId(ctx, 101, view, pageSize, [&](std::vector<entity::MallGoods>& p) {
                paged.insert(paged.end(), p.begin(), p.end());
                return true;
            });
            ASSERT_EQ(paged.size(), whole.size()) << view << " " << pageSize;
            for (size_t i = 0; i < whole.size(); ++i)
                EXPECT_EQ(std::tie(paged[i].GoodId, paged[i].Title, paged[i].Slug, paged[i].ImageUrl),
                          std::tie(whole[i].GoodId, whole[i].Title, whole[i].Slug, whole[i].ImageUrl))
                    << view << " " << pageSize;
        }
    }
}

// A goods that one of a page's reads misses (removed, or moved to another shop, between them) is
// left out, never listed with an empty text; so is one that only the later reads hold (added
// meanwhile).
TEST(GoodTextsJoin, AGoodsMissingFromAReadIsLeftOut) {
    auto texts = [](const std::string& prefix, std::vector<int64_t> ids) {
        std::vector<dao::GoodText> out;
        for (int64_t id : ids) out.emplace_back(id, prefix + std::to_string(id));
        return out;
    };
    struct Case {
        std::vector<int64_t> slugs, images, titles, listed;
    } cases[] = {
        {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
        {{1, 2, 3}, {1, 3}, {1, 2, 3}, {1, 3}},
        {{1, 2, 3}, {1, 2, 3}, {2}, {2}},
        {{1, 3}, {1, 2, 3, 4}, {0, 1, 2, 3}, {1, 3}},
        {{1, 2}, {}, {1, 2}, {}},
    };
    for (const auto& c : cases) {
        auto goods = dao::JoinGoodTexts(texts("s", c.slugs), texts("i", c.images), texts("t", c.titles));
        std::vector<int64_t> listed;
        for (const auto& g : goods) {
            listed.push_back(g.GoodId);
            const std::string id = std::to_string(g.GoodId);
            EXPECT_EQ(std::tie(g.Slug, g.ImageUrl, g.Title), std::make_tuple("s" + id, "i" + id, "t" + id));
        }
        EXPECT_EQ(listed, c.listed);
    }
}

// The served document is kept for the shop, view, domain and locale: a goods added meanwhile
// shows in another view's document, not in the kept one. Requests that come while it is built
// wait for that one build: with the goods table locked, one statement waits for it, not one per
// request, and every request gets the same document.
TEST_F(SiteMap, KeptAndBuiltOnce) {
    auto first = Get("domain=a.example; vsf-locale=fr-FR");
    ASSERT_EQ(first.status, 200);
    db_->Exec("INSERT INTO mall_goods (good_id, shop_id, title, slug) VALUES (10, 101, 'New', 'new')");
    auto again = Get("domain=a.example; vsf-locale=fr-FR");
    EXPECT_EQ(again.Header("Content-Type"), "application/xml");
    EXPECT_EQ(again.body, first.body);
    EXPECT_NE(Get("domain=a.example; vsf-locale=en-US").body.find("https://a.example/p/10/new"),
              std::string::npos);

    const std::string waiting = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" +
                                db_->Name() + "' AND STATE LIKE 'Waiting for table%'";
    std::thread locker([] { db_->Exec("LOCK TABLES mall_goods WRITE; DO SLEEP(3); UNLOCK TABLES"); });
    auto until = [](const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    const std::string sleeping = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" +
                                 db_->Name() + "' AND INFO LIKE 'DO SLEEP%'";
    EXPECT_TRUE(until([&] { return One(sleeping) == "1"; }));
    constexpr int kRequests = 8;
    std::vector<httptest::Reply> replies(kRequests);
    std::vector<std::thread> clients;
    for (int i = 0; i < kRequests; ++i)
        clients.emplace_back([&, i] { replies[i] = Get("domain=b.example; vsf-locale=fr-FR"); });
    EXPECT_TRUE(until([&] { return One(waiting) == "1"; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the later requests have come
    EXPECT_EQ(One(waiting), "1");
    for (auto& c : clients) c.join();
    locker.join();
    for (const auto& r : replies) {
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, replies[0].body);
    }
    EXPECT_NE(replies[0].body.find("https://b.example/fr-FR"), std::string::npos);
}

// Without a folder for the kept documents (the temporary folder is missing) the document is
// built in memory and answered all the same.
TEST_F(SiteMap, WithoutAFolderBuiltInMemory) {
    auto kept = Get("domain=a.example; vsf-locale=fr-FR");
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before ? before : "";
    ::setenv("TMPDIR", "/nonexistent/tarvo-sitemap-test", 1);
    service::mall::RegisterSiteMap(std::make_shared<logic::mall::sSiteMap>());
    auto built = Get("domain=a.example; vsf-locale=fr-FR");
    if (before)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_EQ(built.status, 200);
    EXPECT_EQ(built.Header("Content-Type"), "application/xml");
    EXPECT_EQ(Urls(built.body), Urls(kept.body));
}

TEST_F(SiteMap, FailuresAnswerTheEnvelope) {
    auto r = Get("");
    EXPECT_EQ(Json::parse(r.body)["message"], "no_url_find");

    db_->Exec("RENAME TABLE mall_goods TO mall_goods_away");
    r = Get("domain=a.example");
    db_->Exec("RENAME TABLE mall_goods_away TO mall_goods");
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.Header("Content-Type"), "application/xml");
    Json env = Json::parse(r.body, nullptr, false);
    EXPECT_EQ(env["code"], 2203) << r.body;
    EXPECT_TRUE(env["data"].is_null());
}

TEST_F(SiteMap, CutAtFiftyThousandAddresses) {
    db_->Exec(
        "INSERT INTO mall_goods (good_id, shop_id, title, slug) SELECT 100 + seq, 202, 'g', 's' "
        "FROM seq_1_to_50000;"
        "INSERT INTO mall_articles (article_id, shop_id, type, title, status) VALUES (9, 202, 1, 'Help', 1)");
    auto urls = Urls(Get("domain=b.example").body);
    ASSERT_EQ(urls.size(), 50000u);
    EXPECT_EQ(urls.front(), Page("https://b.example/", "daily"));
    // the home page and 49,999 goods: the last goods and the article are cut
    EXPECT_EQ(urls.back(), Page("https://b.example//p/50099/s", "weekly", Image("", "g")));
}

// A shop past the part size of goods (lowered here to 3) is served a sitemap index; its parts,
// one after the other, hold the whole list of the shop, each at most the part size. A shop at
// the part size keeps its one document, also as page 1.
TEST_F(SiteMap, IndexOverPartsPastThePartSize) {
    service::mall::RegisterSiteMap(std::make_shared<logic::mall::sSiteMap>(3));
    const std::string cookie = "domain=a.example; vsf-locale=fr-FR";
    auto whole = Urls(Get(cookie).body);
    ASSERT_EQ(whole.size(), 5u);  // home, 3 goods, the article
    EXPECT_EQ(Urls(Get(cookie, "/mall/sitemap.xml?page=1").body), whole);
    EXPECT_EQ(Json::parse(Get(cookie, "/mall/sitemap.xml?page=2").body)["code"], 2201);

    db_->Exec("INSERT INTO mall_goods (good_id, shop_id, title, slug) VALUES (10, 101, 'New', 'new'), "
              "(11, 101, 'Newer', 'newer')");
    service::mall::RegisterSiteMap(std::make_shared<logic::mall::sSiteMap>(3));  // nothing kept
    auto index = Get(cookie);
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.Header("Content-Type"), "application/xml");
    std::string body = std::regex_replace(index.body, std::regex("<lastmod>[^<]*</lastmod>"), "<lastmod>L</lastmod>");
    std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <sitemapindex "
        "xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
    for (int n = 1; n <= 3; ++n)
        expected += "<sitemap><loc>https://a.example/fr-FR/sitemap.xml?page=" + std::to_string(n) +
                    "</loc><lastmod>L</lastmod></sitemap>";
    EXPECT_EQ(body, expected + "</sitemapindex>");
    EXPECT_TRUE(std::regex_search(index.body, std::regex("<lastmod>\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ</lastmod>")));

    std::vector<std::string> all;
    for (int n = 1; n <= 3; ++n) {
        auto part = Urls(Get(cookie, "/mall/sitemap.xml?page=" + std::to_string(n)).body);
        EXPECT_LE(part.size(), 3u) << n;
        all.insert(all.end(), part.begin(), part.end());
    }
    whole.insert(whole.end() - 1, {Page("https://a.example/fr-FR/p/10/new", "weekly", Image("", "New")),
                                   Page("https://a.example/fr-FR/p/11/newer", "weekly", Image("", "Newer"))});
    EXPECT_EQ(all, whole);
    EXPECT_EQ(Json::parse(Get(cookie, "/mall/sitemap.xml?page=4").body)["code"], 2201);
}

}  // namespace
}  // namespace shoptest
