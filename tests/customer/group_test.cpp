// Customer groups and memberships: names, shop scope, the membership checks and lists.
#include "tests/customer/customer_env.h"

namespace customertest {
namespace {

// The helpers act through the service's paths, while GroupName reads the table itself, so a test
// can compare what was answered with what was stored. The member ids used throughout stand for
// fixed situations: 10 and 11 are customers of shop 1, 20 is one of shop 2, and 30 belongs to no
// shop.
class Groups : public Customer {
protected:
    // Builds a complete, valid body. Tests then change or erase one field, so that a refusal can
    // only come from that field.
    static Json Values(const std::string& name, int64_t shopId = 1) {
        return {{"group_name", name}, {"group_type", "manual"}, {"group_condition", "any"}, {"shop_id", shopId}};
    }
    static int64_t AddGroup(int64_t shop, const std::string& name) {
        return Ok(shop, "/member_group/add", Values(name, shop))["id"].get<int64_t>();
    }
    // Returns the whole answer, code included, for cases where a refusal is expected; JoinId is
    // for joins that must succeed.
    static Json Join(int64_t shop, int64_t group, int64_t member) {
        return Post(shop, "/member_group_relation/add", {{"group_id", group}, {"member_id", member}});
    }
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. After a
    // refused join the code still goes on to read the id, and get throws if that is null.
    static int64_t JoinId(int64_t shop, int64_t group, int64_t member) {
        Json j = Join(shop, group, member);
        EXPECT_EQ(j["code"], 0) << j.dump();
        return j["data"]["id"].get<int64_t>();
    }
    // Looks the row up by id alone, with no shop condition, so it also shows groups of a shop
    // other than the caller's.
    static std::string GroupName(int64_t id) {
        return Query("SELECT group_name FROM mall_member_groups WHERE id = " + std::to_string(id));
    }
};

TEST_F(Groups, NamesAndValues) {
    // The name is taken by shop 2, yet the add by shop 1 is refused with 6001: on add, names are
    // compared across shops.
    int64_t other = AddGroup(2, "Wholesale");
    EXPECT_EQ(Code(1, "/member_group/add", Values("Wholesale")), 6001);

    // Leading blanks are kept; the shop sent is replaced by the caller's.
    Json added = Ok(1, "/member_group/add", Values("  Retail", 2));
    int64_t own = added["id"].get<int64_t>();
    EXPECT_EQ(added["group_name"], "  Retail");
    EXPECT_EQ(added["group_type"], "manual");
    EXPECT_EQ(added["group_condition"], "any");
    EXPECT_EQ(added["shop_id"], 1);
    EXPECT_TRUE(IsTimeText(added["create_time"])) << added.dump();
    EXPECT_EQ(GroupName(own), "  Retail");
    EXPECT_EQ(Query("SELECT shop_id FROM mall_member_groups WHERE id = " + std::to_string(own)), "1");

    // Takes the very name that add refused above. The collision test belongs to add alone, so two
    // groups may end up with one name.
    Json update = Values("Wholesale", 2);
    update["id"] = own;
    Json updated = Ok(1, "/member_group/update", update);
    // Comparing the dumped text pins the whole answer: an additional field, such as the
    // create_time that add returns, would fail here.
    EXPECT_EQ(updated.dump(), Json({{"id", own},
                                    {"group_name", "Wholesale"},
                                    {"group_type", "manual"},
                                    {"group_condition", "any"},
                                    {"shop_id", 1}})
                                  .dump());
    EXPECT_EQ(GroupName(own), "Wholesale");

    // Two kinds of bad input are kept apart: a name that is present but blank gives 3900, while an
    // absent field gives 1 with a message naming the field.
    Json blankUpdate = Values("  ");
    blankUpdate["id"] = own;
    Json missingName = Values("x");
    missingName.erase("group_name");
    Json missingShop = Values("x");
    missingShop.erase("shop_id");
    // A null message means that only the code is compared.
    struct Case {
        const char* path;
        Json body;
        int64_t code;
        const char* message;
    } cases[] = {
        {"/member_group/add", Values(" \t "), 3900, nullptr},
        {"/member_group/update", blankUpdate, 3900, nullptr},
        {"/member_group/add", missingName, 1, "请输入会员组名称"},
        {"/member_group/add", missingShop, 1, "请选择店铺"},
        {"/member_group/delete", Json::object(), 1, "请选择要删除的会员组"},
    };
    for (const auto& c : cases) {
        Json j = Post(1, c.path, c.body);
        EXPECT_EQ(j["code"], c.code) << c.path << " " << c.body.dump() << ": " << j.dump();
        if (c.message) {
            EXPECT_EQ(j["message"], c.message);
        }
    }
    // None of the refused calls changed a row, and both shops now hold a group called Wholesale.
    EXPECT_EQ(GroupName(own), "Wholesale");
    EXPECT_EQ(GroupName(other), "Wholesale");
}

// Writes naming another shop's group answer 2002, as for an id that does not exist, while reads
// leave the group out without an error.
TEST_F(Groups, AnotherShopsGroupActsAsMissing) {
    int64_t own = AddGroup(1, "Own");
    int64_t other = AddGroup(2, "Other");
    Json update = Values("Renamed");
    update["id"] = other;
    // Apart from the group's owner these bodies are valid, since member 10 is a customer of shop
    // 1. The 2002 therefore comes from the group test.
    struct Case {
        const char* path;
        Json body;
    } cases[] = {
        {"/member_group/delete", {{"id", other}}},
        {"/member_group/update", update},
        {"/member_group_relation/add", {{"group_id", other}, {"member_id", 10}}},
    };
    for (const auto& c : cases) EXPECT_EQ(Code(1, c.path, c.body), 2002) << c.path;
    EXPECT_EQ(GroupName(other), "Other");

    // Of the three ids one is the caller's, one is shop 2's and one was never created; the last
    // two are dropped silently.
    EXPECT_EQ(Column(Ok(1, "/member_group/get_list_by_ids", {{"ids", {own, other, 999}}}), "id"),
              "[" + std::to_string(own) + "]");
    // An empty id list is accepted here, unlike in member_group_relation/get_by_ids, which answers
    // code 1 to it.
    EXPECT_EQ(Ok(1, "/member_group/get_list_by_ids", {{"ids", Json::array()}}), Json::array());
    EXPECT_EQ(Column(Ok(1, "/member_group/list", {{"shop_id", 2}}), "id"), "[" + std::to_string(own) + "]");
    EXPECT_EQ(Ok(1, "/member_group/get_list_by_shop_id", {{"shop_id", 2}}).dump(),
              Json::array({{{"id", own}, {"group_name", "Own"}}}).dump());

    // Shop 2 gets a real membership first, so the empty lists below show the shop scope at work
    // and not just an empty table.
    int64_t theirs = JoinId(2, other, 20);
    EXPECT_EQ(Ok(1, "/member_group_relation/get_by_ids", {{"ids", {theirs}}}), Json::array());
    EXPECT_EQ(Ok(1, "/member_group_relation/get_list"), Json::array());
    // The new group and member are both valid for shop 1, which leaves the membership id as the
    // cause of the 2002.
    EXPECT_EQ(Code(1, "/member_group_relation/update", {{"id", theirs}, {"group_id", own}, {"member_id", 10}}), 2002);
    // The delete is answered as a success although it removes nothing; the count is what proves
    // that shop 2's row survived.
    Ok(1, "/member_group_relation/delete", {{"group_id", other}, {"member_id", 20}});
    EXPECT_EQ(Count("FROM mall_member_group_relations"), 1);
}

TEST_F(Groups, MembershipChecksInOrder) {
    int64_t own = AddGroup(1, "Own");
    int64_t second = AddGroup(1, "Second");
    Json first = Join(1, own, 10);
    ASSERT_EQ(first["code"], 0) << first.dump();
    EXPECT_EQ(first["data"]["group_id"], own);
    // The answer calls the member user_id, whereas the request and the table column say member_id.
    EXPECT_EQ(first["data"]["user_id"], 10);
    EXPECT_TRUE(IsTimeText(first["data"]["create_time"]));
    int64_t membership = first["data"]["id"].get<int64_t>();

    // The tests run member, group, existing pair: 999/20 fails on both ids and gives the member's
    // 7005, and 999/10 gets past the member and gives 2002. The last case succeeds and must stay,
    // because its second/11 row is the existing pair that the updates below run into.
    struct Case {
        int64_t group, member, code;
    } cases[] = {
        {999, 20, 7005},  // the member test comes first
        {own, 30, 7005},
        {999, 10, 2002},
        {own, 10, 6001},
        {second, 11, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Join(1, c.group, c.member)["code"], c.code) << c.group << "/" << c.member;

    // Re-pointing: onto an existing pair changes nothing; otherwise the pair is rewritten.
    struct Update {
        // The first four rows each have a single fault and leave the membership at own/10. The
        // successful one comes last because it moves the row.
        int64_t id, group, member, code;
    } updates[] = {
        {999, own, 10, 2002},
        {membership, own, 20, 7005},
        {membership, 999, 10, 2002},
        {membership, second, 11, 6001},
        {membership, second, 10, 0},
    };
    for (const auto& u : updates)
        EXPECT_EQ(Code(1, "/member_group_relation/update", {{"id", u.id}, {"group_id", u.group}, {"member_id", u.member}}),
                  u.code)
            << u.id << "/" << u.group << "/" << u.member;
    // The same id now holds second/10, so the row was rewritten in place. The count of 2 is this
    // row plus second/11.
    EXPECT_EQ(Query("SELECT CONCAT(group_id, '/', member_id) FROM mall_member_group_relations WHERE id = " +
                    std::to_string(membership)),
              std::to_string(second) + "/10");
    EXPECT_EQ(Count("FROM mall_member_group_relations"), 2);

    // Deleting an absent pair echoes it.
    EXPECT_EQ(Ok(1, "/member_group_relation/delete", {{"group_id", own}, {"member_id", 11}}).dump(),
              Json({{"group_id", own}, {"user_id", 11}}).dump());
    EXPECT_EQ(Count("FROM mall_member_group_relations"), 2);
    // This pair does exist, so one row goes and only the re-pointed membership is left.
    Ok(1, "/member_group_relation/delete", {{"group_id", second}, {"member_id", 11}});
    EXPECT_EQ(Count("FROM mall_member_group_relations"), 1);
}

TEST_F(Groups, MemberListsAndPaging) {
    // With nobody in the group, the not-bound list is every customer of shop 1, even though the
    // body names shop 2.
    int64_t empty = AddGroup(1, "Empty");
    int64_t full = AddGroup(1, "Full");
    EXPECT_EQ(Column(Ok(1, "/member_group_relation/get_list_by_group_id_not_bind", {{"group_id", empty}, {"shop_id", 2}}),
                     "member_id"),
              "[10,11]");
    int64_t a = JoinId(1, full, 10);
    int64_t b = JoinId(1, full, 11);
    EXPECT_EQ(Ok(1, "/member_group_relation/get_list_by_group_id_not_bind", {{"group_id", full}, {"shop_id", 1}}),
              Json::array());
    Json members = Ok(1, "/member_group_relation/get_list_by_group_id", {{"group_id", full}, {"shop_id", 1}});
    EXPECT_EQ(members.dump(), Json::array({{{"member_id", 10}, {"nick", "Ann"}, {"email", "ann@example.com"}},
                                           {{"member_id", 11}, {"nick", "Bob"}, {"email", "bob@example.com"}}})
                                  .dump());

    Json all = Ok(1, "/member_group_relation/get_list");
    EXPECT_EQ(Column(all, "id"), "[" + std::to_string(a) + "," + std::to_string(b) + "]");
    // The membership list does page: with one row a page, page 2 is the second membership, b.
    EXPECT_EQ(Column(Ok(1, "/member_group_relation/get_list", {{"page", 2}, {"limit", 1}}), "id"),
              "[" + std::to_string(b) + "]");
    EXPECT_EQ(Column(Ok(1, "/member_group_relation/get_by_ids", {{"ids", {b}}}), "user_id"), "[11]");
    EXPECT_EQ(Code(1, "/member_group_relation/get_by_ids", {{"ids", Json::array()}}), 1);
    // The group list ignores page and limit. Page 2 with a limit of 1 would hold one group, but
    // both come back.
    EXPECT_EQ(Ok(1, "/member_group/list", {{"page", 2}, {"limit", 1}, {"shop_id", 1}}).size(), 2u);

    // A deleted group's memberships stay in the table, shown by no list.
    EXPECT_EQ(Ok(1, "/member_group/delete", {{"id", full}}).dump(), Json({{"id", full}}).dump());
    EXPECT_EQ(Count("FROM mall_member_group_relations"), 2);
    EXPECT_EQ(Ok(1, "/member_group_relation/get_list"), Json::array());
    EXPECT_EQ(Ok(1, "/member_group_relation/get_by_ids", {{"ids", {a, b}}}), Json::array());
    EXPECT_EQ(Ok(1, "/member_group_relation/get_list_by_group_id", {{"group_id", full}, {"shop_id", 1}}),
              Json::array());
    // A second delete finds no group and is refused.
    EXPECT_EQ(Code(1, "/member_group/delete", {{"id", full}}), 2002);
}

}  // namespace
}  // namespace customertest
