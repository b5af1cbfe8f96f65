// The console's promotion codes: refusals, add-or-update in the caller's shop, the list with its
// relations, the statistics and the two country lists.
#include "tests/customer/customer_env.h"

namespace customertest {
namespace {

// Every test starts from rows in pairs, one for each shop: goods 501, sku 5011 and category 51
// belong to shop 1, goods 601, sku 6011 and category 61 to shop 2, and groups, grades and tags are
// 71 to 73 against 81 to 83. A test sends an id of the other shop to show that it is refused.
class BenefitCodes : public Customer {
protected:
    void SetUp() override {
        // This has to come first: it empties the group, grade and tag tables, into which the same
        // fixed ids are inserted again below.
        Customer::SetUp();
        // The trigger is dropped here too, because a test that stops halfway would leave it behind
        // and break later adds that carry a target list. The password and salt of the suite's
        // members get a recognisable "secret-" text, which the list test then looks for in the
        // reply.
        Exec(
            "DELETE FROM mall_benefit_code; DELETE FROM mall_benefit_condition; "
            "DELETE FROM mall_benefit_scope_goods_list; DELETE FROM mall_benefit_effect_scope_goods_list; "
            "DELETE FROM mall_benefit_target_user_info_list; DELETE FROM mall_benefit_env_custom_info; "
            "DELETE FROM mall_benefit_code_order_logs; DELETE FROM mall_goods; DELETE FROM mall_skus; "
            "DELETE FROM mall_cats; DELETE FROM mall_country; DROP TRIGGER IF EXISTS benefit_target_fails;"
            "UPDATE mall_members SET password = 'secret-hash', salt = 'secret-salt';"
            "INSERT INTO mall_goods (good_id, shop_id, title) VALUES (501, 1, 'A goods'), (601, 2, 'B "
            "goods');"
            "INSERT INTO mall_skus (sku_id, shop_id, good_id) VALUES (5011, 1, 501), (6011, 2, 601);"
            "INSERT INTO mall_cats (cat_id, shop_id) VALUES (51, 1), (61, 2);"
            "INSERT INTO mall_member_groups (id, group_name, shop_id) VALUES (71, 'A group', 1), (81, 'B "
            "group', 2);"
            "INSERT INTO mall_member_grades (id, grade_name, shop_id) VALUES (72, 'A grade', 1), (82, 'B "
            "grade', 2);"
            "INSERT INTO mall_member_tags (id, content, shop_id) VALUES (73, 'A tag', 1), (83, 'B tag', 2);");
    }

    // A valid percentage code of the text.
    static Json Body(const std::string& text = "SAVE10") {
        // benefit_event and benefit_condition are JSON text inside the JSON body, so they are sent
        // as strings. The values agree with each other: discount 90 and off_percent 10 add up to
        // 100, and the threshold of 1000 is above 0, so a case that changes one field is refused
        // for that field alone.
        return {{"activity_name", "Winter"},
                {"promotion_code", text},
                {"benefit_type", 1},
                {"benefit_event", R"({"type":0,"minThreshold":1000})"},
                {"benefit_condition", R"({"discount":90,"off_percent":10,"benefit_amount":0})"},
                {"activity_status", 1},
                {"entitled_country_targetSelection", "all"},
                {"publish_num", 100},
                {"acquire_per_user_limit", 1},
                {"discount_code_display", 0},
                {"max_benefit_amount", -1},
                {"max_accumulate_num", -1},
                {"start_time", "2026-01-01 00:00:00"}};
    }
    // The body is taken by value, so the caller's copy stays as it was. Keys are replaced whole at
    // the top level: passing benefit_condition swaps the entire string and does not merge into it.
    // A key cannot be removed this way.
    static Json With(Json j, const Json& more) {
        for (const auto& [k, v] : more.items()) j[k] = v;
        return j;
    }
    // Ok only records a failure and goes on, so after a refused add the missing Id makes get throw
    // and the test ends here rather than running on with a wrong id.
    static int64_t AddId(int64_t shop, const Json& body) {
        return Ok(shop, "/benefit_code/add", body)["Id"].get<int64_t>();
    }
    static int64_t Rows(const std::string& table, int64_t codeId) {
        return Count("FROM " + table + " WHERE code_id = " + std::to_string(codeId));
    }
};

TEST_F(BenefitCodes, Refusals) {
    // A 4000 names the field and the shape it must have (after the key, which this test's
    // server has no catalogue to translate).
    const char* kEventMessage =
        "QUERY_FIELD_ERROR::benefit_event must be {\"type\":0|1,\"minThreshold\":N} with N above 0 (type 0: "
        "goods amount in cents, type 1: number of items)";
    // With can set a key but not take one away, so the body without a start time is made by
    // erasing.
    Json noStart = Body();
    noStart.erase("start_time");
    // Most cases change the valid body just enough to hit one check. For example, discount 90 with
    // off_percent 20 adds up to 110 and gives 4007. The scope and target codes 4002 to 4004 serve
    // both for text that does not parse and for ids of shop 2, including the mixed pair of goods
    // 501 with sku 6011. The cases with code 1 are refused with a Chinese text about the field
    // itself.
    struct Case {
        Json body;
        int64_t code;
        // Null means that the case checks the code alone.
        const char* message;
    } cases[] = {
        {With(Body(), {{"entitled_country_targetSelection", "entitled"}}), 4006, nullptr},
        {With(Body(), {{"benefit_event", R"({"type":0,"minThreshold":0})"}}), 4000, kEventMessage},
        {With(Body(), {{"benefit_type", 4}, {"benefit_event", R"({"type":0,"minThreshold":0})"}}), 4000,
         nullptr},
        {With(Body(), {{"benefit_event", "nope"}}), 4000, kEventMessage},
        {With(Body(), {{"benefit_condition", R"({"discount":90,"off_percent":20})"}}), 4007, nullptr},
        {With(Body(), {{"benefit_type", 2}, {"benefit_condition", R"({"benefit_amount":0})"}}), 4008,
         nullptr},
        {With(Body(), {{"benefit_type", 3},
                       {"effect_scope_goods_list", "[]"},
                       {"benefit_condition", R"({"discount":90,"off_percent":10,"benefit_count":1})"}}),
         4009, nullptr},
        {With(Body(), {{"benefit_condition", "{"}}), 4001, nullptr},
        {With(Body(), {{"benefit_scope_type", 1}, {"benefit_scope_goods_list", "{"}}), 4002, nullptr},
        {With(Body(), {{"effect_scope_type", 1}, {"effect_scope_goods_list", "[1"}}), 4003, nullptr},
        {With(Body(), {{"target_user_type", 1}, {"target_user_info_list", "x"}}), 4004, nullptr},
        {With(Body(), {{"env_custom_info", "[x"}}), 4005, nullptr},
        {With(Body(), {{"benefit_scope_type", 3},
                       {"benefit_scope_goods_list", R"([{"good_id":601,"sku_id":6011}])"}}),
         4002, nullptr},
        {With(Body(), {{"benefit_scope_type", 3},
                       {"benefit_scope_goods_list", R"([{"good_id":501,"sku_id":6011}])"}}),
         4002, nullptr},
        {With(Body(), {{"effect_scope_type", 2}, {"effect_scope_goods_list", R"([{"category_id":61}])"}}),
         4003, nullptr},
        {With(Body(), {{"target_user_type", 2}, {"target_user_info_list", R"([{"group_id":81}])"}}), 4004,
         nullptr},
        {With(Body(), {{"target_user_type", 3}, {"target_user_info_list", R"([{"level":82}])"}}), 4004,
         nullptr},
        {noStart, 1, "活动开始时间不能为空"},
        {With(Body(), {{"benefit_type", 5}}), 1, "必须是1、2、3、4"},
        {With(Body(), {{"target_user_type", 5}}), 1, "必须是0、1、2、3"},
    };
    for (const auto& c : cases) {
        Json j = Post(1, "/benefit_code/add", c.body);
        // The body sent and the whole reply are printed on a failure, since the cases have no
        // names of their own.
        EXPECT_EQ(j["code"], c.code) << c.body.dump() << ": " << j.dump();
        if (c.message) {
            EXPECT_EQ(j["message"], c.message);
        }
    }
    // No refused request may leave a row behind, neither the code nor its condition. Counting the
    // whole tables works because SetUp emptied them.
    EXPECT_EQ(Count("FROM mall_benefit_code"), 0);
    EXPECT_EQ(Count("FROM mall_benefit_condition"), 0);

    // A free-shipping code may name its countries.
    AddId(1, With(Body(), {{"benefit_type", 4},
                           {"entitled_country_targetSelection", "entitled"},
                           {"entitled_country_id_list", "[3,4]"}}));
}

TEST_F(BenefitCodes, AddUpdatesInPlaceWithinTheShop) {
    // The goods row carries a benefit_scope_type of 9 while the request itself says 3, to show
    // which of the two is stored.
    Json first = With(
        Body(), {{"benefit_scope_type", 3},
                 {"benefit_scope_goods_list", R"([{"good_id":501,"sku_id":5011,"benefit_scope_type":9}])"},
                 {"effect_scope_type", 1},
                 {"effect_scope_goods_list", R"([{"good_id":501},{"good_id":501,"sku_id":5011}])"},
                 {"target_user_type", 2},
                 {"target_user_info_list", R"([{"group_id":71,"member_id":10}])"},
                 {"env_custom_info", R"({"banner_pic_url":"a.png","landing_page_config":{"k":1}})"}});
    int64_t id = AddId(1, first);
    // One row for each element sent: the goods as a whole and the single sku of the same goods are
    // kept apart.
    EXPECT_EQ(Rows("mall_benefit_effect_scope_goods_list", id), 2);
    // The type of the request wins over the 9 inside the list element.
    EXPECT_EQ(Query("SELECT benefit_scope_type FROM mall_benefit_scope_goods_list WHERE code_id = " +
                    std::to_string(id)),
              "3");

    // The same text and type again: the same code, its lists replaced, publish_num as sent; the old
    // goods rows of scope 1 stay but are no longer read.
    Json second = With(first, {{"publish_num", 7},
                               {"effect_scope_type", 3},
                               {"effect_scope_goods_list", R"([{"good_id":501,"sku_id":5011}])"}});
    // Text, type and shop together find the existing code, so the add answers the old id instead
    // of a new one.
    EXPECT_EQ(AddId(1, second), id);
    EXPECT_EQ(Query("SELECT publish_num FROM mall_benefit_code WHERE id = " + std::to_string(id)), "7");
    // Two rows of scope type 1 from the first add plus one of type 3 from the second make 3.
    EXPECT_EQ(Rows("mall_benefit_effect_scope_goods_list", id), 3);
    // The condition and the custom info are held once per code, so a second add must not leave two
    // rows.
    EXPECT_EQ(Rows("mall_benefit_condition", id), 1);
    EXPECT_EQ(Rows("mall_benefit_env_custom_info", id), 1);
    Json listed = Ok(1, "/benefit_code/list", {{"id", id}})["list"];
    ASSERT_EQ(listed.size(), 1u);
    // Three rows are stored, but the list returns the one whose type matches the code's present
    // effect_scope_type. The size is asserted because the next line indexes into the list.
    ASSERT_EQ(listed[0]["effect_scope_goods_list"].size(), 1u);
    EXPECT_EQ(listed[0]["effect_scope_goods_list"][0]["effect_scope_type"], 3);

    // Another type makes a second code; shop 2 gets its own code of the same text.
    int64_t other = AddId(1, With(Body(), {{"benefit_type", 4}}));
    // The type is part of what identifies a code: SAVE10 with type 4 stands beside SAVE10 with
    // type 1.
    EXPECT_NE(other, id);
    EXPECT_NE(AddId(2, Body()), id);

    // Another shop's goods, categories or groups write nothing.
    EXPECT_EQ(Code(1, "/benefit_code/add",
                   With(second, {{"publish_num", 1}, {"effect_scope_goods_list", R"([{"good_id":601}])"}})),
              4003);
    // The refused request asked for 1; the 7 of the second add is still there.
    EXPECT_EQ(Query("SELECT publish_num FROM mall_benefit_code WHERE id = " + std::to_string(id)), "7");

    // A failure at the target list leaves the code's previous version whole.
    Exec(
        "CREATE TRIGGER benefit_target_fails BEFORE INSERT ON mall_benefit_target_user_info_list FOR EACH "
        "ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'injected'");
    // The body is valid and still carries the target list of the first add, so an insert into that
    // table is attempted and the trigger fires. The empty goods list and the new name are changes
    // that would show if part of the work were kept.
    Json failing = With(
        second, {{"publish_num", 99}, {"activity_name", "Changed"}, {"effect_scope_goods_list", R"([])"}});
    // 4055 stands for the failed write; a target list refused by the checks would give 4004.
    EXPECT_EQ(Code(1, "/benefit_code/add", failing), 4055);
    // Dropped before the remaining checks, so that a failing one does not leave the trigger in
    // place.
    Exec("DROP TRIGGER benefit_target_fails");
    // Both columns are read as one text: a kept update would read "99Changed".
    EXPECT_EQ(Query("SELECT CONCAT(publish_num, activity_name) FROM mall_benefit_code WHERE id = " +
                    std::to_string(id)),
              "7Winter");
    EXPECT_EQ(Rows("mall_benefit_effect_scope_goods_list", id), 3);
    // The target row written by the earlier add must have survived as well.
    EXPECT_EQ(Rows("mall_benefit_target_user_info_list", id), 1);
}

TEST_F(BenefitCodes, ListPagesWithRelations) {
    // The target row names a member, a group, a grade and a tag at once, although the target type
    // is 1, so that one row shows all four relations being filled in.
    Json full = With(Body("A1"),
                     {{"benefit_scope_type", 3},
                      {"benefit_scope_goods_list", R"([{"good_id":501,"sku_id":5011}])"},
                      {"effect_scope_type", 2},
                      {"effect_scope_goods_list", R"([{"good_id":501,"sku_id":5011,"category_id":51}])"},
                      {"target_user_type", 1},
                      {"target_user_info_list", R"([{"member_id":10,"group_id":71,"level":72,"label":73}])"},
                      {"env_custom_info", R"({"banner_pic_url":"b.png"})"}});
    // The order of these adds matters: the list runs from the newest code to the oldest, so with
    // one code a page A1 is on page 3.
    int64_t a1 = AddId(1, full);
    int64_t a2 = AddId(1, Body("A2"));
    int64_t a3 = AddId(1, Body("A3"));
    AddId(2, Body("A1"));

    Json page = Ok(1, "/benefit_code/list", {{"page", 3}, {"limit", 1}});
    // Shop 2 has a code A1 as well; a count of 4 would mean that it leaked into shop 1's list.
    EXPECT_EQ(page["total_count"], 3);
    EXPECT_EQ(page["page"], 3);
    EXPECT_EQ(page["limit"], 1);
    ASSERT_EQ(page["list"].size(), 1u);
    const Json& c = page["list"][0];
    EXPECT_EQ(c["id"], a1);
    // The condition was sent as text and comes back as an object, so its fields can be read
    // directly.
    EXPECT_EQ(c["benefit_condition"]["discount"], 90);
    EXPECT_EQ(c["env_custom_info"]["banner_pic_url"], "b.png");
    EXPECT_EQ(c["benefit_scope_goods_list"][0]["goods"]["title"], "A goods");
    EXPECT_EQ(c["benefit_scope_goods_list"][0]["sku"]["sku_id"], 5011);
    EXPECT_EQ(c["effect_scope_goods_list"][0]["cats"]["cat_id"], 51);
    const Json& t = c["target_user_info_list"][0];
    EXPECT_EQ(t["member_info"]["nick"], "Ann");
    EXPECT_EQ(t["group_info"]["group_name"], "A group");
    EXPECT_EQ(t["grades_info"]["grade_name"], "A grade");
    EXPECT_EQ(t["tags_info"]["content"], "A tag");
    // Searching the whole reply as text finds a leaked password or salt at any depth and under any
    // key.
    std::string text = page.dump();
    EXPECT_EQ(text.find("secret-"), std::string::npos) << text;

    Json second = Ok(1, "/benefit_code/list", {{"page", 2}, {"limit", 1}});
    EXPECT_EQ(second["list"][0]["id"], a2);
    // Goods belong to the scope rows, not to the code itself, so the code must have no such key at
    // its top level.
    EXPECT_FALSE(second["list"][0].contains("goods")) << second.dump();
    EXPECT_EQ(Ok(1, "/benefit_code/list", {{"promotion_code", "A3"}})["list"][0]["id"], a3);
    // Column answers text, so the expected ids are dumped to text too.
    EXPECT_EQ(Column(Ok(1, "/benefit_code/list")["list"], "id"), Json::array({a3, a2, a1}).dump());
    // The id of another shop's code finds nothing and is not an error.
    EXPECT_EQ(Ok(2, "/benefit_code/list", {{"id", a1}})["total_count"], 0);
    EXPECT_EQ(Code(1, "/benefit_code/list", {{"limit", 101}}), 1);
}

TEST_F(BenefitCodes, Statistics) {
    auto stats = [](int64_t shop) { return Ok(shop, "/benefit_code/statistics")["data"]; };
    // Comparing the text also fixes the key order and the number types: amounts are written as 0.0
    // and the count as 0. With no sales the ratio is 0.0 as well.
    EXPECT_EQ(stats(1).dump(), R"({"sales_volume":0.0,"order_count":0,"discount_amount":0.0,"roi":0.0})");
    // s1 and s2 are the orders that should count. s3 is unpaid, s4 is closed, and s5 belongs to
    // shop 2 with amounts large enough to stand out if they were mixed in.
    Exec(
        "INSERT INTO mall_order (order_id, shop_id, status, payment) VALUES ('s1', 1, 'ORDER_PAID', 100), "
        "('s2', 1, 'ORDER_COMPLETED', 50), ('s3', 1, 'ORDER_WAIT_PAY', 70), ('s4', 1, 'ORDER_CLOSED', 30), "
        "('s5', 2, 'ORDER_PAID', 999);"
        "INSERT INTO mall_benefit_code_order_logs (shop_id, order_id, discount) VALUES (1, 's1', 10), "
        "(1, 's2', 5), (2, 's5', 400)");
    Json s = stats(1);
    // 100 of s1 plus 50 of s2; the 70 and the 30 stay out.
    EXPECT_EQ(s["sales_volume"], 150.0);
    EXPECT_EQ(s["order_count"], 2);
    EXPECT_EQ(s["discount_amount"], 15.0);
    // 15 of discount over 150 of sales. Exact comparison holds because 15.0 / 150.0 rounds to the
    // same double as 0.1.
    EXPECT_EQ(s["roi"], 0.1);
}

TEST_F(BenefitCodes, Countries) {
    // With an empty table the tree still has its root, but without a "child" key.
    Json empty = Ok(1, "/benefit_code/zend_country_list")["list"];
    EXPECT_EQ(empty.dump(), R"([{"name":"国家列表","key":"0-0"}])");
    EXPECT_EQ(Ok(1, "/benefit_code/country_list")["list"].dump(), "[]");
    // The rows go in out of id order, with France (5) before Japan (3), so that the order of the
    // replies shows sorting rather than insertion. Nowhere has no country code.
    Exec(
        "INSERT INTO mall_country (id, pid, name, countries_name, countries_countryCode) VALUES "
        "(1, 0, 'Europe', '', ''), (2, 0, 'Asia', '', ''), (5, 1, '', 'France', 'FR'), (3, 2, '', 'Japan', "
        "'JP'), "
        "(4, 1, '', 'Nowhere', '')");
    // Sorted by id this is 3, 4, 5; the two continents, whose pid is 0, are left out.
    EXPECT_EQ(Column(Ok(1, "/benefit_code/country_list")["list"], "countries_name"),
              R"(["Japan","Nowhere","France"])");
    Json tree = Ok(1, "/benefit_code/zend_country_list")["list"];
    // Countries hang under the continent their pid names. An empty country code leaves out
    // simple_speech, and a leaf has no "child" key.
    EXPECT_EQ(tree.dump(),
              R"([{"name":"国家列表","key":"0-0","child":[{"name":"Europe","key":"1","child":[)"
              R"({"name":"Nowhere","key":"4"},{"name":"France","simple_speech":"FR","key":"5"}]},)"
              R"({"name":"Asia","key":"2","child":[{"name":"Japan","simple_speech":"JP","key":"3"}]}]}])");
}

}  // namespace
}  // namespace customertest
