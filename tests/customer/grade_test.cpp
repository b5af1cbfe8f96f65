// Customer grades: names, shop scope, bindings and the automatic pass.
#include <atomic>
#include <chrono>
#include <thread>

#include "app/logic/admin/member_grade/autobind.h"
#include "app/model/context.h"
#include "app/service/admin/membergrade.h"
#include "app/service/redisservice/redisservice.h"
#include "db/error.h"
#include "tests/customer/customer_env.h"
#include "tests/support/schema.h"

namespace customertest {
namespace {

// Runs the member grade endpoints and the automatic binding pass against a real database, then
// checks both the replies and the rows left in the tables. The helpers build request bodies, send
// them as a chosen shop and turn the stored bindings into one comparable string. Ids come back
// from the add calls and feed the later requests, so the order of calls within a test matters. The
// concurrency and cancellation tests run passes or locks on extra threads, which are joined before
// the test ends.
class Grades : public Customer {
protected:
    // The body always names shop 1, whichever shop sends it; the caller's shop decides where the
    // grade lands.
    static Json Values(const std::string& name, int64_t orders = 5, int64_t amount = 300) {
        return {{"grade_name", name}, {"condition", "spend"}, {"shop_id", 1}, {"cons_amt", amount}, {"tot_ord", orders}};
    }
    static int64_t AddGrade(int64_t shop, const std::string& name, int64_t orders = 5, int64_t amount = 300) {
        return Ok(shop, "/member_grade/add", Values(name, orders, amount))["id"].get<int64_t>();
    }
    static Json Pair(int64_t member, int64_t grade) { return {{"member_id", member}, {"grade_id", grade}}; }
    // Gives one "member:grade:isauto " entry per row, each with a trailing space, sorted by member
    // and then grade, so that whole tables can be compared as text. The default condition "1"
    // matches every row.
    static std::string Bindings(const std::string& where = "1") {
        auto rows = testsupport::QueryText(
            *db_, "SELECT CONCAT(member_id, ':', grade_id, ':', isauto) FROM mall_member_grade_relations WHERE " +
                      where + " ORDER BY member_id, grade_id");
        std::string out;
        for (const auto& r : rows) out += r[0].value_or("") + " ";
        return out;
    }
    // Needs no fixture object and makes its own context, so two threads can call it at the same
    // time.
    static bool AutoBind() {
        model::Context ctx = model::Context::Background();
        return service::admin::MemberGrade().AutoBindMember(ctx);
    }
};

TEST_F(Grades, NamesAndShopScope) {
    Json added = Ok(1, "/member_grade/add", Values("Gold Star"));
    int64_t own = added["id"].get<int64_t>();
    // Adding strips the spaces inside the name: "Gold Star" is stored and returned as "GoldStar".
    EXPECT_EQ(added["grade_name"], "GoldStar");
    EXPECT_EQ(added["condition"], "spend");
    EXPECT_EQ(added["shop_id"], 1);
    EXPECT_TRUE(IsTimeText(added["create_time"])) << added.dump();
    EXPECT_EQ(Query("SELECT grade_name FROM mall_member_grades WHERE id = " + std::to_string(own)), "GoldStar");
    EXPECT_EQ(Query("SELECT CONCAT(total_num, '/', total_amount) FROM mall_grade_conditions WHERE grade_id = " +
                    std::to_string(own)),
              "5/300");
    Json shop2 = Values("Gold Star");
    shop2["shop_id"] = 1;  // replaced by the caller's shop
    // The same name is accepted here because names only have to differ within one shop.
    int64_t other = Ok(2, "/member_grade/add", shop2)["id"].get<int64_t>();
    EXPECT_EQ(Query("SELECT shop_id FROM mall_member_grades WHERE id = " + std::to_string(other)), "2");

    // A name of spaces alone gets a different code on update (3802) than on add (2002), so both
    // are in the table below.
    Json blankUpdate = Values("   ");
    blankUpdate["id"] = own;
    Json foreignUpdate = Values("X");
    foreignUpdate["id"] = other;
    Json noThreshold = Values("Y");
    noThreshold.erase("cons_amt");
    // Shop 1 sends every case. "Gold  Star" collides with "GoldStar" because the spaces go before
    // the duplicate check, and a grade of shop 2 is refused for update, delete, bind and listing
    // alike.
    struct Case {
        const char* path;
        Json body;
        int64_t code;
    } cases[] = {
        {"/member_grade/add", Values("GoldStar"), 6001},
        {"/member_grade/add", Values("Gold  Star"), 6001},
        {"/member_grade/add", Values("   "), 2002},
        {"/member_grade/add", noThreshold, 1},
        {"/member_grade/update", blankUpdate, 3802},
        {"/member_grade/update", foreignUpdate, 2002},
        {"/member_grade/delete", {{"id", other}}, 2002},
        {"/member_grade/bind", Pair(10, other), 2002},
        {"/member_grade/get_bind_list_by_grade", {{"grade_id", other}}, 2201},
    };
    for (const auto& c : cases) EXPECT_EQ(Code(1, c.path, c.body), c.code) << c.path << " " << c.body.dump();
    // None of the refused calls may have added, removed or renamed a grade: the two from the start
    // remain.
    EXPECT_EQ(Count("FROM mall_member_grades"), 2);
    EXPECT_EQ(Query("SELECT grade_name FROM mall_member_grades WHERE id = " + std::to_string(other)), "GoldStar");

    // Shop 2's grade, with a binding of a shop-2 customer, lists nothing for shop 1.
    ASSERT_EQ(Code(2, "/member_grade/bind", Pair(20, other)), 0);
    // Thresholds of zero keep nobody out, so an empty list can only come from the shop scope and
    // not from customers falling short.
    Json byGrade = {{"grade_id", other}, {"shop_id", 1}, {"cons_amt", 0}, {"tot_ord", 0}};
    for (const char* path : {"/member_grade/get_member_list_by_grade_id", "/member_grade/get_unbind_member_list_by_grade_id",
                             "/member_grade/get_member_list_by_grade_id_with_bind"})
        EXPECT_EQ(Ok(1, path, byGrade), Json::array()) << path;
    EXPECT_EQ(Ok(1, "/member_grade/check_bind_exist", Pair(20, other))["exist"], false);

    // Updating keeps the name as sent; deleting removes the thresholds too.
    Json update = Values("Gold Star Plus", 7, 700);
    update["id"] = own;
    // Comparing the dumped text pins the exact set of fields, including "ShopId", which the add
    // reply spells "shop_id".
    EXPECT_EQ(Ok(1, "/member_grade/update", update).dump(),
              Json({{"id", own}, {"grade_name", "Gold Star Plus"}, {"condition", "spend"}, {"ShopId", 1}}).dump());
    EXPECT_EQ(Query("SELECT CONCAT(total_num, '/', total_amount) FROM mall_grade_conditions WHERE grade_id = " +
                    std::to_string(own)),
              "7/700");
    EXPECT_EQ(Ok(1, "/member_grade/delete", {{"id", own}})["id"], own);
    EXPECT_EQ(Count("FROM mall_member_grades WHERE id = " + std::to_string(own)), 0);
    EXPECT_EQ(Count("FROM mall_grade_conditions WHERE grade_id = " + std::to_string(own)), 0);
}

TEST_F(Grades, FailedConditionInsertLeavesNoGrade) {
    // With the thresholds table out of the way, the second half of adding a grade has to fail.
    Exec("RENAME TABLE mall_grade_conditions TO mall_grade_conditions_away");
    int64_t code = Code(1, "/member_grade/add", Values("Silver"));
    // Put back before the checks, so a failed expectation can't leave the schema without the
    // table.
    Exec("RENAME TABLE mall_grade_conditions_away TO mall_grade_conditions");
    EXPECT_NE(code, 0);
    // The grade row must not outlive the failed insert, or there would be a grade without
    // thresholds.
    EXPECT_EQ(Count("FROM mall_member_grades"), 0);
}

TEST_F(Grades, ListsCarryThresholdsAndBindingsArePaged) {
    int64_t a = AddGrade(1, "A", 5, 300);
    int64_t b = AddGrade(1, "B", 0, 0);
    AddGrade(2, "C");
    // The list ignores paging: page 2 with limit 1 still returns both grades of shop 1, and "C" of
    // shop 2 never shows.
    for (const Json& page : {Json::object(), Json{{"page", 2}, {"limit", 1}}}) {
        Json body = page;
        body["shop_id"] = 1;
        Json list = Ok(1, "/member_grade/list", body);
        ASSERT_EQ(list.size(), 2u) << list.dump();
        EXPECT_EQ(Column(list, "ShopId"), "[1,1]");
        EXPECT_EQ(Column(list, "ConsAmt"), "[300,0]");
        EXPECT_EQ(Column(list, "TotOrd"), "[5,0]");
        EXPECT_TRUE(IsTimeText(list[0]["create_time"]));
    }
    // The shop in the body doesn't count here either: shop 1 asks for shop 2 and gets its own
    // grades.
    EXPECT_EQ(Column(Ok(1, "/member_grade/get_list_by_shop_id", {{"shop_id", 2}}), "grade_name"), R"(["A","B"])");

    Json bound = Ok(1, "/member_grade/bind", Pair(10, a));
    EXPECT_EQ(bound["is_auto"], 0);
    EXPECT_TRUE(IsTimeText(bound["create_time"]));
    // The bind endpoint stores the is_auto it is sent; without the field it stores 0, as for
    // customer 10.
    Json autoBody = Pair(11, a);
    autoBody["is_auto"] = 1;
    Ok(1, "/member_grade/bind", autoBody);
    // The three update_bind cases fail for different reasons: the target pair 11 and a exists
    // already, the source pair 10 and b doesn't exist, and new customer 20 isn't in the caller's
    // shop.
    struct Case {
        const char* path;
        Json body;
        int64_t code;
    } cases[] = {
        {"/member_grade/bind", Pair(10, a), 6001},
        {"/member_grade/bind", Pair(20, a), 7005},  // a customer of shop 2 only
        {"/member_grade/bind", Pair(30, a), 7005},
        {"/member_grade/bind", Pair(99, a), 7005},
        {"/member_grade/unbind", Pair(10, b), 2002},
        {"/member_grade/update_bind",
         {{"member_id", 10}, {"grade_id", a}, {"new_member_id", 11}, {"new_grade_id", a}}, 6001},
        {"/member_grade/update_bind",
         {{"member_id", 10}, {"grade_id", b}, {"new_member_id", 11}, {"new_grade_id", b}}, 2002},
        {"/member_grade/update_bind",
         {{"member_id", 10}, {"grade_id", a}, {"new_member_id", 20}, {"new_grade_id", b}}, 7005},
        {"/member_grade/get_bind_list_by_member", {{"member_id", 20}}, 7005},
    };
    for (const auto& c : cases) EXPECT_EQ(Code(1, c.path, c.body), c.code) << c.path << " " << c.body.dump();
    // A refused move must leave its old pair in place, so both bindings are still as they were
    // made.
    EXPECT_EQ(Bindings(), "10:" + std::to_string(a) + ":0 11:" + std::to_string(a) + ":1 ");

    Json members = Ok(1, "/member_grade/get_member_list_by_grade_id", {{"grade_id", a}});
    EXPECT_EQ(Column(members, "member_id"), "[10,11]");
    EXPECT_EQ(Column(members, "IsAuto"), "[0,1]");
    EXPECT_FALSE(members[0].contains("password") || members[0].contains("salt"));
    EXPECT_EQ(Ok(1, "/member_grade/get_bind_list_by_grade", {{"grade_id", a}, {"page", 2}, {"limit", 1}}).size(), 1u);
    // A page past the end is an empty list, not an error.
    EXPECT_EQ(Ok(1, "/member_grade/get_bind_list_by_grade", {{"grade_id", a}, {"page", 3}, {"limit", 1}}), Json::array());
    EXPECT_EQ(Ok(1, "/member_grade/check_bind_exist", Pair(10, a))["exist"], true);
    // Nobody is bound to b yet, so both customers of shop 1 are listed as unbound, although the
    // body names shop 2.
    Json withBind = Ok(1, "/member_grade/get_member_list_by_grade_id_with_bind",
                       {{"grade_id", b}, {"shop_id", 2}, {"cons_amt", 0}, {"tot_ord", 0}});
    EXPECT_EQ(Column(withBind, "member_id"), "[10,11]");
    EXPECT_EQ(Column(withBind, "is_bound"), "[false,false]");

    // Moving 10 from a to b frees it from a, so the unbound list for a then holds 10 but not 11.
    Json moved = Ok(1, "/member_grade/update_bind",
                    {{"member_id", 10}, {"grade_id", a}, {"new_member_id", 10}, {"new_grade_id", b}});
    EXPECT_EQ(moved["new_grade_id"], b);
    EXPECT_EQ(Column(Ok(1, "/member_grade/get_unbind_member_list_by_grade_id",
                        {{"grade_id", a}, {"shop_id", 1}, {"cons_amt", 0}, {"tot_ord", 0}}),
                     "member_id"),
              "[10]");
    EXPECT_EQ(Ok(1, "/member_grade/unbind", Pair(10, b)).dump(), Pair(10, b).dump());
    EXPECT_EQ(Bindings(), "11:" + std::to_string(a) + ":1 ");
}

TEST_F(Grades, AutomaticPass) {
    // Against Gold's 5 orders or 300, 40 qualifies by count alone (five orders, 10 in total) and
    // 41 by amount alone (one order of 300). 42 just misses both in shop 1 with four orders and
    // 299.99; its 500 in shop 2 must not count. 43 has no orders.
    Exec("INSERT INTO mall_members (member_id, nick, email) VALUES (40, 'M40', 'm40@example.com'), "
         "(41, 'M41', 'm41@example.com'), (42, 'M42', 'm42@example.com'), (43, 'M43', 'm43@example.com');"
         "INSERT INTO mall_shop_member (shop_id, member_id, is_banned) VALUES (1, 40, 0), (1, 41, 0), (1, 42, 0), "
         "(1, 43, 0);"
         "INSERT INTO mall_order (order_id, member_id, shop_id, payment) VALUES ('g1', 40, 1, 2), ('g2', 40, 1, 2), "
         "('g3', 40, 1, 2), ('g4', 40, 1, 2), ('g5', 40, 1, 2), ('g6', 41, 1, 300), ('g7', 42, 1, 100), "
         "('g8', 42, 1, 100), ('g9', 42, 1, 50), ('g10', 42, 1, 49.99), ('g11', 42, 2, 500);");
    int64_t gold = AddGrade(1, "Gold", 5, 300);
    // Zero thresholds are reached even by customers without any order.
    int64_t everyone = AddGrade(1, "Everyone", 0, 0);
    int64_t shop2 = AddGrade(2, "Everyone", 0, 0);
    ASSERT_EQ(Code(1, "/member_grade/bind", Pair(10, everyone)), 0);  // by hand, before the pass

    // Two passes at once beside a console bind leave one row per pair.
    std::thread t1([] { EXPECT_TRUE(AutoBind()); });
    std::thread t2([] { EXPECT_TRUE(AutoBind()); });
    // 41 qualifies for Gold, so this bind competes for the same pair as both passes. It returns 0
    // if it comes first and 6001 if a pass already made the row.
    int64_t consoleCode = Code(1, "/member_grade/bind", Pair(41, gold));
    // Both passes must have finished before the rows are read.
    t1.join();
    t2.join();
    EXPECT_TRUE(consoleCode == 0 || consoleCode == 6001) << consoleCode;

    // 11 belongs to both shops and gets both "Everyone" grades, while 10 is no customer of shop 2
    // and gets only that of shop 1.
    struct Case {
        int64_t member;
        int64_t grade;
        bool bound;
    } cases[] = {
        {40, gold, true},  {41, gold, true},  {42, gold, false}, {43, gold, false}, {10, gold, false},
        {40, everyone, true}, {43, everyone, true}, {11, everyone, true}, {11, shop2, true}, {20, shop2, true},
        {10, shop2, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Count("FROM mall_member_grade_relations WHERE member_id = " + std::to_string(c.member) +
                        " AND grade_id = " + std::to_string(c.grade)),
                  c.bound ? 1 : 0)
            << c.member << " " << c.grade;
    // The pass must not rewrite a binding made by hand: isauto stays 0.
    EXPECT_EQ(Bindings("member_id = 10"), "10:" + std::to_string(everyone) + ":0 ");
    EXPECT_EQ(Count("FROM mall_member_grade_relations WHERE member_id = 43 AND isauto = 1"), 1);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM (SELECT member_id FROM mall_member_grade_relations GROUP BY member_id, "
                    "grade_id HAVING COUNT(*) > 1) d"),
              "0");

    Exec("DELETE FROM mall_shop_member WHERE member_id IN (40, 41, 42, 43);"
         "DELETE FROM mall_members WHERE member_id IN (40, 41, 42, 43);");
}

// The pass binds what the per-customer rules bind (a customer of the shop reaching a grade's
// order count or amount), and after the first pass reads only the customers whose orders or
// membership changed; a grade change or a binding removed by hand reads the shop again.
TEST_F(Grades, PassReadsOnlyChangedCustomersAndBindsAsThePerCustomerRules) {
    // The pass keeps its progress under this key. Without it the first run has nothing to build on
    // and reads both shops in full.
    redisservice::RedisService().Delete(logic::admin::autobind::kPassStateKey);
    // In shop 1, 50 reaches two orders, while 51 has one order of 99.99 and its 500 in shop 2
    // doesn't count. 52 has a single order worth 0. In shop 2, 53 reaches Silver with one order.
    Exec("INSERT INTO mall_members (member_id, nick, email) VALUES (50, 'M50', 'm50@example.com'), "
         "(51, 'M51', 'm51@example.com'), (52, 'M52', 'm52@example.com'), (53, 'M53', 'm53@example.com');"
         "INSERT INTO mall_shop_member (shop_id, member_id) VALUES (1, 50), (1, 51), (1, 52), (2, 53);"
         "INSERT INTO mall_order (order_id, member_id, shop_id, payment) VALUES ('p1', 50, 1, 10), ('p2', 50, 1, 10),"
         " ('p3', 51, 1, 99.99), ('p4', 51, 2, 500), ('p5', 53, 2, 100), ('p6', 52, 1, 0);");
    int64_t gold = AddGrade(1, "Gold", 2, 100);
    AddGrade(2, "Silver", 1, 1000);
    // What the per-customer rules bind: every customer of a grade's shop reaching it, besides
    // the pairs bound already.
    const std::string expected =
        "SELECT CONCAT(sm.member_id, ':', g.id, ':1') FROM mall_shop_member sm"
        " JOIN mall_member_grades g ON g.shop_id = sm.shop_id JOIN mall_grade_conditions c ON c.grade_id = g.id"
        " LEFT JOIN (SELECT shop_id, member_id, COUNT(*) n, SUM(payment) amount FROM mall_order GROUP BY shop_id,"
        " member_id) o ON o.shop_id = sm.shop_id AND o.member_id = sm.member_id"
        " WHERE sm.member_id >= 50 AND (IFNULL(o.n, 0) >= c.total_num OR IFNULL(o.amount, 0) >= c.total_amount)"
        " ORDER BY sm.member_id, g.id";
    // Runs the query again on each call, so it follows the current orders and thresholds. The text
    // has the same form as Bindings, trailing space included.
    auto expect = [&] {
        std::string out;
        for (const auto& r : testsupport::QueryText(*db_, expected)) out += r[0].value_or("") + " ";
        return out;
    };
    auto pass = [] {
        model::Context ctx = model::Context::Background();
        return logic::admin::autobind::Run(ctx, 0);
    };
    auto first = pass();
    EXPECT_EQ(first.fullShops, 2);
    EXPECT_EQ(Bindings("member_id >= 50"), expect());
    // Spelled out by hand as well, so a mistake in the query can't hide one in the pass. Silver is
    // added right after Gold, hence gold + 1.
    EXPECT_EQ(Bindings("member_id >= 50"), "50:" + std::to_string(gold) + ":1 53:" + std::to_string(gold + 1) + ":1 ");

    auto idle = pass();
    EXPECT_EQ(idle.members, 0);
    EXPECT_EQ(idle.fullShops, 0);

    // A new order of 51 in shop 1, one of 52 in shop 2 (not its shop), a new customer 54.
    Exec("INSERT INTO mall_order (order_id, member_id, shop_id, payment) VALUES ('p7', 51, 1, 0.01), ('p8', 52, 2, 5);"
         "INSERT INTO mall_members (member_id, nick, email) VALUES (54, 'M54', 'm54@example.com');"
         "INSERT INTO mall_shop_member (shop_id, member_id, create_time) VALUES (1, 54, UTC_TIMESTAMP());"
         "INSERT INTO mall_order (order_id, member_id, shop_id, payment) VALUES ('p9', 54, 1, 100);");
    // 51 now has two orders adding up to 99.99 + 0.01 = 100, and 54 reaches the amount of 100 with
    // a single order.
    auto changed = pass();
    EXPECT_EQ(changed.fullShops, 0);
    EXPECT_EQ(changed.members, 2);  // 51 and 54 in shop 1; 52 is no customer of shop 2
    EXPECT_EQ(Bindings("member_id >= 50"), expect());
    EXPECT_EQ(Count("FROM mall_member_grade_relations WHERE member_id IN (51, 54)"), 2);

    // Removed by hand: the next pass reads the shop and binds it again, as it always did.
    Ok(1, "/member_grade/unbind", Pair(51, gold));
    auto again = pass();
    EXPECT_EQ(again.fullShops, 1);
    EXPECT_EQ(Bindings("member_id >= 50"), expect());
    // A lowered threshold reads the shop in full too.
    Json lower = Values("Gold", 1, 100);
    lower["id"] = gold;
    Ok(1, "/member_grade/update", lower);
    auto regraded = pass();
    EXPECT_EQ(regraded.fullShops, 1);
    EXPECT_EQ(regraded.members, 6);  // 50, 51, 52, 54 and the fixture's 10 and 11
    EXPECT_EQ(Bindings("member_id >= 50"), expect());
    // One row only: 52 has an order in shop 2 but isn't its customer, so Silver stays out.
    EXPECT_EQ(Count("FROM mall_member_grade_relations WHERE member_id = 52"), 1);

    Exec("DELETE FROM mall_shop_member WHERE member_id >= 50; DELETE FROM mall_members WHERE member_id >= 50;");
    // Drops the progress saved for the rows just deleted, so the next pass starts afresh.
    redisservice::RedisService().Delete(logic::admin::autobind::kPassStateKey);
}

// A stop of the process cancels the pass's context: the statement under way is stopped (here
// one waiting for a locked table) and the pass ends at once instead of when the table is free.
TEST_F(Grades, ACancelledPassStopsItsStatement) {
    AddGrade(1, "Gold", 2, 100);
    // A table lock belongs to its database session, so locking, the three-second sleep and
    // unlocking go in one call.
    std::thread locker([] { db_->Exec("LOCK TABLES mall_order WRITE; DO SLEEP(3); UNLOCK TABLES"); });
    // The sleep shows up only once the lock before it is held. The pattern is anchored at the
    // start, so the polling query, which contains the same words further in, doesn't match itself.
    const std::string sleeping = "FROM information_schema.PROCESSLIST WHERE DB = '" + db_->Name() +
                                 "' AND INFO LIKE 'DO SLEEP%'";
    // Waits at most 500 rounds of 10 ms, about five seconds, for the lock to be held.
    for (int i = 0; i < 500 && Count(sleeping) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Count(sleeping), 1);  // the table is locked
    model::Context ctx = model::Context::Background();
    // The flag must exist before the stopper thread starts, since that thread reaches it through
    // ctx by reference.
    ctx.Cancel = std::make_shared<std::atomic<bool>>(false);
    std::thread stopper([&] {
        // Gives the pass time to get stuck on the locked table, so the cancel meets a running
        // statement and not a pass that hasn't begun.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ctx.Cancel->store(true);
    });
    auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(logic::admin::autobind::Run(ctx, 0), db::Cancelled);
    // The limit lies between the cancel at about 300 ms and the lock's end at about three seconds,
    // so a pass that only noticed the cancel once the table was free would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
    stopper.join();
    // Waits until the table is unlocked, so that no later test meets the lock.
    locker.join();
}

}  // namespace
}  // namespace customertest
