// Menus, roles and posts end to end: the system's server on a free port over a scratch database
// with the schema and its seed roles (1 keyed "admin", 2 the merchant role) and a Redis key
// prefix of its own. Merchants reach the endpoints through paths granted to their role.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/dao/admin_menu.h"
#include "app/model/context.h"
#include "app/service/admin/post.h"
#include "app/service/admin/role.h"
#include "app/service/redisservice/pool.h"
#include "db/database.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "tests/support/console_token.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/schema.h"
#include "tests/support/server.h"
#include "xerror/xerror.h"

namespace menu_menu_test {
namespace {

using Json = nlohmann::ordered_json;

// YAML appended to the test config. The line breaks and two-space indents matter, since they nest
// the keys under jwt and jwtmall. Each section has a signing key of its own.
constexpr const char* kJwt =
    "jwt:\n  sign: \"console-key-for-tests-0123456789abcdef\"\n  expires: 3600\n"
    "jwtmall:\n  sign: \"storefront-key-for-tests-0123456789abcd\"\n";

// A menu id that grants the merchant role its API paths; no admin_menu row has it.
constexpr int64_t kPathsMenu = 9000;

// Fixture for the menu, role and post tests. One server and one scratch database serve the whole
// suite, and the rows are cleared before each test. Tests act through Call and then compare the
// answer, or the rows read with Query.
class Menus : public ::testing::Test {
protected:
    // The order matters: the config names the scratch database and the key prefix, so it is
    // written before the database handle reloads, and the server starts after the services are
    // registered.
    static void SetUpTestSuite() {
        db_ = new testsupport::ScratchDb();
        testsupport::LoadSchema(*db_);
        prefix_ = testsupport::UniqueName("menu_") + ":";
        testsupport::WriteTestConfig(db_->Name(), prefix_, kJwt);
        db::DB().Reload();
        internal::RegisterServices();
        server_ = testsupport::StartServer();
        port_ = server_->Port();
    }
    static void TearDownTestSuite() {
        // The server goes first, so that no request is still running when its Redis keys and
        // database are dropped.
        server_.reset();
        testsupport::DropRedisKeys(prefix_);
        delete db_;
    }
    void SetUp() override {
        // admin_role is not cleared, because the tests rely on its seed rows. The new ids of
        // accounts, menus and posts are read back rather than assumed.
        db_->Exec(
            "DELETE FROM admin_member; DELETE FROM admin_submember; DELETE FROM admin_menu; DELETE FROM "
            "admin_role_menu; DELETE FROM admin_post; DELETE FROM admin_post_menu; DELETE FROM "
            "admin_member_post; DELETE FROM admin_menu_perms; DELETE FROM admin_role_shop; DELETE FROM "
            "sys_resource_group_apis; DELETE FROM sys_resource_groups; DELETE FROM sys_resources;");
        // This comes after the cleanup, which would delete the account. Every test therefore
        // starts with one account of role 1, and counts over all accounts include it.
        admin_ = Token(Merchant("root", 1), 1);
    }

    // Flattens a result to one string: columns are joined with commas, rows with semicolons, and a
    // null becomes NULL. Rows (1, 2) and (3, null) give "1,2;3,NULL", and no rows give an empty
    // string.
    static std::string Query(const std::string& sql) {
        auto rows = testsupport::QueryText(*db_, sql);
        std::string out;
        for (const auto& row : rows) {
            if (!out.empty()) out += ";";
            for (size_t i = 0; i < row.size(); ++i) out += (i ? "," : "") + row[i].value_or("NULL");
        }
        return out;
    }
    // Adds an account with any role, so it also creates administrators. The id is looked up by
    // username, so a name should be used once per test.
    static int64_t Merchant(const std::string& name, int64_t role) {
        db_->Exec("INSERT INTO admin_member (username, password_hash, salt, role, status) VALUES ('" + name +
                  "', 'hash', 'salt', " + std::to_string(role) + ", '1')");
        return std::stoll(Query("SELECT id FROM admin_member WHERE username = '" + name + "'"));
    }
    // Grants the role the console paths through a menu of its own.
    static void GrantPaths(int64_t role, const std::vector<std::string>& paths) {
        // The grant is a chain: role to menu 9000, menu to resource group 77, group to one
        // resource per path. Group 77 is shared, so paths granted to a second role in the same
        // test would reach the first role too.
        db_->Exec("INSERT INTO admin_role_menu (role_id, menu_id) VALUES (" + std::to_string(role) + ", " +
                  std::to_string(kPathsMenu) + "); INSERT INTO admin_menu_perms (menu_id, res_group_id) VALUES (" +
                  std::to_string(kPathsMenu) + ", 77)");
        // MAX(resource_id) picks up the resource inserted just before it, which holds as long as
        // ids grow and nothing else inserts resources meanwhile.
        for (const auto& p : paths)
            db_->Exec("INSERT INTO sys_resources (path, cat) VALUES ('" + p +
                      "', 'admin'); INSERT INTO sys_resource_group_apis (res_group_id, resource_id) SELECT 77, "
                      "MAX(resource_id) FROM sys_resources");
    }
    // A menu row; type "C" unless given.
    static void AddMenu(int64_t id, int64_t pid, int sort, const std::string& visible = "2",
                        const std::string& type = "C", const std::string& name = "") {
        // Without a name the menu is called after its id. Menu 3 becomes "m3" with code "c3", path
        // "/p3" and component "comp3", the values the route test expects.
        std::string n = name.empty() ? "m" + std::to_string(id) : name;
        // The level is 1 for pid 0 and 2 for any other parent, so a grandchild is stored with
        // level 2 as well. For visible, "2" means shown and "1" hidden.
        db_->Exec(
            "INSERT INTO admin_menu (id, pid, name, code, type, path, component, is_visible, is_cache, "
            "is_frame, icon, remark, sort, level, status) VALUES (" +
            std::to_string(id) + ", " + std::to_string(pid) + ", '" + n + "', 'c" + std::to_string(id) + "', '" +
            type + "', '/p" + std::to_string(id) + "', 'comp" + std::to_string(id) + "', '" + visible +
            "', '1', '1', 'i', 'r', " + std::to_string(sort) + ", " + (pid ? "2" : "1") + ", '1')");
    }

    // A subMemberId of 0 stands for the main account. For a staff login, id is the merchant's and
    // subMemberId the staff account's.
    static std::string Token(int64_t id, int64_t role, int64_t subMemberId = 0) {
        return testsupport::ConsoleToken(id, role, subMemberId);
    }
    // Sends one console request and returns the parsed body. GET parameters go into the query
    // string, those of other methods into a JSON body.
    static Json Call(const std::string& method, const std::string& path, const std::string& token,
                     const Json& params = Json::object()) {
        httptest::Request req;
        req.method = method;
        req.target = "/admin" + path;
        if (method == "GET") {
            std::string q;
            // Strings are added without quotes and other values as JSON text, so {"pid": 0,
            // "limit": 1} becomes "?pid=0&limit=1". Nothing is percent-encoded, so values have to
            // be plain words or numbers.
            for (const auto& [k, v] : params.items())
                q += (q.empty() ? "?" : "&") + k + "=" + (v.is_string() ? v.get<std::string>() : v.dump());
            req.target += q;
        } else {
            req.body = params.dump();
            req.headers.emplace_back("Content-Type", "application/json");
        }
        req.headers.emplace_back("Authorization", "Bearer " + token);
        auto r = httptest::Send(port_, req);
        // Refusals also arrive with HTTP status 200. Their code, such as 1102 or 403, is in the
        // body, which is where the tests look for it.
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        // With exceptions turned off, a body that isn't JSON gives a discarded value instead of
        // throwing here.
        return Json::parse(r.body, nullptr, false);
    }
    // Keeps the order of the nodes, so comparisons also check sorting. Anything but an array gives
    // an empty vector, so a null list looks the same as an empty one.
    static std::vector<int64_t> Ids(const Json& nodes) {
        std::vector<int64_t> out;
        if (nodes.is_array())
            for (const auto& n : nodes) out.push_back(n["id"].get<int64_t>());
        return out;
    }

    // These are static because the suite setup, which has no test object, fills them for every
    // test.
    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline std::string prefix_;
    static inline std::unique_ptr<http::Server> server_;
    static inline uint16_t port_ = 0;
    std::string admin_;
};

// Top menus 10, 11, 12 (sorts 2, 1, 1), a hidden top 13; under 12 a visible 20 and a hidden 21;
// under 20 a visible grandchild 30.
TEST_F(Menus, TreesAreTwoLevelsOfVisibleMenusInSortOrder) {
    AddMenu(10, 0, 2);
    AddMenu(11, 0, 1);
    AddMenu(12, 0, 1);
    AddMenu(13, 0, 0, "1");
    AddMenu(20, 12, 1);
    AddMenu(21, 12, 0, "1");
    AddMenu(30, 20, 1, "2", "F", "deep leaf");
    // Roles 5 and 6 hold one menu each, so the checked keys show whose grants were read.
    db_->Exec("INSERT INTO admin_role_menu (role_id, menu_id) VALUES (5, 10), (6, 20)");

    Json list = Call("GET", "/menu/role_list", admin_);
    ASSERT_EQ(list["code"], 0) << list.dump();
    const Json& menus = list["data"]["menus"];
    // Menus 11 and 12 share sort 1, and the higher id comes first. Menu 13 has the lowest sort but
    // is hidden.
    EXPECT_EQ(Ids(menus), (std::vector<int64_t>{12, 11, 10}));
    EXPECT_EQ(Ids(menus[0]["children"]), (std::vector<int64_t>{20}));
    // Menu 30 is visible but sits on a third level, so it is not in the tree. The key has to be
    // present with a null value, since reading a missing key from a const JSON object is
    // undefined.
    EXPECT_TRUE(menus[0]["children"][0]["children"].is_null());
    EXPECT_TRUE(menus[1]["children"].is_null());
    for (const Json* n : {&menus[0], &menus[0]["children"][0]}) {
        EXPECT_EQ((*n)["key"], (*n)["id"]);
        EXPECT_EQ((*n)["label"], (*n)["name"]);
    }
    // Without a role_id the keys of both roles come back together; with role_id 6 just menu 20
    // does.
    EXPECT_EQ(list["data"]["checkedKeys"], Json::parse("[10,20]"));
    EXPECT_EQ(Call("GET", "/menu/role_list", admin_, {{"role_id", "6"}})["data"]["checkedKeys"],
              Json::parse("[20]"));

    // A search that matches only the grandchild shows its top menu with the visible children.
    struct Case {
        Json params;
        std::vector<int64_t> tops;
    };
    // Without any filter the search finds nothing, rather than everything. Status 1 matches all
    // the rows, and the hidden menu 13 is still left out.
    for (const Case& c : {Case{{{"name", "deep"}}, {12}}, Case{Json::object(), {}}, Case{{{"status", 1}}, {12, 11, 10}},
                          Case{{{"name", "nothing"}}, {}}}) {
        Json r = Call("GET", "/menu/search_list", admin_, c.params);
        ASSERT_EQ(r["code"], 0) << r.dump();
        // Ids would turn null into an empty vector, so this line is what proves that an empty
        // result is sent as an array.
        EXPECT_TRUE(r["data"].is_array()) << c.params.dump();
        EXPECT_EQ(Ids(r["data"]), c.tops) << c.params.dump();
    }
    EXPECT_EQ(Ids(Call("GET", "/menu/search_list", admin_, {{"name", "deep"}})["data"][0]["children"]),
              (std::vector<int64_t>{20}));
}

// Menu 3 climbs over 2 to 1. Menus 40 and 41 are each other's parent, and 50 names a parent that
// has no row.
TEST_F(Menus, TopAncestorWalkEndsOnLoopsAndMissingParents) {
    AddMenu(1, 0, 0);
    AddMenu(2, 1, 0);
    AddMenu(3, 2, 0, "2", "C", "loopy three");
    AddMenu(40, 41, 0, "2", "C", "loopy a");
    AddMenu(41, 40, 0, "2", "C", "loopy b");
    AddMenu(50, 999, 0, "2", "C", "loopy orphan");
    model::Context ctx = model::Context::Background();
    // Loads the row straight through the DAO, because TopPid takes an entity and not an id.
    auto menu = [&](int64_t id) {
        return dao::AdminMenu.Ctx(ctx).Where("id", id).One<entity::AdminMenu>();
    };
    EXPECT_EQ(dao::AdminMenu.TopPid(ctx, menu(3)), 1);
    EXPECT_EQ(dao::AdminMenu.TopPid(ctx, menu(1)), 1);
    // Both the loop and the missing parent have to end in error 2201. ADD_FAILURE is reached when
    // TopPid returns normally.
    for (int64_t id : {40, 50}) {
        try {
            dao::AdminMenu.TopPid(ctx, menu(id));
            ADD_FAILURE() << id;
        } catch (const xerror::Error& e) {
            EXPECT_EQ(e.Code(), 2201);
        }
    }
    // The search matches 3, 40, 41 and 50. Menu 3 leads to top menu 1, while the other three have
    // no top and are dropped without failing the request.
    Json r = Call("GET", "/menu/search_list", admin_, {{"name", "loopy"}});
    EXPECT_EQ(Ids(r["data"]), (std::vector<int64_t>{1}));
}

TEST_F(Menus, EditDeleteAndTheirRules) {
    // An empty token stands for the administrator, so just the merchant case has to pass one.
    auto edit = [&](const Json& body, const std::string& token = "") {
        return Call("POST", "/menu/edit", token.empty() ? admin_ : token, body);
    };
    // No pid makes this a top menu with level 1. Its sort of 30 is what the max_sort check further
    // down builds on.
    Json top = {{"name", "Goods"}, {"code", "goods"}, {"path", "/goods"}, {"type", "M"}, {"sort", 30},
                {"res_groups", Json::parse(R"([{"res_group_id":1},{"res_group_id":2}])")}};
    ASSERT_EQ(edit(top)["code"], 0);
    int64_t id = std::stoll(Query("SELECT id FROM admin_menu WHERE code = 'goods'"));
    EXPECT_EQ(Query("SELECT level FROM admin_menu WHERE id = " + std::to_string(id)), "1");
    EXPECT_EQ(Query("SELECT res_group_id FROM admin_menu_perms ORDER BY res_group_id"), "1;2");

    struct Case {
        Json body;
        int64_t code;
        std::string message;  // checked when not empty
    };
    std::string sid = std::to_string(id);
    // The first two cases each repeat either the name or the code, so the two are unique
    // separately. The third lacks a path, and the last two name a missing parent and the menu
    // itself.
    for (const Case& c : {
             Case{{{"name", "Goods"}, {"code", "new"}, {"path", "/x"}}, 6001, ""},
             Case{{{"name", "New"}, {"code", "goods"}, {"path", "/x"}}, 6001, ""},
             Case{{{"name", "New"}, {"code", "new"}}, 2002, ""},
             Case{{{"name", "New"}, {"code", "new"}, {"path", "/x"}, {"pid", 999}}, 1, "上级菜单信息错误"},
             Case{{{"id", id}, {"name", "Goods"}, {"code", "goods"}, {"path", "/g"}, {"pid", id}}, 1,
                  "上级菜单不能是当前菜单"},
         }) {
        Json r = edit(c.body);
        EXPECT_EQ(r["code"], c.code) << c.body.dump() << r.dump();
        if (!c.message.empty()) {
            EXPECT_EQ(r["message"], c.message);
        }
    }
    // Its own unchanged name and code; no res_groups keeps the groups, an empty list clears them.
    ASSERT_EQ(edit({{"id", id}, {"name", "Goods"}, {"code", "goods"}, {"path", "/g"}, {"sort", 30}})["code"], 0);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM admin_menu_perms"), "2");
    ASSERT_EQ(edit({{"id", id}, {"name", "Goods"}, {"code", "goods"}, {"path", "/g"}, {"sort", 30},
                    {"res_groups", Json::array()}})["code"],
              0);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM admin_menu_perms"), "0");
    // The level is not sent; it comes out as 2 because the menu has a parent.
    ASSERT_EQ(edit({{"name", "List"}, {"code", "list"}, {"path", "/list"}, {"pid", id}})["code"], 0);
    int64_t child = std::stoll(Query("SELECT id FROM admin_menu WHERE code = 'list'"));
    EXPECT_EQ(Query("SELECT level FROM admin_menu WHERE id = " + std::to_string(child)), "2");

    // Uniqueness, next sort and the view.
    EXPECT_EQ(Call("GET", "/menu/name_unique", admin_, {{"name", "Goods"}, {"id", id}})["data"]["is_unique"], true);
    // Without an id the menu counts as its own duplicate. With its id, as in the check before, its
    // own row is left out.
    EXPECT_EQ(Call("GET", "/menu/name_unique", admin_, {{"name", "Goods"}})["data"]["is_unique"], false);
    // The code belongs to the child, so leaving out the parent's row does not make it free.
    EXPECT_EQ(Call("GET", "/menu/code_unique", admin_, {{"code", "list"}, {"id", id}})["data"]["is_unique"], false);
    EXPECT_EQ(Call("GET", "/menu/name_unique", admin_)["message"], "菜单名称不能为空");
    // Without an id the answer is 10, although a menu with sort 30 exists. With an id it is that
    // menu's sort plus ten: 30 + 10 = 40.
    EXPECT_EQ(Call("GET", "/menu/max_sort", admin_)["data"]["sort"], 10);
    EXPECT_EQ(Call("GET", "/menu/max_sort", admin_, {{"id", id}})["data"]["sort"], 40);
    EXPECT_EQ(Call("GET", "/menu/max_sort", admin_, {{"id", 999}})["code"], 2201);
    // The child was created without groups, so group 5 is the first and only entry in its view,
    // and its title comes from sys_resource_groups.
    db_->Exec("INSERT INTO sys_resource_groups (res_group_id, title) VALUES (5, 'orders'); INSERT INTO "
              "admin_menu_perms (menu_id, res_group_id) VALUES (" + std::to_string(child) + ", 5)");
    Json view = Call("GET", "/menu/view", admin_, {{"id", child}});
    EXPECT_EQ(view["data"]["name"], "List");
    EXPECT_EQ(view["data"]["res_groups"][0]["title"], "orders");
    // An unknown id is no error for the view, which answers code 0 with null data, while max_sort
    // above refuses it with 2201.
    Json none = Call("GET", "/menu/view", admin_, {{"id", 999}});
    EXPECT_EQ(none["code"], 0);
    EXPECT_TRUE(none["data"].is_null());
    Json page = Call("GET", "/menu/list", admin_, {{"pid", 0}, {"limit", 1}});
    EXPECT_EQ(page["data"]["total_count"], 1);
    EXPECT_EQ(Ids(page["data"]["list"]), std::vector<int64_t>{id});
    EXPECT_EQ(Ids(Call("GET", "/menu/list", admin_, {{"pid", id}})["data"]["list"]), std::vector<int64_t>{child});

    // A parent cannot go before its children; a leaf goes with all its grants.
    Json r = Call("POST", "/menu/delete", admin_, {{"id", id}});
    EXPECT_EQ(r["message"], "请先删除该菜单下的所有菜单！");
    // Together with group 5 from above, the child now has a row in each of the three grant tables
    // that the delete has to clear.
    db_->Exec("INSERT INTO admin_role_menu (role_id, menu_id) VALUES (2, " + std::to_string(child) +
              "); INSERT INTO admin_post_menu (post_id, menu_id) VALUES (1, " + std::to_string(child) + ")");
    // The id is sent as a string here and as a number elsewhere; both forms are accepted.
    ASSERT_EQ(Call("POST", "/menu/delete", admin_, {{"id", std::to_string(child)}})["code"], 0);
    std::string c = std::to_string(child);
    // Counts can't be negative, so a sum of 0 means that each of the four is 0.
    EXPECT_EQ(Query("SELECT (SELECT COUNT(*) FROM admin_menu WHERE id = " + c +
                    ") + (SELECT COUNT(*) FROM admin_role_menu WHERE menu_id = " + c +
                    ") + (SELECT COUNT(*) FROM admin_post_menu WHERE menu_id = " + c +
                    ") + (SELECT COUNT(*) FROM admin_menu_perms WHERE menu_id = " + c + ")"),
              "0");

    // Menus are platform-wide: a merchant granted the paths may not change them.
    GrantPaths(2, {"/admin/menu/edit", "/admin/menu/delete"});
    // The merchant's role holds both paths, so code 1102 comes from the rule on menus and not from
    // the path check. The menu to delete has no children left, so that refusal can't be the cause
    // either.
    std::string merchant = Token(Merchant("shop", 2), 2);
    EXPECT_EQ(edit({{"name", "Mine"}, {"code", "mine"}, {"path", "/mine"}}, merchant)["code"], 1102);
    EXPECT_EQ(Call("POST", "/menu/delete", merchant, {{"id", id}})["code"], 1102);
    EXPECT_EQ(Call("POST", "/menu/delete", admin_)["message"], "菜单ID不能为空");
}

TEST_F(Menus, DynamicRoutes) {
    // Menu 1 is a visible directory with pages 3 and 4, menu 2 a hidden directory with page 6, and
    // 5 is an entry of type "F" below page 3.
    AddMenu(1, 0, 1, "2", "M");
    AddMenu(2, 0, 2, "1", "M");
    AddMenu(3, 1, 1);
    AddMenu(4, 1, 2, "1");
    AddMenu(5, 3, 1, "2", "F");
    AddMenu(6, 2, 1);
    // AddMenu stores is_cache '1', which shows up as noCache true. This value gives the false case
    // for menu 4.
    db_->Exec("UPDATE admin_menu SET is_cache = 'No' WHERE id = 4");

    Json all = Call("GET", "/role/dynamic", admin_);
    ASSERT_EQ(all["code"], 0) << all.dump();
    const Json& routes = all["data"];
    // Hidden menus stay in the routes and are marked by the hidden flag, unlike in the role_list
    // tree, which leaves them out.
    EXPECT_EQ(Ids(routes), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(Ids(routes[0]["children"]), (std::vector<int64_t>{3, 4}));
    EXPECT_EQ(Ids(routes[1]["children"]), (std::vector<int64_t>{6}));
    // Page 3 has menu 5 below it, but the routes stop at the second level. Here the key is absent,
    // where role_list sends null.
    EXPECT_FALSE(routes[0]["children"][0].contains("children"));
    // A top route gets the fixed component "Layout" instead of its stored "comp1"; a page below it
    // keeps its own.
    EXPECT_EQ(routes[0]["component"], "Layout");
    EXPECT_EQ(routes[0]["redirect"], "noRedirect");
    EXPECT_EQ(routes[0]["hidden"], false);
    EXPECT_EQ(routes[1]["hidden"], true);
    const Json& page = routes[0]["children"][0];
    EXPECT_EQ(page["component"], "comp3");
    EXPECT_EQ(page["redirect"], "");
    EXPECT_EQ(page["alwaysShow"], true);
    EXPECT_EQ(page["isFrame"], "1");
    EXPECT_EQ(page["meta"], Json::parse(R"({"title":"m3","icon":"i","noCache":true,"remark":"r"})"));
    EXPECT_EQ(routes[0]["children"][1]["meta"]["noCache"], false);

    // A merchant: its role's menus only; a page under a directory it lacks is not shown.
    db_->Exec("INSERT INTO admin_role_menu (role_id, menu_id) VALUES (2, 1), (2, 3), (2, 5), (2, 6)");
    int64_t boss = Merchant("boss", 2);
    Json mine = Call("GET", "/role/dynamic", Token(boss, 2));
    // The role holds 1, 3, 5 and 6. Page 6 drops out because its directory 2 was not granted, and
    // 5 lies too deep.
    EXPECT_EQ(Ids(mine["data"]), std::vector<int64_t>{1});
    EXPECT_EQ(Ids(mine["data"][0]["children"]), std::vector<int64_t>{3});

    // A staff sub-account: the menus of its posts that its merchant's role holds too.
    db_->Exec("INSERT INTO admin_submember (id, pmemberid, username, status) VALUES (700, " + std::to_string(boss) +
              ", 'staff', '1'), (701, " + std::to_string(boss) +
              ", 'idle', '1'); INSERT INTO admin_member_post (member_type, member_id, post_id) VALUES (1, 700, 31); "
              "INSERT INTO admin_post_menu (post_id, menu_id) VALUES (31, 1), (31, 2), (31, 4), (31, 6), (31, 3)");
    // The post holds 1, 2, 3, 4 and 6 and the role 1, 3, 5 and 6, which share 1, 3 and 6. Page 6
    // goes again for want of directory 2, which leaves 1 with 3.
    Json staff = Call("GET", "/role/dynamic", Token(boss, 0, 700));
    EXPECT_EQ(Ids(staff["data"]), std::vector<int64_t>{1});
    EXPECT_EQ(Ids(staff["data"][0]["children"]), std::vector<int64_t>{3});
    // Without posts (refused already by the permission check), and of another merchant.
    EXPECT_EQ(Call("GET", "/role/dynamic", Token(boss, 0, 701))["code"], 403);
    // Staff account 700 exists and has a post, but belongs to boss. A token that pairs it with
    // another merchant is refused.
    int64_t other = Merchant("other", 2);
    EXPECT_EQ(Call("GET", "/role/dynamic", Token(other, 0, 700))["code"], 403);
}

TEST_F(Menus, RoleGrantsShopsAndLists) {
    db_->Exec("INSERT INTO admin_role_menu (role_id, menu_id) VALUES (5, 1), (5, 2)");
    struct Case {
        Json ids;
        std::string left;
    };
    // Each edit replaces the whole set, so menus 1 and 2 are gone after the first and an empty
    // list clears the role. No admin_menu rows exist in this test, so an administrator's grant
    // doesn't depend on them.
    for (const Case& c : {Case{Json::parse("[3,5]"), "3;5"}, Case{Json::array(), ""}, Case{Json::parse("[7]"), "7"}}) {
        EXPECT_EQ(Call("POST", "/role/edit", admin_, {{"id", 5}, {"menuIds", c.ids}})["code"], 0);
        EXPECT_EQ(Query("SELECT menu_id FROM admin_role_menu WHERE role_id = 5 ORDER BY menu_id"), c.left);
    }

    // Adding the same pair twice succeeds both times, and the list below still shows it once.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Call("POST", "/role/shop/add", admin_, {{"role_id", 5}, {"shop_id", 9}})["code"], 0);
    EXPECT_EQ(Call("POST", "/role/shop/list", admin_, {{"role_id", 5}})["data"],
              Json::parse(R"({"List":[{"role_id":5,"shop_id":9}]})"));
    // A role without shops gives an empty array, not null, while a request without a role_id is
    // refused.
    EXPECT_EQ(Call("POST", "/role/shop/list", admin_, {{"role_id", 6}})["data"]["List"], Json::array());
    EXPECT_EQ(Call("POST", "/role/shop/list", admin_)["code"], 1);
    EXPECT_EQ(Call("POST", "/role/shop/del", admin_, {{"role_id", 5}, {"shop_id", 9}})["code"], 0);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM admin_role_shop"), "0");

    Json roles = Call("GET", "/role/list", admin_, {{"page", 2}, {"limit", 10}});
    // Page and limit come back as sent, and the total covers all roles whatever the page holds.
    EXPECT_EQ(roles["data"]["page"], 2);
    EXPECT_EQ(roles["data"]["limit"], 10);
    EXPECT_EQ(roles["data"]["total_count"], std::stoll(Query("SELECT COUNT(*) FROM admin_role")));
    EXPECT_EQ(Call("GET", "/role/list", admin_)["data"]["list"][0]["key"], "admin");

    int64_t shop = Merchant("shop", 2);
    Json members = Call("GET", "/role/member_list", admin_, {{"role", 2}});
    // The fixture's own account has role 1, so the new merchant is the single match for role 2.
    ASSERT_EQ(members["data"]["total_count"], 1) << members.dump();
    EXPECT_EQ(members["data"]["list"][0]["id"], shop);
    // Account rows hold credentials, which must not appear in the list even as empty fields.
    for (const char* secret : {"password_hash", "salt", "auth_key", "password_reset_token"})
        EXPECT_FALSE(members["data"]["list"][0].contains(secret)) << secret;
    EXPECT_EQ(Call("GET", "/role/member_list", admin_)["data"]["total_count"], 2);

    // Roles are platform-wide; a merchant sees only its own account.
    GrantPaths(2, {"/admin/role/edit", "/admin/role/shop/add", "/admin/role/member_list"});
    std::string merchant = Token(shop, 2);
    EXPECT_EQ(Call("POST", "/role/edit", merchant, {{"id", 2}, {"menuIds", {1}}})["code"], 1102);
    EXPECT_EQ(Call("POST", "/role/shop/add", merchant, {{"role_id", 2}, {"shop_id", 1}})["code"], 1102);
    // The merchant gets 1 where the administrator got 2 for the same request.
    EXPECT_EQ(Call("GET", "/role/member_list", merchant)["data"]["total_count"], 1);
}

TEST_F(Menus, PostsOfAMerchant) {
    // The paths are granted to the role, so merchants a and b both have them, and a refusal
    // further down comes from the rules on posts.
    GrantPaths(2, {"/admin/post/edit", "/admin/post/delete", "/admin/post/view", "/admin/post/list",
                   "/admin/post/max_sort", "/admin/post/name_unique", "/admin/post/code_unique",
                   "/admin/role/post_edit", "/admin/menu/sub_role_list"});
    int64_t a = Merchant("a", 2), b = Merchant("b", 2);
    std::string ta = Token(a, 2), tb = Token(b, 2);
    auto edit = [&](const std::string& token, const Json& body) { return Call("POST", "/post/edit", token, body); };
    ASSERT_EQ(edit(ta, {{"name", "Clerk"}, {"code", "clerk"}, {"sort", 5}})["code"], 0);
    // The same name and code pass for a second merchant, since they have to be unique per merchant
    // only.
    ASSERT_EQ(edit(tb, {{"name", "Clerk"}, {"code", "clerk"}})["code"], 0);
    // Both posts are called Clerk, so their ids can be told apart by owner alone.
    int64_t pa = std::stoll(Query("SELECT id FROM admin_post WHERE member_id = " + std::to_string(a)));
    int64_t pb = std::stoll(Query("SELECT id FROM admin_post WHERE member_id = " + std::to_string(b)));

    struct Case {
        Json body;
        int64_t code;
        std::string message;
    };
    // All cases are sent by merchant a. The post of b is answered as missing, and the last case
    // saves a's own post under its unchanged name and code, which must not count as a duplicate.
    for (const Case& c : {
             Case{{{"name", "Clerk"}, {"code", "other"}}, 1, "名称已存在"},
             Case{{{"name", "Other"}, {"code", "clerk"}}, 1, "编码已存在"},
             Case{Json::object(), 1, "名称不能为空"},
             Case{{{"name", "Other"}}, 1, "编码不能为空"},
             Case{{{"id", pb}, {"name", "Taken"}, {"code", "taken"}}, 2201, ""},
             Case{{{"id", pa}, {"name", "Clerk"}, {"code", "clerk"}, {"sort", 5}, {"remark", "kept"}}, 0, ""},
         }) {
        Json r = edit(ta, c.body);
        EXPECT_EQ(r["code"], c.code) << c.body.dump() << r.dump();
        if (!c.message.empty()) {
            EXPECT_EQ(r["message"], c.message);
        }
    }
    // The two commas in a row show an empty remark. CONCAT would give NULL if any part were null,
    // so this also proves that the remark is an empty string.
    EXPECT_EQ(Query("SELECT CONCAT(name, ',', remark, ',', member_id) FROM admin_post WHERE id = " + std::to_string(pb)),
              "Clerk,," + std::to_string(b));
    EXPECT_EQ(Query("SELECT remark FROM admin_post WHERE id = " + std::to_string(pa)), "kept");

    EXPECT_EQ(Call("GET", "/post/name_unique", ta, {{"name", "Clerk"}})["data"]["is_unique"], false);
    EXPECT_EQ(Call("GET", "/post/name_unique", ta, {{"name", "Clerk"}, {"id", pa}})["data"]["is_unique"], true);
    EXPECT_EQ(Call("GET", "/post/code_unique", ta, {{"code", "new"}})["data"]["is_unique"], true);
    EXPECT_EQ(Call("GET", "/post/code_unique", ta)["message"], "岗位编码不能为空");
    EXPECT_EQ(Call("GET", "/post/max_sort", ta)["data"]["sort"], 10);
    // The next sort follows the same rule as for menus: 5 + 10 = 15 with the post's id, and 10
    // without one.
    EXPECT_EQ(Call("GET", "/post/max_sort", ta, {{"id", pa}})["data"]["sort"], 15);
    EXPECT_EQ(Call("GET", "/post/view", ta, {{"id", pa}})["data"]["name"], "Clerk");
    // Another merchant's post gives an empty object with no data of the post in it.
    EXPECT_EQ(Call("GET", "/post/view", ta, {{"id", pb}})["data"], Json::object());
    // Page 3 lies past the end, yet the page number is returned as sent and the total still counts
    // the one post.
    Json list = Call("GET", "/post/list", ta, {{"page", 3}});
    EXPECT_EQ(list["data"]["page"], 3);
    EXPECT_EQ(list["data"]["total_count"], 1);
    EXPECT_EQ(Ids(Call("GET", "/post/list", ta)["data"]["list"]), std::vector<int64_t>{pa});

    // The post's menus: only menus the merchant's role holds; another merchant's post is missing.
    AddMenu(1, 0, 1, "2", "M");
    AddMenu(2, 1, 1);
    AddMenu(3, 0, 2);
    // Menu 3 exists but is kept out of the role, which makes it the one that can't be passed on to
    // a post.
    db_->Exec("INSERT INTO admin_role_menu (role_id, menu_id) VALUES (2, 1), (2, 2)");
    // Always uses merchant a's token, so granting to pb tests access to another merchant's post.
    auto grant = [&](int64_t post, const Json& ids) {
        return Call("POST", "/role/post_edit", ta, {{"post_id", post}, {"menuIds", ids}});
    };
    EXPECT_EQ(grant(pa, Json::parse("[1]"))["code"], 0);
    EXPECT_EQ(grant(pa, Json::array())["code"], 0);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM admin_post_menu"), "0");
    EXPECT_EQ(grant(pa, Json::parse("[1,2]"))["code"], 0);
    Json refused = grant(pa, Json::parse("[1,3]"));
    EXPECT_EQ(refused["code"], 1102);
    // The message has to name the menu that was refused.
    EXPECT_NE(refused["message"].get<std::string>().find("3"), std::string::npos);
    EXPECT_EQ(grant(pb, Json::parse("[1]"))["code"], 2201);
    // Menus 1 and 2 are still there from the last accepted grant, so the refused list [1,3]
    // neither replaced them nor was applied in part.
    EXPECT_EQ(Query("SELECT post_id, menu_id FROM admin_post_menu ORDER BY menu_id"),
              std::to_string(pa) + ",1;" + std::to_string(pa) + ",2");
    Json editor = Call("GET", "/menu/sub_role_list", ta, {{"member_id", b}, {"post_id", pa}});
    // Ids reads the top level, where just menu 1 stands; menu 2 is its child, and menu 3 is not
    // held by the role.
    EXPECT_EQ(Ids(editor["data"]["menus"]), std::vector<int64_t>{1});
    EXPECT_EQ(editor["data"]["checkedKeys"], Json::parse("[1,2]"));
    EXPECT_FALSE(editor["data"].contains("roleKeys"));
    // Merchant b asks for a's post and gets no checked keys, rather than those of a.
    EXPECT_EQ(Call("GET", "/menu/sub_role_list", tb, {{"post_id", pa}})["data"]["checkedKeys"], Json::array());
    // For an account with role 1 the tree is not cut down to granted menus, so menu 3 shows up as
    // well.
    Json full = Call("GET", "/menu/sub_role_list", admin_, {{"member_id", Merchant("root2", 1)}});
    EXPECT_EQ(Ids(full["data"]["menus"]), (std::vector<int64_t>{1, 3}));

    // Deleting: refused while an account holds the post; then the post goes with its menus.
    db_->Exec("INSERT INTO admin_member_post (member_type, member_id, post_id) VALUES (1, 5, " + std::to_string(pa) + ")");
    EXPECT_EQ(Call("POST", "/post/delete", ta, {{"id", pa}})["message"], "请先解除该岗位下所有已关联用户关联关系！");
    EXPECT_EQ(Call("POST", "/post/delete", ta, {{"id", pb}})["code"], 2201);
    // Removing the link lifts the refusal, so that the same delete goes through next.
    db_->Exec("DELETE FROM admin_member_post");
    EXPECT_EQ(Call("POST", "/post/delete", ta, {{"id", std::to_string(pa)}})["code"], 0);
    // The post that is left belongs to merchant b.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM admin_post"), "1");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM admin_post_menu"), "0");
    // Even an empty grant is refused now, because the post is looked up before its menus are
    // replaced.
    EXPECT_EQ(grant(pa, Json::array())["code"], 2201);
    EXPECT_EQ(Call("POST", "/post/delete", ta)["message"], "岗位ID不能为空");
}

// The service reads other parts use: role names and rows, the path check, an account's first
// post name.
TEST_F(Menus, ServiceReadsForOtherParts) {
    // These calls go straight to the services without the HTTP server, so no token is involved.
    model::Context ctx = model::Context::Background();
    auto& role = service::admin::Role();
    EXPECT_EQ(role.GetName(ctx, 1), "超级管理员");
    // An unknown role gives an empty name and an empty result, not an error.
    EXPECT_EQ(role.GetName(ctx, 99), "");
    EXPECT_FALSE(role.Get(ctx, 99));
    EXPECT_EQ(role.GetMemberList(ctx, 2).size(), 1u);
    // A limit of 0 returns every role at once, so the size has to equal the total reported with a
    // limit of 1.
    EXPECT_EQ(role.List(ctx, 1, 0).list.size(), static_cast<size_t>(role.List(ctx, 1, 1).total));

    AddMenu(1, 0, 1);
    // Menu 1 stays in the table but is switched off, so its path has to fail just like one that no
    // menu has.
    db_->Exec("UPDATE admin_menu SET status = '2' WHERE id = 1");
    AddMenu(2, 0, 1);
    struct Case {
        std::string path;
        bool yes;
    };
    for (const Case& c : {Case{"/p2", true}, Case{"/p1", false}, Case{"/nowhere", false}})
        EXPECT_EQ(role.Verify(ctx, 0, c.path), c.yes) << c.path;

    int64_t a = Merchant("poster", 2);
    EXPECT_EQ(service::admin::Post().GetMemberByStartName(ctx, a), "");
    // Member type 0 links the post to a main account; the staff accounts in the tests above are
    // linked with type 1.
    db_->Exec("INSERT INTO admin_post (id, name, code, member_id) VALUES (61, 'Buyer', 'buyer', " + std::to_string(a) +
              "); INSERT INTO admin_member_post (member_type, member_id, post_id) VALUES (0, " + std::to_string(a) +
              ", 61)");
    EXPECT_EQ(service::admin::Post().GetMemberByStartName(ctx, a), "Buyer");
    // The name filter matches inside the word: "uy" finds "Buyer".
    EXPECT_EQ(service::admin::Post().List(ctx, 1, 0, 0, "uy", "", 0).total, 1);
}

}  // namespace
}  // namespace menu_menu_test
