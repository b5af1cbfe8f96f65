// Favourites (goods with the chosen SKU, listed with their rows) and mail subscriptions to a
// shop.
#include <gtest/gtest.h>

#include <map>

#include "tests/memberlists/lists_env.h"

namespace liststest {
namespace {

// Alice's counts move through 0, 2 and 0 while bob's single row for the same goods shows that
// favourites are kept per member.
TEST_F(Lists, FavouritesKeepOnePerGoodsAndSku) {
    db_->Exec(
        "INSERT INTO mall_goods (good_id, shop_id, title) VALUES (7, 1, 'Teapot');"
        "INSERT INTO mall_skus (sku_id, shop_id, good_id) VALUES (1, 1, 7), (2, 1, 7)");
    std::string alice = TokenOf(1), bob = TokenOf(2);
    EXPECT_EQ(Mall("/mall/fav/num", Json::object(), alice)["data"]["total_count"], 0);

    // SKU 1 is added twice. The repeat answers like a first add, with code 0 and an empty object,
    // and the count of 2 below shows that it made no third row.
    for (int sku : {1, 2, 1}) {
        Json r = Mall("/mall/fav/add", {{"good_id", 7}, {"sku_id", sku}}, alice);
        ASSERT_EQ(r["code"], 0) << r.dump();
        EXPECT_EQ(r["data"], Json::object());
    }
    Mall("/mall/fav/add", {{"good_id", 7}, {"sku_id", 1}}, bob);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_favs WHERE member_id = 1"), "2");
    EXPECT_EQ(Mall("/mall/fav/num", Json::object(), alice)["data"]["total_count"], 2);

    struct Case {
        Json body;
        const char* message;
    } refused[] = {
        {{{"sku_id", 1}}, "商品ID不能为空"},
        {{{"good_id", 7}}, "skuId不能为空"},
    };
    // Each body lacks one of the two ids. The message is compared exactly, the code only as not
    // zero.
    for (const auto& c : refused) {
        Json r = Mall("/mall/fav/add", c.body, alice);
        EXPECT_NE(r["code"], 0);
        EXPECT_EQ(r["message"], c.message) << r.dump();
    }

    // The SKU row of one favourite is gone: that entry carries no "sku".
    db_->Exec("DELETE FROM mall_skus WHERE sku_id = 2");
    Json list = Mall("/mall/fav/list", {{"page", 1}, {"limit", 10}}, alice);
    ASSERT_EQ(list["code"], 0) << list.dump();
    EXPECT_EQ(list["data"]["total_count"], 2);
    ASSERT_EQ(list["data"]["list"].size(), 2u);
    // SKU 2 is expected first even though SKU 1 was sent again after it, so a repeated add must
    // not move the older favourite to the front.
    const Json& newest = list["data"]["list"][0];
    const Json& oldest = list["data"]["list"][1];
    EXPECT_EQ(newest["sku_id"], 2);
    EXPECT_FALSE(newest.contains("sku")) << newest.dump();
    EXPECT_EQ(newest["goods"]["title"], "Teapot");
    EXPECT_EQ(oldest["sku"]["sku_id"], 1);
    EXPECT_EQ(oldest["goods"]["good_id"], 7);

    // The delete names the goods without a SKU and takes both of alice's rows, including the one
    // whose SKU row is gone.
    Json del = Mall("/mall/fav/delete", {{"good_id", 7}}, alice);
    EXPECT_EQ(del["code"], 0) << del.dump();
    EXPECT_EQ(Mall("/mall/fav/num", Json::object(), alice)["data"]["total_count"], 0);
    EXPECT_EQ(Mall("/mall/fav/num", Json::object(), bob)["data"]["total_count"], 1);
    EXPECT_EQ(Mall("/mall/fav/list", Json::object(), "")["code"], 61);
}

TEST_F(Lists, SubscriptionsPerShop) {
    std::string alice = TokenOf(1);
    // A member with no subscription still gets a result object, with id 0, so callers tell the two
    // states apart by the id.
    EXPECT_EQ(Mall("/mall/subscribes/list", Json::object(), alice)["data"]["result"]["id"], 0);
    // One member may subscribe several addresses in the same shop; it is the repeated address that
    // is refused further down.
    for (const char* email : {"a@x.test", "b@x.test"})
        ASSERT_EQ(Mall("/mall/subscribes/add", {{"email", email}}, alice)["code"], 0);
    // The address already used in shop 1 goes to shop 2. This reply is not checked here; the count
    // for shop 2 near the end proves the row.
    Mall("/mall/subscribes/add", {{"email", "a@x.test"}}, alice, kShopTwo);

    struct Case {
        const char* name;
        Json body;
        int code;
    } cases[] = {
        {"the same address again", {{"email", "a@x.test"}}, 2202},
        {"no address", Json::object(), -1},
    };
    for (const auto& c : cases) {
        Json r = Mall("/mall/subscribes/add", c.body, alice);
        // A code of -1 is a marker in the table, not an expected reply: such a case compares the
        // message instead of the code.
        if (c.code < 0) {
            EXPECT_EQ(r["message"], "邮箱不能为空") << c.name;
        } else {
            EXPECT_EQ(r["code"], c.code) << c.name << ": " << r.dump();
        }
    }
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_subscribes WHERE shop_id = 1"), "2");

    Json one = Mall("/mall/subscribes/list", Json::object(), alice);
    ASSERT_EQ(one["code"], 0) << one.dump();
    EXPECT_GT(one["data"]["result"]["id"], 0);
    EXPECT_EQ(one["data"]["result"]["shop_id"], 1);
    EXPECT_EQ(one["data"]["result"]["member_id"], 1);

    // The delete names no address: both rows of shop 1 go, while the row in shop 2 stays.
    EXPECT_EQ(Mall("/mall/subscribes/delete", Json::object(), alice)["code"], 0);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_subscribes WHERE shop_id = 1"), "0");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_subscribes WHERE shop_id = 2"), "1");
    EXPECT_EQ(Mall("/mall/subscribes/list", Json::object(), alice)["data"]["result"]["id"], 0);
}

TEST_F(Lists, BannedMembersCannotSubscribe) {
    // Tokens issued before the bans.
    std::map<int64_t, std::string> tokens{{1, TokenOf(1)}, {2, TokenOf(2)}, {3, TokenOf(3)}};
    Ban(2, 0);  // on the platform
    Ban(3, 1);  // in shop 1 only
    struct Case {
        int64_t member;
        const char* cookie;
        int code;
    } cases[] = {
        {2, kShopOne, 7008},
        {3, kShopOne, 7008},
        {3, kShopTwo, 0},
        {1, kShopOne, 0},
    };
    // Member 3 sends the same token with both cookies and is refused only in shop 1, so the ban
    // follows the shop that the request's domain selects.
    for (const auto& c : cases) {
        Json r = Mall("/mall/subscribes/add", {{"email", "m@x.test"}}, tokens[c.member], c.cookie);
        EXPECT_EQ(r["code"], c.code) << c.member << " " << c.cookie << ": " << r.dump();
    }
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_subscribes"), "2");
}

}  // namespace
}  // namespace liststest
