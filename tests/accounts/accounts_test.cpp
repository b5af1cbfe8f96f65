// Staff sub-accounts and their login, the own profile and password of merchants and staff, the
// console start information, the administrator's account administration and the departments,
// end to end: a real server on a free port over a scratch database and a Redis key prefix of
// its own. Until the menu-based permission check exists only the administrator passes it, so the
// calls of merchants and staff go to the same routes mounted under /t behind the token check
// alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/com/captcha/captcha.h"
#include "app/dao/admin_dept.h"
#include "app/dao/admin_notice.h"
#include "app/dao/admin_submember.h"
#include "app/middleware/middleware.h"
#include "app/model/context.h"
#include "app/service/admin/notice.h"
#include "app/service/admin/shop.h"
#include "app/service/admin/submember.h"
#include "app/service/redisservice/pool.h"
#include "db/database.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "router/router.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/schema.h"
#include "tests/support/server.h"
#include "utility/password/password.h"

namespace accounts_accounts_test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// SignIn stores this answer under a new captcha id and also sends it by default, so a sign-in
// passes the captcha unless a test gives another code.
constexpr const char* kCaptcha = "abcd";

// Fixture that shares one server, one scratch database and one Redis prefix among its tests,
// because starting them is slow compared with emptying tables. The members are static since
// SetUpTestSuite runs before any fixture object exists. Tests create their rows with the Seed
// helpers, get tokens through real sign-ins and check both the JSON answer and the stored row.
class Accounts : public ::testing::Test {
protected:
    // The order matters: the config names the database and the prefix, so both exist before it is
    // written; the database handle reloads after that, and the services are registered before the
    // server can take a request.
    static void SetUpTestSuite() {
        db_ = new testsupport::ScratchDb();
        testsupport::LoadSchema(*db_);
        prefix_ = testsupport::UniqueName("accounts_") + ":";
        // Console and storefront tokens get different signing keys, so a token signed with one key
        // does not verify with the other.
        cfgPath_ = testsupport::WriteTestConfig(
            db_->Name(), prefix_,
            "jwt:\n  sign: \"console-key-for-tests-0123456789abcdef\"\n  expires: 3600\n"
            "jwtmall:\n  sign: \"storefront-key-for-tests-0123456789abcd\"\n");
        // Has to follow WriteTestConfig: the connection settings for the scratch database come
        // from the file just written.
        db::DB().Reload();
        internal::RegisterServices();
        // Besides the program's own routes, the callback mounts the account routes a second time
        // under /t. Calling release hands the server over to server_ as a plain pointer, which
        // TearDownTestSuite deletes.
        server_ = testsupport::StartServer("/nonexistent", [](http::RouterGroup& root) {
                      root.Group("/t", [](http::RouterGroup& group) {
                          // AdminAccounts expects a group that authenticates, so this line comes
                          // before it. Leaving out the permission check lets merchants and staff
                          // reach the handlers, whose own refusals then become visible.
                          group.Middleware("AdminAuth", middleware::AdminAuth);
                          router::AdminAccounts(group);
                      });
                  }).release();
        port_ = server_->Port();
    }
    static void TearDownTestSuite() {
        // The server goes first so that no request still uses Redis or the database while they are
        // cleared.
        delete server_;
        testsupport::DropRedisKeys(prefix_);
        delete db_;
        // Removes the whole directory around the config file, not just the file, so
        // WriteTestConfig must keep giving it a directory of its own.
        if (!cfgPath_.empty()) fs::remove_all(fs::path(cfgPath_).parent_path());
    }
    void SetUp() override {
        // Lists the tables these tests write to. A test that fills another table has to add it
        // here, or its rows stay for the tests that run after it.
        db_->Exec(
            "DELETE FROM admin_member; DELETE FROM admin_submember; DELETE FROM admin_submember_shop; "
            "DELETE FROM admin_member_post; DELETE FROM admin_post; DELETE FROM admin_dept; "
            "DELETE FROM admin_role_dept; DELETE FROM admin_notice; DELETE FROM mall_shops;");
        // Rows and Redis keys are cleared together, since a key left by an earlier test could
        // describe an account that is no longer there.
        testsupport::DropRedisKeys(prefix_);
    }

    static std::string Query(const std::string& sql) {
        auto rows = testsupport::QueryText(*db_, sql);
        if (rows.empty()) return "<none>";
        std::string out;
        for (size_t i = 0; i < rows[0].size(); ++i) out += (i ? "|" : "") + rows[0][i].value_or("NULL");
        return out;
    }
    // Runs the insert into `table` and answers the newest id there.
    static int64_t Insert(const std::string& table, const std::string& sql) {
        // The greatest id is the new row's only while ids grow, so an insert that sets a small id
        // by hand should go through db_->Exec instead.
        db_->Exec("INSERT INTO " + table + " " + sql);
        return std::stoll(Query("SELECT MAX(id) FROM " + table));
    }
    // Sends the body as JSON for GET as well, and the token as a bearer header when there is one.
    // Refusals also arrive with HTTP status 200; their outcome is in the code field of the answer,
    // which is what the tests compare.
    static Json Call(const std::string& method, const std::string& target, const Json& body,
                     const std::string& token = "") {
        httptest::Request req;
        req.method = method;
        req.target = target;
        req.body = body.dump();
        req.headers = {{"Content-Type", "application/json"}};
        if (!token.empty()) req.headers.emplace_back("Authorization", "Bearer " + token);
        auto r = httptest::Send(port_, req);
        // EXPECT is used because the ASSERT macros return without a value and do not compile in a
        // function that returns Json.
        EXPECT_EQ(r.status, 200) << target << " " << r.body;
        // With exceptions switched off, text that is not JSON gives a discarded value instead of
        // throwing here; reading a field such as env["code"] from it throws later.
        return Json::parse(r.body, nullptr, false);
    }
    static Json Post(const std::string& target, const Json& body, const std::string& token = "") {
        return Call("POST", target, body, token);
    }
    static Json Get(const std::string& target, const Json& body, const std::string& token = "") {
        return Call("GET", target, body, token);
    }
    static Json SignIn(const std::string& path, const std::string& user, const std::string& pass,
                       const std::string& code = kCaptcha) {
        // The test and the server run in one process and share the captcha store, so the answer
        // can be put there directly. Each call takes a new id, so an attempt never depends on a
        // captcha an earlier one has used.
        std::string cid = testsupport::UniqueName("cid");
        captcha::DefaultStore().Put(cid, kCaptcha);
        return Post(path, {{"username", user}, {"password", pass}, {"cid", cid}, {"code", code}});
    }
    static std::string Token(const std::string& path, const std::string& user, const std::string& pass) {
        Json env = SignIn(path, user, pass);
        // A failed sign-in is recorded here, and the test goes on with whatever token the answer
        // holds, so look at this failure first when later calls fail too.
        EXPECT_EQ(env["code"], 0) << env.dump();
        return env["data"].value("token", "");
    }
    // Relies on the password SeedMerchant derives from the name. Once a test has changed that
    // password, it has to call SignIn with the new one.
    static std::string Merchant(const std::string& user) {
        return Token("/admin/login/sign", user, "pw-" + user);
    }
    // Same rule as Merchant, but through the staff login, which looks in admin_submember.
    static std::string Staff(const std::string& user) {
        return Token("/admin/login/sub/sign", user, "pw-" + user);
    }

    // A merchant account with the password "pw-<name>" and, unless shop is 0, that shop.
    static int64_t SeedMerchant(const std::string& name, int64_t role, int64_t shop) {
        // The mobile is 1380000 followed by the role and the length of the name: "boss" with role
        // 2 gets 138000024. Names of equal length with the same role collide, as "chief" and
        // "rival" both get 138000025, so tests cannot tell accounts apart by it.
        int64_t id = Insert("admin_member",
                            "(username, password_hash, email, mobile, role, status, dept_id) VALUES ('" +
                                name + "', '" + password::Hash("pw-" + name) + "', '" + name +
                                "@example.com', '1380000" + std::to_string(role) +
                                std::to_string(name.size()) + "', " + std::to_string(role) + ", '1', 0)");
        // Shop 0 leaves the merchant without a shop row, which some tests need in order to see
        // what happens then.
        if (shop > 0)
            db_->Exec("INSERT INTO mall_shops (shop_id, user_id, title) VALUES (" + std::to_string(shop) +
                      ", " + std::to_string(id) + ", 'shop of " + name + "')");
        return id;
    }
    // A sub-account of the merchant with the password "pw-<name>" stored as given by `hash`
    // (the current form when empty).
    static int64_t SeedStaff(const std::string& name, int64_t merchant, const std::string& status = "1") {
        // The salt stays empty, as in rows written in the current form. Status "1" can sign in,
        // while "2" is disabled and answers 7008. No shop is bound and no department set, so a
        // test that needs one adds it.
        return Insert("admin_submember",
                      "(pmemberid, username, password_hash, salt, realname, status) "
                      "VALUES (" +
                          std::to_string(merchant) + ", '" + name + "', '" + password::Hash("pw-" + name) +
                          "', '', 'Real " + name + "', '" + status + "')");
    }
    static int64_t SeedPost(const std::string& name, int64_t owner) {
        // In admin_post, member_id is the merchant that owns the post. In admin_member_post the
        // column of the same name is the account that holds it, which may be a sub-account.
        return Insert("admin_post", "(code, name, member_id) VALUES ('" + name + "', '" + name + "', " +
                                        std::to_string(owner) + ")");
    }
    static bool HasSecret(const Json& j) {
        // Searching the dumped text finds a key at any depth, in list rows as well as nested
        // objects. The quotes belong to the pattern, so a longer name that merely contains "salt"
        // does not match.
        std::string text = j.dump();
        for (const char* key : {"\"password_hash\"", "\"salt\"", "\"auth_key\"", "\"password_reset_token\""})
            if (text.find(key) != std::string::npos) return true;
        return false;
    }

    // Owned by the suite: created in SetUpTestSuite, deleted in TearDownTestSuite and null outside
    // that span.
    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline std::string prefix_;
    static inline std::string cfgPath_;
    static inline http::Server* server_ = nullptr;
    static inline uint16_t port_ = 0;
};

TEST_F(Accounts, StaffSignInForTheirMerchantWithTheirFirstShop) {
    // The merchant has no shop, so the shop_id in the answer can only come from the staff member's
    // own bindings.
    int64_t merchant = SeedMerchant("boss", 2, 0);
    int64_t staff = SeedStaff("clerk", merchant);
    int64_t unbound = SeedStaff("temp", merchant);
    SeedStaff("gone", merchant, "2");
    db_->Exec("INSERT INTO admin_submember_shop (submember_id, shop_id) VALUES (" + std::to_string(staff) +
              ", 7), (" + std::to_string(staff) + ", 9)");
    // Two shops are bound and the order of rows without ORDER BY is not fixed, so the test asks
    // the database which comes first instead of assuming 7.
    std::string first =
        Query("SELECT shop_id FROM admin_submember_shop WHERE submember_id = " + std::to_string(staff) +
              " LIMIT 1");

    Json env = SignIn("/admin/login/sub/sign", "clerk", "pw-clerk");
    ASSERT_EQ(env["code"], 0) << env.dump();
    const Json& d = env["data"];
    // A staff session works under the merchant's id, and only sub_member_id names the person. Code
    // that writes by id alone would therefore hit the merchant's row.
    EXPECT_EQ(d["id"], merchant);
    EXPECT_EQ(d["pmember_id"], merchant);
    EXPECT_EQ(d["sub_member_id"], staff);
    EXPECT_EQ(d["role"], 0);
    EXPECT_EQ(d["shop_id"], std::stoll(first));
    EXPECT_EQ(d["app"], "admin");
    EXPECT_FALSE(d.value("token", "").empty());
    // Signing in counts the visit, stamps the time and stores a 32-character auth_key, which gives
    // "1|1|32" after the first login.
    EXPECT_EQ(Query("SELECT visit_count, last_time > 0, LENGTH(auth_key) FROM admin_submember WHERE id = " +
                    std::to_string(staff)),
              "1|1|32");
    // A sub-account without a binding still signs in and gets shop 0.
    EXPECT_EQ(SignIn("/admin/login/sub/sign", "temp", "pw-temp")["data"]["shop_id"], 0);
    (void)unbound;

    // One refused sign-in: what is sent and the code expected. emptyCid exists because SignIn
    // makes up a captcha id for each call.
    struct Case {
        std::string what, user, pass, code;
        bool emptyCid;
        int64_t want;
    };
    // The last two rows fix an order: a disabled account with a wrong password answers 7006, and
    // 7008 appears only once the password is right. A merchant's name gives 7005 because staff are
    // looked up in a table of their own.
    for (const Case& c : std::vector<Case>{
             {"empty captcha answer", "clerk", "pw-clerk", "", false, 7013},
             {"empty captcha id", "clerk", "pw-clerk", kCaptcha, true, 7013},
             {"wrong captcha answer", "clerk", "pw-clerk", "zzzz", false, 7013},
             {"unknown user", "nobody", "pw-nobody", kCaptcha, false, 7005},
             {"a merchant's name", "boss", "pw-boss", kCaptcha, false, 7005},
             {"wrong password", "clerk", "wrong", kCaptcha, false, 7006},
             {"disabled, right password", "gone", "pw-gone", kCaptcha, false, 7008},
             {"disabled, wrong password", "gone", "wrong", kCaptcha, false, 7006},
         }) {
        Json got;
        if (c.emptyCid) {
            got = Post("/admin/login/sub/sign",
                       {{"username", c.user}, {"password", c.pass}, {"cid", ""}, {"code", c.code}});
        } else {
            got = SignIn("/admin/login/sub/sign", c.user, c.pass, c.code);
        }
        EXPECT_EQ(got["code"], c.want) << c.what << ": " << got.dump();
    }
}

TEST_F(Accounts, SubAccountsAreKeptWithinTheMerchant) {
    int64_t a = SeedMerchant("alpha", 2, 11);
    int64_t b = SeedMerchant("beta", 2, 12);
    int64_t postA = SeedPost("cashier", a);
    int64_t postB = SeedPost("driver", b);
    std::string ta = Merchant("alpha");
    std::string tb = Merchant("beta");
    // The id is set by hand so that the request below can name department 3.
    db_->Exec("INSERT INTO admin_dept (id, name, member_id) VALUES (3, 'Front', " + std::to_string(a) + ")");

    // Id 0 asks for a new sub-account. The body claims merchant b as pmemberid while the token is
    // a's; the stored row must belong to a.
    Json create = {
        {"id", 0},           {"username", "anna"},      {"password", "pw-anna"},       {"postIds", {postA}},
        {"dept_id", 3},      {"mobile", "13700000001"}, {"email", "anna@example.com"}, {"pmemberid", b},
        {"realname", "Anna"}};
    ASSERT_EQ(Post("/t/submember/edit", create, ta)["code"], 0);
    int64_t anna = std::stoll(Query("SELECT id FROM admin_submember WHERE username = 'anna'"));
    // "$argon2id$" is exactly 10 characters long, so LEFT with 10 shows the hash form without
    // depending on the hash. The bar at the end is the empty salt.
    EXPECT_EQ(Query("SELECT pmemberid, LEFT(password_hash, 10), salt FROM admin_submember WHERE id = " +
                    std::to_string(anna)),
              std::to_string(a) + "|$argon2id$|");
    // The post is linked to the sub-account's own id, not to the merchant's.
    EXPECT_EQ(Query("SELECT GROUP_CONCAT(post_id) FROM admin_member_post WHERE member_id = " +
                    std::to_string(anna)),
              std::to_string(postA));

    // change is laid over the valid create body, and an empty message means that only the code is
    // compared.
    struct Case {
        std::string what;
        Json change;
        int64_t code;
        std::string message;
    };
    // Each change leaves only the intended problem for the check in question: "taken name" blanks
    // mobile and e-mail, which would collide with Anna's as well. The first two rows keep her
    // mobile and still get the post and department messages, so those checks come before the
    // mobile check. Empty contact fields do not count as taken.
    std::vector<Case> refusals = {
        {"no posts", {{"username", "new1"}, {"postIds", Json::array()}}, 1, "岗位不能为空"},
        {"no department", {{"username", "new1"}, {"dept_id", 0}}, 1, "部门不能为空"},
        {"taken name", {{"username", "anna"}, {"mobile", ""}, {"email", ""}}, 1, "帐号已存在"},
        {"taken mobile", {{"username", "new1"}, {"email", ""}}, 1, "手机号已存在"},
        {"taken e-mail", {{"username", "new1"}, {"mobile", ""}}, 1, "邮箱已存在"},
        {"another merchant's post",
         {{"username", "new1"}, {"mobile", ""}, {"email", ""}, {"postIds", {postB}}},
         2201,
         ""},
    };
    for (const auto& c : refusals) {
        Json body = create;
        // Replaces only the keys named in the change; body is a fresh copy for each case, so no
        // change reaches the next one.
        body.update(c.change);
        Json env = Post("/t/submember/edit", body, ta);
        EXPECT_EQ(env["code"], c.code) << c.what << ": " << env.dump();
        if (!c.message.empty()) {
            EXPECT_EQ(env["message"], c.message) << c.what;
        }
    }
    // One row means Anna alone: none of the refused requests stored anything.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM admin_submember"), "1");

    // The other merchant cannot reach the sub-account.
    Json update = create;
    update["id"] = anna;
    update["username"] = "anna2";
    // The post belongs to merchant b, the caller of the next request, so the 2201 there must come
    // from the sub-account being a's and not from the post.
    update["postIds"] = {postB};
    EXPECT_EQ(Post("/t/submember/edit", update, tb)["code"], 2201);
    EXPECT_EQ(Get("/t/submember/view", {{"id", anna}}, tb)["code"], 2201);
    EXPECT_EQ(Post("/t/submember/reset_pwd", {{"id", anna}, {"password", "hijack"}}, tb)["code"], 2201);
    // A list has no single row to refuse, so the other merchant gets an empty one instead of an
    // error.
    EXPECT_EQ(Get("/t/submember/list", Json::object(), tb)["data"]["total_count"], 0);

    // The owner's update keeps the password; the list and view show the row without secrets.
    std::string hash = Query("SELECT password_hash FROM admin_submember WHERE id = " + std::to_string(anna));
    // Back to the owner's post; with postB left in, this update would be refused as well.
    update["postIds"] = {postA};
    update["password"] = "changed-pass";
    update["status"] = "2";
    ASSERT_EQ(Post("/t/submember/edit", update, ta)["code"], 0);
    // Name and status have changed but the hash is the old one, although the body carried a
    // password. Changing it takes reset_pwd or update_pwd.
    EXPECT_EQ(Query("SELECT username, status, password_hash FROM admin_submember WHERE id = " +
                    std::to_string(anna)),
              "anna2|2|" + hash);
    // Status 0 means no filter: Anna is at status 2 by now and is still listed.
    Json list = Get("/t/submember/list", {{"status", 0}}, ta);
    ASSERT_EQ(list["code"], 0) << list.dump();
    EXPECT_EQ(list["data"]["total_count"], 1);
    EXPECT_EQ(list["data"]["list"][0]["dept_name"], "Front");
    EXPECT_FALSE(HasSecret(list));
    Json view = Get("/t/submember/view", {{"id", anna}}, ta);
    ASSERT_EQ(view["code"], 0) << view.dump();
    EXPECT_EQ(view["data"]["username"], "anna2");
    EXPECT_EQ(view["data"]["postIds"], Json::array({postA}));
    EXPECT_EQ(view["data"]["posts"].size(), 1u);
    EXPECT_FALSE(HasSecret(view));
    // Id 0 answers what a blank form needs: no account fields, but the merchant's posts to choose
    // from.
    Json blank = Get("/t/submember/view", {{"id", 0}}, ta);
    EXPECT_FALSE(blank["data"].contains("username"));
    EXPECT_EQ(blank["data"]["posts"][0]["id"], postA);

    // An existing id and one that does not exist get the same refusal, so the answer does not
    // depend on the row.
    for (int64_t id : {anna, anna + 1000}) {
        Json env = Post("/t/submember/delete", {{"id", id}}, ta);
        EXPECT_EQ(env["code"], 1);
        EXPECT_EQ(env["message"], "考虑安全暂时不允许删除用户，请选择禁用！");
    }
    EXPECT_EQ(Query("SELECT COUNT(*) FROM admin_submember"), "1");
}

TEST_F(Accounts, PasswordsChangeOnTheCallersOwnRow) {
    int64_t m = SeedMerchant("owner", 2, 21);
    int64_t s = SeedStaff("helper", m);
    std::string tm = Merchant("owner");
    std::string ts = Staff("helper");

    struct Case {
        std::string what, oldPass, newPass;
        int64_t code;
        std::string message;
    };
    // The lengths lie just outside the allowed 6 to 16: 5 and 17 characters. An empty password has
    // a message of its own instead of the length message.
    for (const Case& c : std::vector<Case>{
             {"5 characters", "pw-helper", "12345", 1, "新密码需在6~16之间"},
             {"17 characters", "pw-helper", "12345678901234567", 1, "新密码需在6~16之间"},
             {"empty", "pw-helper", "", 1, "新密码不能为空"},
             {"wrong old password", "not-it", "good-pass", 7000, ""},
         }) {
        Json env = Post("/t/member/update_pwd", {{"oldPassword", c.oldPass}, {"newPassword", c.newPass}}, ts);
        EXPECT_EQ(env["code"], c.code) << c.what;
        if (!c.message.empty()) {
            EXPECT_EQ(env["message"], c.message) << c.what;
        }
    }
    // Taken before the staff member's change, because that session carries the merchant's id;
    // comparing it afterwards shows that the merchant's row was left alone.
    std::string merchantHash =
        Query("SELECT password_hash FROM admin_member WHERE id = " + std::to_string(m));
    ASSERT_EQ(Post("/t/member/update_pwd", {{"oldPassword", "pw-helper"}, {"newPassword", "helper-new"}},
                   ts)["code"],
              0);
    EXPECT_EQ(Query("SELECT password_hash FROM admin_member WHERE id = " + std::to_string(m)), merchantHash);
    EXPECT_EQ(Query("SELECT LEFT(password_hash, 10) FROM admin_submember WHERE id = " + std::to_string(s)),
              "$argon2id$");
    EXPECT_EQ(SignIn("/admin/login/sub/sign", "helper", "helper-new")["code"], 0);

    // A sub-account stored in the older form signs in once and changes to the current form.
    db_->Exec(
        "UPDATE admin_submember SET salt = 'Ab12Cd', password_hash = MD5('legacy-pwAb12Cd') WHERE id = " +
        std::to_string(s));
    // The older form is the MD5 of the password followed by the salt, here "legacy-pw" plus
    // "Ab12Cd". The password typed at login is needed to build the new hash, so the row changes at
    // sign-in.
    EXPECT_EQ(SignIn("/admin/login/sub/sign", "helper", "legacy-pw")["code"], 0);
    EXPECT_EQ(
        Query("SELECT LEFT(password_hash, 10), salt FROM admin_submember WHERE id = " + std::to_string(s)),
        "$argon2id$|");

    // The merchant changes its own password and resets its staff member's.
    ASSERT_EQ(
        Post("/t/member/update_pwd", {{"oldPassword", "pw-owner"}, {"newPassword", "owner-new"}}, tm)["code"],
        0);
    EXPECT_EQ(SignIn("/admin/login/sign", "owner", "owner-new")["code"], 0);
    // The merchant's token stays usable here although its password has just changed.
    ASSERT_EQ(Post("/t/submember/reset_pwd", {{"id", s}, {"password", "reset-by-boss"}}, tm)["code"], 0);
    EXPECT_EQ(SignIn("/admin/login/sub/sign", "helper", "reset-by-boss")["code"], 0);

    // Resetting a merchant account's password is the administrator's.
    SeedMerchant("root", 1, 0);
    std::string tr = Merchant("root");
    // Called under /t, where the permission check is absent, so 1102 shows that the route refuses
    // merchants and staff even without it.
    EXPECT_EQ(Post("/t/member/reset_pwd", {{"id", m}, {"password", "x-owner"}}, tm)["code"], 1102);
    EXPECT_EQ(Post("/t/member/reset_pwd", {{"id", m}, {"password", "x-owner"}}, ts)["code"], 1102);
    // The administrator passes the permission check and can therefore use the real /admin route.
    ASSERT_EQ(Post("/admin/member/reset_pwd", {{"id", m}, {"password", "x-owner"}}, tr)["code"], 0);
    EXPECT_EQ(SignIn("/admin/login/sign", "owner", "x-owner")["code"], 0);
    EXPECT_EQ(Post("/admin/member/reset_pwd", {{"id", m + 1000}, {"password", "x-nobody"}}, tr)["code"], 2201);
    // A password of fewer than 6 characters is refused on every path that sets one.
    EXPECT_EQ(Post("/admin/member/reset_pwd", {{"id", m}, {"password", "x"}}, tr)["code"], 7010);
    // Five characters, one below the limit. Resets answer 7010 here, while update_pwd above
    // answers code 1 with a message.
    EXPECT_EQ(Post("/t/submember/reset_pwd", {{"id", s}, {"password", "short"}}, tm)["code"], 7010);
    // Both earlier passwords still work, so the refused resets changed nothing.
    EXPECT_EQ(SignIn("/admin/login/sign", "owner", "x-owner")["code"], 0);
    EXPECT_EQ(SignIn("/admin/login/sub/sign", "helper", "reset-by-boss")["code"], 0);
}

TEST_F(Accounts, ProfilesAndTheConsoleStartInformation) {
    int64_t m = SeedMerchant("shopper", 2, 31);
    int64_t s = SeedStaff("aide", m);
    db_->Exec("INSERT INTO admin_submember_shop (submember_id, shop_id) VALUES (" + std::to_string(s) +
              ", 31)");
    db_->Exec("UPDATE admin_member SET dept_id = 5, mobile = '13912345678' WHERE id = " + std::to_string(m));
    db_->Exec("INSERT INTO admin_dept (id, name, member_id) VALUES (5, 'Ops', " + std::to_string(m) + ")");
    int64_t post = SeedPost("lead", m);
    db_->Exec("INSERT INTO admin_member_post (member_id, post_id) VALUES (" + std::to_string(m) + ", " +
              std::to_string(post) + ")");
    std::string tm = Merchant("shopper");
    std::string ts = Staff("aide");

    // An absent field stays; a given mobile is stored as its digits.
    ASSERT_EQ(Post("/t/member/update_profile", {{"realname", "Shop Per"}}, tm)["code"], 0);
    EXPECT_EQ(Query("SELECT realname, mobile FROM admin_member WHERE id = " + std::to_string(m)),
              "Shop Per|13912345678");
    // The mobile is sent as a JSON number too large for 32 bits. It has to reach the column as
    // eleven plain digits, without an exponent or a cut-off value.
    ASSERT_EQ(Post("/t/member/update_profile", {{"mobile", 13800000000}, {"email", "alpha@example.com"}},
                   tm)["code"],
              0);
    EXPECT_EQ(Query("SELECT realname, mobile FROM admin_member WHERE id = " + std::to_string(m)),
              "Shop Per|13800000000");
    ASSERT_EQ(Post("/t/member/update_profile", {{"realname", "Aide"}, {"sex", "1"}}, ts)["code"], 0);
    ASSERT_EQ(Post("/t/member/update_avatar", {{"avatar", "/a.png"}}, ts)["code"], 0);
    EXPECT_EQ(Query("SELECT realname, sex, avatar FROM admin_submember WHERE id = " + std::to_string(s)),
              "Aide|1|/a.png");
    // The merchant's name and empty avatar are untouched by the staff member's two updates, which
    // went to admin_submember.
    EXPECT_EQ(Query("SELECT realname, avatar FROM admin_member WHERE id = " + std::to_string(m)),
              "Shop Per|");

    Json mine = Get("/t/member/profile", Json::object(), tm);
    ASSERT_EQ(mine["code"], 0) << mine.dump();
    EXPECT_EQ(mine["data"]["user"]["id"], m);
    EXPECT_EQ(mine["data"]["sysDept"]["name"], "Ops");
    EXPECT_EQ(mine["data"]["roleGroup"], "商户");
    EXPECT_EQ(mine["data"]["postGroup"], "lead");
    // Exactly one of user and subUser is filled: user for a merchant, subUser for staff. The other
    // one is null.
    EXPECT_TRUE(mine["data"]["subUser"].is_null());
    Json staff = Get("/t/member/profile", Json::object(), ts);
    EXPECT_EQ(staff["data"]["subUser"]["id"], s);
    EXPECT_TRUE(staff["data"]["user"].is_null());
    EXPECT_FALSE(HasSecret(mine) || HasSecret(staff));

    db_->Exec(
        "INSERT INTO admin_notice (shop_id, title, status) VALUES (31, 'mine', '1'), (0, 'everyone', '1'), "
        "(32, 'other shop', '1'), (31, 'draft', '2')");
    // Both callers ask for shop 32 but belong to 31, and the answer follows the session: the
    // notice of shop 31 and the one of shop 0 appear, those of shop 32 and the draft with status 2
    // do not.
    for (const std::string& token : {tm, ts}) {
        Json info = Get("/t/member/info", {{"shop_id", 32}}, token);
        ASSERT_EQ(info["code"], 0) << info.dump();
        const Json& d = info["data"];
        EXPECT_EQ(d["permissions"], Json::array({"*:*:*"}));
        EXPECT_EQ(d["roles"], Json::array({"admin"}));
        std::vector<std::string> titles;
        for (const auto& n : d["sysNoticeList"]) titles.push_back(n["title"]);
        // Sorted so that the comparison does not depend on the order in which the notices come.
        std::sort(titles.begin(), titles.end());
        EXPECT_EQ(titles, (std::vector<std::string>{"everyone", "mine"}));
        EXPECT_EQ(d["defaultPortalConfig"][0]["id"], "4ae60dd1debe462096698e1da993317a");
        EXPECT_EQ(d["userPortalConfig"], d["defaultPortalConfig"]);
        // content is JSON text inside a JSON string, so it has to be parsed a second time before
        // its fields can be read.
        Json content = Json::parse(d["defaultPortalConfig"][0]["content"].get<std::string>());
        EXPECT_EQ(content[0]["key"], "kuaijierukou");
        EXPECT_EQ(content[0]["options"][0]["refresh"], 1);
        EXPECT_EQ(d["user"]["shop_id"], 31);
    }
    SeedMerchant("noshop", 2, 0);
    // A merchant without a shop can sign in, but the start information needs one and answers 61.
    EXPECT_EQ(Get("/t/member/info", Json::object(), Merchant("noshop"))["code"], 61);
}

TEST_F(Accounts, OnlyTheAdministratorAdministersMerchantAccounts) {
    // Role 1 is the administrator; the merchants below have roles 2 and 3.
    int64_t admin = SeedMerchant("admin", 1, 0);
    int64_t shadow = SeedMerchant("shadow", 2, 41);
    SeedMerchant("other", 3, 42);
    SeedStaff("minion", shadow);
    std::string tr = Merchant("admin");
    std::string tm = Merchant("shadow");
    std::string ts = Staff("minion");

    for (const std::string& token : {tm, ts}) {
        EXPECT_EQ(Get("/t/member/list", Json::object(), token)["code"], 1102);
        EXPECT_EQ(Get("/t/member/view", {{"id", admin}}, token)["code"], 1102);
    }
    // The name filter matches inside the name: "ad" is found in "admin" and "shadow" but not in
    // "other", which makes two.
    Json list = Get("/admin/member/list", {{"username", "ad"}, {"status", 0}}, tr);
    ASSERT_EQ(list["code"], 0) << list.dump();
    EXPECT_EQ(list["data"]["total_count"], 2);
    EXPECT_EQ(list["data"]["list"][0]["username"], "shadow");  // newest first
    EXPECT_EQ(list["data"]["list"][0]["role_name"], "商户");
    EXPECT_FALSE(HasSecret(list));

    Json view = Get("/admin/member/view", {{"id", shadow}}, tr);
    ASSERT_EQ(view["code"], 0) << view.dump();
    EXPECT_EQ(view["data"]["username"], "shadow");
    EXPECT_EQ(view["data"]["roleIds"], Json::array({2}));
    EXPECT_FALSE(HasSecret(view));
    EXPECT_EQ(Get("/admin/member/view", {{"id", shadow + 1000}}, tr)["code"], 2201);
    Json blank = Get("/admin/member/view", {{"id", 0}}, tr);
    EXPECT_FALSE(blank["data"].contains("username"));
    // For id 0 the answer still offers roles to choose from, so a form for a new account can be
    // filled.
    EXPECT_FALSE(blank["data"]["roles"].empty());

    EXPECT_EQ(Get("/admin/member/max_sort", Json::object(), tr)["data"]["sort"], 10);
    // Passing the account's own id leaves its row out of the search, so keeping one's name is not
    // reported as a clash. Without an id, as in the next check, any holder counts.
    EXPECT_EQ(Get("/t/member/name_unique", {{"username", "shadow"}, {"id", shadow}}, tm)["data"]["is_unique"],
              true);
    EXPECT_EQ(Get("/t/member/email_unique", {{"email", "admin@example.com"}}, tm)["data"]["is_unique"],
              false);
    EXPECT_EQ(Get("/t/member/mobile_unique", Json::object(), tm)["message"], "手机号不能为空");
    // A sub-account's address is not a merchant's, and the other way round.
    EXPECT_EQ(Get("/t/submember/email_unique", {{"email", "admin@example.com"}}, tm)["data"]["is_unique"],
              true);

    Json del = Post("/admin/member/delete", {{"id", shadow}}, tr);
    EXPECT_EQ(del["code"], 1);
    EXPECT_EQ(del["message"], "考虑安全暂时不允许删除用户，请选择禁用！");
    // The refusal holds for the administrator too, and the row is still there.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM admin_member WHERE id = " + std::to_string(shadow)), "1");
}

TEST_F(Accounts, DepartmentsFormAPerMerchantTree) {
    int64_t m = SeedMerchant("chief", 2, 51);
    int64_t other = SeedMerchant("rival", 2, 52);
    SeedStaff("deputy", m);
    std::string tm = Merchant("chief");
    std::string to = Merchant("rival");
    std::string ts = Staff("deputy");

    auto edit = [&](const Json& body, const std::string& token) { return Post("/t/dept/edit", body, token); };
    // The body names the rival as owner; the count of owners below shows that the department still
    // went to the caller.
    ASSERT_EQ(edit({{"name", "A"}, {"pid", 0}, {"sort", 20}, {"member_id", other}}, tm)["code"], 0);
    int64_t a = std::stoll(Query("SELECT id FROM admin_dept WHERE name = 'A'"));
    ASSERT_EQ(edit({{"name", "B"}, {"pid", a}}, tm)["code"], 0);
    int64_t b = std::stoll(Query("SELECT id FROM admin_dept WHERE name = 'B'"));
    // Staff work on their merchant's departments.
    ASSERT_EQ(edit({{"name", "C"}, {"pid", b}}, ts)["code"], 0);
    int64_t c = std::stoll(Query("SELECT id FROM admin_dept WHERE name = 'C'"));
    // Three departments have one distinct owner, the merchant, including the one created with the
    // staff token.
    EXPECT_EQ(Query("SELECT COUNT(DISTINCT member_id), MIN(member_id) FROM admin_dept"),
              "1|" + std::to_string(m));

    struct Case {
        std::string what;
        Json body;
        std::string token;
        int64_t code;
        std::string message;
    };
    // Names are unique per merchant, so the rival's "A" succeeds and adds a second row of that
    // name. Later checks therefore go by id or member_id. Saving A under its own name sends sort
    // 20 again, which the max_sort check further down counts on.
    for (const Case& k : std::vector<Case>{
             {"same name, same merchant", {{"name", "A"}}, tm, 1, "名称已存在"},
             {"empty name", {{"name", ""}}, tm, 1, "名称不能为空"},
             {"same name, other merchant", {{"name", "A"}}, to, 0, ""},
             {"own current name", {{"id", a}, {"name", "A"}, {"sort", 20}}, tm, 0, ""},
             {"another merchant's department", {{"id", a}, {"name", "Taken"}}, to, 2201, ""},
         }) {
        Json env = edit(k.body, k.token);
        EXPECT_EQ(env["code"], k.code) << k.what << ": " << env.dump();
        if (!k.message.empty()) {
            EXPECT_EQ(env["message"], k.message) << k.what;
        }
    }
    EXPECT_EQ(Query("SELECT name FROM admin_dept WHERE id = " + std::to_string(a)), "A");
    EXPECT_EQ(Get("/t/dept/name_unique", {{"name", "A"}}, tm)["data"]["is_unique"], false);
    EXPECT_EQ(Get("/t/dept/name_unique", {{"name", "A"}, {"id", a}}, tm)["data"]["is_unique"], true);

    Json list = Get("/t/dept/list", Json::object(), ts);
    ASSERT_EQ(list["code"], 0) << list.dump();
    // One root: the rival's "A" also has no parent but belongs to another merchant.
    ASSERT_EQ(list["data"].size(), 1u);
    EXPECT_EQ(list["data"][0]["name"], "A");
    EXPECT_EQ(list["data"][0]["children"][0]["name"], "B");
    EXPECT_EQ(list["data"][0]["children"][0]["children"][0]["name"], "C");
    // A leaf has an empty array for children, not null and not a missing key.
    EXPECT_EQ(list["data"][0]["children"][0]["children"][0]["children"], Json::array());
    // With pid the list starts below that department: asking for B answers C, without B itself.
    Json below = Get("/t/dept/list", {{"pid", b}}, tm);
    ASSERT_EQ(below["data"].size(), 1u);
    EXPECT_EQ(below["data"][0]["id"], c);
    Json tree = Get("/t/dept/list_tree", Json::object(), tm);
    const Json& node = tree["data"][0];
    EXPECT_EQ(node["key"], node["id"]);
    EXPECT_EQ(node["label"], "A");
    EXPECT_EQ(node["title"], "A");
    EXPECT_EQ(node["children"][0]["key"], b);

    EXPECT_EQ(Get("/t/dept/max_sort", Json::object(), tm)["data"]["sort"], 10);
    // The next sort value below a parent is 10 above the parent's figure here: A has 20, so 30 is
    // proposed. Without an id the answer is 10.
    EXPECT_EQ(Get("/t/dept/max_sort", {{"id", a}}, tm)["data"]["sort"], 30);
    EXPECT_EQ(Get("/t/dept/view", {{"id", a}}, tm)["data"]["name"], "A");
    // Viewing another merchant's department gives an empty object, whereas editing it above was
    // refused with 2201.
    EXPECT_EQ(Get("/t/dept/view", {{"id", a}}, to)["data"], Json::object());

    // A cycle of parent links ends the walk.
    db_->Exec("UPDATE admin_dept SET pid = " + std::to_string(c) + " WHERE id = " + std::to_string(a));
    // A now hangs below C, so the links run A, B, C, A. Starting from A the walk gives B, C and
    // then A once more, whose children stay empty because B has been visited; without that stop it
    // would never end.
    Json cyc = Get("/t/dept/list", {{"pid", a}}, tm);
    ASSERT_EQ(cyc["code"], 0);
    EXPECT_EQ(cyc["data"][0]["id"], b);
    EXPECT_EQ(cyc["data"][0]["children"][0]["children"][0]["id"], a);
    EXPECT_EQ(cyc["data"][0]["children"][0]["children"][0]["children"], Json::array());
    // No department of this merchant has parent 0 while the cycle exists, so the full list has no
    // root to start from and is empty.
    EXPECT_EQ(Get("/t/dept/list", Json::object(), tm)["data"], Json::array());
    db_->Exec("UPDATE admin_dept SET pid = 0 WHERE id = " + std::to_string(a));

    // Deletes: not another merchant's, not while a role refers to it; one id or a list.
    EXPECT_EQ(Post("/t/dept/delete", {{"id", a}}, to)["code"], 2201);
    db_->Exec("INSERT INTO admin_role_dept (role_id, dept_id) VALUES (2, " + std::to_string(c) + ")");
    // Only C is tied to a role, but it blocks the whole request: B is not deleted either, and all
    // three rows remain.
    Json blocked = Post("/t/dept/delete", {{"id", {b, c}}}, tm);
    EXPECT_EQ(blocked["message"], "请先解除该部门下所有已关联用户关联关系！");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM admin_dept WHERE member_id = " + std::to_string(m)), "3");
    // B goes although C still names it as parent, since child departments do not block a delete. A
    // and C are the two rows counted below.
    EXPECT_EQ(Post("/t/dept/delete", {{"id", b}}, tm)["code"], 0);
    EXPECT_EQ(Post("/t/dept/delete", Json::object(), tm)["message"], "部门ID不能为空");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM admin_dept WHERE member_id = " + std::to_string(m)), "2");
}

TEST_F(Accounts, ShopBindingsNoticesAndUniquenessQueries) {
    // This test calls the services and table objects directly, without HTTP or a token, so it
    // needs a context of its own.
    model::Context ctx = model::Context::Background();
    auto& shops = service::admin::Shop();
    shops.UpdateBindShop(ctx, 5, {7, 9});
    shops.UpdateBindShop(ctx, 6, {7});
    // A second call replaces the bindings instead of adding to them: member 5 goes from 7 and 9 to
    // 8 alone, and an empty list clears them. Member 6 keeps shop 7 throughout.
    shops.UpdateBindShop(ctx, 5, {8});
    auto bound = service::admin::Submembershop().GetAllBindShop(ctx, 5);
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(bound[0].ShopId, 8);
    shops.UpdateBindShop(ctx, 5, {});
    EXPECT_TRUE(service::admin::Submembershop().GetAllBindShop(ctx, 5).empty());
    EXPECT_EQ(service::admin::Submembershop().Get(ctx, 6).ShopId, 7);

    db_->Exec(
        "INSERT INTO admin_notice (id, shop_id, title, status) VALUES (1, 3, 'a', '1'), (2, 0, 'b', '1'), "
        "(3, 4, 'c', '1')");
    EXPECT_EQ(service::admin::Notice().AllByShopId(ctx, 3, "1").size(), 2u);
    // Shop 3 gets its own notice and the one of shop 0, two in all, while asking for shop 0 lifts
    // the shop filter and returns all three.
    EXPECT_EQ(service::admin::Notice().AllByShopId(ctx, 0, "1").size(), 3u);
    EXPECT_FALSE(dao::AdminNotice.IsUniqueTitle(ctx, 0, "c"));
    EXPECT_TRUE(dao::AdminNotice.IsUniqueTitle(ctx, 3, "c"));

    db_->Exec("INSERT INTO admin_dept (id, name, member_id) VALUES (1, 'Sales', 8)");
    // The arguments are the id to leave out, the name and the owner. Owner 0 searches all
    // merchants and finds "Sales"; merchant 7 has no such department; and for merchant 8 the one
    // match is row 1 itself, which is left out.
    EXPECT_FALSE(dao::AdminDept.IsUniqueName(ctx, 0, "Sales", 0));
    EXPECT_TRUE(dao::AdminDept.IsUniqueName(ctx, 0, "Sales", 7));
    EXPECT_TRUE(dao::AdminDept.IsUniqueName(ctx, 1, "Sales", 8));
    db_->Exec("INSERT INTO admin_member (username, email) VALUES ('m', 'm@example.com')");
    // The address exists in admin_member only, and sub-accounts are compared among themselves.
    EXPECT_TRUE(dao::AdminSubmember.IsUniqueEmail(ctx, 0, "m@example.com"));
}

}  // namespace
}  // namespace accounts_accounts_test
