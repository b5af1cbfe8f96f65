// The console's shops: the list, creating (one transaction) and renaming, the shop with its
// settings shown without secrets, and sub-account bindings limited to the caller's own.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "app/com/jwt/jwt.h"
#include "app/model/context.h"
#include "app/model/identity.h"
#include "tests/shop/shop_env.h"
#include "tests/support/http_client.h"

namespace shoptest {
namespace {

// A console call as staff sub-account 7 of merchant 1010, working in shop A.
Json AsSubaccount(uint16_t port, const std::string& path, const Json& body) {
    // Fills in an identity by hand and signs it into a login token, so no sub-account login is
    // needed. Id and PmemberId are both the merchant 1010; SubMemberId is what marks the caller as
    // staff.
    model::Context ctx = model::Context::Background();
    model::Identity who;
    who.Id = 1010;
    who.SubMemberId = 7;
    who.PmemberId = 1010;
    who.ShopId = kShopA;
    who.Username = "staff7";
    who.Role = 1;  // past the menu check, which these tests do not exercise
    who.App = "admin";
    who.Expires = 3600;
    // An absolute time one hour ahead of the clock, in line with the 3600 in Expires.
    who.Exp = std::time(nullptr) + 3600;
    httptest::Request req;
    req.method = "POST";
    req.target = path;
    req.body = body.dump();
    req.headers = {{"Content-Type", "application/json"},
                   {"Authorization", "Bearer " + jwt::GenerateLoginToken(ctx, who, false)}};
    // The last argument turns parse exceptions off: a body that is not JSON gives a discarded
    // value instead of throwing here.
    return Json::parse(httptest::Send(port, req).body, nullptr, false);
}

// Shop 103 gives merchant 1010 a second shop beside 101. Sub-account 7 belongs to that merchant
// and 8 to merchant 2020, so the tests have both an own and a foreign one. Starting AUTO_INCREMENT
// at 300 keeps shops created through the API apart from the seeded ids, and the cleanup by shop_id
// >= 300 depends on it.
class ShopConsole : public Shops {
protected:
    void SetUp() override {
        Shops::SetUp();
        db_->Exec(
            "DELETE FROM admin_submember; DELETE FROM admin_submember_shop; DELETE FROM mall_warehouse;"
            "INSERT INTO mall_shops (shop_id, user_id, title) VALUES (103, 1010, 'A3');"
            "INSERT INTO admin_submember (id, pmemberid, username) VALUES (7, 1010, 'staff7'), (8, 2020, 'staff8');"
            "ALTER TABLE mall_shops AUTO_INCREMENT = 300");
    }
    void TearDown() override {
        db_->Exec("DELETE FROM admin_submember; DELETE FROM admin_submember_shop; DELETE FROM mall_warehouse");
    }
};

// Keeps the order of the answer, so comparing the result checks sorting as well as membership.
std::vector<int64_t> ShopIds(const Json& list) {
    std::vector<int64_t> out;
    for (const auto& s : list) out.push_back(s["shop_id"]);
    return out;
}

TEST_F(ShopConsole, CreateAndRename) {
    // A shop_id of 0, or none as in the later calls, creates a shop; any other value renames one.
    Json made = Admin(kShopA, "/admin/shop/add", {{"shop_id", 0}, {"title", "New"}, {"address", "Road 1"}});
    ASSERT_EQ(made["code"], 0) << made.dump();
    int64_t id = made["data"]["shop_id"];
    std::string sid = std::to_string(id);
    EXPECT_EQ(One("SELECT CONCAT(user_id, '/', title, '/', address) FROM mall_shops WHERE shop_id = " + sid),
              "1010/New/Road 1");
    // Creation also writes the rows a shop starts with: here the default view, then the main
    // domain and a warehouse. The domain is built from the new id, so shop 300 would get
    // store300.shops.test.
    EXPECT_EQ(One("SELECT CONCAT(name, '/', language, '/', currency, '/', auto_trans, '/', is_default) FROM "
                  "mall_shop_view WHERE shop_id = " + sid),
              "default/en-US/USD/0/1");
    EXPECT_EQ(One("SELECT CONCAT(domain, '/', type, '/', is_main) FROM mall_shop_domain WHERE shop_id = " + sid),
              "store" + sid + ".shops.test/http/1");
    EXPECT_EQ(One("SELECT name FROM mall_warehouse WHERE shop_id = " + sid), "默认仓库");

    // A main domain with a port is the first shop's own: the second creation fails whole.
    Configure("shops.test:8080");
    ASSERT_EQ(Admin(kShopA, "/admin/shop/add", {{"title", "P1"}})["code"], 0);
    // Taken after P1 succeeded, so it is the exact number that must remain once P2 has failed.
    std::string shops = One("SELECT COUNT(*) FROM mall_shops");
    Json dup = Admin(kShopA, "/admin/shop/add", {{"title", "P2"}});
    EXPECT_EQ(dup["code"], 1);
    // rfind with position 0 tests for a prefix; the rest of the message is not compared.
    EXPECT_EQ(dup["message"].get<std::string>().rfind("sql执行异常", 0), 0u) << dup.dump();
    // The domain clash must also undo the shop row. An unchanged count and no shop titled P2 show
    // that the transaction was rolled back.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_shops"), shops);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_shops WHERE title = 'P2'"), "0");

    Configure("");
    Json bare = Admin(kShopA, "/admin/shop/add", {{"title", "Bare"}});
    ASSERT_EQ(bare["code"], 0);
    std::string bid = std::to_string(bare["data"]["shop_id"].get<int64_t>());
    // With this setting the shop is still created and answers 0, but it gets neither a domain row
    // nor a warehouse row.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_shop_domain WHERE shop_id = " + bid), "0");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_warehouse WHERE shop_id = " + bid), "0");

    // The sub flag picks the caller, and a null message means that only the code is compared. A
    // foreign shop and a missing one both answer 3504. The sub-account is refused even for 103,
    // which its merchant owns.
    struct Case {
        const char* what;
        Json body;
        bool sub;
        int code;
        const char* message;
    } cases[] = {
        {"renames its own", {{"shop_id", 103}, {"title", "A3b"}, {"address", "x"}}, false, 0, nullptr},
        {"another merchant's", {{"shop_id", kShopB}, {"title", "mine"}}, false, 3504, nullptr},
        {"a missing shop", {{"shop_id", 9999}, {"title", "mine"}}, false, 3504, nullptr},
        {"a sub-account creating", {{"shop_id", 0}, {"title", "S"}}, true, 1, "子商户不能添加店铺"},
        {"a sub-account renaming", {{"shop_id", 103}, {"title", "S"}}, true, 1, "子商户不能添加店铺"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json r = c.sub ? AsSubaccount(port_, "/admin/shop/add", c.body) : Admin(kShopA, "/admin/shop/add", c.body);
        EXPECT_EQ(r["code"], c.code) << r.dump();
        if (c.message) {
            EXPECT_EQ(r["message"], c.message);
        }
    }
    // The title is still the one from the first case, so the sub-account's later attempt to set
    // "S" changed nothing.
    EXPECT_EQ(One("SELECT title FROM mall_shops WHERE shop_id = 103"), "A3b");
    EXPECT_EQ(One("SELECT title FROM mall_shops WHERE shop_id = 202"), "B");
    // TearDown leaves mall_shops alone, so the created shops are removed here by the id range the
    // fixture reserved.
    db_->Exec("DELETE FROM mall_shops WHERE shop_id >= 300");
}

TEST_F(ShopConsole, ListInfoAndBindings) {
    // Stores a secret on shop 101 first; without one, the checks that auth_secret is absent would
    // prove little.
    db_->Exec(
        "UPDATE mall_shops SET auth_secret = 'store-secret', email_setter = "
        "'{\"smtp_host\":\"smtp.a\",\"smtp_port\":465,\"username\":\"u\",\"password\":\"\"}' WHERE shop_id = 101");
    Json list = Admin(kShopA, "/admin/shop/list", {{"page", 1}, {"limit", 10}});
    ASSERT_EQ(list["code"], 0) << list.dump();
    // The higher id comes first. Index 1 below is therefore shop 101, the one that carries the
    // secret.
    EXPECT_EQ(ShopIds(list["data"]["list"]), (std::vector<int64_t>{103, 101}));
    EXPECT_EQ(list["data"]["total_count"], 2);
    EXPECT_FALSE(list["data"]["list"][1].contains("auth_secret"));

    for (const char* path : {"/admin/shop/getinfo", "/admin/shop/info"}) {
        SCOPED_TRACE(path);
        Json info = Admin(kShopA, path, {{"shop_id", kShopB}});
        ASSERT_EQ(info["code"], 0) << info.dump();
        // The request names shop B, but both paths answer with the caller's own shop.
        EXPECT_EQ(info["data"]["shop_id"], kShopA);
        EXPECT_FALSE(info["data"].contains("auth_secret"));
        EXPECT_EQ(info["data"]["currency_setter"]["quote_currency"], "USD");
        // email_setter is stored as JSON text and comes back as a nested object, which is why it
        // can be indexed here.
        EXPECT_EQ(info["data"]["email_setter"]["smtp_host"], "smtp.a");
    }

    // Order matters: the first case binds 103 and 101, and the refused ones after it must leave
    // that as it is. A list with one foreign shop is refused as a whole, although 103 in it is the
    // caller's own.
    struct Case {
        const char* what;
        const char* path;
        Json body;
        int code;
    } cases[] = {
        {"bind own shops", "/admin/shop/update_bind", {{"member_id", 7}, {"shop_ids", {103, 101}}}, 0},
        {"a foreign shop", "/admin/shop/update_bind", {{"member_id", 7}, {"shop_ids", {103, kShopB}}}, 3504},
        {"a foreign sub-account", "/admin/shop/update_bind", {{"member_id", 8}, {"shop_ids", {103}}}, 3504},
        {"read a foreign sub-account", "/admin/shop/get_bind_shop", {{"member_id", 8}}, 3504},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Admin(kShopA, c.path, c.body)["code"], c.code);
    }
    Json bound = Admin(kShopA, "/admin/shop/get_bind_shop", {{"member_id", 7}});
    ASSERT_EQ(bound["code"], 0);
    // Still both shops, so the refused update with 103 and shop B did not replace the earlier
    // binding even in part.
    EXPECT_EQ(ShopIds(bound["data"]["list"]), (std::vector<int64_t>{103, 101}));
    // The sub-account lists the shops bound to it.
    db_->Exec("DELETE FROM admin_submember_shop WHERE shop_id = 101");
    // The token names shop 101 as the working shop, yet the list holds only 103, because its
    // binding to 101 was just removed. The bindings decide, not the token's shop.
    Json subList = AsSubaccount(port_, "/admin/shop/list", Json::object());
    EXPECT_EQ(ShopIds(subList["data"]["list"]), (std::vector<int64_t>{103})) << subList.dump();

    // An update replaces the whole set of bindings, so an empty array removes what was left.
    ASSERT_EQ(Admin(kShopA, "/admin/shop/update_bind", {{"member_id", 7}, {"shop_ids", Json::array()}})["code"], 0);
    EXPECT_EQ(One("SELECT COUNT(*) FROM admin_submember_shop"), "0");
}

TEST_F(ShopConsole, StorefrontListsThePlatformShops) {
    // Both shops belong to user 1. The secret, payment settings and money are filled in so that
    // their absence from the answer can be seen.
    db_->Exec(
        "INSERT INTO mall_shops (shop_id, user_id, title, auth_secret, payment_setter, money) VALUES "
        "(9, 1, 'P9', 's', '{}', 5), (4, 1, 'P4', 's', '{}', 5)");
    // Sent as a plain GET with neither cookie nor token: this list needs no shop context.
    httptest::Request req;
    req.method = "GET";
    req.target = "/mall/shop/list";
    auto r = httptest::Send(port_, req);
    Json body = Json::parse(r.body, nullptr, false);
    ASSERT_EQ(body["code"], 0) << r.body;
    // Inserted as 9 then 4 but returned as 4 then 9: ids ascend here, unlike in the console list.
    EXPECT_EQ(ShopIds(body["data"]["shops"]), (std::vector<int64_t>{4, 9}));
    std::vector<std::string> keys;
    for (const auto& [k, v] : body["data"]["shops"][0].items()) keys.push_back(k);
    // An exact list, so a column newly exposed to the storefront fails the test. The names are not
    // in alphabetical order, so the comparison also relies on Json keeping the order of the
    // answer.
    EXPECT_EQ(keys, (std::vector<std::string>{"shop_id", "user_id", "title", "logo", "address", "shipping_policy",
                                              "currency_setter", "create_time", "update_time"}));
    db_->Exec("DELETE FROM mall_shops WHERE shop_id IN (4, 9)");
}

}  // namespace
}  // namespace shoptest
