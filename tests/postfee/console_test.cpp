// The console's freight templates and carry modes: codes in their order, what a failed save
// leaves (nothing), the one-template-per-country rule under concurrent saves, and who may save
// the platform shop's records.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/model/entity/mall_fare_template.h"
#include "app/service/admin/postfee.h"
#include "tests/postfee/postfee_env.h"
#include "xerror/xerror.h"

namespace postfeetest {
namespace {

// Role passed for callers of shop 2. AddTemplate falls back to role 1, which the tests use for
// shop 1.
constexpr int kMerchant = 2;

// Saves through the console's own route, so the template meets the same checks as any other save,
// and returns the new fare id for later edits and queries. The region is a JSON array held in a
// text, such as ["FR","DE"], not a nested array. Shop 2's templates need kMerchant passed
// explicitly.
int64_t AddTemplate(int64_t shopId, const std::string& name, const std::string& region, int role = 1) {
    return Postfee::Ok(shopId, "/postfee/add", {{"fare_name", name}, {"region", region}}, role)["fare_id"]
        .get<int64_t>();
}

// Three templates are the ground for the refusals: in shop 2 one holds FR and DE and another US,
// and shop 1 holds FR as well. Nothing is reset between the cases, so a refusal that wrote
// something would show in the checks after the loop.
TEST_F(Postfee, TemplateSavesAnswerTheirCodesAndWriteNothingWhenRefused) {
    int64_t fr = AddTemplate(2, "Europe", R"(["FR","DE"])", kMerchant);
    int64_t us = AddTemplate(2, "America", R"(["US"])", kMerchant);
    int64_t platform = AddTemplate(1, "Platform", R"(["FR"])");  // another shop's country is no clash
    struct Case {
        const char* name;
        Json body;
        int64_t code;
        // Null leaves the message unchecked. The decoding failures share the general code 1, so
        // they are told apart by their text.
        const char* message;
    };
    // The first case breaks both name and region and answers 7106, so the name is checked first.
    // ["IT","DE"] is refused whole although IT is free, because DE belongs to the Europe template.
    // A fare id of another shop answers 7108 just as an unknown one does. Edits are held to the
    // country rule too: America cannot take FR.
    const Case cases[] = {
        {"empty name, empty region", {{"fare_name", ""}, {"region", ""}}, 7106, nullptr},
        {"empty region", {{"fare_name", "x"}, {"region", ""}}, 7107, nullptr},
        {"region not JSON", {{"fare_name", "x"}, {"region", "FR"}}, 1, "解析配送国家出错"},
        {"region not a list of texts",
         {{"fare_name", "x"}, {"region", R"(["IT",1])"}},
         1,
         "解析配送国家出错"},
        {"new template listing a used country",
         {{"fare_name", "x"}, {"region", R"(["IT","DE"])"}},
         7109,
         nullptr},
        {"edit of a missing template",
         {{"fare_id", 999999}, {"fare_name", "x"}, {"region", "[]"}},
         7108,
         nullptr},
        {"edit of another shop's template",
         {{"fare_id", platform}, {"fare_name", "x"}, {"region", "[]"}},
         7108,
         nullptr},
        {"edit adding another template's country",
         {{"fare_id", us}, {"fare_name", "America"}, {"region", R"(["US","FR"])"}},
         7109,
         nullptr},
        {"edit with a bad region",
         {{"fare_id", us}, {"fare_name", "America"}, {"region", "{"}},
         1,
         "解析配送国家出错"},
    };
    for (const auto& c : cases) {
        Json reply = Post(2, "/postfee/add", c.body, kMerchant);
        EXPECT_EQ(reply["code"], c.code) << c.name << ": " << reply.dump();
        if (c.message) {
            EXPECT_EQ(reply["message"], c.message) << c.name;
        }
    }
    // The three rows are the ones added at the start; a refused new template that was stored would
    // make it four.
    EXPECT_EQ(Count("FROM mall_fare_template"), 3);
    // Two refused edits aimed at this row, one with a taken country and one with a region that
    // cannot be decoded, and neither may have touched it.
    EXPECT_EQ(Query("SELECT region FROM mall_fare_template WHERE fare_id = " + std::to_string(us)),
              R"(["US"])");
    EXPECT_EQ(Query("SELECT fare_name FROM mall_fare_template WHERE fare_id = " + std::to_string(platform)),
              "Platform");

    // An edit keeping its own countries and adding a free one is stored; a creation time not
    // sent stays as it was.
    Exec("UPDATE mall_fare_template SET create_time = '2024-01-02 03:04:05' WHERE fare_id = " +
         std::to_string(fr));
    // FR and DE are held by this very template, so the clash check has to leave out the row being
    // edited; otherwise a template could not be saved again with its own countries. IT is still
    // free because the refused saves that listed it stored nothing.
    Json edited = Ok(2, "/postfee/add",
                     {{"fare_id", fr}, {"fare_name", "EU"}, {"region", R"(["FR","DE","IT"])"}}, kMerchant);
    EXPECT_EQ(edited["fare_id"], fr);
    // The columns are joined into one text so that a single comparison covers the row. The update
    // time depends on when the test runs, so only its presence is compared, as 1.
    auto row = Query(
        "SELECT CONCAT(fare_name, '|', region, '|', create_time, '|', update_time IS NOT NULL) FROM "
        "mall_fare_template WHERE fare_id = " +
        std::to_string(fr));
    EXPECT_EQ(row, R"(EU|["FR","DE","IT"]|2024-01-02 03:04:05|1)");

    // The list: the caller's shop only, newest first, one fare id on request.
    Json list = Ok(2, "/postfee/list", {{"page", 1}, {"limit", 1}, {"shop_id", 1}}, kMerchant);
    // The body names shop 1 and is still answered for shop 2, which has two templates. The total
    // counts both although limit 1 puts one on the page.
    EXPECT_EQ(list["total_count"], 2);
    EXPECT_EQ(list["page"], 1);
    EXPECT_EQ(list["limit"], 1);
    ASSERT_EQ(list["list"].size(), 1u);
    // America was added after Europe and so fills the page of one. The later edit of Europe, which
    // set its update time, does not move it ahead.
    EXPECT_EQ(list["list"][0]["fare_id"], us);
    Json one = Ok(2, "/postfee/list", {{"fare_id", fr}}, kMerchant);
    ASSERT_EQ(one["list"].size(), 1u);
    EXPECT_EQ(one["list"][0]["fare_name"], "EU");
    EXPECT_EQ(one["total_count"], 1);
}

TEST_F(Postfee, OnlyTheAdministratorSavesThePlatformShopsRecords) {
    int64_t fare = AddTemplate(1, "Platform", R"(["FR"])");
    // One body serves the refusals and the final save, so the different answers come from the
    // caller and not from the data.
    Json mode = {{"fare_id", fare}, {"carry_name", "Post"}, {"billing_method", 1}, {"fixed_freight", "5"}};
    // The name is given and DE is free in shop 1, so the 1102 can only come from who is calling.
    EXPECT_EQ(Code(1, "/postfee/add", {{"fare_name", "x"}, {"region", R"(["DE"])"}}, kMerchant), 1102);
    // The extra argument 55 makes the caller staff: the role is 1, as for the administrator, and
    // the save is refused all the same. A check of the role alone would let this through.
    EXPECT_EQ(Code(1, "/postfee/add", {{"fare_name", "x"}, {"region", R"(["DE"])"}}, 1, 55), 1102);  // staff
    EXPECT_EQ(Code(1, "/postfee/mode-add", mode, 1, 55), 1102);
    EXPECT_EQ(Code(1, "/postfee/mode-add", mode, kMerchant), 1102);
    // The one template is the administrator's from the first step.
    EXPECT_EQ(Count("FROM mall_fare_template"), 1);
    EXPECT_EQ(Count("FROM mall_carry_mode"), 0);
    // The administrator may, and staff still read the list.
    EXPECT_GT(Ok(1, "/postfee/mode-add", mode)["carry_id"].get<int64_t>(), 0);
    EXPECT_EQ(Post(1, "/postfee/list", Json::object(), 1, 55)["code"], 0);
}

// A valid mode body of shop 2 on its template, to be varied by the cases.
Json ModeBody(int64_t fare) {
    // Extra conditions are off and the method is 2, priced by weight. Each call builds a fresh
    // object, so a test may overwrite keys without touching another test's body. Amounts travel as
    // texts here, unlike the numbers inside a condition.
    return {{"fare_id", fare},      {"carry_name", "Courier"}, {"remark", "door to door"},
            {"billing_method", 2},  {"fixed_freight", "0"},    {"first_piece", "1"},
            {"first_amount", "10"}, {"second_piece", "1"},     {"second_amount", "4"},
            {"extra_condition", 0}, {"condition_interval", 2}, {"carry_sub_mode", ""}};
}

// The conditions travel as one JSON text in "carry_sub_mode", not as a nested array, so the list
// is dumped before it goes into the body.
std::string Subs(const std::vector<Json>& list) { return Json(list).dump(); }

// One extra condition as the console sends it. The carry id 77, method 9 and interval kind 9
// differ on purpose from what the tests' modes use, so a save that copied them from the element
// instead of taking them from the mode would be caught.
Json Sub(const char* start, const char* end, double fixed, const char* first, double firstAmount,
         const char* second, double secondAmount) {
    return {{"carry_id", 77},          {"billing_method", 9},
            {"condition_interval", 9}, {"start_interval", start},
            {"end_interval", end},     {"fixed_freight", fixed},
            {"first_piece", first},    {"first_amount", firstAmount},
            {"second_piece", second},  {"second_amount", secondAmount}};
}

// A shop other than the platform's keeps its templates and modes, and the reply tells that
// checkouts are priced with the platform shop's.
TEST_F(Postfee, AShopsOwnTemplateIsSavedWithTheNoticeThatItPricesNothing) {
    Json mine = Ok(2, "/postfee/add", {{"fare_name", "Mine"}, {"region", R"(["NL"])"}}, kMerchant);
    // The notice has to name shop 1, whose templates are the ones that price checkouts.
    EXPECT_NE(mine["notice"].get<std::string>().find("店铺1"), std::string::npos) << mine.dump();
    Json mode = Ok(2, "/postfee/mode-add", ModeBody(mine["fare_id"].get<int64_t>()), kMerchant);
    EXPECT_FALSE(mode["notice"].get<std::string>().empty()) << mode.dump();
    // NL is already listed by shop 2's template, which does not stop shop 1 from listing it, as
    // the country rule holds within one shop.
    Json platform = Ok(1, "/postfee/add", {{"fare_name", "World"}, {"region", R"(["NL"])"}});
    // For shop 1 the key is still in the reply, with an empty text.
    EXPECT_EQ(platform["notice"], "");
}

TEST_F(Postfee, ModeSavesCheckEverythingBeforeTheFirstWrite) {
    int64_t fare = AddTemplate(2, "Europe", R"(["FR"])", kMerchant);
    int64_t foreign = AddTemplate(1, "Platform", R"(["FR"])");
    // Written straight to the table under a fixed id, so that a case can try to edit a mode that
    // exists but belongs to shop 1.
    Exec("INSERT INTO mall_carry_mode (carry_id, shop_id, fare_id, carry_name) VALUES (9001, 1, " +
         std::to_string(foreign) + ", 'theirs')");
    // A condition that passes the checks. Placed first in a list, it shows that the elements after
    // it are checked too.
    Json good = Sub("0", "10", 3, "1", 10, "1", 4);
    struct Case {
        const char* name;
        // Merged over a valid body, so each case breaks only the keys it names.
        Json changes;
        int64_t code;
    };
    // The codes follow the billing method: a missing first piece is 7114 by weight and 7118 by
    // pieces. With the extra condition on and no conditions, the answer is 7122 even though the
    // mode's own step amount is 0, which alone would give 7117. Broken JSON answers 1 even with
    // the switch off, so the text is decoded either way, while well-formed JSON with a wrongly
    // typed amount counts as an empty list and answers 7122.
    const Case cases[] = {
        {"no fare id", {{"fare_id", 0}}, 7110},
        {"no name", {{"carry_name", ""}}, 7111},
        {"no method", {{"billing_method", 0}}, 7112},
        {"weight: no first piece", {{"first_piece", ""}}, 7114},
        {"weight: first amount 0", {{"first_amount", "0"}}, 7115},
        {"weight: no step", {{"second_piece", ""}}, 7116},
        {"weight: step amount not a number", {{"second_amount", "abc"}}, 7117},
        {"pieces: no first piece", {{"billing_method", 3}, {"first_piece", ""}}, 7118},
        {"pieces: first amount 0", {{"billing_method", 3}, {"first_amount", ""}}, 7119},
        {"pieces: no step", {{"billing_method", 3}, {"second_piece", ""}}, 7120},
        {"pieces: step amount 0", {{"billing_method", 3}, {"second_amount", "0"}}, 7121},
        {"extra on, no conditions", {{"extra_condition", 1}, {"second_amount", "0"}}, 7122},
        {"extra on, an empty list", {{"extra_condition", 1}, {"carry_sub_mode", "[]"}}, 7122},
        {"extra on, second lacks its end",
         {{"extra_condition", 1}, {"carry_sub_mode", Subs({good, Sub("10", "", 3, "1", 1, "1", 1)})}},
         7125},
        {"extra on, no start",
         {{"extra_condition", 1}, {"carry_sub_mode", Subs({Sub("", "5", 3, "1", 1, "1", 1)})}},
         7124},
        {"extra on, fixed: fee 0",
         {{"extra_condition", 1},
          {"billing_method", 1},
          {"carry_sub_mode", Subs({Sub("0", "5", 0, "", 0, "", 0)})}},
         7113},
        {"extra on, weight: step amount 0",
         {{"extra_condition", 1}, {"carry_sub_mode", Subs({Sub("0", "5", 0, "1", 1, "1", 0)})}},
         7117},
        {"extra on, pieces: no first piece",
         {{"extra_condition", 1},
          {"billing_method", 3},
          {"carry_sub_mode", Subs({Sub("0", "5", 0, "", 1, "1", 1)})}},
         7118},
        {"conditions not decodable, extra off", {{"carry_sub_mode", "[{"}}, 1},
        {"extra on, a condition's fee as text: none decoded",
         {{"extra_condition", 1},
          {"carry_sub_mode",
           R"([{"start_interval":"0","end_interval":"1","first_piece":"1","first_amount":"10","second_piece":"1","second_amount":4}])"}},
         7122},
        {"another shop's template", {{"fare_id", foreign}}, 7108},
        {"a missing template", {{"fare_id", -5}}, 7108},
        {"an edit of another shop's mode", {{"carry_id", 9001}}, 7123},
        {"an edit of a missing mode", {{"carry_id", 123456}}, 7123},
    };
    for (const auto& c : cases) {
        // Built anew for each case, or the changes of one case would carry over into the next.
        Json body = ModeBody(fare);
        body.update(c.changes);
        Json reply = Post(2, "/postfee/mode-add", body, kMerchant);
        EXPECT_EQ(reply["code"], c.code) << c.name << ": " << reply.dump();
    }
    // Counted for shop 2 only, because row 9001 of shop 1 is there from the start.
    EXPECT_EQ(Count("FROM mall_carry_mode WHERE shop_id = 2"), 0);
    // This covers the case whose first condition was good and whose second was not: the good one
    // must not have been written before the second was checked.
    EXPECT_EQ(Count("FROM mall_carry_sub_mode"), 0);

    // A fixed fee of 0 with the extra condition off is stored as it is.
    Json fixed = ModeBody(fare);
    // The step amount 0 would be refused by weight but does not matter for a fixed fee. With the
    // extra condition on, a condition's fixed fee of 0 answers 7113 instead.
    fixed.update({{"billing_method", 1}, {"fixed_freight", "0"}, {"second_amount", "0"}});
    EXPECT_GT(Ok(2, "/postfee/mode-add", fixed, kMerchant)["carry_id"].get<int64_t>(), 0);
}

TEST_F(Postfee, ExtraConditionsAreReplacedWholeAndKeptWhenSwitchedOff) {
    int64_t fare = AddTemplate(2, "Europe", R"(["FR"])", kMerchant);
    Json body = ModeBody(fare);
    body.update(
        {{"extra_condition", 1},
         {"carry_sub_mode", Subs({Sub("0", "1", 0, "1", 10, "1", 4), Sub("1", "5", 0, "2", 12, "1", 3)})}});
    int64_t carry = Ok(2, "/postfee/mode-add", body, kMerchant)["carry_id"].get<int64_t>();
    // The shared tail of the queries below. It starts with a space so that it can follow a SELECT
    // list directly, and more conditions can be appended to it.
    std::string of = " FROM mall_carry_sub_mode WHERE carry_id = " + std::to_string(carry);
    EXPECT_EQ(Count(of), 2);
    // Each row carries the mode's method and interval kind, whatever the element said.
    EXPECT_EQ(Count(of + " AND billing_method = 2 AND condition_interval = 2"), 2);
    Exec("UPDATE mall_carry_mode SET create_time = '2024-05-06 07:08:09' WHERE carry_id = " +
         std::to_string(carry));

    // Adding the carry id turns the same body into an edit. Keys not named here keep their values
    // from the first save, so the extra condition stays on.
    body.update({{"carry_id", carry},
                 {"carry_name", "Courier+"},
                 {"carry_sub_mode", Subs({Sub("5", "9", 0, "3", 20, "2", 5)})}});
    EXPECT_EQ(Ok(2, "/postfee/mode-add", body, kMerchant)["carry_id"], carry);
    // The amount sent as 20 reads back as 20.00, so the column keeps two decimals.
    EXPECT_EQ(Query("SELECT CONCAT(start_interval, '-', end_interval, ' ', first_amount)" + of), "5-9 20.00");
    // Two old conditions and one new one leave one row; appending would leave three.
    EXPECT_EQ(Count(of), 1);

    // Switching the extra condition off with an empty text must not be taken as a list of none:
    // the stored condition 5-9 stays.
    body.update({{"extra_condition", 0}, {"carry_sub_mode", ""}});
    EXPECT_EQ(Ok(2, "/postfee/mode-add", body, kMerchant)["carry_id"], carry);
    EXPECT_EQ(Count(of), 1);
    EXPECT_EQ(Query("SELECT CONCAT(carry_name, '|', create_time, '|', update_time IS NOT NULL, '|', "
                    "extra_condition) FROM mall_carry_mode WHERE carry_id = " +
                    std::to_string(carry)),
              "Courier+|2024-05-06 07:08:09|1|0");

    // The list: the mode with its conditions, "sub_mode" null for a mode without any.
    Json plain = ModeBody(fare);
    int64_t other = Ok(2, "/postfee/mode-add", plain, kMerchant)["carry_id"].get<int64_t>();
    Json list = Ok(2, "/postfee/mode-list", {{"fare_id", fare}}, kMerchant);
    EXPECT_EQ(list["total_count"], 2);
    ASSERT_EQ(list["list"].size(), 2u);
    // Matched by carry id, so the check does not depend on the order of the list.
    for (const auto& item : list["list"]) {
        if (item["carry_id"] == other) {
            EXPECT_TRUE(item["sub_mode"].is_null()) << item.dump();
        } else {
            // The condition is listed although the mode's extra condition is off by now.
            ASSERT_EQ(item["sub_mode"].size(), 1u) << item.dump();
            EXPECT_EQ(item["sub_mode"][0]["start_interval"], "5");
            EXPECT_EQ(item["carry_name"], "Courier+");
        }
    }
    EXPECT_EQ(Ok(1, "/postfee/mode-list", Json::object())["total_count"], 0);  // another shop's
}

// Saves of one shop run one at a time: of many saves listing one country at once, one is stored.
TEST_F(Postfee, ConcurrentSavesListingOneCountryStoreOne) {
    constexpr int kSavers = 8;
    // Refused counts the code 7109 only. Any other failure, such as a database error under
    // contention, lands in the third counter and fails the test instead of passing for a proper
    // refusal.
    std::atomic<int> stored{0}, refused{0}, other{0};
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int i = 0; i < kSavers; ++i) {
        // The index is captured by value because the loop changes it while the threads run. The
        // rest is shared by reference, which holds because all threads are joined before these
        // locals go away.
        threads.emplace_back([&, i] {
            model::Context ctx = Caller(2, kMerchant);
            entity::MallFareTemplate tpl;
            // The names differ, so the country is the only thing the saves can clash on.
            tpl.FareName = "T" + std::to_string(i);
            tpl.Region = R"(["FR"])";
            while (!go) std::this_thread::yield();
            // Everything is caught inside the thread, since an exception leaving a thread's
            // function ends the whole process.
            try {
                service::admin::Postfee().Add(ctx, 2, tpl);
                ++stored;
            } catch (const xerror::Error& e) {
                (e.Code() == 7109 ? refused : other)++;
            } catch (...) {
                ++other;
            }
        });
    }
    // Released only after all threads exist; without the gate the first save could be finished
    // before the last thread starts, and nothing would run at once.
    go = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(refused, kSavers - 1);
    EXPECT_EQ(other, 0);
    // The table is checked as well as the answers, so a save that reported a refusal but left its
    // row would be noticed.
    EXPECT_EQ(Count("FROM mall_fare_template WHERE shop_id = 2"), 1);
}

}  // namespace
}  // namespace postfeetest
