// The console's shops: the list, creating (one transaction) and renaming, the shop with its
// settings shown without secrets, sub-account bindings limited to the caller's own, and
// switching the console token to another shop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/com/jwt/jwt.h"
#include "app/model/context.h"
#include "app/service/admin/shop.h"
#include "app/service/msgservice/mailservice/mailservice.h"
#include "app/service/redisservice/pool.h"
#include "tests/shop/shop_env.h"

namespace shoptest {
namespace {

// Staff sub-account 7 of merchant 1010 (shop A's), working in shop A.
constexpr int64_t kMerchant = 1010;
constexpr int64_t kStaff = 7;

Json Parse(const httptest::Reply& r) { return Json::parse(r.body, nullptr, false); }

class ShopConsole : public Shops {
protected:
    void SetUp() override {
        Shops::SetUp();
        db_->Exec(
            "DELETE FROM admin_submember; DELETE FROM admin_submember_shop; DELETE FROM mall_warehouse;"
            "DELETE FROM admin_member;"
            "INSERT INTO mall_shops (shop_id, user_id, title) VALUES (103, 1010, 'A3');"
            "INSERT INTO admin_submember (id, pmemberid, username) VALUES (7, 1010, 'staff7'), (8, 2020, "
            "'staff8')");
    }
    void TearDown() override {
        db_->Exec(
            "DELETE FROM admin_submember; DELETE FROM admin_submember_shop; DELETE FROM mall_warehouse;"
            "DELETE FROM admin_member");
    }

    static Json AsSubaccount(const std::string& path, const Json& body) {
        return Parse(Send(TokenFor(kMerchant, kShopA, kStaff), "POST", path, body.dump()));
    }
    static std::vector<std::string> TokenKeys() {
        std::vector<std::string> out;
        for (const auto& e : redisservice::DefaultPool()->Command("KEYS", prefix_ + "jwtToken:*").elements)
            out.push_back(e.str);
        return out;
    }
};

std::vector<int64_t> ShopIds(const Json& list) {
    std::vector<int64_t> out;
    for (const auto& s : list) out.push_back(s["shop_id"]);
    return out;
}

TEST_F(ShopConsole, CreateAndRename) {
    db_->Exec("DELETE FROM mall_shops; ALTER TABLE mall_shops AUTO_INCREMENT = 12");
    Json made = Admin(kShopA, "/admin/shop/add", {{"shop_id", 0}, {"title", "New"}, {"address", "Road 1"}});
    ASSERT_EQ(made["code"], 0) << made.dump();
    EXPECT_EQ(made["data"]["shop_id"], 12);
    EXPECT_EQ(One("SELECT CONCAT(user_id, '/', title, '/', address) FROM mall_shops WHERE shop_id = 12"),
              "1010/New/Road 1");
    EXPECT_EQ(One("SELECT CONCAT(name, '/', language, '/', currency, '/', auto_trans, '/', is_default) FROM "
                  "mall_shop_view WHERE shop_id = 12"),
              "default/en-US/USD/0/1");
    EXPECT_EQ(One("SELECT CONCAT(domain, '/', type, '/', is_main) FROM mall_shop_domain WHERE shop_id = 12"),
              "store12.shop.test/http/1");
    EXPECT_EQ(One("SELECT name FROM mall_warehouse WHERE shop_id = 12"), "默认仓库");

    // A main domain with a port is the first shop's own: the second creation fails whole.
    Configure("shop.test:8080");
    ASSERT_EQ(Admin(kShopA, "/admin/shop/add", {{"title", "P1"}})["code"], 0);
    const std::string counts =
        "SELECT CONCAT((SELECT COUNT(*) FROM mall_shops), '/', (SELECT COUNT(*) FROM mall_shop_view), '/', "
        "(SELECT COUNT(*) FROM mall_shop_domain), '/', (SELECT COUNT(*) FROM mall_warehouse))";
    std::string before = One(counts);
    Json dup = Admin(kShopA, "/admin/shop/add", {{"title", "P2"}});
    EXPECT_EQ(dup["code"], 1);
    EXPECT_TRUE(dup["message"].get<std::string>().starts_with("sql执行异常: ")) << dup.dump();
    EXPECT_FALSE(dup.contains("data") && !dup["data"].is_null()) << dup.dump();
    EXPECT_EQ(One(counts), before);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_shops WHERE title = 'P2'"), "0");

    Configure("");
    Json bare = Admin(kShopA, "/admin/shop/add", {{"title", "Bare"}});
    ASSERT_EQ(bare["code"], 0);
    std::string bid = std::to_string(bare["data"]["shop_id"].get<int64_t>());
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_shop_view WHERE shop_id = " + bid), "1");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_shop_domain WHERE shop_id = " + bid), "0");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_warehouse WHERE shop_id = " + bid), "0");

    db_->Exec("INSERT INTO mall_shops (shop_id, user_id, title) VALUES (103, 1010, 'A3'), (202, 2020, 'B')");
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
        Json r = c.sub ? AsSubaccount("/admin/shop/add", c.body) : Admin(kShopA, "/admin/shop/add", c.body);
        EXPECT_EQ(r["code"], c.code) << r.dump();
        if (c.message) {
            EXPECT_EQ(r["message"], c.message);
        }
    }
    EXPECT_EQ(One("SELECT CONCAT(title, '/', address) FROM mall_shops WHERE shop_id = 103"), "A3b/x");
    EXPECT_EQ(One("SELECT title FROM mall_shops WHERE shop_id = 202"), "B");
}

TEST_F(ShopConsole, ListInfoAndBindings) {
    // A real mail password, stored sealed as the mail settings store it.
    const std::string sealed = mailservice::SealEmailSetter(
        R"({"smtp_host":"smtp.a","smtp_port":465,"imap_host":"","imap_port":0,"username":"u","password":"pa55-word"})");
    ASSERT_EQ(sealed.find("pa55-word"), std::string::npos);
    db_->Exec("UPDATE mall_shops SET auth_secret = 'store-secret', email_setter = '" + sealed +
              "' WHERE shop_id = 101");

    Json list = Admin(kShopA, "/admin/shop/list", {{"page", 1}, {"limit", 10}});
    ASSERT_EQ(list["code"], 0) << list.dump();
    EXPECT_EQ(ShopIds(list["data"]["list"]), (std::vector<int64_t>{103, 101}));
    EXPECT_EQ(list["data"]["total_count"], 2);
    const Json& a = list["data"]["list"][1];
    EXPECT_FALSE(a.contains("auth_secret"));
    EXPECT_EQ(Json::parse(a["email_setter"].get<std::string>())["password"], "******") << a.dump();

    for (const char* path : {"/admin/shop/getinfo", "/admin/shop/info"}) {
        SCOPED_TRACE(path);
        Json info = Admin(kShopA, path, {{"shop_id", kShopB}});
        ASSERT_EQ(info["code"], 0) << info.dump();
        EXPECT_EQ(info["data"]["shop_id"], kShopA);
        EXPECT_FALSE(info["data"].contains("auth_secret"));
        EXPECT_EQ(info["data"]["currency_setter"]["quote_currency"], "USD");
        EXPECT_EQ(info["data"]["email_setter"]["smtp_host"], "smtp.a");
        EXPECT_EQ(info["data"]["email_setter"]["password"], "******");
        EXPECT_EQ(info.dump().find("store-secret"), std::string::npos);
    }
    // Mail still gets the password in clear.
    model::Context ctx = model::Context::Background();
    auto full = service::admin::Shop().GetFullShopInfoByShopId(ctx, kShopA);
    ASSERT_TRUE(full.EmailSetter.has_value());
    EXPECT_EQ(full.EmailSetter->Password, "pa55-word");

    struct Case {
        const char* what;
        const char* path;
        Json body;
        int code;
    } cases[] = {
        {"bind own shops", "/admin/shop/update_bind", {{"member_id", 7}, {"shop_ids", {103, 101}}}, 0},
        {"a foreign shop", "/admin/shop/update_bind", {{"member_id", 7}, {"shop_ids", {103, kShopB}}}, 3504},
        {"a missing shop", "/admin/shop/update_bind", {{"member_id", 7}, {"shop_ids", {9999}}}, 3504},
        {"a foreign sub-account", "/admin/shop/update_bind", {{"member_id", 8}, {"shop_ids", {103}}}, 3504},
        {"read a foreign sub-account", "/admin/shop/get_bind_shop", {{"member_id", 8}}, 3504},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Admin(kShopA, c.path, c.body)["code"], c.code);
    }
    // The refused calls changed nothing.
    Json bound = Admin(kShopA, "/admin/shop/get_bind_shop", {{"member_id", 7}});
    ASSERT_EQ(bound["code"], 0);
    EXPECT_EQ(ShopIds(bound["data"]["list"]), (std::vector<int64_t>{103, 101}));
    EXPECT_EQ(One("SELECT COUNT(*) FROM admin_submember_shop"), "2");
    // The sub-account lists the shops bound to it.
    db_->Exec("DELETE FROM admin_submember_shop WHERE shop_id = 101");
    Json subList = AsSubaccount("/admin/shop/list", Json::object());
    EXPECT_EQ(ShopIds(subList["data"]["list"]), (std::vector<int64_t>{103})) << subList.dump();

    ASSERT_EQ(
        Admin(kShopA, "/admin/shop/update_bind", {{"member_id", 7}, {"shop_ids", Json::array()}})["code"], 0);
    EXPECT_EQ(One("SELECT COUNT(*) FROM admin_submember_shop"), "0");
    // Without bindings it lists its merchant's shops.
    subList = AsSubaccount("/admin/shop/list", Json::object());
    EXPECT_EQ(ShopIds(subList["data"]["list"]), (std::vector<int64_t>{103, 101})) << subList.dump();
}

TEST_F(ShopConsole, ChangeShop) {
    db_->Exec(
        "INSERT INTO mall_shops (shop_id, user_id, title) VALUES (104, 1010, 'A4');"
        "INSERT INTO admin_member (id, username, realname, role, visit_count, last_ip) VALUES "
        "(1010, 'boss', 'Boss', 1, 4, '10.0.0.1');"
        "UPDATE admin_submember SET realname = 'Staff', visit_count = 9 WHERE id = 7;"
        "INSERT INTO admin_submember_shop (submember_id, shop_id) VALUES (7, 103)");
    const std::string staffToken = TokenFor(kMerchant, kShopA, kStaff);
    struct Case {
        const char* what;
        bool sub;
        int64_t shopId;
        int code;
        const char* message;
    } refused[] = {
        {"the current shop", false, kShopA, 1, "店铺相同，不能切换"},
        {"another merchant's", false, kShopB, 3504, nullptr},
        {"a missing shop", false, 9999, 3504, nullptr},
        {"a sub-account to an unbound shop", true, 104, 3504, nullptr},
        {"a sub-account to the current shop", true, kShopA, 1, "店铺相同，不能切换"},
    };
    const auto keysBefore = TokenKeys();
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        Json r = Parse(Send(c.sub ? staffToken : tokenA_, "POST", "/admin/shop/change_shop",
                            Json{{"shop_id", c.shopId}}.dump()));
        EXPECT_EQ(r["code"], c.code) << r.dump();
        if (c.message) {
            EXPECT_EQ(r["message"], c.message);
        }
    }
    EXPECT_EQ(TokenKeys().size(), keysBefore.size());
    EXPECT_EQ(One("SELECT visit_count FROM admin_member WHERE id = 1010"), "4");

    // The merchant switches to its other shop; the new token works there.
    Json r = Admin(kShopA, "/admin/shop/change_shop", {{"shop_id", 104}});
    ASSERT_EQ(r["code"], 0) << r.dump();
    const Json& who = r["data"];
    EXPECT_EQ(who["id"], kMerchant);
    EXPECT_EQ(who["shop_id"], 104);
    EXPECT_EQ(who["sub_member_id"], 0);
    EXPECT_EQ(who["role"], 1);
    EXPECT_EQ(who["username"], "boss");
    EXPECT_EQ(who["visit_count"], 4);  // the statistics before this switch, as a login answers
    EXPECT_EQ(who["app"], "admin");
    EXPECT_EQ(who["expires"], 3600);
    std::string token = who["token"];
    EXPECT_EQ(
        One("SELECT CONCAT(auth_key, '/', visit_count, '/', last_ip) FROM admin_member WHERE id = 1010"),
        jwt::Md5Hex(jwt::Md5Hex(token)) + "/5/127.0.0.1");
    Json info = Parse(Send(token, "POST", "/admin/shop/info"));
    EXPECT_EQ(info["data"]["shop_id"], 104) << info.dump();

    // A staff sub-account switches to its bound shop and stays its merchant's.
    Json s = AsSubaccount("/admin/shop/change_shop", {{"shop_id", 103}});
    ASSERT_EQ(s["code"], 0) << s.dump();
    EXPECT_EQ(s["data"]["id"], kMerchant);
    EXPECT_EQ(s["data"]["sub_member_id"], kStaff);
    EXPECT_EQ(s["data"]["pmember_id"], kMerchant);
    EXPECT_EQ(s["data"]["shop_id"], 103);
    EXPECT_EQ(s["data"]["role"], 0);
    EXPECT_EQ(s["data"]["realname"], "Staff");
    EXPECT_EQ(One("SELECT CONCAT(auth_key, '/', visit_count) FROM admin_submember WHERE id = 7"),
              jwt::Md5Hex(jwt::Md5Hex(s["data"]["token"].get<std::string>())) + "/10");

    // A failure after the token was issued takes the token back.
    const auto keys = TokenKeys();
    db_->Exec(
        "CREATE TRIGGER block_member_update BEFORE UPDATE ON admin_member FOR EACH ROW "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'blocked'");
    Json blocked = Admin(kShopA, "/admin/shop/change_shop", {{"shop_id", 103}});
    db_->Exec("DROP TRIGGER block_member_update");
    EXPECT_EQ(blocked["code"], 1) << blocked.dump();
    EXPECT_NE(blocked["message"].get<std::string>().find("blocked"), std::string::npos) << blocked.dump();
    EXPECT_EQ(TokenKeys().size(), keys.size());
    EXPECT_EQ(One("SELECT visit_count FROM admin_member WHERE id = 1010"), "5");

    db_->Exec("DELETE FROM admin_member");
    Json gone = Admin(kShopA, "/admin/shop/change_shop", {{"shop_id", 103}});
    EXPECT_EQ(gone["code"], 1);
    EXPECT_EQ(gone["message"], "数据不存在");
}

TEST_F(ShopConsole, StorefrontListsThePlatformShops) {
    db_->Exec(
        "INSERT INTO mall_shops (shop_id, user_id, title, auth_secret, payment_setter, money) VALUES "
        "(9, 1, 'P9', 's', '{}', 5), (4, 1, 'P4', 's', '{}', 5)");
    httptest::Request req;
    req.method = "GET";
    req.target = "/mall/shop/list";
    auto r = httptest::Send(port_, req);
    Json body = Json::parse(r.body, nullptr, false);
    ASSERT_EQ(body["code"], 0) << r.body;
    EXPECT_EQ(ShopIds(body["data"]["shops"]), (std::vector<int64_t>{4, 9}));
    std::vector<std::string> keys;
    for (const auto& [k, v] : body["data"]["shops"][0].items()) keys.push_back(k);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"shop_id", "user_id", "title", "logo", "address", "shipping_policy",
                                        "currency_setter", "create_time", "update_time"}));
}

}  // namespace
}  // namespace shoptest
