// The storefront address book: own rows only, whole-row updates, paging, the receiving
// countries, and the billing addresses of placed orders.
#include "app/service/mall/address.h"

#include <gtest/gtest.h>

#include <set>

#include "app/model/context.h"
#include "tests/memberlists/lists_env.h"

namespace liststest {
namespace {

// Sends storefront requests as two logged-in members and checks both the reply and, by direct SQL,
// the rows left behind. The helper builds a complete address body, so a test changes just the
// fields it is about; its numeric zip_code also covers a number given for a text field. Refused
// adds and updates are checked against the stored rows as well as the reply code. Row counts are
// taken over whole tables, so the tests need the address tables to be empty when they start. The
// billing test bypasses the endpoints and calls the service object directly.
Json Address(const std::string& street, const std::string& city) {
    return {{"first_name", "Ann"}, {"last_name", "Lee"}, {"street", street},  {"apartment", "3F"},
            {"city", city},        {"state", "CA"},      {"zip_code", 94000}, {"country", "US"},
            {"phone", "555"},      {"is_default", 1},    {"sort", 5}};
}

TEST_F(Lists, AddressAddCreatesAndUpdatesOnlyOwnRows) {
    std::string alice = TokenOf(1), bob = TokenOf(2);
    Json a = Mall("/mall/address/add", Address("Main 1", "Oakland"), alice);
    Json b = Mall("/mall/address/add", Address("Main 1", "Oakland"), alice);
    ASSERT_EQ(a["code"], 0) << a.dump();
    ASSERT_EQ(b["code"], 0) << b.dump();
    int64_t first = a["data"]["address_id"], second = b["data"]["address_id"];
    // The two bodies are identical, so equal content does not merge rows: without an address_id
    // each add makes a new one.
    EXPECT_NE(first, second);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_address WHERE member_id = 1"), "2");

    // Snapshot of alice's first row, compared after the refused updates. The key is left out
    // because the WHERE clause already fixes it.
    std::string before =
        One("SELECT CONCAT_WS('|', street, city, zip_code, is_default) FROM mall_address "
            "WHERE address_id = " +
            std::to_string(first));
    struct Case {
        const char* name;
        std::string token;
        int64_t id;
        int code;
    } cases[] = {
        {"another member's address", bob, first, 2201},
        {"an unknown address", alice, first + 1000, 2201},
    };
    // Both cases answer 2201, so a member cannot tell from the code whether a foreign address
    // exists.
    for (const auto& c : cases) {
        // Street and city differ from the stored ones, so an update that slipped through would
        // show in the snapshot comparison.
        Json body = Address("Changed", "Nowhere");
        body["address_id"] = c.id;
        EXPECT_EQ(Mall("/mall/address/add", body, c.token)["code"], c.code) << c.name;
    }
    EXPECT_EQ(One("SELECT CONCAT_WS('|', street, city, zip_code, is_default) FROM mall_address WHERE "
                  "address_id = " +
                  std::to_string(first)),
              before);
    // Counted over every member: a refused update must not turn into an insert under the caller's
    // own id either.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_address"), "2");

    // A partial update of an own address writes the whole row: the rest becomes empty or 0.
    Json r = Mall("/mall/address/add", {{"address_id", first}, {"city", "Berkeley"}}, alice);
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(r["data"]["address_id"], first);
    // CONCAT_WS skips NULL but keeps empty strings, so the bare separators prove that the omitted
    // text columns hold '' and not NULL. Only member_id and the given city survive; is_default
    // falls from 1 to 0 and sort from 5 to 0.
    EXPECT_EQ(
        One("SELECT CONCAT_WS('|', member_id, first_name, street, city, zip_code, country, is_default, sort) "
            "FROM mall_address WHERE address_id = " +
            std::to_string(first)),
        "1|||Berkeley|||0|0");
}

// A storefront write whose text is longer than its column is refused at binding, naming the
// field and its limit, and writes nothing; a text at the limit (in characters, not bytes) fits.
TEST_F(Lists, TextsLongerThanTheirColumnsAreRefusedNamingTheField) {
    const std::string alice = TokenOf(1);
    // Takes the body by value, so the shared review and mail bodies stay intact. The filler is
    // ASCII, one byte per character, and each case asks for exactly one more than the limit, such
    // as 65 for 64.
    auto longer = [](Json body, const char* key, size_t length) {
        body[key] = std::string(length, 'x');
        return body;
    };
    // These bodies fill the other fields of their request, so the reply can name the one field
    // that was made too long.
    const Json mail{{"subject", "s"}, {"content", "c"}, {"auth_title", "a"}, {"author_email", "a@x.test"}};
    const Json review{{"order_id", "O1"}, {"goods_id", 1}, {"sku_id", 1}, {"grade", 5}, {"review_content", "ok"}};
    struct Case {
        const char* path;
        Json body;
        const char* message;
    } cases[] = {
        {"/mall/address/add", longer(Address("Main 1", "Oakland"), "first_name", 65),
         "The first_name field length must be at most 64"},
        {"/mall/address/add", longer(Address("Main 1", "Oakland"), "street", 256),
         "The street field length must be at most 255"},
        {"/mall/address/add", longer(Address("Main 1", "Oakland"), "phone", 33),
         "The phone field length must be at most 32"},
        {"/mall/address/add", longer(Address("Main 1", "Oakland"), "zip_code", 21),
         "The zip_code field length must be at most 20"},
        {"/mall/review/add", longer(review, "review_content", 256),
         "The review_content field length must be at most 255"},
        {"/mall/subscribes/add", longer(Json::object(), "email", 256), "The email field length must be at most 255"},
        {"/mall/member/update", longer(Json{{"first_name", "Ann"}, {"last_name", "Lee"}}, "avatar", 513),
         "The avatar field length must be at most 512"},
        {"/mall/email/send", longer(mail, "subject", 513), "The subject field length must be at most 512"},
        {"/mall/order/sales_order/create",
         longer(Json{{"order_id", "O1"}, {"sku_info", Json::array({{{"sku_id", "1"}, {"num", 1}}})}}, "reason", 1025),
         "The reason field length must be at most 1024"},
    };
    // One text that covers every table the cases could write to. The member update changes a row
    // rather than adding one, so it is watched through the avatar value instead of a count.
    const std::string written =
        "SELECT CONCAT_WS('|', (SELECT COUNT(*) FROM mall_address), (SELECT COUNT(*) FROM mall_review), "
        "(SELECT COUNT(*) FROM mall_subscribes), (SELECT COUNT(*) FROM mall_email_log), "
        "(SELECT COUNT(*) FROM mall_after_sales), (SELECT avatar FROM mall_members WHERE member_id = 1))";
    const std::string before = One(written);
    // All cases run before the second reading of the tables, so a mismatch there does not say
    // which path wrote; the per-case code and message checks narrow it down.
    for (const auto& c : cases) {
        Json r = Mall(c.path, c.body, alice);
        EXPECT_EQ(r["code"], 1) << c.path << ": " << r.dump();
        EXPECT_EQ(r["message"], c.message) << r.dump();
    }
    EXPECT_EQ(One(written), before);

    // 64 characters of two bytes each fit the column.
    std::string name;
    // U+00E9 takes two bytes in UTF-8, so the name is 128 bytes long but 64 characters. A limit
    // counted in bytes would refuse it.
    for (int i = 0; i < 64; ++i) name += "\u00e9";
    Json fits = Address("Main 1", "Oakland");
    fits["first_name"] = name;
    Json r = Mall("/mall/address/add", fits, alice);
    ASSERT_EQ(r["code"], 0) << r.dump();
    // CHAR_LENGTH counts characters where LENGTH would count bytes, so 64 also shows that the name
    // was stored without being cut.
    EXPECT_EQ(One("SELECT CHAR_LENGTH(first_name) FROM mall_address WHERE address_id = " +
                  std::to_string(r["data"]["address_id"].get<int64_t>())),
              "64");
}

TEST_F(Lists, AddressDeleteTouchesOnlyOwnRows) {
    std::string alice = TokenOf(1), bob = TokenOf(2);
    // The cases below share this single row and run in order. The one that really deletes it must
    // stay last, or the earlier counts of 1 would fail.
    int64_t id = Mall("/mall/address/add", Address("Main 1", "Oakland"), alice)["data"]["address_id"];
    struct Case {
        const char* name;
        std::string token;
        Json body;
        int code;
        const char* left;
    } cases[] = {
        {"another member's id", bob, {{"address_id", id}}, 0, "1"},
        {"an unknown id", alice, {{"address_id", id + 1000}}, 2201, "1"},
        {"no id", alice, Json::object(), 1, "1"},
        {"the own id", alice, {{"address_id", id}}, 0, "0"},
    };
    // The count matters most for another member's id: that reply is code 0 although the row stays,
    // so the code alone does not tell whether something was deleted.
    for (const auto& c : cases) {
        Json r = Mall("/mall/address/delete", c.body, c.token);
        // A code of 1 in the table stands for any refusal; the other values must match exactly.
        if (c.code == 1)
            EXPECT_NE(r["code"], 0) << c.name;
        else
            EXPECT_EQ(r["code"], c.code) << c.name << ": " << r.dump();
        EXPECT_EQ(One("SELECT COUNT(*) FROM mall_address"), c.left) << c.name;
    }
    // An empty token is answered with 61 even though the row is already gone, so the login check
    // comes before the lookup.
    EXPECT_EQ(Mall("/mall/address/delete", {{"address_id", id}}, "")["code"], 61);
}

TEST_F(Lists, AddressListPagesNewestFirst) {
    std::string alice = TokenOf(1);
    // Filled in order of creation, so ids[2] is the newest and must be listed first.
    std::vector<int64_t> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(
            Mall("/mall/address/add", Address("S" + std::to_string(i), "C"), alice)["data"]["address_id"]);
    // Added last, so if the list leaked other members' rows this one would head page 1 and
    // total_count would be 4.
    Mall("/mall/address/add", Address("Bob's", "C"), TokenOf(2));

    Json r = Mall("/mall/address/list", {{"page", 1}, {"limit", 2}}, alice);
    ASSERT_EQ(r["code"], 0) << r.dump();
    // total_count covers all pages: 3 rows in total while page 1 carries 2.
    EXPECT_EQ(r["data"]["total_count"], 3);
    EXPECT_EQ(r["data"]["page"], 1);
    EXPECT_EQ(r["data"]["limit"], 2);
    ASSERT_EQ(r["data"]["list"].size(), 2u);
    EXPECT_EQ(r["data"]["list"][0]["address_id"], ids[2]);
    EXPECT_EQ(r["data"]["list"][1]["address_id"], ids[1]);
    EXPECT_EQ(r["data"]["list"][0]["zip_code"], "94000");  // a number given reads as its digits
    // With a limit of 2, page 2 starts at the third newest row, which is the first one created.
    EXPECT_EQ(Mall("/mall/address/list", {{"page", 2}, {"limit", 2}}, alice)["data"]["list"][0]["address_id"],
              ids[0]);

    struct Case {
        Json body;
        std::string message;
    } refused[] = {
        {{{"limit", 101}}, "最大值不能大于100"},
        {{{"limit", 0}}, "每页数量最小值不能低于1"},
        {{{"page", 0}}, "页码最小值不能低于1"},
    };
    for (const auto& c : refused) {
        Json e = Mall("/mall/address/list", c.body, alice);
        EXPECT_NE(e["code"], 0) << c.body.dump();
        // Searched as a part of the message, so text around it, such as a field name, may change
        // without breaking the test.
        EXPECT_NE(e["message"].get<std::string>().find(c.message), std::string::npos) << e.dump();
    }
}

TEST_F(Lists, ReceivingCountryAnswersTheShopsPsCountryRows) {
    // Each row tests one filter: two languages of shop 1 must both come back, the row named
    // 'other' and the row of shop 2 must not. The entry with is_open 0 is expected too, so the
    // stored config does not filter rows.
    db_->Exec(
        "INSERT INTO mall_configs (shop_id, name, lang, config, is_default) VALUES "
        "(1, 'PsCountry', 'en-US', '[{\"simple_speech\":\"US\",\"is_open\":\"0\"}]', 1), "
        "(1, 'PsCountry', 'fr-FR', '[{\"simple_speech\":\"FR\",\"is_open\":\"1\"}]', 0), "
        "(1, 'other', 'en-US', '[]', 0), (2, 'PsCountry', 'en-US', '[]', 1)");
    // Login-free: no token.
    Json r = Mall("/mall/address/receiving_country", Json::object(), "");
    ASSERT_EQ(r["code"], 0) << r.dump();
    std::set<std::string> langs;
    for (const auto& row : r["data"]["list"]) {
        EXPECT_EQ(row["shop_id"], 1);
        EXPECT_EQ(row["name"], "PsCountry");
        langs.insert(row["lang"].get<std::string>());
    }
    EXPECT_EQ(langs, (std::set<std::string>{"en-US", "fr-FR"}));
    // The same request with shop 2's cookie returns just that shop's row, so the shop comes from
    // the cookie and not from the body.
    EXPECT_EQ(Mall("/mall/address/receiving_country", Json::object(), "", kShopTwo)["data"]["list"].size(),
              1u);
    // With no shop cookie the request is refused with 2000 rather than answered for a default
    // shop.
    EXPECT_EQ(Mall("/mall/address/receiving_country", Json::object(), "", "")["code"], 2000);
}

TEST_F(Lists, BillingAddressesInsertOrUpdateByKey) {
    model::Context ctx = model::Context::Background();
    // Neither entity gets an Id, which is what makes the save insert them.
    entity::MallBillingAddress a, b;
    a.OrderId = "o-1";
    a.Country = "US";
    a.City = "Oakland";
    a.ZipCode = "94000";
    a.FirstName = "Ann";
    b.OrderId = "o-2";
    b.Country = "FR";
    b.City = "Paris";
    service::mall::Address().SaveMultiBillingAddress(ctx, {a, b});
    ASSERT_EQ(One("SELECT COUNT(*) FROM mall_billing_address"), "2");
    // The key is read back from the table because the call receives copies of a and b, so these
    // two objects never learn their new ids.
    uint64_t idA = std::stoull(One("SELECT id FROM mall_billing_address WHERE order_id = 'o-1'"));

    // The existing key is updated; its empty values are left out and keep what is stored.
    entity::MallBillingAddress update;
    // One batch mixes both paths: the entity with an Id is updated and the one without is
    // inserted, giving 2 + 1 = 3 rows.
    update.Id = idA;
    update.City = "Berkeley";
    entity::MallBillingAddress c;
    c.OrderId = "o-3";
    c.Country = "DE";
    service::mall::Address().SaveMultiBillingAddress(ctx, {update, c});
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_billing_address"), "3");
    EXPECT_EQ(
        One("SELECT CONCAT_WS('|', order_id, country, city, zip_code, first_name) FROM mall_billing_address "
            "WHERE id = " +
            std::to_string(idA)),
        "o-1|US|Berkeley|94000|Ann");
    // A stored row that is not in the batch keeps its values, so saving does not replace the whole
    // set.
    EXPECT_EQ(One("SELECT city FROM mall_billing_address WHERE order_id = 'o-2'"), "Paris");
}

}  // namespace
}  // namespace liststest
