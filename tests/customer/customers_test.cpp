// Console customers and blacklists: who may call what, bans reaching the storefront login, shop
// scope of binding and the lookups, paging of the blacklists, and no secrets in any reply.
#include "app/logic/admin/member_tag/customers.h"

#include <string>
#include <utility>

#include "app/controller/adminController/member.h"
#include "app/model/identity.h"
#include "app/service/admin/member.h"
#include "app/service/admin/member_group.h"
#include "app/service/admin/member_tag.h"
#include "app/service/admin/membergrade.h"
#include "db/slices.h"
#include "internal/http/bind.h"
#include "tests/customer/customer_env.h"
#include "tests/support/schema.h"

namespace customertest {
namespace {

// Members 50 (of shop 1), 51 and 52 (of shops 1 and 2), 53 (of shop 2) sign in with "secret";
// every test starts from them and the shared members as the suite made them.
class Customers : public Customer {
protected:
    void SetUp() override {
        // The base class empties the tag, group and grade tables first; the members added below
        // are this class's own.
        Customer::SetUp();
        // The stored password is the MD5 of the password followed by the salt, "secret" and
        // "abcdef". The fixed create_time lets the tests compare whole records.
        Exec(
            "INSERT INTO mall_members (member_id, nick, email, salt, password, create_time) VALUES "
            "(50, 'M50', 'm50@example.com', 'abcdef', MD5('secretabcdef'), '2025-01-02 03:04:05'), "
            "(51, 'M51', 'm51@example.com', 'abcdef', MD5('secretabcdef'), '2025-01-02 03:04:05'), "
            "(52, 'M52', 'm52@example.com', 'abcdef', MD5('secretabcdef'), '2025-01-02 03:04:05'), "
            "(53, 'M53', 'm53@example.com', 'abcdef', MD5('secretabcdef'), '2025-01-02 03:04:05');"
            "INSERT INTO mall_shop_member (shop_id, member_id, is_banned) VALUES (1, 50, 0), (1, 51, 0), "
            "(2, 51, 0), (1, 52, 0), (2, 52, 0), (2, 53, 0);");
    }
    void TearDown() override {
        // The shared rows are written once per suite, so bans and bindings made by a test must be
        // undone here. Relations are deleted and the suite's four inserted again; the range from
        // 50 upwards also covers the extra ids 60, 61 and 77 used in some tests. The platform ban
        // is a column of mall_members and is reset for everyone.
        Exec(
            "DELETE FROM mall_members WHERE member_id >= 50; DELETE FROM mall_shop_member WHERE member_id >= "
            "50 "
            "OR member_id IN (10, 11, 20, 30); UPDATE mall_members SET is_banned = 0;"
            "INSERT INTO mall_shop_member (shop_id, member_id, is_banned) VALUES (1, 10, 0), (1, 11, 1), "
            "(2, 11, 0), (2, 20, 0);");
    }
    static int64_t LoginCode(const std::string& domain, int64_t member) {
        return MallLogin(domain, "m" + std::to_string(member) + "@example.com", "secret")["code"]
            .get<int64_t>();
    }
    // One "shop:banned" pair per relation, each followed by a space: "1:1 2:0 " is a member banned
    // in shop 1 and free in shop 2, and "" one with no relation.
    static std::string Rows(int64_t member) {
        auto rows = testsupport::QueryText(*db_,
                                           "SELECT CONCAT(shop_id, ':', is_banned) FROM mall_shop_member "
                                           "WHERE member_id = " +
                                               std::to_string(member) + " ORDER BY shop_id");
        std::string out;
        for (const auto& r : rows) out += r[0].value_or("") + " ";
        return out;
    }
    // Whether any object in the reply carries a secret column.
    static bool HasSecret(const Json& v) {
        // Looks for the column names and not their values, so an empty password field counts as
        // well. It goes down through objects and arrays to any depth.
        if (v.is_object()) {
            if (v.contains("password") || v.contains("salt")) return true;
            for (const auto& [k, e] : v.items())
                if (HasSecret(e)) return true;
        }
        if (v.is_array())
            for (const auto& e : v)
                if (HasSecret(e)) return true;
        return false;
    }
};

TEST_F(Customers, PlatformBlacklistIsTheAdministratorsAndStopsTheLogin) {
    struct Case {
        const char* path;
        Json body;
    } refused[] = {
        {"/member/blacklist", Json::object()},
        {"/member/blacklist/add", {{"id", 50}}},
        {"/member/blacklist/remove", {{"id", 50}}},
        {"/member/get_member_list", Json::object()},
    };
    for (const auto& c : refused) {
        Json r = Post(1, c.path, c.body, 2);  // the path is granted: the refusal is the handler's
        EXPECT_EQ(r["code"], 1102) << c.path;
        // The Chinese text says that the current API has no permission. Finding it would mean that
        // the request was stopped before the handler, so the case would not test what it should.
        EXPECT_EQ(r["message"].get<std::string>().find("当前API没有权限"), std::string::npos) << r.dump();
    }
    // The refused add must not have set the flag.
    EXPECT_EQ(Query("SELECT is_banned FROM mall_members WHERE member_id = 50"), "0");
    EXPECT_EQ(Code(1, "/member/blacklist/add", Json::object()), 1) << "the id is required";

    // The login works before the ban, which ties the 7008 further down to the ban.
    EXPECT_EQ(LoginCode("shop1.test", 50), 0);
    EXPECT_EQ(Ok(1, "/member/blacklist/add", {{"id", 50}}), Json::object());
    EXPECT_EQ(Ok(1, "/member/blacklist/add", {{"id", 99}}), Json::object());  // no such member: nothing
    // Sent with shop 2's token, yet the list read with shop 1's token below holds it: the platform
    // ban has no shop.
    Ok(2, "/member/blacklist/add", {{"id", 53}});
    // Member 50 belongs to shop 1 alone and is still answered with the banned code at shop 2.
    for (const char* domain : {"shop1.test", "shop2.test"}) EXPECT_EQ(LoginCode(domain, 50), 7008) << domain;

    Json page = Ok(1, "/member/blacklist", {{"page", 1}, {"limit", 1}});
    EXPECT_EQ(page["page"], 1);
    EXPECT_EQ(page["limit"], 1);
    // Members 50 and 53. Member 11 is banned in shop 1 through its relation row, which is a
    // different flag and does not count here.
    EXPECT_EQ(page["total_count"], 2);
    ASSERT_EQ(page["blacklist"].size(), 1u);
    EXPECT_EQ(page["blacklist"][0]["member_id"], 50);
    EXPECT_EQ(page["blacklist"][0]["create_time"], "2025-01-02 03:04:05");
    EXPECT_EQ(Column(Ok(1, "/member/blacklist", {{"page", 2}, {"limit", 1}})["blacklist"], "member_id"),
              "[53]");
    EXPECT_FALSE(HasSecret(page)) << page.dump();

    Json all = Ok(1, "/member/get_member_list");
    // Every member in id order, including 30, who is in no shop, and the two banned ones.
    EXPECT_EQ(Column(all["member_list"], "member_id"), "[10,11,20,30,50,51,52,53]");
    EXPECT_FALSE(HasSecret(all));

    Ok(1, "/member/blacklist/remove", {{"id", 50}});
    EXPECT_EQ(LoginCode("shop1.test", 50), 0);
    // Removing 50 leaves the ban of 53 in place.
    EXPECT_EQ(Ok(1, "/member/blacklist")["total_count"], 1);
}

// Tag, group and grade 700 of shop 1, each held by members 11, 51 and 52.
constexpr const char* kBound700 =
    "INSERT INTO mall_member_tags (id, content, shop_id) VALUES (700, 'T', 1);"
    "INSERT INTO mall_member_tag_associations (member_id, tag_id) VALUES (11, 700), (51, 700), (52, 700);"
    "INSERT INTO mall_member_groups (id, group_name, group_type, group_condition, shop_id) "
    "VALUES (700, 'G', '', '', 1);"
    "INSERT INTO mall_member_group_relations (member_id, group_id) VALUES (11, 700), (51, 700), (52, 700);"
    "INSERT INTO mall_member_grades (id, grade_name, grade_condition, shop_id) VALUES (700, 'A', '', 1);"
    "INSERT INTO mall_grade_conditions (grade_id, total_amount, total_num) VALUES (700, 0, 0);"
    "INSERT INTO mall_member_grade_relations (member_id, grade_id, isauto) VALUES (11, 700, 0), (51, 700, "
    "0), "
    "(52, 700, 0)";

// The member lists of a tag, a group and a grade bind their ids in slices: with one id per
// statement (a shop's 200,000 customers would not fit in one) every list is whole and in order,
// and written piece by piece.
TEST_F(Customers, MemberListsLongerThanOneStatementTakes) {
    Exec(kBound700);
    // The limits are process-wide variables, and the server under test runs in this process, so
    // changing them here changes how it answers. Each exchange sets the small value and keeps the
    // old one; the destructor puts it back even when a check throws, so later tests run with the
    // normal sizes.
    struct Per {
        size_t was = std::exchange(db::idsPerStatement, 1);
        // The lists are also written two members a piece, as a long list is.
        size_t piece = std::exchange(http::detail::listPieceRows, 2);
        // and the customer lists read two customers a slice.
        size_t rows = std::exchange(logic::admin::customers::sliceRows, 2);
        ~Per() {
            db::idsPerStatement = was;
            http::detail::listPieceRows = piece;
            logic::admin::customers::sliceRows = rows;
        }
    } per;
    // Shared by the cases that differ only in their path. Both amounts of the grade body are 0, as
    // in the grade's stored condition.
    const Json group = {{"GroupId", 700}, {"ShopId", 1}};
    const Json grade = {{"grade_id", 700}, {"shop_id", 1}, {"cons_amt", 0}, {"tot_ord", 0}};
    struct Case {
        // Shop 1's customers are 10, 11, 50, 51 and 52, of whom 11, 51 and 52 hold number 700. The
        // bound lists therefore give [11,51,52] and the unbound ones [10,50]. The marked lists
        // name all five, with is_bound running false, true, false, true, true in the same order.
        const char* path;
        Json body;
        // The field compared across the list. One path can appear twice, once for the ids and once
        // for the marks.
        const char* key;
        const char* want;
    } cases[] = {
        {"/member/get_member_by_tag_id_and_shop_id", {{"tag_id", 700}, {"shop_id", 1}}, "member_id", "[11,51,52]"},
        {"/member/get_member_by_group_id_and_shop_id", {{"group_id", 700}, {"shop_id", 1}}, "member_id", "[11,51,52]"},
        {"/member/get_member_by_level_id_and_shop_id", {{"grade_id", 700}, {"shop_id", 1}}, "member_id", "[11,51,52]"},
        {"/member_tag/bound/list/tag", {{"tag_id", 700}}, "member_id", "[11,51,52]"},
        {"/member_tag/unbound/list/tag", {{"tag_id", 700}, {"shop_id", 1}}, "member_id", "[10,50]"},
        {"/member_tag/bound/list/tag/member", {{"tag_id", 700}, {"shop_id", 1}}, "is_bound",
         "[false,true,false,true,true]"},
        {"/member_group_relation/get_list_by_group_id", group, "member_id", "[11,51,52]"},
        {"/member_group_relation/get_list_by_group_id_not_bind", group, "member_id", "[10,50]"},
        {"/member_grade/get_unbind_member_list_by_grade_id", grade, "member_id", "[10,50]"},
        {"/member_grade/get_member_list_by_grade_id_with_bind", grade, "member_id", "[10,11,50,51,52]"},
        {"/member_grade/get_member_list_by_grade_id_with_bind", grade, "is_bound", "[false,true,false,true,true]"},
    };
    for (const auto& c : cases) EXPECT_EQ(Column(Ok(1, c.path, c.body), c.key), c.want) << c.path;

    // The platform's member list is read and written three members at a time.
    struct Slice {
        // Eight members at three a slice take slices of 3, 3 and 2, so the list crosses two
        // borders and ends on a short slice.
        int64_t was = std::exchange(adminController::memberListSlice, 3);
        ~Slice() { adminController::memberListSlice = was; }
    } slice;
    Json all = Ok(1, "/member/get_member_list");
    EXPECT_EQ(Column(all["member_list"], "member_id"), "[10,11,20,30,50,51,52,53]");
    // Index 4 is member 50, which lies in the second slice: the fields must be right beyond the
    // first one too.
    EXPECT_EQ(all["member_list"][4]["create_time"], "2025-01-02 03:04:05");
    EXPECT_FALSE(HasSecret(all));
}

namespace {

// The member ids of the rows of one slice of a list.
template <class Row>
std::function<std::string()> IdsOfSlice(model::Slices<Row> next) {
    // Hides the row type, so that lists of different rows fit in one table of cases. Each call
    // reads one more slice and gives its ids with a space after each; "" means that the list has
    // ended.
    return [next = std::move(next)] {
        std::string out;
        for (const auto& row : next()) out += std::to_string(row.MemberId) + ' ';
        return out;
    };
}

}  // namespace

// The customer lists are read a slice at a time as they are written, never whole: customers
// that join the shop (60 bound to the tag, group or grade, 61 not) after the first slice was
// read are in the rest of the list (TearDown removes them).
TEST_F(Customers, CustomerListsAreReadAsTheyAreWritten) {
    // 60 is bound to the tag, the group and the grade, while 61 merely joins the shop. Between
    // them they show up in bound, unbound and marked lists alike.
    const char* joined =
        "INSERT INTO mall_members (member_id, nick, email) VALUES (60, 'Sixty', 'm60@example.com'), "
        "(61, 'Sixty-one', 'm61@example.com');"
        "INSERT INTO mall_shop_member (shop_id, member_id, is_banned) VALUES (1, 60, 0), (1, 61, 0);"
        "INSERT INTO mall_member_tag_associations (member_id, tag_id) VALUES (60, 700);"
        "INSERT INTO mall_member_group_relations (member_id, group_id) VALUES (60, 700);"
        "INSERT INTO mall_member_grade_relations (member_id, grade_id, isauto) VALUES (60, 700, 1)";
    struct Slice {
        // With one customer a slice, the first call reads a single member and leaves the rest of
        // the list unread.
        size_t was = std::exchange(logic::admin::customers::sliceRows, 1);
        ~Slice() { logic::admin::customers::sliceRows = was; }
    } slice;
    // The services are called directly here, without a request or token, so the caller's shop has
    // to be put into the context by hand.
    model::Context ctx = model::Context::Background();
    ctx.User = std::make_shared<model::Identity>();
    ctx.User->ShopId = 1;
    struct Case {
        const char* list;
        // Opening is put off until the loop calls it, because the tables are reset for each case
        // and a list opened while the cases are built would come before that.
        std::function<std::function<std::string()>()> open;
        const char* first;
        // The ids of the remaining slices joined together. An unbound list ends in "50 61 "
        // because 60 is bound, a bound one in "51 52 60 " because 61 is not, and a marked one
        // holds both.
        const char* rest;
    } cases[] = {
        {"tag, bound",
         [&] { return IdsOfSlice(service::admin::MemberTag().GetMemberTagBoundListByTagId(ctx, 700)); },
         "11 ", "51 52 60 "},
        {"tag, not bound",
         [&] { return IdsOfSlice(service::admin::MemberTag().GetMemberTagUnBoundListByTagId(ctx, 700, 1)); },
         "10 ", "50 61 "},
        {"tag, marked",
         [&] {
             return IdsOfSlice(
                 service::admin::MemberTag().GetMemberTagBoundListByTagIdWithMemberInfo(ctx, 700, 1));
         },
         "10 ", "11 50 51 52 60 61 "},
        {"tag lookup",
         [&] { return IdsOfSlice(service::admin::Member().GetMemberByTagIdAndShopId(ctx, 700, 1)); }, "11 ",
         "51 52 60 "},
        {"group lookup",
         [&] { return IdsOfSlice(service::admin::Member().GetMemberByGroupIdAndShopId(ctx, 700, 1)); }, "11 ",
         "51 52 60 "},
        {"grade lookup",
         [&] { return IdsOfSlice(service::admin::Member().GetMemberByLevelIdAndShopId(ctx, 700, 1)); }, "11 ",
         "51 52 60 "},
        {"group, bound",
         [&] {
             return IdsOfSlice(
                 service::admin::MemberGroupRelation().GetMemberGroupRelationListByGroupId(ctx, 700));
         },
         "11 ", "51 52 60 "},
        {"group, not bound",
         [&] {
             return IdsOfSlice(
                 service::admin::MemberGroupRelation().GetMemberGroupRelationListByGroupIdNotBind(ctx, 700,
                                                                                                  1));
         },
         "10 ", "50 61 "},
        {"grade, bound",
         [&] { return IdsOfSlice(service::admin::MemberGrade().GetMemberListByGradeId(ctx, 700)); }, "11 ",
         "51 52 60 "},
        {"grade, not bound",
         [&] { return IdsOfSlice(service::admin::MemberGrade().GetUnBindMemberListByGradeId(ctx, 700, 1)); },
         "10 ", "50 61 "},
        {"grade, marked",
         [&] {
             return IdsOfSlice(service::admin::MemberGrade().GetMemberListByGradeIdWithBind(ctx, 700, 1));
         },
         "10 ", "11 50 51 52 60 61 "},
    };
    for (const auto& c : cases) {
        // The base version is named on purpose: this class's own SetUp would insert members 50 to
        // 53 a second time.
        Customer::SetUp();  // the tags, groups and grades emptied
        // The previous case added 60 and 61, and they must not be there when the next list is
        // opened.
        Exec(
            "DELETE FROM mall_shop_member WHERE member_id IN (60, 61);"
            "DELETE FROM mall_members WHERE member_id IN (60, 61)");
        Exec(kBound700);
        auto next = c.open();
        // The first slice is read before the new customers exist; this order is the point of the
        // test.
        EXPECT_EQ(next(), c.first) << c.list;
        Exec(joined);
        std::string rest;
        // An empty slice marks the end, so the loop goes on until the list reports that nothing is
        // left.
        for (std::string ids = next(); !ids.empty(); ids = next()) rest += ids;
        EXPECT_EQ(rest, c.rest) << c.list;
    }
}

// A ban ends the member's tokens, in every process (the marks are Redis's): the next storefront
// request is refused with the banned code, a shop's ban in that shop only. (The cart answers
// the missing currency, 2300, to a caller the guard let through.)
TEST_F(Customers, ABanEndsTheMembersTokens) {
    // Signs in at shop 1 and gives the token, or "" when the reply has none, after the failed
    // login has been recorded.
    auto token = [](int64_t member) {
        Json r = MallLogin("shop1.test", "m" + std::to_string(member) + "@example.com", "secret");
        EXPECT_EQ(r["code"], 0) << r.dump();
        return r["data"].value("token", std::string());
    };
    auto cart = [](const char* domain, const std::string& t) {
        return Mall(domain, "/cart/get", Json::object(), t)["code"].get<int64_t>();
    };
    // Both tokens are taken before any ban. Members 51 and 52 belong to both shops, so the same
    // token can be tried at either domain.
    const std::string t52 = token(52), t51 = token(51);
    // The reference value: 2300 shows that the token is accepted, so a later 7008 comes from the
    // ban.
    EXPECT_EQ(cart("shop1.test", t52), 2300);
    Ok(1, "/member/blacklist/add", {{"id", 52}});
    // A platform ban refuses the token at both shops, although it was issued at shop 1.
    for (const char* domain : {"shop1.test", "shop2.test"}) EXPECT_EQ(cart(domain, t52), 7008) << domain;
    Ok(1, "/member/shop_blacklist/add", {{"id", 51}, {"shopId", 1}});
    EXPECT_EQ(cart("shop1.test", t51), 7008);
    // The same token still passes at shop 2, since the ban was set for shop 1.
    EXPECT_EQ(cart("shop2.test", t51), 2300);
}

TEST_F(Customers, ShopBlacklistActsInTheCallersShop) {
    // Shop 1 names shop 2 in every request: shop 1 is meant.
    struct Case {
        const char* path;
        int64_t member;
        int role;
        // For member 51 this goes from "1:1 2:0 " to "1:0 2:0 " while the shop 2 part stays the
        // same, which shows that the shopId of 2 in the request has no effect.
        const char* rows;  // the member's relation rows after the call
        bool blacklisted;  // is_shop_blacklist in shop 1 after the call
    } cases[] = {
        {"/member/shop_blacklist/add", 30, 2, "", false},  // no relation row: nothing stored
        {"/member/shop_blacklist/add", 53, 2, "2:0 ", false},
        {"/member/shop_blacklist/add", 51, 2, "1:1 2:0 ", true},
        {"/member/shop_blacklist/add", 51, 1, "1:1 2:0 ", true},
        {"/member/shop_blacklist/remove", 51, 2, "1:0 2:0 ", false},
        {"/member/shop_blacklist/add", 52, 1, "1:1 2:0 ", true},
    };
    // The cases build on one another and must keep their order: 51 is banned, banned again by the
    // administrator without a change, and then released. 52 ends up banned, which the checks after
    // the loop rely on.
    for (const auto& c : cases) {
        EXPECT_EQ(Ok(1, c.path, {{"id", c.member}, {"shopId", 2}}, c.role), Json::object()) << c.path;
        EXPECT_EQ(Rows(c.member), c.rows) << c.path << " " << c.member;
        EXPECT_EQ(
            Ok(1, "/member/is_shop_blacklist", {{"id", c.member}, {"shopId", 2}}, c.role)["is_blacklist"],
            c.blacklisted)
            << c.path << " " << c.member;
    }
    // Asked by shop 2 about its own relation to 52, which is not banned, while the request names
    // shop 1, where 52 is. The key is spelled shop_id here and the call is answered as well.
    EXPECT_EQ(Ok(2, "/member/is_shop_blacklist", {{"id", 52}, {"shop_id", 1}}, 2)["is_blacklist"], false);
    // The insert in SetUp gave no create_time for this row, so the test checks that it holds a
    // full time stamp.
    EXPECT_TRUE(
        IsTimeText(Query("SELECT create_time FROM mall_shop_member WHERE shop_id = 1 AND member_id = 52")));

    // The ban reaches the storefront login of that shop only.
    EXPECT_EQ(LoginCode("shop1.test", 52), 7008);
    EXPECT_EQ(LoginCode("shop2.test", 52), 0);

    // Banned in shop 1: 11, 52, and now 50; the page holds two, the count all three.
    Ok(1, "/member/shop_blacklist/add", {{"id", 50}, {"shopId", 1}}, 2);
    // No page is sent, so the reply must say page 1.
    Json page = Ok(1, "/member/shop_blacklist", {{"shopId", 2}, {"limit", 2}}, 2);
    EXPECT_EQ(page["page"], 1);
    EXPECT_EQ(page["limit"], 2);
    EXPECT_EQ(page["total_count"], 3);
    // Ordered by member id and not by the time of the ban: 50 was banned last and still comes
    // before 52.
    EXPECT_EQ(page["member_id_list"], Json::array({11, 50}));
    EXPECT_EQ(Ok(1, "/member/shop_blacklist", {{"shopId", 1}, {"page", 2}, {"limit", 2}})["member_id_list"],
              Json::array({52}));
    // Shop 2 has banned nobody. It gets its own empty list and not the three of shop 1, which it
    // names; the list is an empty array rather than null.
    Json none = Ok(2, "/member/shop_blacklist", {{"shopId", 1}});
    EXPECT_EQ(none["total_count"], 0);
    EXPECT_EQ(none["member_id_list"], Json::array());

    // A limit above 100, a page below 1, a missing shop (for the list and for the add) and a
    // missing member id. All of them give code 1 before anything is looked up or changed.
    struct Invalid {
        const char* path;
        Json body;
        int64_t code;
    } invalid[] = {
        {"/member/shop_blacklist", {{"limit", 101}, {"shopId", 1}}, 1},
        {"/member/shop_blacklist", {{"page", 0}, {"shopId", 1}}, 1},
        {"/member/shop_blacklist", Json::object(), 1},
        {"/member/shop_blacklist/add", {{"id", 50}}, 1},
        {"/member/is_shop_blacklist", {{"shopId", 1}}, 1},
    };
    for (const auto& c : invalid)
        EXPECT_EQ(Code(1, c.path, c.body, 2), c.code) << c.path << " " << c.body.dump();
    // The text says that the maximum may not be greater than 100.
    EXPECT_EQ(Post(1, "/member/shop_blacklist", {{"limit", 101}, {"shopId", 1}}, 2)["message"],
              "最大值不能大于100");
}

TEST_F(Customers, BindingKeepsToTheShop) {
    struct Case {
        int64_t shop;
        int role;
        int64_t member;
        // 7005 is the answer both for a member who does not exist and for one who is not the
        // merchant's, so 99, 53 and 30 look the same to role 2.
        int64_t code;
        const char* rows;  // the member's relation rows after the call
    } cases[] = {
        {1, 2, 99, 7005, ""},  // no such member
        {1, 1, 99, 7005, ""},
        {1, 2, 53, 7005, "2:0 "},  // a member of shop 2 only, bound by a merchant of shop 1
        {1, 2, 30, 7005, ""},
        {1, 2, 50, 0, "1:0 "},      // its own member: nothing changes
        {1, 1, 53, 0, "1:0 2:0 "},  // the administrator binds any member
        {1, 1, 53, 0, "1:0 2:0 "},  // twice: still one row
        {1, 1, 30, 0, "1:0 "},
    };
    // The order matters: 53 is first refused to the merchant and then bound by the administrator,
    // and the rows are compared after each step. Each request names shop 2, but the new rows are
    // for the caller's shop 1.
    for (const auto& c : cases) {
        Json r = Post(c.shop, "/member/bind_member_to_shop", {{"id", c.member}, {"shopId", 2}}, c.role);
        EXPECT_EQ(r["code"], c.code) << c.member << " role " << c.role << ": " << r.dump();
        // A refusal has no member and shop to compare, so the data is checked on success alone.
        if (c.code == 0) {
            // The reply names the shop of the token, 1, and not the 2 that was sent.
            EXPECT_EQ(r["data"], Json({{"member_id", c.member}, {"shop_id", c.shop}}));
        }
        EXPECT_EQ(Rows(c.member), c.rows) << c.member << " role " << c.role;
    }
    // The token for shop 2 still works after its shop row is gone, so the request gets as far as
    // the shop lookup and is answered with 3500.
    Exec("DELETE FROM mall_shops WHERE shop_id = 2");
    EXPECT_EQ(Code(2, "/member/bind_member_to_shop", {{"id", 50}, {"shopId", 2}}), 3500);
    // Put back at once, because the shops are written once per suite and TearDown does not restore
    // them.
    Exec("INSERT INTO mall_shops (shop_id, user_id, title) VALUES (2, 102, 'two')");
    EXPECT_EQ(Rows(50), "1:0 ");

    // Unbinding removes the caller's row only, and an unbound member is no failure.
    EXPECT_EQ(Ok(1, "/member/unbind_member_to_shop", {{"id", 52}, {"shopId", 2}}, 2),
              Json({{"member_id", 52}, {"shop_id", 1}}));
    // The request named shop 2, yet the relation to shop 1 is the one removed.
    EXPECT_EQ(Rows(52), "2:0 ");
    EXPECT_EQ(Code(1, "/member/unbind_member_to_shop", {{"id", 52}, {"shopId", 1}}, 2), 0);
    EXPECT_EQ(Rows(52), "2:0 ");

    Json list = Ok(1, "/member/shop_member_list", {{"shop_id", 2}, {"limit", 3}}, 2);
    EXPECT_EQ(list["total_count"], 6);  // 10, 11, 30, 50, 51, 53
    EXPECT_EQ(list["limit"], 3);
    // Highest member id first. The order does not follow the time of binding: 30 was bound last
    // and is not on this page.
    EXPECT_EQ(Column(list["list"], "member_id"), "[53,51,50]");
    // shop_id is written as text here, unlike the numeric member_id.
    EXPECT_EQ(Column(list["list"], "shop_id"), R"(["1","1","1"])");
    EXPECT_FALSE(HasSecret(list));
}

TEST_F(Customers, LookupsListOnlyTheShopsMembers) {
    // The bindings cross the shops on purpose. Tag 1 of shop 1 is held by its customers 50 and 51,
    // but also by 53 of shop 2 and 30 of no shop; group 1 is held by 52 and also by 20. Tag 2,
    // group 2 and grade 2 belong to shop 2, but their holders 52 and 51 are customers of both
    // shops.
    Exec(
        "INSERT INTO mall_member_tags (id, shop_id) VALUES (1, 1), (2, 2);"
        "INSERT INTO mall_member_tag_associations (tag_id, member_id) VALUES (1, 50), (1, 53), (1, 30), (1, "
        "51), "
        "(2, 52);"
        "INSERT INTO mall_member_groups (id, shop_id) VALUES (1, 1), (2, 2);"
        "INSERT INTO mall_member_group_relations (group_id, member_id) VALUES (1, 52), (1, 20), (2, 51);"
        "INSERT INTO mall_member_grades (id, shop_id, grade_name) VALUES (1, 1, 'g'), (2, 2, 'h');"
        "INSERT INTO mall_member_grade_relations (grade_id, member_id) VALUES (1, 51), (1, 53), (2, 52);"
        "INSERT INTO mall_shop_member (shop_id, member_id) VALUES (1, 77);");  // a row without a member
    // Member 77 has a relation to shop 1 and a grade but no row in mall_members, which tests how
    // the grade lookup shows such a holder.
    Exec("INSERT INTO mall_member_grade_relations (grade_id, member_id, isauto) VALUES (1, 77, 0)");
    // Two conditions have to hold: the tag, group or grade is the caller's, and the member is a
    // customer of the caller's shop. Shop 1 asking for tag 2 gets [] although its holder 52 is
    // also shop 1's customer. The shop_id sent is the other shop's in most cases and changes
    // nothing.
    struct Case {
        int64_t shop;
        const char* path;
        Json body;
        const char* members;
    } cases[] = {
        {1, "/member/get_member_by_tag_id_and_shop_id", {{"tag_id", 1}, {"shop_id", 2}}, "[50,51]"},
        {1, "/member/get_member_by_tag_id_and_shop_id", {{"tag_id", 2}, {"shop_id", 2}}, "[]"},
        {2, "/member/get_member_by_tag_id_and_shop_id", {{"tag_id", 2}, {"shop_id", 1}}, "[52]"},
        {1, "/member/get_member_by_group_id_and_shop_id", {{"group_id", 1}, {"shop_id", 2}}, "[52]"},
        {1, "/member/get_member_by_group_id_and_shop_id", {{"group_id", 2}, {"shop_id", 2}}, "[]"},
        {1, "/member/get_member_by_level_id_and_shop_id", {{"grade_id", 1}, {"shop_id", 2}}, "[51,0]"},
        {1, "/member/get_member_by_level_id_and_shop_id", {{"grade_id", 2}, {"shop_id", 2}}, "[]"},
    };
    for (const auto& c : cases) {
        Json list = Ok(c.shop, c.path, c.body, 2);
        // In the grade list the 0 after 51 stands for member 77, who has no member row.
        EXPECT_EQ(Column(list, "member_id"), c.members) << c.path << " " << c.body.dump();
        EXPECT_FALSE(HasSecret(list));
    }
    Json tagged = Ok(1, "/member/get_member_by_tag_id_and_shop_id", {{"tag_id", 1}, {"shop_id", 1}}, 2);
    // Asserted, because the next check indexes into the list.
    ASSERT_EQ(tagged.size(), 2u);
    // Comparing the whole object means that an added field would fail the test. The key order
    // counts as well, since this JSON type keeps its keys in order.
    EXPECT_EQ(tagged[0], Json({{"member_id", 50},
                               {"nick", "M50"},
                               {"email", "m50@example.com"},
                               {"create_time", "2025-01-02 03:04:05"}}));
    Json graded = Ok(1, "/member/get_member_by_level_id_and_shop_id", {{"grade_id", 1}, {"shop_id", 1}});
    // The holder without a member row is kept in the list with zero and empty fields instead of
    // being dropped or failing the call.
    EXPECT_EQ(graded[1], Json({{"member_id", 0}, {"nick", ""}, {"email", ""}, {"create_time", ""}}));
    // The shop in the request is ignored in favour of the token's, but it is still required.
    EXPECT_EQ(Code(1, "/member/get_member_by_tag_id_and_shop_id", {{"tag_id", 1}}), 1);
    // The text says that the group id must not be empty.
    EXPECT_EQ(Post(1, "/member/get_member_by_group_id_and_shop_id", {{"shop_id", 1}})["message"],
              "分组ID不能为空");
    Exec("DELETE FROM mall_shop_member WHERE member_id = 77");
}

}  // namespace
}  // namespace customertest
