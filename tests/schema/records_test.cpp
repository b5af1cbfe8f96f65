// The generated records agree with the table metadata, carry the documented JSON names and match
// result columns by name regardless of case and underscores.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/dao/admin_configs.h"
#include "app/dao/admin_trans.h"
#include "app/dao/internal/admin_member_post.h"
#include "app/dao/internal/all_tables.h"
#include "app/dao/internal/mall_country.h"
#include "app/dao/internal/mall_goods.h"
#include "app/dao/internal/mall_goods_sub.h"
#include "app/dao/internal/mall_order_waybill.h"
#include "app/dao/mall_order.h"
#include "app/model/do/mall_shop_configs.h"
#include "app/model/entity/mall_country.h"
#include "app/model/entity/mall_goods.h"
#include "app/model/entity/mall_order.h"
#include "app/model/entity/mall_order_waybill.h"
#include "app/model/entity/mall_trans.h"
#include "app/model/entity/mall_trans_task.h"
#include "tests/schema/record_fields.h"
#include "utility/record/record_json.h"

namespace schema_records_test {
namespace {

using schematest::FieldInfo;
using schematest::Holds;
using schematest::HoldsFor;

// Linear search by exact name over the metadata list. An unknown name gives null, which CheckTable
// turns into a fatal failure for that table before using the pointer.
const db::TableMeta* FindMeta(std::string_view table) {
    for (const auto* m : dao::internal::AllTables())
        if (m->name == table) return m;
    return nullptr;
}

// The defaulted comparison orders by table, then column, then JSON name. It lets a std::set hold
// these triples and lets two such sets be compared with EXPECT_EQ.
struct Exception {
    std::string table, column, json;
    auto operator<=>(const Exception&) const = default;
};

// Compares both records of one table with its metadata position by position, so a column moved in
// only one of them fails even if all the names are still there. Naming differences are not
// failures here: they collect in the caller's set, which is judged once after the last table.
void CheckTable(std::string_view table, std::string_view doTable, std::span<const FieldInfo> row,
                std::span<const FieldInfo> query, std::set<Exception>& exceptions) {
    SCOPED_TRACE(std::string(table));
    const db::TableMeta* meta = FindMeta(table);
    // The fatal checks protect what follows: the pointer is dereferenced next, and the loop
    // indexes three sequences by the row record's size. A failed ASSERT returns from this function
    // only, so the caller still goes on to the next table.
    ASSERT_NE(meta, nullptr);
    ASSERT_EQ(row.size(), meta->columns.size());
    ASSERT_EQ(query.size(), meta->columns.size());
    // The left side is the name the query record declares for itself, the right side the name from
    // the table list. A record bound to another table shows up here.
    EXPECT_EQ(doTable, table);
    std::set<std::string> normalized;
    for (size_t i = 0; i < row.size(); ++i) {
        const db::ColumnMeta& col = meta->columns[i];
        SCOPED_TRACE(std::string(col.name));
        EXPECT_EQ(row[i].column, col.name);
        EXPECT_EQ(query[i].column, col.name);
        // A result column named as stored finds the field whatever the case and underscores.
        EXPECT_EQ(rec::NormalizeKey(row[i].json), rec::NormalizeKey(col.name));
        // Matching ignores case and underscores, so two columns of one table such as pdfUrl and
        // pdf_url would share a key and a result column could not be assigned to one field. A
        // repeated key makes insert return false.
        EXPECT_TRUE(normalized.insert(rec::NormalizeKey(col.name)).second) << "ambiguous";
        EXPECT_EQ(row[i].holds, HoldsFor(col.kind));
        EXPECT_EQ(query[i].holds, HoldsFor(col.kind));
        // Every query field has to be able to be unset, so that a condition on 0 or on empty text
        // differs from no condition.
        EXPECT_TRUE(query[i].optional);
        EXPECT_EQ(query[i].json, row[i].json);
        // Holds in both directions: a date or time column must be nullable, and a column of
        // another kind must not be.
        EXPECT_EQ(col.nullable, col.kind == db::Kind::DateTime || col.kind == db::Kind::Date);
        // This comparison is exact, unlike the normalized one above: md5key against md_5_key
        // passes there and is recorded here.
        if (row[i].json != col.name)
            exceptions.insert({std::string(table), std::string(col.name), std::string(row[i].json)});
    }
}

TEST(Records, EveryTableAgreesWithItsMetadata) {
    std::set<Exception> exceptions;  // (table, column, JSON name) where the JSON name differs
    auto rows = schematest::RowRecordFields();
    auto queries = schematest::QueryRecordFields();
    ASSERT_EQ(rows.size(), dao::internal::AllTables().size());
    ASSERT_EQ(queries.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // The two lists are paired by index, so they must run in the same table order. A mismatch
        // stops the test, since each later pair would mix two tables.
        ASSERT_EQ(rows[i].table, queries[i].table);
        CheckTable(rows[i].table, queries[i].recordTable, rows[i].fields, queries[i].fields, exceptions);
    }
    // The JSON names that differ from the stored column names are exactly these.
    std::set<Exception> want = {
        {"admin_trans", "md5key", "md_5_key"},
        {"mall_trans", "md5key", "md_5_key"},
        {"mall_trans_task", "md5", "md_5"},
        {"mall_trans_task_unique", "md5", "md_5"},
        {"mall_member_token_end", "token_md5", "token_md_5"},
        {"mall_country", "languageMap", "language_map"},
        {"mall_country", "countries_countryCode", "countries_country_code"},
        {"mall_country", "countries_countryIcon", "countries_country_icon"},
        {"mall_country", "countries_languageMap", "countries_language_map"},
        {"mall_country", "countries_libraryNodes_name", "countries_library_nodes_name"},
        {"mall_country", "countries_libraryNodes_code", "countries_library_nodes_code"},
        {"mall_country", "countries_libraryNodes_pCode", "countries_library_nodes_p_code"},
        {"mall_country", "countries_libraryNodes_gCode", "countries_library_nodes_g_code"},
        {"mall_order_waybill", "incrementId", "increment_id"},
        {"mall_order_waybill", "pdfUrlToken", "pdf_url_token"},
        {"mall_order_waybill", "pdfUrl", "pdf_url"},
        {"mall_order_waybill", "trackingNumber", "tracking_number"},
        {"mall_order_waybill", "pdfContent", "pdf_content"},
    };
    // Adds eight entries, four for each table, for example image_url1 with the JSON name
    // image_url_1.
    for (const char* t : {"mall_goods", "mall_goods_sub"})
        for (int n = 1; n <= 4; ++n)
            want.insert({t, "image_url" + std::to_string(n), "image_url_" + std::to_string(n)});
    // Set equality catches both a new, unlisted difference and a listed one that no longer occurs.
    EXPECT_EQ(exceptions, want);
}

TEST(Records, AllTablesInAlphabeticalOrder) {
    auto all = dao::internal::AllTables();
    // Adding or removing a table means changing this count.
    ASSERT_EQ(all.size(), 121u);
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](auto* a, auto* b) { return a->name < b->name; }));
    // The sort check accepts equal neighbours, so duplicates need their own check. Looking at
    // neighbours is enough because equal names are adjacent in a sorted list.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end(), [](auto* a, auto* b) { return a->name == b->name; }),
              all.end());
    for (const auto* m : all) EXPECT_EQ(m->group, "default") << m->name;
}

TEST(Records, TimeColumnsKeptByTheDataLayer) {
    std::set<std::string> created, updated;
    for (const auto* m : dao::internal::AllTables()) {
        // An empty name means that the table has no such column, so only tables with one enter the
        // set, as "table.column".
        if (!m->createdAt.empty()) created.insert(std::string(m->name) + "." + std::string(m->createdAt));
        if (!m->updatedAt.empty()) updated.insert(std::string(m->name) + "." + std::string(m->updatedAt));
    }
    std::set<std::string> both = {"admin_dept", "admin_member", "admin_menu", "admin_notice", "admin_post",
                                  "admin_role", "admin_submember", "sys_config", "sys_dict_data",
                                  "sys_dict_type", "sys_log"};
    // Tables with only a creation time, plus mall_ships, whose columns are spelled create_at and
    // update_at and so can't come from the loop below.
    std::set<std::string> wantCreated = {"admin_menu_perms.created_at", "sys_resources.created_at",
                                         "mall_ships.create_at"};
    std::set<std::string> wantUpdated = {"mall_ships.update_at"};
    for (const auto& t : both) {
        wantCreated.insert(t + ".created_at");
        wantUpdated.insert(t + ".updated_at");
    }
    EXPECT_EQ(created, wantCreated);
    EXPECT_EQ(updated, wantUpdated);
}

TEST(Records, MetadataOfOneTable) {
    const auto& m = dao::internal::meta::MallOrder;
    EXPECT_EQ(m.name, "mall_order");
    EXPECT_EQ(m.primaryKey, "id");
    // Fatal, because the next lines dereference the result of the same lookup.
    ASSERT_NE(m.Find("id"), nullptr);
    EXPECT_TRUE(m.Find("id")->autoIncrement);
    EXPECT_TRUE(m.Find("id")->primary);
    EXPECT_EQ(m.Find("paid_time")->kind, db::Kind::DateTime);
    EXPECT_EQ(m.Find("payment")->kind, db::Kind::Decimal);
    EXPECT_FALSE(m.Has("image_url1"));
    EXPECT_EQ(dao::internal::meta::AdminConfigs.primaryKey, "name");
    // The primary key name can be empty, so code that builds a condition from it has to allow for
    // that.
    EXPECT_EQ(dao::internal::meta::AdminMemberPost.primaryKey, "");
    EXPECT_EQ(dao::internal::meta::MallGoodsSub.primaryKey, "good_id");
    // primaryKey names a single column, good_id, yet view_id is flagged primary too. The
    // per-column flag is what shows the whole key.
    EXPECT_TRUE(dao::internal::meta::MallGoodsSub.Find("view_id")->primary);
}

TEST(Records, AccessorsAndColumnNames) {
    EXPECT_EQ(dao::MallOrder.Table(), "mall_order");
    EXPECT_EQ(dao::MallOrder.Group(), "default");
    // Compares addresses: the accessor must hand out the shared metadata object itself, not an
    // equal copy.
    EXPECT_EQ(&dao::MallOrder.Meta(), &dao::internal::meta::MallOrder);
    EXPECT_EQ(dao::MallOrder.Columns().OrderId, "order_id");
    EXPECT_EQ(dao::MallOrder.Columns().ShopId, "shop_id");
    EXPECT_EQ(dao::AdminTrans.Columns().Md5Key, "md5key");
    EXPECT_EQ(dao::AdminConfigs.Columns().Name, "name");
    // Column constants keep the stored spelling, image_url1, because they go into SQL. The JSON
    // name image_url_1 would not match a column.
    EXPECT_EQ(dao::internal::MallGoodsColumns{}.ImageUrl1, "image_url1");
    EXPECT_EQ(dao::internal::MallCountryColumns{}.CountriesCountryCode, "countries_countryCode");
    EXPECT_EQ(dao::internal::MallOrderWaybillColumns{}.IncrementId, "incrementId");
}

TEST(Records, JsonNames) {
    entity::MallGoods goods;
    goods.ImageUrl1 = "a.png";
    rec::Json g = rec::ToJson(goods);
    EXPECT_EQ(g["image_url_1"], "a.png");
    EXPECT_FALSE(g.contains("image_url1"));
    EXPECT_EQ(g.begin().key(), "good_id");  // keys in column order

    entity::MallTrans trans;
    trans.Md5Key = "abc";
    rec::Json t = rec::ToJson(trans);
    EXPECT_EQ(t["md_5_key"], "abc");
    EXPECT_FALSE(t.contains("md5key"));

    entity::MallTransTask task;
    task.Md5 = "f00";
    EXPECT_EQ(rec::ToJson(task)["md_5"], "f00");

    entity::MallOrderWaybill waybill;
    waybill.TrackingNumber = "TN1";
    waybill.PdfUrl = "https://x/label.pdf";
    rec::Json w = rec::ToJson(waybill);
    EXPECT_EQ(w["tracking_number"], "TN1");
    EXPECT_EQ(w["pdf_url"], "https://x/label.pdf");
    EXPECT_FALSE(w.contains("trackingNumber"));

    entity::MallCountry country;
    country.CountriesCountryCode = "FR";
    rec::Json c = rec::ToJson(country);
    EXPECT_EQ(c["countries_country_code"], "FR");
    // This field was never set, yet its key must be present: unset fields are written out, not
    // dropped.
    EXPECT_TRUE(c.contains("countries_library_nodes_p_code"));
    EXPECT_TRUE(c.contains("language_map"));
}

TEST(Records, DateTimesAsTextOrNull) {
    entity::MallOrder order;
    order.PaidTime = utility::DateTime::Parse("2024-05-01 10:00:00");
    ASSERT_TRUE(order.PaidTime);
    rec::Json j = rec::ToJson(order);
    EXPECT_EQ(j["paid_time"], "2024-05-01 10:00:00");
    EXPECT_TRUE(j["create_time"].is_null());

    // Decodes the JSON just produced, so text and null must both survive the round trip: the paid
    // time comes back equal, and the null creation time comes back as an empty optional.
    entity::MallOrder back;
    ASSERT_TRUE(rec::Decode(j, back));
    EXPECT_EQ(back.PaidTime, order.PaidTime);
    EXPECT_FALSE(back.CreateTime);
}

TEST(Records, QueryRecordFieldsStartEmpty) {
    do_::MallShopConfigs where;
    where.ShopId = 7;
    where.Name = "lang";
    int set = 0;
    // Adds 1 for each field that holds a value, whatever that value is. Only ShopId and Name were
    // assigned, so the sum is 2, and a field with a preset default would raise it.
    rec::ForEachField(where, [&](const auto&, const auto& v) { set += v.has_value(); });
    EXPECT_EQ(set, 2);
    EXPECT_EQ(do_::MallShopConfigs::orm, "table:mall_shop_configs, do:true");
}

}  // namespace
}  // namespace schema_records_test
