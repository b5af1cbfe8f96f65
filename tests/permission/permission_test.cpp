// The console permission chain, the API resources and the API documents, end to end: a real
// server on a free port over a scratch database with the schema and a Redis key prefix of its
// own. Role 1 is the administrator; other roles and staff sub-accounts are judged by the
// paths their menus reach (menu → resource group → resource).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "app/dao/admin_configs.h"
#include "app/middleware/middleware.h"
#include "app/model/context.h"
#include "app/service/admin/menu.h"
#include "app/service/redisservice/pool.h"
#include "app/utils/auth.h"
#include "boot/apidoc.h"
#include "db/database.h"
#include "internal/http/bind.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "tests/support/console_token.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/schema.h"
#include "tests/support/server.h"
#include "utility/cfgutil/cfgutil.h"
#include "xerror/xerror.h"

namespace permission_permission_test {
namespace {

using Json = nlohmann::ordered_json;

// Every config of the suite carries the same keys. The file is written again while the server
// runs, and the signing keys must not change with it.
constexpr const char* kJwt =
    "jwt:\n  sign: \"console-key-for-tests-0123456789abcdef\"\n  expires: 3600\n"
    "jwtmall:\n  sign: \"storefront-key-for-tests-0123456789abcd\"\n";

// Paths open to any account that holds at least one menu, with or without a grant for the path
// itself. An account without menus is refused even here. Each entry starts with "/admin", which
// set-up cuts off before it adds the path to that group.
const std::vector<std::string> kAlwaysAllowed{
    "/admin/member/info",        "/admin/role/dynamic",
    "/admin/member/profile",     "/admin/member/update_profile",
    "/admin/member/update_pwd",  "/admin/member/update_avatar",
    "/admin/shop/list",          "/admin/shop/view/list",
    "/admin/tongji/order-data",  "/admin/tongji/real-time-data",
    "/admin/tongji/goods-sales", "/admin/tongji/user-buy",
    "/admin/tongji/order-money", "/admin/tongji/goods-num",
    "/admin/dict/attribute",     "/admin/google/submit",
    "/admin/google/search",      "/admin/google/urlindex",
    "/admin/google/list",        "/admin/google/add",
    "/admin/shop/info",
};

// The bare "ok" marks a request that got past the middleware; Passes() and NotRefused() look for
// it.
void Ok(http::Request& r) { r.Reply().Write("ok"); }

// Record-bound probes in the other route groups, for the document split.
struct MallProbeReq {
    // The path is relative to the group that binds it, so this one is published as /mall/probe.
    static constexpr rec::Route route{"/probe", "GET", "probe", "storefront probe"};
    static constexpr auto fields = std::tuple{};
};
struct ApiProbeReq {
    static constexpr rec::Route route{"/probe", "POST", "probe", "open probe"};
    int64_t id = 0;
    static constexpr auto fields = std::tuple{rec::Field{"id", &ApiProbeReq::id, "required"}};
};
struct NotifyProbeReq {
    static constexpr rec::Route route{"/probe", "POST", "probe", "notify probe"};
    static constexpr auto fields = std::tuple{};
};
void MallProbe(model::Context&, const MallProbeReq&) {}
void ApiProbe(model::Context&, const ApiProbeReq&) {}
void NotifyProbe(model::Context&, const NotifyProbeReq&) {}

// One server, one scratch database and one Redis prefix serve the whole suite. Tests write
// accounts, roles, posts and grants straight into the tables and then send HTTP requests to the
// server, which runs in this process. SetUp() empties those tables, so role and menu ids can be
// used again with other meanings; a test must not count on rows from another.
class Permission : public ::testing::Test {
protected:
    // The order matters: the schema is loaded before the config points at the database, and the
    // config is written before the services and the server start.
    static void SetUpTestSuite() {
        db_ = new testsupport::ScratchDb();
        testsupport::LoadSchema(*db_);
        prefix_ = testsupport::UniqueName("perm_") + ":";
        Configure("", true);
        internal::RegisterServices();
        model::Context ctx = model::Context::Background();
        // The entries are paths within the /admin group, without that prefix. /open-probe is added
        // so that a login-free path can be tried with a handler that does nothing.
        dao::AdminConfigs.SetValue(ctx, "router.admin.exceptLogin",
                                   R"(["/login/captcha","/login/sign","/open-probe"])");

        server_ = testsupport::StartServer("/nonexistent", [](http::RouterGroup& root) {
            root.Group("/admin", [](http::RouterGroup& g) {
                // The token is handled ahead of the permission check, which judges the account
                // that the token names.
                g.Middleware("AdminAuth", middleware::AdminAuth);
                g.Middleware("AdminURIPermissionCheck", middleware::AdminURIPermissionCheck);
                // Cuts off "/admin", six characters, because the group puts it in front again.
                for (const auto& p : kAlwaysAllowed) g.ALL(p.substr(6), Ok);
                for (const char* p : {"/open-probe", "/menu/list", "/x/y", "/p/a", "/p/b", "/p/c", "/p/d"})
                    g.ALL(p, Ok);
            });
            root.Group("/mall", [](http::RouterGroup& g) { g.bind(&MallProbe); });
            root.Group("/api", [](http::RouterGroup& g) { g.bind(&ApiProbe); });
            root.Group("/notify", [](http::RouterGroup& g) { g.bind(&NotifyProbe); });
        });
        port_ = server_->Port();
        // Writes the config a second time: the port is known now, so server.domain can name the
        // running server.
        Configure("", true);
    }
    static void TearDownTestSuite() {
        // The server goes first, as it still uses the database and Redis. After it, just the keys
        // under the suite's own prefix are removed, since other keys may share the same Redis.
        server_.reset();
        for (const auto& e : redisservice::DefaultPool()->Command("KEYS", prefix_ + "*").elements)
            redisservice::DefaultPool()->Command("DEL", e.str);
        delete db_;
        db_ = nullptr;
    }
    // The sys_ tables are emptied along with the accounts, so tests that count resources or groups
    // start from zero.
    void SetUp() override {
        db_->Exec(
            "DELETE FROM admin_member; DELETE FROM admin_submember; DELETE FROM admin_role_menu; "
            "DELETE FROM admin_member_post; DELETE FROM admin_post_menu; DELETE FROM admin_menu_perms; "
            "DELETE FROM sys_resource_group_apis; DELETE FROM sys_resource_groups; DELETE FROM "
            "sys_resources;");
    }

    // The config of the suite; server.domain points at the running server once it listens.
    static void Configure(const std::string& extra, bool openApiDoc) {
        std::string server =
            "  openapiPath: \"/api.json\"\n  openApiDoc: " + std::string(openApiDoc ? "true" : "false") +
            "\n";
        // The port is 0 until the server has started, and then the domain line is left out.
        if (port_) server += "  domain: \"http://127.0.0.1:" + std::to_string(port_) + "\"\n";
        configPath_ = testsupport::WriteTestConfig(db_->Name(), prefix_, std::string(kJwt) + extra, server);
        db::DB().Reload();
    }

    // The first column of the first row. No row and NULL both give "", so a caller that turns the
    // result into a number throws when nothing was found.
    static std::string Query(const std::string& sql) {
        auto rows = testsupport::QueryText(*db_, sql);
        return rows.empty() ? "" : rows[0][0].value_or("");
    }
    static int64_t Count(const std::string& table) {
        return std::stoll(Query("SELECT COUNT(*) FROM " + table));
    }

    // A menu (id `menu`) granting one group holding a resource for each path.
    static void GrantMenu(int64_t menu, const std::vector<std::string>& paths) {
        // Menu 2 gets group 20, and so on. The fixed relation lets a test link a menu to another
        // menu's group by number. No sys_resource_groups row is written; the check works from the
        // links. With no paths the menu still has its group, just an empty one.
        int64_t group = menu * 10;
        db_->Exec("INSERT INTO admin_menu_perms (menu_id, res_group_id) VALUES (" + std::to_string(menu) +
                  ", " + std::to_string(group) + ")");
        for (const auto& p : paths) {
            db_->Exec("INSERT INTO sys_resources (path, cat) VALUES ('" + p + "', 'admin')");
            // The resource's id is given out by the database, so the link looks it up again by
            // path.
            db_->Exec("INSERT INTO sys_resource_group_apis (res_group_id, resource_id) SELECT " +
                      std::to_string(group) + ", resource_id FROM sys_resources WHERE path = '" + p + "'");
        }
    }
    // The menus need no grants of their own: one that leads to no group is a valid case too.
    static void RoleMenus(int64_t role, const std::vector<int64_t>& menus) {
        for (int64_t m : menus)
            db_->Exec("INSERT INTO admin_role_menu (role_id, menu_id) VALUES (" + std::to_string(role) +
                      ", " + std::to_string(m) + ")");
    }
    // The new id is read back by name, so names must differ within a test.
    static int64_t Merchant(const std::string& name, int64_t role) {
        db_->Exec("INSERT INTO admin_member (username, role, status) VALUES ('" + name + "', " +
                  std::to_string(role) + ", '1')");
        return std::stoll(Query("SELECT id FROM admin_member WHERE username = '" + name + "'"));
    }

    // A sub-account id other than 0 makes it a staff token: the first id is then the merchant the
    // staff works for, and the tests pass role 0.
    static std::string Token(int64_t id, int64_t role, int64_t subMemberId = 0) {
        return testsupport::ConsoleToken(id, role, subMemberId);
    }
    static httptest::Reply Call(const std::string& method, const std::string& target,
                                const std::string& token, const std::string& body = "") {
        httptest::Request req;
        req.method = method;
        req.target = target;
        req.body = body;
        // A content type is sent only along with a body, and without a token there is no
        // Authorization header at all.
        if (!body.empty()) req.headers.emplace_back("Content-Type", "application/json");
        if (!token.empty()) req.headers.emplace_back("Authorization", "Bearer " + token);
        return httptest::Send(port_, req);
    }
    // The stricter of the two checks: an envelope with code 403 or 61 counts as not passed, as
    // does any status but 200.
    static bool Passes(const std::string& target, const std::string& token,
                       const std::string& method = "GET") {
        auto r = Call(method, target, token);
        if (r.status != 200) return false;
        if (r.body == "ok") return true;
        // A path the console binds itself answers its own envelope once the check lets it through.
        Json env = Json::parse(r.body, nullptr, false);
        return env.is_object() && env["code"] != 403 && env["code"] != 61;
    }
    // Past the permission check: the probe's "ok", or whatever the system's own handler of that
    // path answers, as long as it is not the check's refusal.
    static bool NotRefused(const std::string& target, const std::string& token) {
        auto r = Call("GET", target, token);
        if (r.status == 200 && r.body == "ok") return true;
        Json env = Json::parse(r.body, nullptr, false);
        // Only 403 counts as a refusal here, and an envelope without a code is taken as 0. A
        // handler that complains about missing input still shows that the check let the request
        // in.
        return r.status == 200 && env.is_object() && env.value("code", 0) != 403;
    }
    // Refusals also come with HTTP status 200; the reason is in the envelope's code, so callers
    // look there.
    static Json Envelope(const httptest::Reply& r) {
        EXPECT_EQ(r.status, 200) << r.body;
        return Json::parse(r.body, nullptr, false);
    }

    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline std::string prefix_;
    static inline std::string configPath_;
    static inline std::unique_ptr<http::Server> server_;
    // 0 also means "not listening yet" to Configure().
    static inline uint16_t port_ = 0;
};

TEST_F(Permission, AdministratorPassesAnyPathAndGroupRootPassesWithoutLookup) {
    // Role 1 has no menu rows here, so the role alone opens both paths, with a query string and
    // for POST as well.
    std::string admin = Token(Merchant("root", 1), 1);
    EXPECT_TRUE(Passes("/admin/x/y", admin));
    EXPECT_TRUE(Passes("/admin/p/a?x=1", admin, "POST"));
}

TEST_F(Permission, MerchantWithoutMenusIsRefusedEvenTheAlwaysAllowedPaths) {
    std::string token = Token(Merchant("nomenu", 5), 5);
    Json env = Envelope(Call("GET", "/admin/member/info", token));
    EXPECT_EQ(env["code"], 403);
    // The general text for an account without any menu. An account that has menus but lacks this
    // path gets a text naming the path instead.
    EXPECT_EQ(env["message"], "当前用户没有权限");
    EXPECT_TRUE(env["data"].is_null());
    EXPECT_EQ(env["req_id"], "");
    // Whole or fractional seconds since 1970, with a few seconds of slack for the request.
    EXPECT_NEAR(env["timestamp"].get<double>(), static_cast<double>(std::time(nullptr)), 5);
    std::vector<std::string> keys;
    for (auto it = env.begin(); it != env.end(); ++it) keys.push_back(it.key());
    // The JSON type keeps members in the order they arrived, so this checks the order on the wire
    // as well as the names.
    EXPECT_EQ(keys, (std::vector<std::string>{"code", "message", "data", "timestamp", "req_id"}));
}

TEST_F(Permission, AlwaysAllowedPathsPassForARoleWithSomeMenu) {
    // A menu whose group is empty grants no path, but it makes the role one that has a menu.
    GrantMenu(1, {});
    RoleMenus(6, {1});
    std::string token = Token(Merchant("some", 6), 6);
    // Some of these paths may be answered by the console's own handler, which can reject a request
    // without parameters. The test is therefore that the check did not refuse it.
    for (const auto& p : kAlwaysAllowed) EXPECT_TRUE(NotRefused(p, token)) << p;
    // The same role is still refused a path that is neither granted nor on the list.
    EXPECT_FALSE(Passes("/admin/x/y", token));
}

// "/open-probe" is in the login-free list written at set-up, so the request needs neither a token
// nor a menu.
TEST_F(Permission, ExceptLoginPathsPassWithoutTokenOrRole) { EXPECT_TRUE(Passes("/admin/open-probe", "")); }

TEST_F(Permission, GrantedPathPassesForEveryMethodAndTrailingSlashesAreStripped) {
    GrantMenu(2, {"/admin/menu/list", "/admin/p/a/"});
    RoleMenus(6, {2});
    std::string token = Token(Merchant("granted", 6), 6);
    EXPECT_TRUE(Passes("/admin/menu/list", token));
    // Both slashes are removed before the comparison, which leaves the granted /admin/menu/list.
    EXPECT_TRUE(Passes("/admin/menu/list//", token, "POST"));
    // A resource stored with a trailing slash never matches.
    EXPECT_FALSE(Passes("/admin/p/a", token));

    // The refusal repeats the target as it was sent: the query stays, and the escaped character is
    // not decoded.
    Json env = Envelope(Call("GET", "/admin/x/y?a=1&b=%E4%B8%AD", token));
    EXPECT_EQ(env["code"], 403);
    EXPECT_EQ(env["message"], "当前API没有权限:/admin/x/y?a=1&b=%E4%B8%AD");
    EXPECT_EQ(env["req_id"], "");
}

TEST_F(Permission, StaffSubAccountIsJudgedByAllItsPostsWithinItsMerchantsMenus) {
    // Staff may use the menus of their posts as far as the merchant's role holds them too. Here
    // the merchant holds menus 1 and 2.
    GrantMenu(1, {"/admin/p/a"});
    GrantMenu(2, {"/admin/p/b"});
    GrantMenu(3, {"/admin/p/c"});  // a post menu the merchant does not hold
    GrantMenu(4, {"/admin/p/d"});
    RoleMenus(7, {1, 2});
    int64_t merchant = Merchant("boss", 7);
    db_->Exec("INSERT INTO admin_submember (id, pmemberid, username, status) VALUES (500, " +
              std::to_string(merchant) + ", 'staff', '1')");
    // A merchant account whose id equals the sub-account's, holding a post of its own.
    db_->Exec("INSERT INTO admin_member (id, username, role, status) VALUES (500, 'twin', 7, '1')");
    // Posts 11 and 12 belong to the staff account (member type 1) and lead to menus 1, 2 and 3.
    // Within the merchant's {1, 2} that leaves /admin/p/a and /admin/p/b. Menu 3 falls away
    // because the merchant lacks it. Menu 4 hangs on post 13, which belongs to the merchant
    // account with the same number, and role 7 does not hold it either.
    db_->Exec(
        "INSERT INTO admin_member_post (member_type, member_id, post_id) VALUES (1, 500, 11), (1, 500, 12), "
        "(0, 500, 13);"
        "INSERT INTO admin_post_menu (post_id, menu_id) VALUES (11, 1), (12, 2), (12, 3), (13, 4);");
    // The token says role 0, which has no menus. The paths still open, so the merchant's role is
    // taken from its account, not from this token.
    std::string staff = Token(merchant, 0, 500);
    EXPECT_TRUE(Passes("/admin/p/a", staff));
    EXPECT_TRUE(Passes("/admin/p/b", staff));
    EXPECT_FALSE(Passes("/admin/p/c", staff));
    EXPECT_FALSE(Passes("/admin/p/d", staff));
    // The list of allowed paths serves staff as well, once their posts lead to some menu.
    EXPECT_TRUE(NotRefused("/admin/member/info", staff));

    // Another merchant's staff id never borrows these posts.
    int64_t other = Merchant("other", 7);
    EXPECT_EQ(Envelope(Call("GET", "/admin/p/a", Token(other, 0, 500)))["message"], "当前用户没有权限");
    // Without any post.
    db_->Exec("INSERT INTO admin_submember (id, pmemberid, username, status) VALUES (501, " +
              std::to_string(merchant) + ", 'idle', '1')");
    // The merchant has menus, but without a post none of them reaches the staff account, so even a
    // path from the list is refused.
    EXPECT_EQ(Envelope(Call("GET", "/admin/member/info", Token(merchant, 0, 501)))["message"],
              "当前用户没有权限");
}

// The one joined read gives the paths that the walk over the single-key lookups gives.
TEST_F(Permission, JoinedReadEqualsTheLookupWalk) {
    GrantMenu(1, {"/admin/p/a", "/admin/p/b"});
    GrantMenu(2, {"/admin/p/c"});
    GrantMenu(3, {});
    // Menu 2 now also leads to group 10, the group of menu 1, and menu 3 to a group that does not
    // exist. Menu 4, given to the role next, has no group at all.
    db_->Exec("INSERT INTO admin_menu_perms (menu_id, res_group_id) VALUES (2, 10), (3, 999)");
    RoleMenus(8, {1, 2, 3, 4});
    model::Context ctx = model::Context::Background();
    auto& menu = service::admin::Menu();
    // A multiset, because repeats count. Menu 1 gives a and b; menu 2 gives c and, through group
    // 10, a and b again; menus 3 and 4 give nothing. That makes five entries.
    std::multiset<std::string> walked;
    for (const auto& rm : service::admin::Rolemenu().GetByRoleId(ctx, 8)) {
        try {
            for (const auto& perm : menu.GetByMenuId(ctx, rm.MenuId)) {
                try {
                    for (const auto& api : menu.GetByGroupId(ctx, perm.ResGroupId)) {
                        try {
                            for (const auto& res : menu.GetByResourceId(ctx, api.ResourceId))
                                walked.insert(res.Path);
                        } catch (const xerror::Error&) {
                        }
                    }
                } catch (const xerror::Error&) {
                }
            }
        } catch (const xerror::Error& e) {
            // Menu 4 ends up here: a lookup without rows throws. The inner handlers treat an empty
            // group or a missing resource in the same way, as nothing to add, and the walk goes
            // on.
            EXPECT_EQ(e.Code(), 2201);
        }
    }
    auto joined = menu.AllowedPaths(ctx, 8, 0, 0);
    // Set, though some of the menus lead nowhere. Having menus with few paths differs from having
    // no menus.
    ASSERT_TRUE(joined);
    EXPECT_EQ(std::multiset<std::string>(joined->begin(), joined->end()), walked);
    // Role 9 has no menus, and the result is unset instead of an empty list. This is what lets the
    // check tell an account without menus from one that merely lacks the path.
    EXPECT_FALSE(menu.AllowedPaths(ctx, 9, 0, 0));
    EXPECT_THROW(service::admin::Rolemenu().GetByRoleId(ctx, 9), xerror::Error);
    // An empty list of posts gives no result.
    EXPECT_FALSE(service::admin::Postmenu().Get(ctx, {}, 1));
}

TEST_F(Permission, ResourceEndpoints) {
    std::string admin = Token(Merchant("root", 1), 1);
    // Posts a JSON body and returns the envelope, which Envelope() expects under status 200 for
    // refusals as well.
    auto call = [&](const std::string& path, const Json& body, const std::string& token) {
        return Envelope(Call("POST", "/admin/resource/" + path, token, body.dump()));
    };
    db_->Exec(
        "INSERT INTO sys_resources (resource_id, path, title, cat) VALUES (1, '/admin/a', 'alpha list', "
        "'admin'), "
        "(2, '/admin/b', 'beta list', 'admin'), (3, '/admin/c', 'gamma', 'admin')");
    EXPECT_EQ(call("group_add", {{"title", "g"}, {"des", "d"}, {"cat", 2}}, admin)["code"], 0);
    int64_t g = std::stoll(Query("SELECT res_group_id FROM sys_resource_groups WHERE title = 'g'"));
    // With an id the same endpoint changes the existing group. Title, text and category are all
    // replaced.
    EXPECT_EQ(
        call("group_add", {{"res_group_id", g}, {"title", "g2"}, {"des", "d2"}, {"cat", 3}}, admin)["code"],
        0);
    EXPECT_EQ(Query("SELECT CONCAT(title, ',', des, ',', cat) FROM sys_resource_groups"), "g2,d2,3");
    // Without a title the request is turned down. The exact code is left open.
    EXPECT_NE(call("group_add", {{"des", "no title"}}, admin)["code"], 0);

    EXPECT_EQ(call("group_add_resource", {{"res_group_id", g}, {"resource_id", 1}}, admin)["code"], 0);
    // Linking the same resource again is accepted and adds no second row.
    EXPECT_EQ(call("group_add_resource", {{"res_group_id", g}, {"resource_id", 1}}, admin)["code"], 0);
    EXPECT_EQ(Count("sys_resource_group_apis"), 1);
    // The list replaces what the group holds. Resource 1 was there already and 2 is named twice,
    // yet the group ends up with two entries.
    EXPECT_EQ(
        call("group_batch_add_resource", {{"res_group_id", g}, {"resource_ids", {1, 2, 2}}}, admin)["code"],
        0);
    Json list = call("group_resource_list", {{"res_group_id", g}}, admin);
    ASSERT_EQ(list["data"].size(), 2u) << list.dump();
    // An empty list therefore clears the group.
    EXPECT_EQ(call("group_batch_add_resource", {{"res_group_id", g}, {"resource_ids", Json::array()}},
                   admin)["code"],
              0);
    // A group without resources gives null for data, not an empty array.
    EXPECT_TRUE(call("group_resource_list", {{"res_group_id", g}}, admin)["data"].is_null());

    // "list" occurs in two of the three titles, so the total is 2, while the limit of 1 puts a
    // single row on the page.
    Json page = call("list", {{"w", "list"}, {"page", 1}, {"limit", 1}}, admin);
    ASSERT_EQ(page["code"], 0) << page.dump();
    EXPECT_EQ(page["data"]["total_count"], 2);
    EXPECT_EQ(page["data"]["limit"], 1);
    EXPECT_EQ(page["data"]["List"].size(), 1u);
    EXPECT_EQ(call("group_list", {{"w", ""}}, admin)["data"]["total_count"], 1);
    // One more than the highest page size; the published document states the same bound of 100.
    EXPECT_NE(call("list", {{"limit", 101}}, admin)["code"], 0);

    // Platform-wide records: a merchant granted the paths may read but not change them.
    GrantMenu(5, {"/admin/resource/group_add", "/admin/resource/group_list"});
    RoleMenus(6, {5});
    std::string merchant = Token(Merchant("shop", 6), 6);
    // The path is granted, so the permission check lets the merchant in and the handler refuses
    // with a code of its own. The last call below, for a path that is not granted, stops at the
    // check with 403.
    EXPECT_EQ(call("group_add", {{"title", "mine"}}, merchant)["code"], 1102);
    EXPECT_EQ(call("group_list", Json::object(), merchant)["code"], 0);
    EXPECT_EQ(call("group_add_resource", {{"res_group_id", g}, {"resource_id", 1}}, merchant)["code"], 403);
}

TEST_F(Permission, PublishedDocumentIsValidOpenApi30OfEveryRecordBoundRoute) {
    // No token is sent: the document is open to anyone who can reach the server.
    auto r = Call("GET", "/api.json", "");
    ASSERT_EQ(r.status, 200);
    Json doc = Json::parse(r.body);
    EXPECT_EQ(doc["openapi"], "3.0.0");
    EXPECT_EQ(doc["info"]["title"], "tarvo");
    EXPECT_FALSE(doc["paths"].contains("/"));
    // This path was added with a plain handler and no request record, so it is served but not
    // described.
    EXPECT_FALSE(doc["paths"].contains("/admin/x/y"));
    for (const char* p : {"/admin/resource/group_add", "/admin/resource/list", "/admin/login/sign"})
        EXPECT_TRUE(doc["paths"][p].contains("post")) << p;
    EXPECT_TRUE(doc["paths"]["/admin/login/captcha"].contains("get"));
    // The schema describes the whole envelope around the data, so its req_id has to appear.
    EXPECT_TRUE(doc["paths"]["/admin/resource/list"]["post"]["responses"]["200"]["content"]
                   ["application/json"]["schema"]["properties"]
                       .contains("req_id"));

    // Every operation behind a token guard names its scheme, unless the guard's login-free list
    // holds its path; the others name none.
    EXPECT_EQ(doc["components"]["securitySchemes"]["consoleToken"]["scheme"], "bearer");
    EXPECT_EQ(doc["components"]["securitySchemes"]["memberToken"]["scheme"], "bearer");
    // Counts the operations whose security was really compared: index 0 for the console, 1 for the
    // storefront.
    size_t guarded[2] = {0, 0}, notified = 0;
    for (const auto& r : server_->Routes().Routes()) {
        // Handlers without a record have no entry in the document, so there is nothing to compare.
        if (!r.route || !r.request) continue;
        // Guards are recognised by the name they were registered under.
        auto has = [&](const char* m) { return std::count(r.middleware.begin(), r.middleware.end(), m) > 0; };
        std::string want = has("AdminAuth") ? "consoleToken" : has("MallAuth") ? "memberToken" : "";
        model::Context ctx = model::Context::Background();
        // The login-free lists hold paths without the group prefix, so "/admin" (6 characters) is
        // cut off here and "/mall" (5) below.
        if (want == "consoleToken" && utils::auth::IsExceptLogin(ctx, r.path.substr(6))) want.clear();
        if (want == "memberToken" && utils::mallAuth::IsExceptLogin(ctx, r.path.substr(5))) want.clear();
        const Json& item = doc["paths"][r.path];
        for (const auto& op : item.items()) {
            // A path entry can hold members that are not operations; those have no responses and
            // are passed over.
            if (!op.value().is_object() || !op.value().contains("responses")) continue;
            if (r.path.rfind("/notify/", 0) == 0) {
                // The gateway's notifications: both signature headers, the bare acknowledgement.
                ++notified;
                // Both names stand in one object, which in OpenAPI means that both headers are
                // needed. Two separate objects would mean that either one is enough.
                EXPECT_EQ(op.value()["security"].dump(), R"([{"notifyTimestamp":[],"notifySignature":[]}])")
                    << r.path;
                const Json& ack = op.value()["responses"]["200"]["content"]["application/json"]["schema"];
                EXPECT_EQ(ack["enum"].dump(), R"(["SUCCESS"])") << r.path;
                // A refused notification is answered with the normal envelope, unlike the bare
                // text on success.
                EXPECT_EQ(op.value()["responses"]["401"]["content"]["application/json"]["schema"]["properties"]
                              .count("code"),
                          1u)
                    << r.path;
                continue;
            }
            if (want.empty()) {
                EXPECT_FALSE(op.value().contains("security")) << r.path;
                continue;
            }
            // The comparison gives 0 or 1, which selects the counter.
            ++guarded[want == "memberToken"];
            EXPECT_EQ(op.value()["security"].dump(), "[{\"" + want + "\":[]}]") << r.path;
        }
        // The storefront's request context travels in cookies.
        if (r.path.rfind("/mall/", 0) == 0) {
            // Gathered over all operations of the path and compared as a whole, so a missing
            // cookie fails, and so does an extra one.
            std::set<std::string> cookies;
            for (const auto& op : item.items())
                if (op.value().is_object() && op.value().contains("parameters"))
                    for (const auto& p : op.value()["parameters"])
                        if (p["in"] == "cookie") cookies.insert(p["name"].get<std::string>());
            EXPECT_EQ(cookies, (std::set<std::string>{"domain", "vsf-locale", "vsf-currency"})) << r.path;
        }
    }
    EXPECT_GE(notified, 1u);  // at least the probe of the /notify group
    EXPECT_EQ(doc["components"]["securitySchemes"]["notifySignature"]["name"], "X-Notify-Signature");
    EXPECT_EQ(doc["components"]["securitySchemes"]["notifyTimestamp"]["in"], "header");
    // Lower bounds, so that the loop cannot succeed by having matched almost nothing.
    EXPECT_GT(guarded[0], 100u);
    EXPECT_GT(guarded[1], 10u);
    // Both logins sit behind a guard but are on its login-free list, as a caller has no token yet.
    EXPECT_FALSE(doc["paths"]["/admin/login/sign"]["post"].contains("security"));
    EXPECT_FALSE(doc["paths"]["/mall/member/login"]["post"].contains("security"));

    // The upload takes a multipart body with its file part.
    const Json& upload = doc["paths"]["/admin/upload/file"]["post"]["requestBody"]["content"];
    ASSERT_TRUE(upload.contains("multipart/form-data")) << upload.dump();
    EXPECT_FALSE(upload.contains("application/json"));
    const Json& form = upload["multipart/form-data"]["schema"];
    EXPECT_EQ(form["properties"]["file"], (Json{{"type", "string"}, {"format", "binary"}}));
    EXPECT_EQ(form["properties"]["tmp_id"]["minimum"], 1000000000);
    // Compared as a set because the order of required members has no meaning.
    std::set<std::string> required(form["required"].begin(), form["required"].end());
    EXPECT_EQ(required, (std::set<std::string>{"shop_id", "tmp_id", "file"}));

    // Binding rules as schema limits: the paging fields, an enumeration.
    const Json& paging = doc["components"]["schemas"]["adminForm.ResourceListReq"]["properties"];
    // On failure the start of the schemas is printed, which shows the names that were really used.
    ASSERT_TRUE(paging.contains("limit")) << doc["components"]["schemas"].dump().substr(0, 400);
    EXPECT_EQ(paging["page"]["minimum"], 1);
    EXPECT_EQ(paging["limit"]["minimum"], 1);
    EXPECT_EQ(paging["limit"]["maximum"], 100);
    // One property with fixed values anywhere among the schemas is enough; which one is left open.
    bool enumerated = false;
    for (const auto& schema : doc["components"]["schemas"].items()) {
        if (!schema.value().contains("properties")) continue;
        for (const auto& prop : schema.value()["properties"].items())
            enumerated = enumerated || prop.value().contains("enum");
    }
    EXPECT_TRUE(enumerated);

    std::string file = testsupport::UniqueName("/tmp/openapi_") + ".json";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the validator opens it.
    std::ofstream(file) << r.body;
    // Error output is joined to the normal output, so both appear in the message when the check
    // fails.
    std::string cmd = testsupport::SourceDir() + "/tools/openapi/validate " + file + " 2>&1";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // The output has been read to its end by now. Closing earlier could cut the validator off
    // while it is still writing and change its exit status.
    int status = pclose(p);
    // Removed before the result is judged, so a failure leaves no file behind.
    std::filesystem::remove(file);
    // A validator ended by a signal has no exit code; -1 makes that a failure.
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Code 77 skips the test instead of failing it. The checks above have run by then and still
    // count.
    if (code == 77) GTEST_SKIP() << "the OpenAPI validator could not be installed: " << out;
    EXPECT_EQ(code, 0) << out;
}

TEST_F(Permission, SplitDocumentsHoldExactlyTheRoutesOfTheirGroups) {
    // Writes the three documents below the configured server root; they are read back from there
    // and removed at the end.
    boot::WriteDividedDocs(server_->Routes());
    auto dir = std::filesystem::path(cfgutil::Get("server.serverRoot")) / "openapi";
    auto read = [&](const char* name) { return Json::parse(std::ifstream(dir / name)); };
    Json admin = read("admin_api.json"), mall = read("mall_api.json"), open = read("open_api.json");
    for (const Json* d : {&admin, &mall, &open}) {
        EXPECT_EQ((*d)["openapi"], "3.0.0");
        // The split documents carry the version and the paths but, unlike the full one, no info
        // block, so they are not complete OpenAPI documents by themselves.
        EXPECT_FALSE(d->contains("info"));
    }
    std::set<std::string> adminPaths, mallPaths, openPaths;
    for (const auto& el : admin["paths"].items()) adminPaths.insert(el.key());
    for (const auto& el : mall["paths"].items()) mallPaths.insert(el.key());
    for (const auto& el : open["paths"].items()) openPaths.insert(el.key());
    std::set<std::string> wantAdmin, wantMall, wantOpen;
    // The expected paths come from the server's own route table. Comparing whole sets catches a
    // path that is missing and one that landed in the wrong document.
    for (const auto& r : server_->Routes().Routes()) {
        // Routes without a record are left out, as in the full document. A path served under
        // several methods counts once.
        if (!r.route) continue;
        if (r.path.rfind("/admin", 0) == 0) wantAdmin.insert(r.path);
        if (r.path.rfind("/mall", 0) == 0) wantMall.insert(r.path);
        if (r.path.rfind("/api", 0) == 0) wantOpen.insert(r.path);
    }
    EXPECT_EQ(adminPaths, wantAdmin);
    EXPECT_TRUE(admin["paths"]["/admin/resource/group_add"].contains("post"));
    EXPECT_EQ(mallPaths, wantMall);
    // The probes make sure that the storefront and open groups have at least one route each, so
    // these comparisons are not between empty sets.
    EXPECT_TRUE(mallPaths.count("/mall/probe"));
    EXPECT_EQ(openPaths, wantOpen);
    EXPECT_TRUE(openPaths.count("/api/probe"));
    std::filesystem::remove_all(dir);
}

// `tarvo after` in a folder of its own with the suite's config (the folder's own config is
// replaced, and this process is pointed back at the suite's). The start-up finds the scratch
// database installed at the folder's version.
testsupport::ProcessResult RunAfter(const testsupport::ScratchDb& db, const std::string& configPath) {
    // Leaves exactly one version row, however often the command has run before.
    db.Exec("DELETE FROM sys_version; INSERT INTO sys_version (version) VALUES ('v1.0.0')");
    testsupport::TarvoDir dir(db.Name(), testsupport::UniqueName("after_") + ":");
    // The config is copied at this point, so a test has to call Configure() before this function
    // for its settings to count.
    dir.WriteFile("config/config.yaml", testsupport::Slurp(configPath));
    cfgutil::SetPath(configPath);
    return dir.Run("after");
}

TEST_F(Permission, AfterCommandImportsEveryPathOnceAndGroupsConsolePathsByTag) {
    // With the document switched off the command still ends with status 0 but records nothing.
    Configure("", false);
    auto r = RunAfter(*db_, configPath_);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Count("sys_resources"), 0);
    // It says so, and names the setting.
    EXPECT_NE(r.out.find("no API resources recorded: server.openApiDoc is false"), std::string::npos)
        << r.out;

    Configure("", true);
    r = RunAfter(*db_, configPath_);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("no API resources recorded"), std::string::npos) << r.out;
    // The command runs in a process of its own, which does not know this suite's probes. The
    // counts below include them, so its paths come from the document of the server that
    // server.domain names.
    Json doc = Json::parse(Call("GET", "/api.json", "").body);
    // Just the first tag of an operation names its group, and just console paths count. Other
    // paths become resources without a group.
    std::set<std::string> consoleTags;
    for (const auto& el : doc["paths"].items())
        if (el.key().rfind("/admin/", 0) == 0)
            for (const auto& op : el.value())
                if (op.is_object() && op.contains("tags"))
                    consoleTags.insert(op["tags"][0].get<std::string>());
    EXPECT_EQ(Count("sys_resources"), static_cast<int64_t>(doc["paths"].size()));
    EXPECT_EQ(Count("sys_resource_groups"), static_cast<int64_t>(consoleTags.size()));
    // One imported row followed through its link to its group: the method is in lower case, the
    // category comes from the path's group, and the tag is also the text of the resource group.
    EXPECT_EQ(
        Query("SELECT CONCAT(sys_resources.method, ',', sys_resources.cat, ',', sys_resources.tags, ',', "
              "sys_resource_groups.des) FROM sys_resources JOIN "
              "sys_resource_group_apis USING (resource_id) JOIN sys_resource_groups USING (res_group_id) "
              "WHERE path = '/admin/resource/list'"),
        "post,admin,resource,resource");
    // No path outside the console may be linked to a group.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM sys_resources JOIN sys_resource_group_apis USING (resource_id) "
                    "WHERE sys_resources.cat "
                    "<> 'admin'"),
              "0");
    EXPECT_EQ(Query("SELECT method FROM sys_resources WHERE path = '/admin/login/captcha'"), "get");

    int64_t links = Count("sys_resource_group_apis");
    // A second run over the same database must find the rows of the first. Resources, groups and
    // links all keep their counts.
    r = RunAfter(*db_, configPath_);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Count("sys_resources"), static_cast<int64_t>(doc["paths"].size()));
    EXPECT_EQ(Count("sys_resource_groups"), static_cast<int64_t>(consoleTags.size()));
    EXPECT_EQ(Count("sys_resource_group_apis"), links);
}

}  // namespace
}  // namespace permission_permission_test
