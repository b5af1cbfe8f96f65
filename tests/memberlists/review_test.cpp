// Reviews: written for a SKU of the visited shop, updated only by their author, listed per shop
// and member on the storefront and per shop on the console.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tests/memberlists/lists_env.h"

namespace liststest {
namespace {

// Fixture for the review tests. Each test starts with SKU 11 in shop 1 and SKU 22 in shop 2, posts
// reviews over the storefront and then checks the stored row or the listed ids. The two SKUs in
// different shops are what make the shop checks possible.
class Reviews : public Lists {
protected:
    void SetUp() override {
        // The base setup runs first because the insert below already works on db_.
        Lists::SetUp();
        db_->Exec("INSERT INTO mall_skus (sku_id, shop_id, good_id) VALUES (11, 1, 7), (22, 2, 8)");
    }
    // An id of 0 asks for a new review, any other id for an update. The goods id is 7 for SKU 11
    // and 8 for every other SKU, so the unknown SKU 99 is sent with goods 8 and order "o-99".
    static Json Review(int64_t sku, const std::string& text, int64_t id = 0) {
        return {{"review_id", id},
                {"order_id", "o-" + std::to_string(sku)},
                {"goods_id", sku == 11 ? 7 : 8},
                {"sku_id", sku},
                {"grade", 5},
                {"review_content", text}};
    }
    // A review request in the SKU's own shop.
    static Json Write(int64_t sku, const std::string& text, const std::string& token, int64_t id = 0) {
        // SKU 22 goes to shop two and any other SKU to shop one. A test that needs a SKU and a
        // shop that don't match has to call Mall itself.
        return Mall("/mall/review/add", Review(sku, text, id), token, sku == 22 ? kShopTwo : kShopOne);
    }
    // A set drops order and repeats, so callers check the order and the total count separately.
    static std::set<int64_t> Ids(const Json& list) {
        std::set<int64_t> out;
        for (const auto& r : list) out.insert(r["review_id"].get<int64_t>());
        return out;
    }
};

TEST_F(Reviews, AddStampsTheSkusShopAndGuardsOwnership) {
    std::string alice = TokenOf(1), bob = TokenOf(2);
    Json r = Write(22, "fine", alice);
    ASSERT_EQ(r["code"], 0) << r.dump();
    int64_t id = r["data"]["review_id"];
    // The request body names neither shop nor member, yet the row starts with 2|1: shop 2 and
    // member 1, alice.
    EXPECT_EQ(One("SELECT CONCAT_WS('|', shop_id, member_id, order_id, goods_id, grade, review_content) FROM "
                  "mall_review WHERE review_id = " +
                  std::to_string(id)),
              "2|1|o-22|8|5|fine");

    struct Case {
        const char* name;
        std::string token;
        Json body;
        int code;
    } cases[] = {
        {"an unknown SKU", alice, Review(99, "ghost"), 3603},
        {"another shop's SKU", alice, Review(11, "elsewhere"), 3603},
        {"another member's review", bob, Review(22, "hijack", id), 2201},
        {"an unknown review", alice, Review(22, "hijack", id + 1000), 2201},
        {"no token", "", Review(22, "anon"), 61},
    };
    // Each case is sent to shop two, which is what makes SKU 11 a foreign SKU here.
    for (const auto& c : cases)
        EXPECT_EQ(Mall("/mall/review/add", c.body, c.token, kShopTwo)["code"], c.code) << c.name;
    // One row with its first text shows that no refused case inserted or changed anything.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_review"), "1");
    EXPECT_EQ(One("SELECT review_content FROM mall_review"), "fine");

    // The author may move a review to another SKU. The id stays, while shop_id and sku_id follow
    // the new SKU from 2 and 22 to 1 and 11.
    Json update = Write(11, "better", alice, id);
    ASSERT_EQ(update["code"], 0) << update.dump();
    EXPECT_EQ(update["data"]["review_id"], id);
    EXPECT_EQ(One("SELECT CONCAT_WS('|', shop_id, sku_id, review_content) FROM mall_review"), "1|11|better");
}

TEST_F(Reviews, BannedMembersCannotReviewInTheSkusShop) {
    // Tokens issued before the bans.
    std::map<int64_t, std::string> tokens{{2, TokenOf(2)}, {3, TokenOf(3)}};
    // The second argument is the scope of the ban: 0 for the platform, 1 for shop 1.
    Ban(2, 0);
    Ban(3, 1);
    struct Case {
        int64_t member;
        int64_t sku;
        int code;
    } cases[] = {
        {2, 22, 7008},  // banned on the platform
        {3, 11, 7008},  // banned in the visited shop
        {3, 22, 0},     // in another shop
    };
    for (const auto& c : cases)
        EXPECT_EQ(Write(c.sku, "x", tokens[c.member])["code"], c.code) << c.member << "/" << c.sku;
    // Of the three writes, just the one by member 3 in shop 2 is stored.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_review"), "1");
}

TEST_F(Reviews, ListsByShopMemberAndConsoleShop) {
    int64_t a1 = Write(11, "a1", TokenOf(1))["data"]["review_id"];
    int64_t a2 = Write(22, "a2", TokenOf(1))["data"]["review_id"];
    int64_t b1 = Write(11, "b1", TokenOf(2))["data"]["review_id"];
    int64_t c1 = Write(11, "c1", TokenOf(3))["data"]["review_id"];
    // The author is deleted after writing, so c1 stays behind as a review without a member row.
    db_->Exec("DELETE FROM mall_members WHERE member_id = 3");

    struct Case {
        const char* name;
        std::string token;
        Json body;
        std::set<int64_t> ids;
        // Cases that leave out the last value are asked in shop one.
        const char* shop = kShopOne;
    } cases[] = {
        {"the member's own in the shop", TokenOf(1), Json::object(), {a1}},
        {"the member's own in the other shop", TokenOf(1), Json::object(), {a2}, kShopTwo},
        {"the shop's without a token", "", Json::object(), {a1, b1, c1}},
        {"an invalid token counts as none", "not-a-token", Json::object(), {a1, b1, c1}},
        {"by goods", "", {{"goods_id", 7}}, {a1, b1, c1}},
        {"by SKU and member", TokenOf(1), {{"sku_id", 22}}, {a2}, kShopTwo},
        {"by order", "", {{"order_id", "o-22"}}, {a2}, kShopTwo},
        {"by another shop's order", "", {{"order_id", "o-22"}}, {}},
    };
    // A valid token without filters narrows the list to that member: alice gets a1 where a request
    // without a token gets a1, b1 and c1.
    for (const auto& c : cases) {
        Json r = Mall("/mall/review/list", c.body, c.token, c.shop);
        ASSERT_EQ(r["code"], 0) << c.name << ": " << r.dump();
        EXPECT_EQ(Ids(r["data"]["list"]), c.ids) << c.name;
        EXPECT_EQ(r["data"]["total_count"], static_cast<int64_t>(c.ids.size())) << c.name;
    }

    Json all = Mall("/mall/review/list", {{"limit", 10}}, "");
    ASSERT_EQ(all["data"]["list"].size(), 3u);
    EXPECT_EQ(all["data"]["list"][0]["review_id"], c1);  // newest first
    EXPECT_EQ(all["data"]["list"][0]["nick"], "");       // its author is gone
    EXPECT_EQ(all["data"]["list"][1]["nick"], "bob");

    // The console lists its own shop's reviews, whatever shop_id the request names.
    for (Json body : {Json::object(), Json{{"shop_id", 2}}, Json{{"shop_id", 1}}}) {
        // Both consoles get the same body, so a shop_id in it that had any effect would make one
        // of the two answers wrong.
        Json one = Admin(1, "/admin/review/list", body);
        ASSERT_EQ(one["code"], 0) << one.dump();
        EXPECT_EQ(Ids(one["data"]["list"]), (std::set<int64_t>{a1, b1, c1})) << body.dump();
        Json two = Admin(2, "/admin/review/list", body);
        EXPECT_EQ(Ids(two["data"]["list"]), (std::set<int64_t>{a2})) << body.dump();
    }
}

}  // namespace
}  // namespace liststest
