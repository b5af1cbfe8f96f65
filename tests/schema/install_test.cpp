// The install script, run by the install step's rules on MariaDB, creates exactly the tables and
// columns of the generated metadata, the keys the code relies on, and the seed rows.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/dao/internal/all_tables.h"
#include "tests/support/env.h"
#include "tests/support/schema.h"

namespace schema_install_test {
namespace {

using testsupport::QueryText;

// The tests share one database, loaded once for the suite, and rows they commit stay for the tests
// after them. A new test should therefore roll back, use tables whose contents no other test
// counts, or compare with a count taken just before.
class Install : public testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = std::make_unique<testsupport::ScratchDb>();
        testsupport::LoadSchema(*db_);
    }
    // Released while the suite ends; a static pointer would otherwise hold the database until the
    // process exits.
    static void TearDownTestSuite() { db_.reset(); }

    // First column of the first row. No row and an SQL NULL both come back as an empty text, so
    // callers can't tell them apart.
    static std::string One(const std::string& sql) {
        auto rows = QueryText(*db_, sql);
        return rows.empty() || !rows[0][0] ? "" : *rows[0][0];
    }
    // Both arguments are pasted into the statement as they are, which lets callers add an alias,
    // as in "sys_provinces p", for use in a subquery.
    static long Count(const std::string& table, const std::string& where = "1") {
        return std::stol(One("SELECT COUNT(*) FROM " + table + " WHERE " + where));
    }

    static std::unique_ptr<testsupport::ScratchDb> db_;
};
std::unique_ptr<testsupport::ScratchDb> Install::db_;

// DATA_TYPE is the bare type name, while the sign appears only in COLUMN_TYPE, as in "int(10)
// unsigned"; that is why both are needed. A kind without a case here fits nothing, so a new kind
// makes the metadata test fail until it is added.
bool TypeFits(db::Kind kind, const std::string& dataType, const std::string& columnType) {
    bool isUnsigned = columnType.find("unsigned") != std::string::npos;
    static const std::set<std::string> ints = {"tinyint", "smallint", "mediumint", "int", "bigint"};
    static const std::set<std::string> texts = {"char", "varchar", "tinytext", "text", "mediumtext", "longtext"};
    switch (kind) {
        case db::Kind::Int: return ints.count(dataType) && !isUnsigned;
        case db::Kind::UInt: return ints.count(dataType) && isUnsigned;
        case db::Kind::Decimal: return dataType == "decimal";
        case db::Kind::Double: return dataType == "double" || dataType == "float";
        case db::Kind::String: return texts.count(dataType) > 0;
        case db::Kind::DateTime: return dataType == "datetime" || dataType == "timestamp";
        case db::Kind::Date: return dataType == "date";
        default: return false;
    }
}

TEST_F(Install, TablesAndColumnsMatchTheMetadata) {
    // The checks below address the columns by position: 0 table, 1 column, 2 nullable, 3 data
    // type, 4 full type, 6 extra, 7 default. Adding a column in the middle of the SELECT shifts
    // them.
    auto rows = QueryText(*db_,
                          "SELECT TABLE_NAME, COLUMN_NAME, IS_NULLABLE, DATA_TYPE, COLUMN_TYPE, COLUMN_KEY, EXTRA, "
                          "COLUMN_DEFAULT FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                          "ORDER BY TABLE_NAME, ORDINAL_POSITION");
    std::map<std::string, std::vector<std::vector<std::optional<std::string>>>> byTable;
    // Rows arrive in ordinal order, so index i in each list is the i-th column of the table, to be
    // compared with the i-th column of the metadata.
    for (auto& r : rows) byTable[*r[0]].push_back(r);

    // COLUMN_KEY says PRI also for a unique key that stands in for a missing primary key.
    std::set<std::string> primary;
    for (auto& r : QueryText(*db_, "SELECT CONCAT(TABLE_NAME, '.', COLUMN_NAME) FROM INFORMATION_SCHEMA.STATISTICS "
                                   "WHERE TABLE_SCHEMA = DATABASE() AND INDEX_NAME = 'PRIMARY'"))
        primary.insert(*r[0]);

    std::set<std::string> want;
    for (const auto* m : dao::internal::AllTables()) want.insert(std::string(m->name));
    std::set<std::string> got;
    for (auto& [t, _] : byTable) got.insert(t);
    // The script and the metadata could lose the same table together and still agree with each
    // other; the fixed number catches that. It changes whenever a table is added or removed.
    EXPECT_EQ(got.size(), 121u);
    EXPECT_EQ(got, want);

    for (const auto* m : dao::internal::AllTables()) {
        SCOPED_TRACE(std::string(m->name));
        // A missing table gives an empty list here, which the size check then reports.
        auto& cols = byTable[std::string(m->name)];
        // An ASSERT, because the loop below indexes both lists with the same i.
        ASSERT_EQ(cols.size(), m->columns.size());
        for (size_t i = 0; i < cols.size(); ++i) {
            const auto& c = m->columns[i];
            const auto& r = cols[i];
            SCOPED_TRACE(std::string(c.name));
            EXPECT_EQ(*r[1], c.name);
            // IS_NULLABLE holds the text YES or NO, not a number.
            EXPECT_EQ(*r[2] == "YES", c.nullable);
            EXPECT_TRUE(TypeFits(c.kind, *r[3], *r[4])) << *r[4];
            EXPECT_EQ(primary.count(*r[0] + "." + *r[1]) > 0, c.primary);
            EXPECT_EQ(r[6]->find("auto_increment") != std::string::npos, c.autoIncrement);
            // Partial inserts under strict mode need a default on every NOT NULL column.
            if (!c.nullable && !c.autoIncrement) {
                // An SQL NULL in COLUMN_DEFAULT means the column has no default. A default of an
                // empty text is a value and passes.
                EXPECT_TRUE(r[7].has_value());
            }
        }
    }
    // A table without a collation, such as a view, compares as NULL and isn't counted.
    EXPECT_EQ(Count("INFORMATION_SCHEMA.TABLES",
                    "TABLE_SCHEMA = DATABASE() AND TABLE_COLLATION <> 'utf8mb4_unicode_ci'"),
              0);
}

// Codes and keys compare exactly (binary collation); free text keeps the general one.
TEST_F(Install, CodeAndKeyColumnsUseTheBinaryCollation) {
    // Under this collation 'A' and 'a' are different values, and so are 'x' and 'x ' with a
    // trailing space. Unique keys on such columns then keep them as separate rows.
    std::set<std::string> binary;
    for (auto& r : QueryText(*db_, "SELECT CONCAT(TABLE_NAME, '.', COLUMN_NAME) FROM INFORMATION_SCHEMA.COLUMNS "
                                   "WHERE TABLE_SCHEMA = DATABASE() AND COLLATION_NAME = 'utf8mb4_nopad_bin'"))
        binary.insert(*r[0]);
    for (const char* c : {"admin_configs.name", "mall_shop_configs.name", "mall_configs.name", "sys_config.key",
                          "admin_trans.name", "admin_trans.lang", "admin_trans.md5key", "mall_trans.name",
                          "mall_trans.lang", "mall_trans.md5key", "mall_trans_task.md5", "mall_trans_task_unique.md5",
                          "mall_sku_tax.country_code", "mall_warehouse.country_code",
                          "mall_country.countries_countryCode", "mall_shop_view.language", "mall_shop_view.currency",
                          "mall_shop_view.name", "mall_member_tags.content",
                          "mall_order.order_id", "mall_order.currency", "mall_order_items.order_id",
                          "mall_paying_flow.paying_id", "mall_prepay_details.detail_id", "mall_after_sales.after_sale_id",
                          "mall_shop_domain.domain", "mall_seo_google.domain"})
        EXPECT_TRUE(binary.count(c)) << c;
    // The counter-check: a script that made every text column binary would pass the list above but
    // fail here, and searches on these columns would begin to depend on case.
    for (const char* c : {"mall_goods.title", "mall_members.email", "admin_trans.value", "mall_order.first_name"})
        EXPECT_FALSE(binary.count(c)) << c;
    // Every column of these kinds is binary, wherever it is.
    for (auto& r : QueryText(*db_, "SELECT CONCAT(TABLE_NAME, '.', COLUMN_NAME) FROM INFORMATION_SCHEMA.COLUMNS "
                                   "WHERE TABLE_SCHEMA = DATABASE() AND COLUMN_NAME = 'order_id' "
                                   "AND DATA_TYPE = 'varchar'"))
        EXPECT_TRUE(binary.count(*r[0])) << *r[0];
}

TEST_F(Install, KeysTheCodeReliesOn) {
    // One row for each index, with its columns joined in index order. The leading column below
    // depends on that order.
    auto rows = QueryText(*db_,
                          "SELECT TABLE_NAME, INDEX_NAME, NON_UNIQUE, GROUP_CONCAT(COLUMN_NAME ORDER BY SEQ_IN_INDEX) "
                          "FROM INFORMATION_SCHEMA.STATISTICS WHERE TABLE_SCHEMA = DATABASE() "
                          "GROUP BY TABLE_NAME, INDEX_NAME, NON_UNIQUE");
    // Each unique key is a set of columns, so (shop_id, name) and (name, shop_id) count as the
    // same: order doesn't matter for what a key refuses.
    std::map<std::string, std::set<std::set<std::string>>> unique;
    std::map<std::string, std::set<std::string>> leading;  // first column of any index
    for (auto& r : rows) {
        std::set<std::string> cols;
        std::string list = *r[3];
        // Splits at the commas. For "role_id,shop_id" p is 0 and q 7, then p is 8 and q 15, the
        // end of the text; p becomes 16 and the loop stops.
        for (size_t p = 0, q; p <= list.size(); p = q + 1) {
            q = list.find(',', p);
            // Without this, q + 1 would wrap round to 0 after the last name and the loop would
            // start over.
            if (q == std::string::npos) q = list.size();
            cols.insert(list.substr(p, q - p));
        }
        // NON_UNIQUE 0 covers the primary key as well, so a wanted key may be either kind.
        if (*r[2] == "0") unique[*r[0]].insert(cols);
        // Only the first column counts, because an index on (a, b) doesn't help a search by b
        // alone.
        leading[*r[0]].insert(list.substr(0, list.find(',')));
    }
    struct Want {
        const char* table;
        std::set<std::string> columns;
    };
    // The column set has to match exactly. A unique key with one more column would let through
    // duplicates that these tables must refuse, and one with fewer would refuse rows that are
    // allowed.
    for (const Want& w : std::vector<Want>{
             {"admin_configs", {"name"}},
             {"admin_role_shop", {"role_id", "shop_id"}},
             {"sys_resource_group_apis", {"res_group_id", "resource_id"}},
             {"mall_shop_configs", {"shop_id", "name"}},
             {"mall_good_info_values", {"info_id", "good_id"}},
             {"mall_favs", {"member_id", "good_id", "sku_id"}},
             {"mall_order", {"order_id"}},
             {"mall_goods_sub", {"good_id", "view_id"}},
             {"mall_cats_sub", {"cat_id", "view_id"}},
             {"mall_skus_sub", {"sku_id", "view_id"}},
             {"mall_sku_props_sub", {"prop_id", "view_id"}},
             {"mall_sku_values_sub", {"value_id", "view_id"}},
             {"mall_articles_sub", {"article_id", "view_id"}},
             {"mall_articles_cats_sub", {"cat_id", "view_id"}},
             {"mall_subscribes", {"member_id", "shop_id", "email"}},
             {"mall_warehouse", {"shop_id", "name"}},
             {"mall_benefit_code", {"shop_id", "promotion_code", "benefit_type"}},
             {"mall_warehouse_priority_shipping", {"shop_id", "weight"}},
             {"mall_warehouse_stock", {"warehouse_id", "sku_id"}},
             {"mall_sku_tax", {"sku_id", "country_code"}},
             {"admin_trans", {"name", "lang"}},
             {"mall_trans", {"name", "lang"}},
             {"mall_trans_task_unique", {"shop_id", "md5"}},
         })
        EXPECT_TRUE(unique[w.table].count(w.columns)) << w.table;

    // Applies to every table that has one of these columns, so a new table with a shop_id needs an
    // index that starts with it.
    for (const auto* m : dao::internal::AllTables())
        for (const char* col : {"shop_id", "order_id", "member_id", "good_id", "sku_id"})
            if (m->Has(col)) {
                EXPECT_TRUE(leading[std::string(m->name)].count(col)) << m->name << "." << col;
            }

    for (const char* t : {"admin_member", "admin_submember"})
        EXPECT_GE(std::stol(One(std::string("SELECT CHARACTER_MAXIMUM_LENGTH FROM INFORMATION_SCHEMA.COLUMNS "
                                            "WHERE TABLE_SCHEMA = DATABASE() AND COLUMN_NAME = 'password_hash' "
                                            "AND TABLE_NAME = '") + t + "'")),
                  255)
            << t;
}

// An insert without columns takes the default of each one. In strict mode a NOT NULL column
// without a default is an error instead of a warning, so a single such column makes the whole
// batch throw.
TEST_F(Install, EveryTableTakesARowWithNoColumnsGivenUnderStrictMode) {
    std::string sql = "SET SESSION sql_mode = 'STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION'; START TRANSACTION;";
    for (const auto* m : dao::internal::AllTables()) sql += " INSERT INTO `" + std::string(m->name) + "` () VALUES ();";
    // The rows are taken back, so later tests that count these tables don't see them.
    sql += " ROLLBACK;";
    EXPECT_NO_THROW(db_->Exec(sql));
}

// Runs the ways of writing that lean on unique keys: INSERT IGNORE, ON DUPLICATE KEY UPDATE and a
// plain insert that must fail. The rows are committed and stay in the database.
TEST_F(Install, DuplicatesAreIgnoredOrRefusedByTheKeys) {
    db_->Exec("START TRANSACTION;"
              "INSERT IGNORE INTO admin_role_shop (role_id, shop_id) VALUES (2, 9), (2, 9);"
              "INSERT IGNORE INTO sys_resource_group_apis (res_group_id, resource_id) VALUES (3, 4), (3, 4);"
              "INSERT IGNORE INTO mall_favs (member_id, good_id, sku_id) VALUES (1, 2, 3), (1, 2, 3), (1, 2, 4);"
              "INSERT INTO mall_shop_configs (shop_id, name, data) VALUES (5, 'k', 'a') "
              "  ON DUPLICATE KEY UPDATE data = VALUES(data);"
              "INSERT INTO mall_shop_configs (shop_id, name, data) VALUES (5, 'k', 'b') "
              "  ON DUPLICATE KEY UPDATE data = VALUES(data);"
              "INSERT INTO mall_subscribes (member_id, shop_id, email) VALUES (1, 5, 'a@x'), (1, 5, 'b@x');"
              "COMMIT;");
    EXPECT_EQ(Count("admin_role_shop"), 1);
    EXPECT_EQ(Count("sys_resource_group_apis"), 1);
    // Of the three rows (1, 2, 3) came twice and (1, 2, 4) once, so two remain.
    EXPECT_EQ(Count("mall_favs"), 2);
    // A single "b" shows both that the second insert updated the row and that it added none; two
    // rows would give "a,b".
    EXPECT_EQ(One("SELECT GROUP_CONCAT(data) FROM mall_shop_configs"), "b");
    // The email is part of the key, so one member can subscribe twice in a shop with different
    // addresses.
    EXPECT_EQ(Count("mall_subscribes"), 2);
    EXPECT_THROW(db_->Exec("INSERT INTO mall_subscribes (member_id, shop_id, email) VALUES (1, 5, 'a@x')"),
                 std::runtime_error);
    // The two orders belong to different shops, but order_id is unique by itself, so the second is
    // refused.
    EXPECT_THROW(db_->Exec("INSERT INTO mall_order (order_id, shop_id) VALUES ('42', 1), ('42', 2)"),
                 std::runtime_error);
    // An id of 0 makes the database assign the next one.
    db_->Exec("INSERT INTO mall_members (member_id, email) VALUES (0, 'm@x')");
    // This depends on the SQL mode: with NO_AUTO_VALUE_ON_ZERO the 0 would be stored as it is.
    EXPECT_NE(One("SELECT member_id FROM mall_members WHERE email = 'm@x'"), "0");
}

TEST_F(Install, SeedRows) {
    EXPECT_EQ(One("SELECT GROUP_CONCAT(id ORDER BY id) FROM admin_role WHERE id IN (1, 2)"), "1,2");
    EXPECT_EQ(One("SELECT `key` FROM admin_role WHERE id = 1"), "admin");

    // The settings are JSON kept as text. If the row is missing, One gives an empty text and the
    // parse throws, which fails the test as well.
    auto lang = nlohmann::json::parse(One("SELECT value FROM admin_configs WHERE name = 'lang'"));
    EXPECT_EQ(lang["default"], "zh-CN");
    std::vector<std::string> codes;
    for (auto& l : lang["all"]) {
        codes.push_back(l["code"]);
        EXPECT_FALSE(l["name"].get<std::string>().empty());
        EXPECT_FALSE(l["cname"].get<std::string>().empty());
    }
    // Compares the order too, not just which languages are there.
    EXPECT_EQ(codes, (std::vector<std::string>{"zh-CN", "en-US", "fr-FR"}));

    auto admin = nlohmann::json::parse(One("SELECT value FROM admin_configs WHERE name = 'router.admin.exceptLogin'"));
    // The paths that have to be present; the list may hold others.
    for (const char* p : {"/login/captcha", "/login/sign", "/login/sub/sign", "/member/email/verify", "/member/register"})
        EXPECT_NE(std::find(admin.begin(), admin.end(), p), admin.end()) << p;
    auto mall = nlohmann::json::parse(One("SELECT value FROM admin_configs WHERE name = 'router.mall.exceptLogin'"));
    for (const char* p : {"/member/register", "/member/login", "/member/captcha", "/good/list", "/good/info"})
        EXPECT_NE(std::find(mall.begin(), mall.end(), p), mall.end()) << p;
    // The opposite check for the mall: this path must not be in the list.
    for (auto& p : mall) EXPECT_NE(p, "/member/profile");

    // Municipalities: the province row, its city row (code + 100) and districts under that.
    for (int code : {110000, 120000, 310000, 500000}) {
        // For 110000 the city row is 110100, and the districts hang under that one, not under the
        // province.
        std::string c = std::to_string(code), city = std::to_string(code + 100);
        EXPECT_EQ(Count("sys_provinces", "id = " + c + " AND level = 1 AND pid = 0"), 1) << c;
        EXPECT_EQ(Count("sys_provinces", "id = " + city + " AND level = 2 AND pid = " + c), 1) << c;
        EXPECT_GT(Count("sys_provinces", "level = 3 AND pid = " + city), 0) << c;
    }
    EXPECT_EQ(Count("sys_provinces", "level = 1 AND title LIKE '%广东%'"), 1);
    // Every row below the first level needs a parent exactly one level up. This finds rows with no
    // parent as well as rows that skip a level.
    EXPECT_EQ(Count("sys_provinces p", "p.level > 1 AND NOT EXISTS (SELECT 1 FROM sys_provinces q "
                                       "WHERE q.id = p.pid AND q.level = p.level - 1)"),
              0);

    EXPECT_GT(Count("mall_country", "pid = 0"), 0);
    EXPECT_EQ(Count("mall_country c", "c.pid <> 0 AND NOT EXISTS (SELECT 1 FROM mall_country r WHERE r.id = c.pid)"),
              0);
    // Looks only at rows directly under a root; the roots themselves may have codes of another
    // length.
    EXPECT_EQ(Count("mall_country c", "c.pid IN (SELECT id FROM mall_country WHERE pid = 0) "
                                      "AND CHAR_LENGTH(c.countries_countryCode) <> 2"),
              0);
    EXPECT_EQ(One("SELECT countries_name FROM mall_country WHERE countries_countryCode = 'FR' LIMIT 1"), "法国");

    EXPECT_GT(Count("mall_payment_method", "pay_way_id = 1 AND trans_currency = 'USD'"), 0);
    EXPECT_GT(Count("mall_scats", "parent_id = 0"), 0);
    // Here parent_id refers to the cid column, not to a row id.
    EXPECT_EQ(Count("mall_scats s", "s.parent_id <> 0 AND NOT EXISTS (SELECT 1 FROM mall_scats p WHERE p.cid = s.parent_id)"),
              0);
}

TEST_F(Install, RunningTheScriptAgainAddsNothing) {
    // Counts are taken now and not written as fixed numbers, since earlier tests may have added
    // rows of their own.
    long roles = Count("admin_role"), provinces = Count("sys_provinces"), configs = Count("admin_configs");
    // The second run also has to get past tables that already exist; an error there would fail the
    // test before any count is compared.
    testsupport::LoadSchema(*db_);
    EXPECT_EQ(Count("admin_role"), roles);
    EXPECT_EQ(Count("sys_provinces"), provinces);
    EXPECT_EQ(Count("admin_configs"), configs);
}

}  // namespace
}  // namespace schema_install_test
