// The console's shop domains: add and update with their guards, the list with its filter and
// "is_valid", get and get_main, delete. Merchants of shops A and B; hosts resolve through a table.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "tests/shop/shop_env.h"
#include "tests/support/schema.h"

namespace shoptest {
namespace {

// Runs the domain endpoints as the merchants of two shops and checks the replies against the
// mall_shop_domain table. Rows come either from the add endpoint, where its guards are under test,
// or straight from Row, which bypasses that endpoint. Several requests carry the other shop's
// shop_id to show that the caller's own shop decides. Case tables run from top to bottom on shared
// rows, so the ids they use must be created before them.
std::string Id(int64_t v) { return std::to_string(v); }

// Inserts a domain row; answers its id.
int64_t Row(testsupport::ScratchDb& db, int64_t shopId, const std::string& domain, int isMain = 0) {
    // The domain is pasted into the SQL text as it is, so it must not contain a single quote.
    db.Exec("INSERT INTO mall_shop_domain (shop_id, domain, type, is_main) VALUES (" + Id(shopId) + ", '" +
            domain + "', 'http', " + Id(isMain) + ")");
    // The id is looked up by domain name, so the name must not be in the table already, or the id
    // of the older row could come back.
    return std::stoll(testsupport::QueryText(
                          db, "SELECT domain_id FROM mall_shop_domain WHERE domain = '" + domain + "'")[0][0]
                          .value());
}

TEST_F(Shops, DomainAddAndUpdate) {
    // Shop A calls but the body names shop B. The row must still belong to A, as the query after
    // it shows.
    Json a = Admin(kShopA, "/admin/domain/add",
                   {{"domain", "a.example"},
                    {"shop_id", kShopB},
                    {"google_verify_id", "g-1"},
                    {"bing_verify_id", "b-1"},
                    {"baidu_verify_id", "d-1"},
                    {"type", "https"}});
    ASSERT_EQ(a["code"], 0) << a.dump();
    int64_t aId = a["data"]["domain_id"];
    EXPECT_EQ(One("SELECT shop_id FROM mall_shop_domain WHERE domain_id = " + Id(aId)), Id(kShopA));
    int64_t bId = Admin(kShopB, "/admin/domain/add", {{"domain", "b.example"}})["data"]["domain_id"];

    // Each case is a refusal and must leave the table as it was. A host already in use gives 3513
    // whether the caller or another shop holds it. With a domain_id, a row of another shop gives
    // 3504 and an id that does not exist gives 2201.
    struct Case {
        const char* what;
        int64_t shop;
        Json body;
        int code;
    } cases[] = {
        {"a host that does not resolve", kShopA, {{"domain", "nx.example"}}, 2501},
        {"a path is no host", kShopA, {{"domain", "a.example/x"}}, 2501},
        {"another shop's host", kShopB, {{"domain", "a.example"}}, 3513},
        {"the same host again", kShopA, {{"domain", "a.example"}}, 3513},
        {"renaming its own row onto another shop's host",
         kShopB,
         {{"domain_id", bId}, {"domain", "a.example"}},
         3513},
        {"updating another shop's row", kShopA, {{"domain_id", bId}, {"domain", "axe.example"}}, 3504},
        {"an unknown id", kShopA, {{"domain_id", 999999}, {"domain", "axe.example"}}, 2201},
    };
    for (const auto& c : cases) {
        Json r = Admin(c.shop, "/admin/domain/add", c.body);
        EXPECT_EQ(r["code"], c.code) << c.what << ": " << r.dump();
    }
    // The names alone would not show a row that had changed hands, so the owner of b.example is
    // checked as well.
    EXPECT_EQ(Column("SELECT domain FROM mall_shop_domain ORDER BY domain_id"),
              (std::vector<std::string>{"a.example", "b.example"}));
    EXPECT_EQ(One("SELECT shop_id FROM mall_shop_domain WHERE domain = 'b.example'"), Id(kShopB));

    // Two new main domains both stay main; re-saving one as main clears the other.
    int64_t m1 =
        Admin(kShopA, "/admin/domain/add", {{"domain", "a.example:81"}, {"is_main", 1}})["data"]["domain_id"];
    // The port counts as part of the domain: a.example, a.example:81 and a.example:82 are three
    // rows of the same shop, and none of them runs into the 3513 refusal.
    int64_t m2 =
        Admin(kShopA, "/admin/domain/add", {{"domain", "a.example:82"}, {"is_main", 1}})["data"]["domain_id"];
    EXPECT_EQ(Column("SELECT domain_id FROM mall_shop_domain WHERE is_main = 1 ORDER BY domain_id"),
              (std::vector<std::string>{Id(m1), Id(m2)}));
    // Giving domain_id makes this an update. The row's own unchanged host does not count as a
    // duplicate, and the answer carries the same id.
    Json resave =
        Admin(kShopA, "/admin/domain/add", {{"domain_id", m1}, {"domain", "a.example:81"}, {"is_main", 1}});
    EXPECT_EQ(resave["data"]["domain_id"], m1) << resave.dump();
    // The flag of m2 is gone after m1 is saved again, although adding m2 had left m1 untouched.
    EXPECT_EQ(Column("SELECT domain_id FROM mall_shop_domain WHERE is_main = 1"),
              (std::vector<std::string>{Id(m1)}));

    // Saving with empty verification ids clears the stored ones; the row keeps its own id.
    Json cleared =
        Admin(kShopA, "/admin/domain/add", {{"domain_id", aId}, {"domain", "a.example"}, {"type", "https"}});
    EXPECT_EQ(cleared["code"], 0) << cleared.dump();
    // In MySQL CONCAT gives NULL when any part is NULL, so "|||https" also proves that the three
    // columns hold empty strings rather than NULL.
    EXPECT_EQ(
        One("SELECT CONCAT(google_verify_id, '|', bing_verify_id, '|', baidu_verify_id, '|', type) FROM "
            "mall_shop_domain WHERE domain_id = " +
            Id(aId)),
        "|||https");
}

TEST_F(Shops, DomainListFilterAndValidity) {
    for (const char* d : {"a.example:65536", "localhost:8080", "127.0.0.1:80", "a.example", "axe.example"})
        Row(*db_, kShopA, d);
    Row(*db_, kShopB, "b.example");

    // The body asks for shop B, but each row that comes back must belong to the caller. The limit
    // of 100 keeps all five rows on one page.
    Json all = Admin(kShopA, "/admin/domain/list", {{"shop_id", kShopB}, {"limit", 100}});
    ASSERT_EQ(all["code"], 0) << all.dump();
    // Comparing a whole map catches missing and surplus hosts along with wrong flags. It loses the
    // order of the list, which is therefore checked separately.
    std::map<std::string, bool> valid;
    for (const auto& row : all["data"]["list"]) {
        EXPECT_EQ(row["shop_id"], kShopA);
        valid[row["domain"]] = row["is_valid"];
    }
    EXPECT_EQ(valid, (std::map<std::string, bool>{{"a.example:65536", false},
                                                  {"localhost:8080", false},
                                                  {"127.0.0.1:80", false},
                                                  {"a.example", true},
                                                  {"axe.example", true}}));
    EXPECT_EQ(all["data"]["list"][0]["domain"], "axe.example");  // newest first

    // The filter works as a LIKE pattern that may match anywhere in the host. "xe" finds
    // axe.example but not a.example, where the letters stand as "ex". "b.example" exists but
    // belongs to shop B, so it finds nothing, and the text with quotes is matched as plain text.
    struct Case {
        std::string filter;
        std::set<std::string> want;
    } cases[] = {
        {"xe", {"axe.example"}},
        {"a_e", {"a.example:65536", "a.example", "axe.example"}},  // "_" matches any one character
        {"%", {"a.example:65536", "localhost:8080", "127.0.0.1:80", "a.example", "axe.example"}},
        {"b.example", {}},
        {"' OR '1'='1", {}},
    };
    for (const auto& c : cases) {
        Json r = Admin(kShopA, "/admin/domain/list", {{"domain", c.filter}, {"limit", 100}});
        std::set<std::string> got;
        for (const auto& row : r["data"]["list"]) got.insert(row["domain"].get<std::string>());
        EXPECT_EQ(got, c.want) << c.filter;
        // The total must follow the filter too, not just the rows.
        EXPECT_EQ(r["data"]["total_count"], c.want.size()) << c.filter;
    }
    // With five rows and two per page, page 2 holds the third and fourth. The total still counts
    // all five, not the page.
    Json page = Admin(kShopA, "/admin/domain/list", {{"page", 2}, {"limit", 2}});
    EXPECT_EQ(page["data"]["list"].size(), 2u);
    EXPECT_EQ(page["data"]["total_count"], 5);
    EXPECT_EQ(page["data"]["page"], 2);
}

TEST_F(Shops, DomainGetAndGetMain) {
    // This runs before any row exists: having no main domain is a success with a zeroed record,
    // not an error. The whole object is compared, so an added or missing field fails as well.
    Json none = Admin(kShopA, "/admin/domain/get_main", {{"is_main", 1}});
    EXPECT_EQ(none["code"], 0);
    EXPECT_EQ(none["data"], (Json{{"domain_id", 0},
                                  {"shop_id", 0},
                                  {"domain", ""},
                                  {"type", ""},
                                  {"is_main", 0},
                                  {"google_verify_id", ""},
                                  {"bing_verify_id", ""},
                                  {"baidu_verify_id", ""}}));
    // The insertion order matters. get_main with is_main 0 is expected to give axe.example, the
    // earlier of the shop's two rows that are not main.
    int64_t main = Row(*db_, kShopA, "a.example", 1);
    int64_t first = Row(*db_, kShopA, "axe.example");
    Row(*db_, kShopA, "second.example");
    int64_t theirs = Row(*db_, kShopB, "b.example", 1);

    // For get, a domain of another shop and an unknown id both answer 3504, so the reply does not
    // tell them apart. For get_main, shop B's main domain exists and is named in the body, yet
    // shop A's comes back.
    struct Case {
        const char* path;
        Json body;
        int code;
        int64_t domainId;
    } cases[] = {
        {"/admin/domain/get", {{"domain_id", main}}, 0, main},
        {"/admin/domain/get", {{"domain_id", theirs}}, 3504, 0},
        {"/admin/domain/get", {{"domain_id", 999999}}, 3504, 0},
        {"/admin/domain/get_main", {{"is_main", 1}, {"shop_id", kShopB}}, 0, main},
        {"/admin/domain/get_main", {{"is_main", 0}}, 0, first},
    };
    for (const auto& c : cases) {
        Json r = Admin(kShopA, c.path, c.body);
        EXPECT_EQ(r["code"], c.code) << c.path << " " << c.body.dump() << ": " << r.dump();
        // A refusal has no id to compare, hence the placeholder 0 in those cases.
        if (c.code == 0) {
            EXPECT_EQ(r["data"]["domain_id"], c.domainId) << c.body.dump();
        }
    }
}

TEST_F(Shops, DomainDelete) {
    // Both rows of shop A are flagged as main, yet one is refused with 3512 and the other is
    // deleted. So it is the host, not the flag, that protects a row.
    int64_t system = Row(*db_, kShopA, "store101.shop.test", 1);
    int64_t own = Row(*db_, kShopA, "a.example", 1);
    int64_t theirs = Row(*db_, kShopB, "b.example");
    // Another shop's row answers 1102 here, unlike the 3504 of get and update. An unknown id
    // answers 2201.
    struct Case {
        int64_t domainId;
        int code;
    } cases[] = {{theirs, 1102}, {system, 3512}, {999999, 2201}, {own, 0}};
    for (const auto& c : cases) {
        Json r = Admin(kShopA, "/admin/domain/delete", {{"domain_id", c.domainId}});
        EXPECT_EQ(r["code"], c.code) << c.domainId << ": " << r.dump();
    }
    EXPECT_EQ(Column("SELECT domain FROM mall_shop_domain ORDER BY domain_id"),
              (std::vector<std::string>{"store101.shop.test", "b.example"}));

    // Without the main domain setting nothing is deleted and the reply says why.
    Configure("");
    // The row still exists because its first deletion was refused. The same request now ends with
    // code 1 instead of 3512.
    Json r = Admin(kShopA, "/admin/domain/delete", {{"domain_id", system}});
    EXPECT_EQ(r["code"], 1);
    EXPECT_EQ(r["message"], "域名配置为空：server.mainDomain");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_shop_domain"), "2");
}

}  // namespace
}  // namespace shoptest
