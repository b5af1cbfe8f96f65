// Members, shop bindings with their black list, grades, favourites and subscriptions.
#include <gtest/gtest.h>

#include "app/dao/mall_favs.h"
#include "app/dao/mall_grade_conditions.h"
#include "app/dao/mall_member_grades.h"
#include "app/dao/mall_members.h"
#include "app/dao/mall_shop_member.h"
#include "app/dao/mall_subscribes.h"
#include "tests/dao/dao_env.h"

namespace dao_members_test {
namespace {

using daotest::Cell;
using daotest::CodeOf;

// Empties the seven tables before each test, so ids such as 1 and 5 can be reused and totals count
// only the test's own rows.
class Members : public ::testing::Test {
protected:
    void SetUp() override {
        daotest::Db();
        daotest::Clear({"mall_members", "mall_shop_member", "mall_shops", "mall_member_grades",
                        "mall_grade_conditions", "mall_favs", "mall_subscribes"});
    }
    model::Context ctx_ = model::Context::Background();
};

// Follows one member through insert, two partial updates and a read, then checks both kinds of
// failure: a plain exception for id 0 and a coded error for an unknown id.
TEST_F(Members, InsertUpdateAndProfile) {
    entity::MallMembers m;
    m.MemberId = 77;  // ignored: the database assigns the id
    m.Email = "a@example.com";
    m.Phone = "1";
    m.LastIp = "10.0.0.1";
    uint64_t id = dao::MallMembers.InsertData(ctx_, m);
    EXPECT_GT(id, 0u);
    EXPECT_NE(id, 77u);

    dao::MemberProfile names;
    names.FirstName = "Anna";
    names.LastName = "Lee";
    // A nick passed along with names is not stored: it is built from first and last name, giving
    // "AnnaLee".
    names.Nick = "ignored";
    EXPECT_EQ(dao::MallMembers.Update(ctx_, id, names), id);
    dao::MemberProfile phone;
    // Only the phone is set here, so the checks below show that fields left unset keep their
    // stored values, the nick included.
    phone.Phone = "555";
    dao::MallMembers.Update(ctx_, id, phone);
    auto p = dao::MallMembers.Profile(ctx_, id);
    EXPECT_EQ(p.Nick, "AnnaLee");
    EXPECT_EQ(p.FirstName, "Anna");
    EXPECT_EQ(p.Phone, "555");
    EXPECT_EQ(p.Email, "a@example.com");
    EXPECT_EQ(p.LastIp, "10.0.0.1");

    try {
        dao::MallMembers.Update(ctx_, 0, names);
        ADD_FAILURE() << "no error";
    } catch (const xerror::Error&) {
        // Handlers are tried in order, so a coded error is caught here and reported before the
        // std::exception handler could accept it. Id 0 must raise the plain kind.
        ADD_FAILURE() << "a coded error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "member_id不能为空");
    }
    // The table holds a single member, so this id cannot exist.
    EXPECT_EQ(CodeOf([&] { dao::MallMembers.Profile(ctx_, id + 100); }), 2201);
}

// With nobody banned the list comes back as unset, not as an empty list.
TEST_F(Members, GlobalBanList) {
    daotest::Db().Exec("INSERT INTO mall_members (member_id, email) VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    EXPECT_FALSE(dao::MallMembers.GetBanned(ctx_, 1, 10));
    dao::MallMembers.Banned(ctx_, 1);
    dao::MallMembers.Banned(ctx_, 3);
    dao::MallMembers.Banned(ctx_, 99);  // nothing to change, no error
    // Second page at one entry per page: members 1 and 3 are banned, so it holds exactly one of
    // them. The order is not checked, only the size.
    auto banned = dao::MallMembers.GetBanned(ctx_, 2, 1);
    ASSERT_TRUE(banned);
    ASSERT_EQ(banned->size(), 1u);
    dao::MallMembers.UnBanned(ctx_, 1);
    EXPECT_EQ(Cell("SELECT GROUP_CONCAT(member_id) FROM mall_members WHERE is_banned = 1"), "3");
}

// Bindings belong to a member and shop pair, so bans and deletions in shop 5 must not touch member
// 1 in shop 6 or member 2 in shop 5.
TEST_F(Members, ShopBindingAndBlackList) {
    daotest::Db().Exec("INSERT INTO mall_shops (shop_id) VALUES (5)");
    EXPECT_TRUE(dao::MallShopMember.GetByShopID(5));  // a shop without members
    // Shop 6 has no row in mall_shops, which makes the answer false; the lookup does not depend on
    // bindings.
    EXPECT_FALSE(dao::MallShopMember.GetByShopID(6));
    dao::MallShopMember.Insert(1, 5);
    dao::MallShopMember.Insert(2, 5);
    dao::MallShopMember.Insert(1, 6);
    EXPECT_TRUE(dao::MallShopMember.GetByMemberIdAndShopId(ctx_, 1, 5));
    EXPECT_FALSE(dao::MallShopMember.IsShopBlackList(ctx_, 1, 5));
    EXPECT_FALSE(dao::MallShopMember.GetBanned(ctx_, 5, 1, 10));

    dao::MallShopMember.Banned(ctx_, 1, 5);
    dao::MallShopMember.Banned(ctx_, 3, 5);  // not bound: nothing changes
    EXPECT_TRUE(dao::MallShopMember.IsShopBlackList(ctx_, 1, 5));
    EXPECT_FALSE(dao::MallShopMember.IsShopBlackList(ctx_, 1, 6));  // only in that shop
    // A ban leaves the binding in place, so a banned member still counts as bound to the shop.
    EXPECT_TRUE(dao::MallShopMember.GetByMemberIdAndShopId(ctx_, 1, 5));
    EXPECT_EQ(dao::MallShopMember.GetBanned(ctx_, 5, 1, 10), (std::vector<int64_t>{1}));
    dao::MallShopMember.UnBanned(ctx_, 1, 5);
    EXPECT_FALSE(dao::MallShopMember.IsShopBlackList(ctx_, 1, 5));

    // The shop comes first here, while the other calls take the member first. Swapped arguments
    // would compile and address another pair.
    dao::MallShopMember.DeleteByShopID(5, 1);
    EXPECT_FALSE(dao::MallShopMember.GetByMemberIdAndShopId(ctx_, 1, 5));
    EXPECT_TRUE(dao::MallShopMember.GetByMemberIdAndShopId(ctx_, 1, 6));
    EXPECT_TRUE(dao::MallShopMember.GetByMemberIdAndShopId(ctx_, 2, 5));
}

TEST_F(Members, GradesAndTheirConditions) {
    do_::MallMemberGrades g;
    g.GradeName = "Gold";
    g.ShopId = 5;
    auto res = dao::MallMemberGrades.Create(ctx_, g);
    EXPECT_GT(res.lastInsertId, 0);
    // The condition row is tied to the grade by the id the insert returned; 3 is the total number
    // and 500 the total amount.
    dao::MallGradeConditions.Create(ctx_, res.lastInsertId, 3, 500);
    EXPECT_TRUE(dao::MallMemberGrades.CheckExistByName(ctx_, "Gold", 5));
    // Names are looked up per shop, so "Gold" in shop 5 leaves the name free in shop 6.
    EXPECT_FALSE(dao::MallMemberGrades.CheckExistByName(ctx_, "Gold", 6));
    EXPECT_TRUE(dao::MallMemberGrades.CheckExistById(ctx_, res.lastInsertId));
    EXPECT_EQ(
        Cell("SELECT CONCAT(total_num, '/', total_amount) FROM mall_grade_conditions WHERE grade_id = " +
             std::to_string(res.lastInsertId)),
        "3/500");
    // Conditions and grade are removed by separate calls, and both tables are checked afterwards.
    dao::MallGradeConditions.Delete(ctx_, res.lastInsertId);
    dao::MallMemberGrades.Delete(ctx_, res.lastInsertId);
    dao::MallMemberGrades.Delete(ctx_, res.lastInsertId);  // nothing left, no error
    EXPECT_FALSE(dao::MallMemberGrades.CheckExistById(ctx_, res.lastInsertId));
    EXPECT_EQ(Cell("SELECT COUNT(*) FROM mall_grade_conditions"), "0");
}

// The two tables treat a repeat differently: a favourite added again is accepted silently, a
// subscription added again is refused with code 2202.
TEST_F(Members, FavouriteTwiceIsOneRowSubscriptionTwiceIsDataExists) {
    dao::MallFavs.Add(ctx_, 10, 11, 1);
    dao::MallFavs.Add(ctx_, 10, 11, 1);
    // Another SKU of the same goods is a favourite of its own, which brings the total to two rows.
    dao::MallFavs.Add(ctx_, 10, 12, 1);
    EXPECT_EQ(Cell("SELECT COUNT(*) FROM mall_favs WHERE good_id = 10 AND sku_id = 11 AND member_id = 1"),
              "1");
    EXPECT_EQ(Cell("SELECT COUNT(*) FROM mall_favs"), "2");

    dao::MallSubscribes.Add(ctx_, 1, 5, "a@example.com");
    EXPECT_EQ(CodeOf([&] { dao::MallSubscribes.Add(ctx_, 1, 5, "a@example.com"); }), 2202);
    dao::MallSubscribes.Add(ctx_, 1, 6, "a@example.com");
    // The refused repeat left nothing behind: only the first call and the one with 6 count.
    EXPECT_EQ(Cell("SELECT COUNT(*) FROM mall_subscribes"), "2");
}

}  // namespace
}  // namespace dao_members_test
