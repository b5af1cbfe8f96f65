// The console's shop categories: save (create in the default view only, a known name answers
// its id, an edit rewrites every column), info, delete, the top-level list, per-view texts
// and the flat list with its view overlay. Shop A is 101, shop B 202.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/shop/shop_env.h"

namespace shoptest {
namespace {

// Checks shop categories in two fixtures: Cats covers the console's saves, reads and deletes,
// CatTree the storefront tree and the translation messages. Both seed fixed ids by SQL, call the
// endpoints, then compare the answer or read the tables back. Per-view rows in mall_cats_sub are
// laid over mall_cats, but the endpoints differ in which fields they overlay and in what they
// report when no per-view row exists, so the expected values belong to one endpoint and do not
// carry over to another.
class Cats : public Shops {
protected:
    void SetUp() override {
        Shops::SetUp();
        db_->Exec(
            "DELETE FROM mall_cats; DELETE FROM mall_cats_sub;"
            "INSERT INTO mall_cats (cat_id, shop_id, name, p_cat_id, weight, image_url, slug, ai) VALUES "
            "(1, 101, 'Shoes', 0, 5, 'i1', 's1', 1), (2, 101, 'Boots', 1, 6, 'i2', 's2', 1), "
            "(3, 202, 'Hats', 0, 7, 'i3', 's3', 1);"
            "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, is_default) VALUES "
            "(9, 101, 'France', 'fr-FR', 'EUR', 0)");
    }
    void TearDown() override { db_->Exec("DELETE FROM mall_cats; DELETE FROM mall_cats_sub"); }
};

TEST_F(Cats, SaveInfoDelete) {
    // The bodies send shop_id 1 while the caller is shop A, which shows that the body's shop has
    // no influence. The console tells a foreign id (1102) from an unknown one (1, "data is null").
    struct Case {
        const char* what;
        const char* path;
        Json body;
        int code;
        std::string msg;  // checked when not empty
    } cases[] = {
        {"create in a view",
         "/admin/cat/add",
         {{"shop_id", 1}, {"name", "New"}, {"view_id", 2}},
         1,
         "只有默认视图下才可以新增类目"},
        {"edit another shop's", "/admin/cat/add", {{"shop_id", 1}, {"cat_id", 3}, {"name", "x"}}, 1102, ""},
        {"info of another shop's", "/admin/cat/info", {{"cat_id", 3}}, 1102, ""},
        {"info of an unknown id", "/admin/cat/info", {{"cat_id", 999}}, 1, "data is null"},
        {"per-view text of another shop's",
         "/admin/cat/sub/add",
         {{"cat_id", 3}, {"shop_id", 1}, {"view_id", 9}},
         1102,
         ""},
    };
    for (const auto& c : cases) {
        Json r = Admin(kShopA, c.path, c.body);
        EXPECT_EQ(r["code"], c.code) << c.what << ": " << r.dump();
        if (!c.msg.empty()) {
            EXPECT_EQ(r["message"], c.msg) << c.what;
        }
    }

    // A name the shop has answers its id; another shop's name does not count.
    EXPECT_EQ(Admin(kShopA, "/admin/cat/add", {{"shop_id", 1}, {"name", "Boots"}})["data"]["cat_id"], 2);
    Json created = Admin(kShopA, "/admin/cat/add", {{"shop_id", 1}, {"name", "Hats"}});
    ASSERT_EQ(created["code"], 0) << created.dump();
    // "Hats" exists only as category 3 of shop B, so shop A gets a new row, whose id must lie
    // above the seeded 1 to 3.
    EXPECT_GT(created["data"]["cat_id"].get<int64_t>(), 3);

    // An edit with only a name resets parent, icon and weight to the defaults.
    ASSERT_EQ(Admin(kShopA, "/admin/cat/add", {{"shop_id", 1}, {"cat_id", 2}, {"name", "Boot"}})["code"], 0);
    // Row 2 began as parent 1, weight 6, icon i2 and ends as parent 0, weight 1, icon http. A
    // caller that wants to keep a field has to send it again. The shop stays 101 despite the
    // shop_id of 1 in the body.
    EXPECT_EQ(
        One("SELECT CONCAT(shop_id, ' ', name, ' ', p_cat_id, ' ', weight, ' ', image_url) FROM mall_cats "
            "WHERE cat_id = 2"),
        "101 Boot 0 1 http");

    // Per-view text without a name stores the default name as name and slug; info overlays it.
    ASSERT_EQ(Admin(kShopA, "/admin/cat/sub/add",
                    {{"cat_id", 1}, {"shop_id", 1}, {"view_id", 9}, {"ai", 1}})["code"],
              0);
    // The defaults are written into the per-view row itself: weight 1 and icon http are stored,
    // not left blank for a later fallback.
    EXPECT_EQ(
        One("SELECT CONCAT(shop_id, ' ', name, ' ', slug, ' ', weight, ' ', image_url) FROM mall_cats_sub "
            "WHERE cat_id = 1 AND view_id = 9"),
        "101 衣服 衣服 1 http");
    // Info takes only part of the per-view row: the name comes from the view, while slug stays the
    // base "s1" and view_id stays 0, even though the stored per-view slug is not blank.
    Json info = Admin(kShopA, "/admin/cat/info", {{"cat_id", 1}, {"view_id", 9}});
    EXPECT_EQ(info["data"]["name"], "衣服") << info.dump();
    EXPECT_EQ(info["data"]["slug"], "s1");
    EXPECT_EQ(info["data"]["view_id"], 0);

    // A delete is confined to the caller's shop.
    EXPECT_EQ(Admin(kShopA, "/admin/cat/delete", {{"cat_id", 3}})["code"], 0);
    EXPECT_EQ(Admin(kShopA, "/admin/cat/delete", {{"cat_id", 2}})["code"], 0);
    // Deleting shop B's category 3 answers 0 like a real delete, so only the table shows that the
    // row survived. The bound of 3 keeps out the "Hats" row created earlier in this test.
    EXPECT_EQ(Column("SELECT cat_id FROM mall_cats WHERE cat_id <= 3 ORDER BY cat_id"),
              (std::vector<std::string>{"1", "3"}));
}

TEST_F(Cats, ParentListAndList) {
    // Leaves shop B without categories, to show that an empty parent list is answered as an error,
    // code 1 with a message, and not as an empty list.
    db_->Exec("DELETE FROM mall_cats WHERE shop_id = 202");
    Json empty = Admin(kShopB, "/admin/cat/parent/list", Json::object());
    EXPECT_EQ(empty["code"], 1);
    EXPECT_EQ(empty["message"], "父级类目列表为空");

    db_->Exec(
        "INSERT INTO mall_cats_sub (cat_id, shop_id, name, view_id, weight, image_url, slug, ai) VALUES "
        "(1, 101, 'Chaussures', 9, 0, '', '', 1)");
    Json top = Admin(kShopA, "/admin/cat/parent/list", {{"view_id", 9}});
    // Only Shoes is top level; Boots has parent 1. The name comes from view 9, and since the
    // per-view weight is 0 the base weight 5 is shown.
    ASSERT_EQ(top["data"]["list"].size(), 1u) << top.dump();
    EXPECT_EQ(top["data"]["list"][0]["name"], "Chaussures");
    EXPECT_EQ(top["data"]["list"][0]["weight"], 5);
    EXPECT_EQ(top["data"]["list"][0]["view_id"], 9);

    // No per-view name matches: base rows with view 0.
    Json miss = Admin(kShopA, "/admin/cat/list", {{"view_id", 9}, {"name", "Boo"}});
    // "Boo" matches Boots in the base table only, and the view has no matching name, so the search
    // falls back to base rows.
    ASSERT_EQ(miss["data"]["list"].size(), 1u) << miss.dump();
    EXPECT_EQ(miss["data"]["list"][0]["name"], "Boots");
    EXPECT_EQ(miss["data"]["list"][0]["view_id"], 0);
    // A per-view name matches: the per-view rows themselves.
    Json hit = Admin(kShopA, "/admin/cat/list", {{"view_id", 9}, {"name", "Chaus"}});
    ASSERT_EQ(hit["data"]["list"].size(), 1u) << hit.dump();
    EXPECT_EQ(hit["data"]["list"][0]["view_id"], 9);
    // No name: overlaid base rows; without a per-view row view_id and ai are 0.
    Json all = Admin(kShopA, "/admin/cat/list", {{"view_id", 9}, {"shop_id", kShopB}, {"limit", 5}});
    // The shop_id of shop B in the body is ignored: both rows are shop A's.
    ASSERT_EQ(all["data"]["list"].size(), 2u) << all.dump();
    EXPECT_EQ(all["data"]["total_count"], 2);
    EXPECT_EQ(all["data"]["limit"], 5);
    // Shoes (weight 5) stands before Boots (weight 6), so this list does not put the heaviest
    // first.
    EXPECT_EQ(all["data"]["list"][0]["name"], "Chaussures");
    EXPECT_EQ(all["data"]["list"][1]["view_id"], 0);
    // Boots has ai 1 in the base row, yet 0 is reported because view 9 has no row for it. The
    // storefront tree below behaves differently and shows the base ai.
    EXPECT_EQ(all["data"]["list"][1]["ai"], 0);
}

}  // namespace
}  // namespace shoptest

namespace shoptest {
namespace {

// The seeded goods test the counting: B has three with on_shelves 1, one with 2 and one that
// belongs to shop 202; D has five of its own; E, a level below B, has one. The per-view row of B
// is blank with ai 0, while that of C sets a name and weight 7.
class CatTree : public Shops {
protected:
    void SetUp() override {
        Shops::SetUp();
        // A(10) with children B(11) and C(12), D(13) alone, E(14) under B; shop B's F(20).
        db_->Exec(
            "DELETE FROM mall_cats; DELETE FROM mall_cats_sub; DELETE FROM mall_goods;"
            "INSERT INTO mall_cats (cat_id, shop_id, name, p_cat_id, weight, image_url, slug, ai) VALUES "
            "(10, 101, 'A', 0, 1, '', 'a', 1), (11, 101, 'B', 10, 4, 'ib', 'b', 1), (12, 101, 'C', 10, 1, "
            "'', 'c', 1), "
            "(13, 101, 'D', 0, 1, '', 'd', 1), (14, 101, 'E', 11, 1, '', 'e', 1), (20, 202, 'F', 0, 1, '', "
            "'f', 1);"
            "INSERT INTO mall_cats_sub (cat_id, shop_id, name, view_id, weight, image_url, slug, ai) VALUES "
            "(11, 101, '', 3, 0, '', '', 0), (12, 101, 'Cé', 3, 7, '', '', 1);"
            "INSERT INTO mall_goods (shop_id, cat_id, title, on_shelves) VALUES "
            "(101, 11, 'b1', 1), (101, 11, 'b2', 1), (101, 11, 'b3', 1), (101, 11, 'b4', 2), "
            "(101, 13, 'd1', 1), (101, 13, 'd2', 1), (101, 13, 'd3', 1), (101, 13, 'd4', 1), (101, 13, 'd5', "
            "1), "
            "(101, 14, 'e1', 1), (202, 11, 'other', 1);"
            "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, auto_trans, is_default) "
            "VALUES (3, 101, 'France', 'fr-FR', 'EUR', 0, 0);"
            "INSERT INTO mall_shop_domain (shop_id, domain) VALUES (101, 'a.example')");
        ClearStream("trans_cats");
    }
    // Also removes the view and domain rows that SetUp added, and the messages left by the save
    // test.
    void TearDown() override {
        db_->Exec(
            "DELETE FROM mall_cats; DELETE FROM mall_cats_sub; DELETE FROM mall_goods; "
            "DELETE FROM mall_shop_view; DELETE FROM mall_shop_domain");
        ClearStream("trans_cats");
    }
    // Renders a category as "name|count|weight|view_id|ai", so a whole tree can be compared as
    // lines of text.
    static std::string Line(const Json& c) {
        return c["name"].get<std::string>() + "|" + std::to_string(c["count"].get<int64_t>()) + "|" +
               std::to_string(c["weight"].get<int64_t>()) + "|" +
               std::to_string(c["view_id"].get<int64_t>()) + "|" + std::to_string(c["ai"].get<int64_t>());
    }
};

TEST_F(CatTree, StorefrontTreeCountsOwnOnShelfGoods) {
    const char* cookie = "domain=a.example; vsf-locale=fr-FR";
    // Page, limit and name are sent to show that they do not narrow the tree: page and limit are
    // echoed back, and "zzz" filters nothing.
    Json r = Mall("/mall/cat/list", cookie, {{"page", 2}, {"limit", 3}, {"name", "zzz"}});
    ASSERT_EQ(r["code"], 0) << r.dump();
    const Json& d = r["data"];
    // Counts all five categories of shop A, including E, which sits on the third level and is not
    // among the printed lines.
    EXPECT_EQ(d["total_count"], 5);
    EXPECT_EQ(d["page"], 2);
    EXPECT_EQ(d["limit"], 3);
    std::vector<std::string> lines;
    for (const auto& top : d["list"]) {
        lines.push_back(Line(top));
        for (const auto& sub : top["sub_cats"]) lines.push_back("  " + Line(sub));
    }
    // B counts b1 to b3 only; b4 has on_shelves 2 and the fifth belongs to another shop. A shows
    // 3, the sum of its children (0 + 3), and D, without children, shows 0 despite its five goods.
    // Children are sorted by the overlaid weight, highest first: C has 7 from the view, B keeps
    // its base 4 because the per-view weight is 0. B's blank per-view name also falls back, but
    // its ai 0 is used.
    EXPECT_EQ(lines, (std::vector<std::string>{"D|0|1|0|1", "A|3|1|0|1", "  Cé|0|7|3|1", "  B|3|4|3|0"}))
        << d.dump();

    Json info = Mall("/mall/cat/info", cookie, {{"cat_id", 12}});
    EXPECT_EQ(info["data"]["name"], "Cé") << info.dump();
    // Category 20 belongs to shop B. The storefront answers as if it did not exist, where the
    // console gives 1102.
    Json other = Mall("/mall/cat/info", cookie, {{"cat_id", 20}});
    EXPECT_EQ(other["code"], 1);
    EXPECT_EQ(other["message"], "data is null");
}

TEST_F(CatTree, SavesQueueTranslation) {
    EXPECT_EQ(Admin(kShopA, "/admin/cat/add", {{"shop_id", 1}, {"name", "New"}, {"view_id", 2}})["code"], 1);
    EXPECT_EQ(Admin(kShopA, "/admin/cat/add", {{"shop_id", 1}, {"cat_id", 20}, {"name", "x"}})["code"], 1102);
    // Checked before the first accepted save, so a message from either refused call would be seen
    // here.
    EXPECT_TRUE(Stream("trans_cats").empty());
    ASSERT_EQ(Admin(kShopA, "/admin/cat/add", {{"shop_id", 1}, {"name", "New"}})["code"], 0);
    auto queued = Stream("trans_cats");
    // One accepted save gives one message. It names the caller's shop, not the shop_id of 1 from
    // the body.
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0]["shop_id"], kShopA) << queued[0].dump();
    EXPECT_EQ(queued[0]["lang"], "");
}

}  // namespace
}  // namespace shoptest
