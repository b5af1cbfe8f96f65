// Remarks on customers.
#include "tests/customer/customer_env.h"

namespace customertest {
namespace {

class Remarks : public Customer {};

TEST_F(Remarks, AddChecksAndStoresAsSent) {
    // Each body has one fault, so each code or message belongs to one check. A null message means
    // that only the code is compared.
    struct Case {
        Json body;
        int64_t code;
        const char* message;
    } cases[] = {
        {{{"remark", "   "}, {"member_id", 10}, {"shop_id", 1}}, 2002, nullptr},
        {{{"remark", "x"}, {"member_id", 20}, {"shop_id", 1}}, 7005, nullptr},  // a customer of shop 2
        {{{"remark", "x"}, {"member_id", 30}, {"shop_id", 1}}, 7005, nullptr},  // of no shop
        {{{"member_id", 10}, {"shop_id", 1}}, 1, "备注不能为空"},
        {{{"remark", "x"}, {"shop_id", 1}}, 1, "会员ID不能为空"},
        {{{"remark", "x"}, {"member_id", 10}}, 1, "店铺ID不能为空"},
    };
    for (const auto& c : cases) {
        Json j = Post(1, "/member/remark/add", c.body);
        EXPECT_EQ(j["code"], c.code) << c.body.dump() << ": " << j.dump();
        if (c.message) {
            EXPECT_EQ(j["message"], c.message);
        }
    }
    // Every case above was refused, so no remark may have been stored.
    EXPECT_EQ(Count("FROM mall_member_remarks"), 0);

    // Matched by normalised names; the shop sent is replaced by the caller's.
    Json added = Ok(1, "/member/remark/add", {{"Remark", "  hi "}, {"memberId", 10}, {"SHOP_ID", 2}});
    // Blanks around the text are kept; only a remark made up of nothing but blanks is refused.
    EXPECT_EQ(added["remark"], "  hi ");
    EXPECT_EQ(added["member_id"], 10);
    EXPECT_EQ(added["ShopId"], 1);
    EXPECT_TRUE(IsTimeText(added["create_time"])) << added.dump();
    // The brackets make the outer blanks visible in the comparison, and the digit after them is
    // the stored shop: 1, not the 2 that was sent.
    EXPECT_EQ(Query("SELECT CONCAT('[', content, ']', shop_id) FROM mall_member_remarks"), "[  hi ]1");
}

TEST_F(Remarks, ListsOfTheShop) {
    // Member 11 gets remarks in both shops, so a list filtered by member alone would wrongly
    // include "also".
    Ok(1, "/member/remark/add", {{"remark", "first"}, {"member_id", 11}, {"shop_id", 1}});
    Ok(1, "/member/remark/add", {{"remark", "second"}, {"member_id", 11}, {"shop_id", 1}});
    Ok(2, "/member/remark/add", {{"remark", "elsewhere"}, {"member_id", 20}, {"shop_id", 2}});
    Ok(2, "/member/remark/add", {{"remark", "also"}, {"member_id", 11}, {"shop_id", 2}});

    // Shop, page and limit in the body have no effect: page 2 with a limit of 1 would show one
    // remark, but both of shop 1's come back.
    Json list = Ok(1, "/member/remark/list", {{"shop_id", 2}, {"page", 2}, {"limit", 1}});
    EXPECT_EQ(Column(list, "remark"), R"(["first","second"])");
    EXPECT_EQ(Column(list, "member_name"), R"(["Bob","Bob"])");
    EXPECT_EQ(Column(list, "ShopId"), "[1,1]");

    Json mine = Ok(1, "/member/remark_list", {{"member_id", 11}, {"shop_id", 2}});
    EXPECT_EQ(Column(mine, "remark"), R"(["first","second"])");
    // The list for one member leaves out the shop, which the shop-wide list does carry.
    EXPECT_FALSE(mine[0].contains("ShopId"));
    EXPECT_TRUE(IsTimeText(mine[0]["create_time"]));
    // All of member 20's remarks are in shop 2.
    EXPECT_EQ(Ok(1, "/member/remark_list", {{"member_id", 20}, {"shop_id", 2}}), Json::array());

    // A remark whose member has left the shop keeps its text; the member's name is not shown.
    Exec("INSERT INTO mall_member_remarks (member_id, content, shop_id) VALUES (20, 'old', 1)");
    Json withOld = Ok(1, "/member/remark/list", {{"shop_id", 1}});
    // ASSERT stops the test here if the row is missing, because the lines below index element 2.
    ASSERT_EQ(withOld.size(), 3u);
    EXPECT_EQ(withOld[2]["remark"], "old");
    EXPECT_EQ(withOld[2]["member_name"], "");
}

}  // namespace
}  // namespace customertest
