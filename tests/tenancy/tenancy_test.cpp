// Tenants kept apart over the real server: merchant A (account 1010, shop 101, domain a.test) with
// its staff account 31, merchant B (account 2020, shop 202, domain b.test), the administrator,
// and the storefront members Ann (10, of shop 101) and Bob (20, of shop 202). One table row per
// call: who calls what, the reply code, and that B's rows are unchanged by it (a refused write
// also leaves every watched table as it was). The rows run in order; later rows see what the
// earlier ones did (a logout, a refresh).
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "app/com/jwt/jwt.h"
#include "app/model/context.h"
#include "app/model/identity.h"
#include "db/database.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "tests/support/console_token.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/schema.h"
#include "tests/support/server.h"
#include "tests/support/unzip.h"

namespace tenancytest {
namespace {

using Json = nlohmann::ordered_json;

// Every console path the table calls; merchants reach them through menu 9000 of role 2, and the
// staff account through its post 501, which grants menu 9001 only.
const char* const kMerchantPaths[] = {
    "/admin/log/list",    "/admin/log/export",      "/admin/dept/edit",     "/admin/submember/edit",
    "/admin/cat/add",     "/admin/article/cat/add", "/admin/article/add",   "/admin/cat/sub/add",
    "/admin/upload/file", "/admin/post/edit",       "/admin/role/post_edit"};
// These four paths are also in kMerchantPaths, so Grant inserts a second resource row for each,
// this time under group 78. That group hangs on menu 9001, the one menu that post 501 gives staff
// account 31.
const char* const kStaffPaths[] = {"/admin/role/post_edit", "/admin/post/edit", "/admin/submember/edit",
                                   "/admin/log/list"};

// The watched tables, each with the condition that picks merchant B's rows.
struct Watched {
    // Joined into the SQL as it stands, like the condition below, so both must stay literals from
    // this table.
    const char* table;
    // Used only when Dump is asked for B's rows. A table without an owner column is tied to B
    // through a subquery, as admin_post_menu is through admin_post.
    const char* ofB;
};
// A change outside these tables goes unseen: sys_log, for one, is not compared. A new case marked
// as writing must touch a table listed here, or its check for a change fails.
const Watched kWatched[] = {
    {"mall_review", "shop_id = 202"},
    {"admin_dept", "member_id = 2020"},
    {"admin_submember", "pmemberid = 2020"},
    {"admin_member_post",
     "member_type = 1 AND member_id IN (SELECT id FROM admin_submember WHERE pmemberid = 2020)"},
    {"admin_post", "member_id = 2020"},
    {"admin_post_menu", "post_id IN (SELECT id FROM admin_post WHERE member_id = 2020)"},
    {"mall_cats", "shop_id = 202"},
    {"mall_cats_sub", "shop_id = 202"},
    {"mall_articles_cats", "shop_id = 202"},
    {"mall_articles", "shop_id = 202"},
    {"mall_uploads", "shop_id = 202"},
};

// Fixture whose state is static: database, server and tokens are made once for the suite and
// shared. What one call writes stays for the next, as nothing is reseeded in between.
class Tenancy : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Held by a raw pointer so that TearDownTestSuite decides when it goes, which has to be
        // after the server has stopped.
        db_ = new testsupport::ScratchDb();
        // The tables must exist before Seed fills them.
        testsupport::LoadSchema(*db_);
        // The unique name keeps this run's Redis keys apart from another's, and the teardown drops
        // keys by the same prefix.
        prefix_ = testsupport::UniqueName("tenancy_") + ":";
        // The settings name the scratch database and the prefix, so they are written before the
        // database handle is reloaded, the server started or a token made. Console and storefront
        // tokens get separate signing keys.
        testsupport::WriteTestConfig(
            db_->Name(), prefix_,
            "jwt:\n  sign: \"console-key-for-tenancy-tests-0123456789\"\n  expires: 3600\n"
            "jwtmall:\n  sign: \"storefront-key-for-tenancy-tests-012345\"\n");
        db::DB().Reload();
        internal::RegisterServices();
        // Runs before the server starts, so the first request already finds the shops, menus and
        // grants.
        Seed();
        server_ = testsupport::StartServer();
        // The arguments are account, role, staff account and shop; a staff account of 0 means the
        // account itself is calling.
        merchantA_ = testsupport::ConsoleToken(1010, 2, 0, 101);
        // Carries the merchant's account 1010 and role 2 as well, and differs from merchantA_ only
        // in the 31. Limits on staff therefore have to come from that number, not from the account
        // or role.
        staffA_ = testsupport::ConsoleToken(1010, 2, 31, 101);
        // Role 1, whereas Seed grants menus to role 2 only.
        admin_ = testsupport::ConsoleToken(1, 1, 0, 101);
        ann_ = MallToken(10, 3600);
        // A second token for the same member, with a shorter life so that its text also differs
        // from ann_. The table logs ann_ out first and then still expects this one to be accepted
        // for a refresh.
        annOld_ = MallToken(10, 3000);  // not the text a refresh makes now
        bob_ = MallToken(20, 3600);
    }
    static void TearDownTestSuite() {
        // The server goes first, so that no request is still using Redis or the database while
        // they are cleared away.
        server_.reset();
        testsupport::DropRedisKeys(prefix_);
        // Replaces the shared handle's settings with empty ones before the scratch database it
        // pointed at is deleted.
        db::DB().Configure(db::Config{});
        delete db_;
        db_ = nullptr;
    }

    // Gives A and B matching rows, so that a case can name B's id where A's would be accepted:
    // department 801 or 802, category 901 or 902, article category 911 or 912, view 701 or 702,
    // goods 5001 or 5002. Post 501 carries menu 9001, post 503 the wider 9000, and post 502 starts
    // with none. Menu 9002 belongs to role 2 but has no resource group here, so it can be granted
    // without opening a path.
    static void Seed() {
        db_->Exec(
            "INSERT INTO mall_shops (shop_id, user_id, title) VALUES (101, 1010, 'A'), (202, 2020, 'B');"
            "INSERT INTO mall_shop_domain (shop_id, domain) VALUES (101, 'a.test'), (202, 'b.test');"
            "INSERT INTO admin_member (id, username, realname, role) VALUES (1010, 'ma', 'Merchant A', 2), "
            "(2020, 'mb', 'Merchant B', 2);"
            "INSERT INTO admin_submember (id, pmemberid, username, realname) VALUES (31, 1010, 'sa', 'Staff "
            "A');"
            "INSERT INTO admin_post (id, code, name, member_id) VALUES (501, 'p1', 'editor', 1010), "
            "(502, 'p2', 'spare', 1010), (503, 'p3', 'wide', 1010), (601, 'q1', 'other', 2020);"
            "INSERT INTO admin_post_menu (post_id, menu_id) VALUES (501, 9001), (503, 9000), (601, 9000);"
            "INSERT INTO admin_member_post (member_type, member_id, post_id) VALUES (1, 31, 501);"
            "INSERT INTO admin_role_menu (role_id, menu_id) VALUES (2, 9000), (2, 9001), (2, 9002);"
            "INSERT INTO admin_menu_perms (menu_id, res_group_id) VALUES (9000, 77), (9001, 78);"
            "INSERT INTO admin_dept (id, name, member_id) VALUES (801, 'A dept', 1010), (802, 'B dept', "
            "2020);"
            "INSERT INTO mall_cats (cat_id, shop_id, name) VALUES (901, 101, 'A cat'), (902, 202, 'B cat');"
            "INSERT INTO mall_articles_cats (cat_id, shop_id, name) VALUES (911, 101, 'A news'), "
            "(912, 202, 'B news');"
            "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, is_default) VALUES "
            "(701, 101, 'A fr', 'fr-FR', 'EUR', 0), (702, 202, 'B fr', 'fr-FR', 'EUR', 0);"
            "INSERT INTO mall_goods (good_id, shop_id, cat_id, title) VALUES (5001, 101, 901, 'A goods'), "
            "(5002, 202, 902, 'B goods');"
            "INSERT INTO mall_skus (sku_id, shop_id, good_id) VALUES (61, 101, 5001), (62, 202, 5002);"
            "INSERT INTO mall_members (member_id, nick, email) VALUES (10, 'ann', 'ann@example.com'), "
            "(20, 'bob', 'bob@example.com');"
            "INSERT INTO mall_shop_member (shop_id, member_id, is_banned) VALUES (101, 10, 0), (202, 20, 0);"
            "INSERT INTO mall_review (review_id, shop_id, member_id, order_id, goods_id, sku_id, grade, "
            "review_content) VALUES (71, 101, 10, 'oa', 5001, 61, 5, 'A fine'), "
            "(72, 202, 20, 'ob', 5002, 62, 4, 'B fine');"
            // The request log: A, A's staff (under A's id), B, the administrator, and a storefront
            // member whose id happens to be A's.
            "INSERT INTO sys_log (app_id, member_id, method, module, url, created_at, updated_at) VALUES "
            "('admin', 1010, 'GET', 'admin', '/admin/by-a', NOW(), NOW()), "
            "('admin', 1010, 'GET', 'admin', '/admin/by-a-staff', NOW(), NOW()), "
            "('admin', 2020, 'GET', 'admin', '/admin/by-b', NOW(), NOW()), "
            "('admin', 1, 'GET', 'admin', '/admin/by-root', NOW(), NOW()), "
            "('', 1010, 'POST', 'mall', '/mall/by-member', NOW(), NOW());");
        // The group numbers must match the admin_menu_perms rows above: menu 9000 leads to group
        // 77 and menu 9001 to group 78. A console path that a new case calls as the merchant has
        // to be added to kMerchantPaths, and to kStaffPaths if staff call it too.
        Grant(77, kMerchantPaths);
        Grant(78, kStaffPaths);
    }
    // Taking the array by reference lets the compiler deduce its length, so a path added to a list
    // is granted without a count to keep in step.
    template <size_t N>
    static void Grant(int group, const char* const (&paths)[N]) {
        // MAX(resource_id) picks the row inserted just before it. That holds because ids grow and
        // nothing else writes to this database while it is being seeded.
        for (const char* path : paths)
            db_->Exec(std::string("INSERT INTO sys_resources (path, cat) VALUES ('") + path +
                      "', 'admin'); INSERT INTO sys_resource_group_apis (res_group_id, resource_id) SELECT " +
                      std::to_string(group) + ", MAX(resource_id) FROM sys_resources");
    }

    // Signs a storefront token directly, without a login request, so the member needs no password
    // and the lifetime can be chosen.
    static std::string MallToken(int64_t memberId, int64_t lifetime) {
        model::Context ctx = model::Context::Background();
        model::Identity who;
        who.Id = memberId;
        who.Role = 1;
        who.App = "mall";
        who.Expires = lifetime;
        // Exp is the moment of expiry in Unix seconds and Expires the length of life; both come
        // from the same argument so that they agree.
        who.Exp = static_cast<int64_t>(std::time(nullptr)) + lifetime;
        return jwt::GenerateLoginMallMemberToken(ctx, who, false);
    }

    // Every row of the watched tables (`which` picks B's rows, else all), as text.
    static std::string Dump(bool onlyB) {
        // Reads the tables directly rather than through the server, so the comparison rests on
        // what is stored and not on what a reply claims.
        std::string out;
        for (const auto& w : kWatched) {
            // The heading keeps tables apart in the text, and a failed comparison shows which
            // table changed.
            out += std::string("# ") + w.table + "\n";
            // The fixed order matters: without it the database may return unchanged rows in
            // another sequence, and two equal states would compare as different.
            std::string sql = std::string("SELECT * FROM ") + w.table +
                              (onlyB ? std::string(" WHERE ") + w.ofB : "") + " ORDER BY 1, 2";
            for (const auto& row : testsupport::QueryText(*db_, sql)) {
                // NULL is spelled out so that a column going from NULL to an empty string shows up
                // as a change.
                for (const auto& cell : row) out += (cell ? *cell : std::string("NULL")) + "|";
                out += "\n";
            }
        }
        return out;
    }

    // A multipart upload of one file for the goods (or kind) id, with the fields the form requires.
    static std::string Multipart(const std::string& goodId) {
        // The delimiter is two dashes plus the boundary TenancyBound, which the request loop names
        // in the Content-Type header. Change one and the other must follow, or the form can't be
        // split into parts.
        const std::string b = "--TenancyBound\r\n";
        // Builds one part: delimiter line, disposition header, an empty line, the value. Multipart
        // needs CRLF line ends, and the empty line marks where the value starts.
        auto field = [&](const std::string& name, const std::string& value) {
            return b + "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
        };
        // The shop is always A's own 101, so with goods 5002 the goods id is the only thing that
        // belongs to B. The closing delimiter has two more dashes at its end.
        return field("shop_id", "101") + field("good_id", goodId) + field("tmp_id", "1234567890123") + b +
               "Content-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\nContent-Type: "
               "image/png\r\n\r\nPNGDATA\r\n--TenancyBound--\r\n";
    }

    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline std::string prefix_;
    static inline std::unique_ptr<http::Server> server_;
    // annFresh_ stays empty until the refresh case stores the new token in it; the others are set
    // in SetUpTestSuite.
    static inline std::string merchantA_, staffA_, admin_, ann_, annOld_, annFresh_, bob_;
};

// The urls of a log list reply, as a set.
std::set<std::string> Urls(const Json& reply) {
    // A list that is null or not an array gives an empty set. The reply is const, so the keys data
    // and list must be present: indexing a const JSON object never adds a missing key. Repeated
    // urls fold into one, which is why some cases check total_count too.
    std::set<std::string> out;
    if (reply["data"]["list"].is_array())
        for (const auto& r : reply["data"]["list"]) out.insert(r["url"].get<std::string>());
    return out;
}

// Same reading of the reply as Urls, with the numeric review_id as the key.
std::set<int64_t> ReviewIds(const Json& reply) {
    std::set<int64_t> out;
    if (reply["data"]["list"].is_array())
        for (const auto& r : reply["data"]["list"]) out.insert(r["review_id"].get<int64_t>());
    return out;
}

// Runs the table through one loop, comparing the watched tables before and after each call. It is
// a single test because its rows build on one another.
TEST_F(Tenancy, NoCallReachesAnotherTenant) {
    struct Case {
        const char* name;
        // A pointer, not a copy, because annFresh_ is still empty when the table is built. Its
        // text is read only when its row is sent, after the refresh row has filled it.
        const std::string* token;  // none: no Authorization header
        std::string method;
        std::string target;
        std::string body;
        // Refusals also arrive with HTTP 200, so this code is what tells them from success.
        int64_t code;         // the reply envelope's code; -1: a file download (HTTP 200, no envelope)
        // When true, some watched table must differ afterwards. Logout and refresh change what a
        // token may do but no watched table, so they stay false.
        bool writes = false;  // false: every watched table stays as it was
        // Sent as the domain cookie, which names the visited shop; null sends no cookie, as in the
        // console rows.
        const char* domain = nullptr;
        bool multipart = false;
        // Runs after the code has been checked and may also store something for later rows, as the
        // refresh row does.
        std::function<void(const httptest::Reply&, const Json&)> check = {};
    };
    // Order matters in several places. The first review list expects exactly review 71, so it
    // comes before the row that adds a review; the list after logout asks only that 71 is
    // included. The staff rows rely on post 501 carrying just menu 9001: giving post 502 menu 9000
    // is refused with 1102, giving it 9001 is allowed. They must stay ahead of the merchant's row,
    // which adds 9002 to post 501.
    std::vector<Case> cases = {
        // Reviews: the storefront lists the visited shop's, and files under it.
        {"review list without a token: the shop's only", nullptr, "POST", "/mall/review/list", "{}", 0, false,
         "a.test", false,
         [](const httptest::Reply&, const Json& j) { EXPECT_EQ(ReviewIds(j), (std::set<int64_t>{71})); }},
        {"review list of the other shop with A's member: none of hers there", &ann_, "POST",
         "/mall/review/list", "{}", 0, false, "b.test", false,
         [](const httptest::Reply&, const Json& j) { EXPECT_TRUE(ReviewIds(j).empty()); }},
        {"review of another shop's SKU", &ann_, "POST", "/mall/review/add",
         R"({"order_id":"x","goods_id":5002,"sku_id":62,"grade":1,"review_content":"spam"})", 3603, false,
         "a.test"},
        {"review of the visited shop's SKU", &ann_, "POST", "/mall/review/add",
         R"({"order_id":"x","goods_id":5001,"sku_id":61,"grade":5,"review_content":"ok"})", 0, true,
         "a.test"},

        // The request log: the administrator's alone; a merchant and its staff see their own.
        {"log list as the administrator", &admin_, "GET", "/admin/log/list?limit=100", "", 0, false, nullptr,
         false,
         [](const httptest::Reply&, const Json& j) { EXPECT_EQ(j["data"]["total_count"], 5) << j.dump(); }},
        {"log list as merchant A", &merchantA_, "GET", "/admin/log/list?limit=100", "", 0, false, nullptr,
         false,
         [](const httptest::Reply&, const Json& j) {
             // Of the five seeded log rows, three have member_id 1010. The third is a storefront
             // member's entry that shares the number, so matching on the id alone would let
             // /mall/by-member in.
             EXPECT_EQ(Urls(j), (std::set<std::string>{"/admin/by-a", "/admin/by-a-staff"}));
             // The total must be narrowed like the list: a count of 5 here would tell the merchant
             // how many entries others have.
             EXPECT_EQ(j["data"]["total_count"], 2);
         }},
        {"log list as A's staff", &staffA_, "GET", "/admin/log/list?limit=100", "", 0, false, nullptr, false,
         [](const httptest::Reply&, const Json& j) {
             // Staff actions are logged under account 1010, so staff see the merchant's entries
             // along with their own.
             EXPECT_EQ(Urls(j), (std::set<std::string>{"/admin/by-a", "/admin/by-a-staff"}));
         }},
        {"log list as A naming B's account", &merchantA_, "GET", "/admin/log/list?member_id=2020", "", 0,
         false, nullptr, false,
         [](const httptest::Reply&, const Json& j) { EXPECT_EQ(j["data"]["total_count"], 0); }},
        {"log list as A naming the storefront", &merchantA_, "GET", "/admin/log/list?module=mall", "", 0,
         false, nullptr, false,
         [](const httptest::Reply&, const Json& j) { EXPECT_EQ(j["data"]["total_count"], 0); }},
        {"log export as merchant A", &merchantA_, "GET", "/admin/log/export?limit=100", "", -1, false,
         nullptr, false,
         [](const httptest::Reply& r, const Json&) {
             // An xlsx file is a zip archive whose shared cell texts sit in this member, so the
             // urls can be searched without reading the sheet.
             std::string strings = testsupport::ZipMember(r.body, "xl/sharedStrings.xml");
             EXPECT_NE(strings.find("/admin/by-a"), std::string::npos) << strings;
             // The three seeded urls that are not A's: merchant B's, the administrator's and the
             // storefront member's.
             for (const char* other : {"/admin/by-b", "/admin/by-root", "/mall/by-member"})
                 EXPECT_EQ(strings.find(other), std::string::npos) << other;
         }},

        // Storefront logout ends the token; a refresh ends the token it replaces.
        {"profile with Ann's token", &ann_, "POST", "/mall/member/profile", "{}", 0, false, "a.test"},
        {"logout", &ann_, "POST", "/mall/member/logout", "{}", 0, false, "a.test"},
        {"profile after logout", &ann_, "POST", "/mall/member/profile", "{}", 61, false, "a.test"},
        {"refresh after logout", &ann_, "POST", "/mall/member/refresh_token", "{}", 61, false, "a.test"},
        {"own review list after logout counts as a guest's", &ann_, "POST", "/mall/review/list", "{}", 0,
         false, "a.test", false,
         [](const httptest::Reply&, const Json& j) { EXPECT_EQ(ReviewIds(j).count(71), 1u); }},
        {"another member's token still works", &bob_, "POST", "/mall/member/profile", "{}", 0, false,
         "b.test"},
        {"refresh", &annOld_, "POST", "/mall/member/refresh_token", "{}", 0, false, "a.test", false,
         [](const httptest::Reply&, const Json& j) { annFresh_ = j["data"]["token"].get<std::string>(); }},
        {"the replaced token", &annOld_, "POST", "/mall/member/profile", "{}", 61, false, "a.test"},
        {"the refreshed token", &annFresh_, "POST", "/mall/member/profile", "{}", 0, false, "a.test"},

        // A staff account widens no post: not one it holds, and no menu beyond its posts.
        {"staff edits the menus of its own post", &staffA_, "POST", "/admin/role/post_edit",
         R"({"post_id":501,"menuIds":[9000,9001,9002]})", 1102},
        {"staff gives another post a menu its posts lack", &staffA_, "POST", "/admin/role/post_edit",
         R"({"post_id":502,"menuIds":[9000]})", 1102},
        {"staff edits its own post", &staffA_, "POST", "/admin/post/edit",
         R"({"id":501,"code":"p1","name":"editor","status":"2"})", 1102},
        {"staff makes an account with a wider post", &staffA_, "POST", "/admin/submember/edit",
         R"({"username":"sb","password":"pw-123456","postIds":[503],"dept_id":801})", 1102},
        {"staff gives another post its own menus", &staffA_, "POST", "/admin/role/post_edit",
         R"({"post_id":502,"menuIds":[9001]})", 0, true},
        {"the merchant grants within its role", &merchantA_, "POST", "/admin/role/post_edit",
         R"({"post_id":501,"menuIds":[9001,9002]})", 0, true},

        // References to another tenant's rows answer as missing ones, and nothing is written.
        {"department under B's department", &merchantA_, "POST", "/admin/dept/edit",
         R"({"name":"A sub","pid":802})", 2201},
        {"department under A's department", &merchantA_, "POST", "/admin/dept/edit",
         R"({"name":"A sub","pid":801})", 0, true},
        {"account in B's department", &merchantA_, "POST", "/admin/submember/edit",
         R"({"username":"sc","password":"pw-123456","postIds":[502],"dept_id":802})", 2201},
        {"category under B's category", &merchantA_, "POST", "/admin/cat/add",
         R"({"shop_id":101,"name":"A sub","p_cat_id":902})", 2201},
        {"category under A's category", &merchantA_, "POST", "/admin/cat/add",
         R"({"shop_id":101,"name":"A sub","p_cat_id":901})", 0, true},
        {"article category under B's", &merchantA_, "POST", "/admin/article/cat/add",
         R"({"name":"A sub","p_cat_id":912})", 2201},
        {"article in B's category", &merchantA_, "POST", "/admin/article/add",
         R"({"title":"A post","cat_id":912})", 2201},
        {"category text in B's view", &merchantA_, "POST", "/admin/cat/sub/add",
         R"({"cat_id":901,"shop_id":101,"view_id":702,"name":"chat"})", 2201},
        {"category text in A's view", &merchantA_, "POST", "/admin/cat/sub/add",
         R"({"cat_id":901,"shop_id":101,"view_id":701,"name":"chat"})", 0, true},
        {"attachment of B's goods", &merchantA_, "POST", "/admin/upload/file", Multipart("5002"), 3602, false,
         nullptr, true},
        {"attachment of A's goods", &merchantA_, "POST", "/admin/upload/file", Multipart("5001"), 0, true,
         nullptr, true},
    };

    for (const auto& c : cases) {
        // Adds the row's name to a failure message, as the assertions below are the same lines for
        // the whole table.
        SCOPED_TRACE(c.name);
        // Taken anew for each row, since earlier rows may rightly have changed A's data.
        std::string allBefore = Dump(false), bBefore = Dump(true);
        httptest::Request req;
        req.method = c.method;
        req.target = c.target;
        req.body = c.body;
        // Rows without a body, the GET calls, send no Content-Type.
        if (!c.body.empty())
            req.headers.emplace_back("Content-Type", c.multipart
                                                         ? "multipart/form-data; boundary=TenancyBound"
                                                         : "application/json");
        if (c.token) req.headers.emplace_back("Authorization", "Bearer " + *c.token);
        if (c.domain) req.headers.emplace_back("Cookie", std::string("domain=") + c.domain);
        httptest::Reply r = httptest::Send(server_->Port(), req);
        // A fatal check: it ends the whole test, not just this row, so the later rows do not run.
        ASSERT_EQ(r.status, 200) << r.body;
        // Parsing with exceptions off turns a body that isn't JSON into a discarded value, which
        // the object check below reports along with the body. A download is not parsed at all.
        Json j = c.code < 0 ? Json() : Json::parse(r.body, nullptr, false);
        if (c.code >= 0) {
            ASSERT_TRUE(j.is_object()) << r.body;
            // If code is missing, indexing this non-const object adds a null, which equals no
            // number, so the check fails instead of throwing.
            EXPECT_EQ(j["code"], c.code) << r.body;
        } else {
            EXPECT_EQ(r.Header("Content-Type"), "application/octet-stream");
        }
        // Comes before the table comparisons, so a check must not write to the database itself.
        if (c.check) c.check(r, j);
        // Holds for allowed calls too: A may change its own rows, but B's must read the same after
        // any row.
        EXPECT_EQ(Dump(true), bBefore) << "B's rows changed";
        if (!c.writes) {
            // Compares A's rows as well, so a call that is refused after writing half its work is
            // caught.
            EXPECT_EQ(Dump(false), allBefore) << "a refused or reading call wrote";
        } else {
            // Guards against a call that answers 0 without storing anything, which the reply code
            // alone would let through.
            EXPECT_NE(Dump(false), allBefore) << "the allowed call wrote nothing";
        }
    }
}

}  // namespace
}  // namespace tenancytest
