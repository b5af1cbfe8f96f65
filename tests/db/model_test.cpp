// The query model against the real database: conditions, pages, reads, writes, scanning.
#include <gtest/gtest.h>

#include <thread>

#include "db/error.h"
#include "tests/db/db_env.h"

namespace dbtest {
namespace {

// Runs the chained query model against a live database and checks both the SQL it builds and the
// rows that come back. Before each test the fixture calls Fresh(), and whole-table counts rely on
// no rows being left from earlier tests. A test then inserts rows, derives queries from a chain
// without altering it, and reads results into records whose `fields` tuple pairs column names with
// members. Where a time stamp matters, raw SQL first backdates the column so that a new stamp can
// be told from the old one. The last tests cover raw statements, compile-time limits on SQL text
// and long values.
struct PerShop {
    int64_t ShopId = 0;
    int64_t N = 0;
    double Total = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &PerShop::ShopId},
        rec::Field{"n", &PerShop::N},
        rec::Field{"total", &PerShop::Total},
    };
};

// Receives columns from both sides of a join: id and name from the item, label from the tag. The
// names in `fields` must match the selected column names, since the scan goes by name.
struct ItemTag {
    int64_t Id = 0;
    std::string Name;
    std::string Label;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &ItemTag::Id},
        rec::Field{"name", &ItemTag::Name},
        rec::Field{"label", &ItemTag::Label},
    };
};

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override { Fresh(); }

    // Quantities run from qtyFrom to qtyFrom + n - 1, so AddItems(1, 3) gives item-1-0 to item-1-2
    // with qty 1, 2, 3. A second call for the same shop would repeat the names, and
    // WritesOfEveryKind depends on a repeated shop and name being a duplicate.
    static void AddItems(int64_t shop, int n, int qtyFrom = 1) {
        for (int i = 0; i < n; ++i) {
            DoItem d;
            d.ShopId = shop;
            d.Name = "item-" + std::to_string(shop) + "-" + std::to_string(i);
            d.Qty = qtyFrom + i;
            Items.Model().Insert(d);
        }
    }

    model::Context ctx = model::Context::Background();
};

TEST_F(ModelTest, CountThenPageShareTheConditions) {
    AddItems(1, 25);
    AddItems(2, 5);
    // Shop 1 has qty 1..25, and dropping 1 and 2 leaves 23. Shop 2 also has rows with qty 3 or
    // more, so losing the shop condition would change the count.
    auto q = Items.Ctx(ctx).Where("shop_id", 1).WhereGTE("qty", 3);  // 23 rows
    std::string before = q.SelectSql();

    EXPECT_EQ(q.Count(), 23);
    auto page = q.OrderDesc("id").Page(2, 10).All<Item>();
    ASSERT_EQ(page.size(), 10u);
    for (size_t i = 0; i < page.size(); ++i) {
        EXPECT_EQ(page[i].ShopId, 1);
        EXPECT_GE(page[i].Qty, 3);
        if (i) {
            EXPECT_GT(page[i - 1].Id, page[i].Id);
        }
    }
    EXPECT_EQ(page.front().Qty, 15);  // qty 25..16 on page 1, 15..6 on page 2

    // The chain it was built from is unchanged, and order and page never change a count.
    EXPECT_EQ(q.SelectSql(), before);
    EXPECT_EQ(q.Count(), 23);
    EXPECT_EQ(q.OrderDesc("id").Page(3, 10).Count(), 23);
    // Two full pages use up 20 of the 23 rows, which leaves 3. No order is given here, so only the
    // size can be checked.
    EXPECT_EQ(q.Page(3, 10).All<Item>().size(), 3u);
    EXPECT_EQ(q.Page(0, 10).All<Item>().size(), 10u);  // page below 1 reads as 1
}

TEST_F(ModelTest, QueryRecordWithTwoFieldsIsTwoConditionsAndTwoColumns) {
    // Only the two assigned fields take part; the unset ones must yield neither a condition nor a
    // column. The same record serves below as a filter and then as update data.
    DoItem where;
    where.ShopId = 7;
    where.Name = "x";
    auto m = Items.Ctx(ctx).Where(where);
    EXPECT_EQ(m.WhereSql(), "`shop_id` = ? AND `name` = ?");
    ASSERT_EQ(m.WhereArgs().size(), 2u);
    EXPECT_EQ(m.WhereArgs()[0], db::Value(7));
    EXPECT_EQ(m.WhereArgs()[1], db::Value("x"));

    db::Data data = db::DataOf(where);
    ASSERT_EQ(data.Entries().size(), 2u);
    EXPECT_EQ(data.Entries()[0].column, "shop_id");
    EXPECT_EQ(data.Entries()[1].column, "name");

    // As update data only those two columns change (plus the update time the layer keeps).
    Item full;
    full.ShopId = 1;
    full.Name = "old";
    full.Qty = 9;
    full.Note = "keep";
    full.Price = 12.5;
    int64_t id = Items.Ctx(ctx).InsertAndGetId(full);
    // The insert has just stamped this column with the current time. Without moving it back to
    // 2000, the final check would pass even if Update left the column alone.
    db::DB().Exec("UPDATE t_item SET updated_at = '2000-01-01 00:00:00'");
    // The record is data here, not a filter: the row is chosen by id alone, and Qty, Note and
    // Price must survive because the record never set them.
    EXPECT_EQ(Items.Ctx(ctx).Where("id", id).Update(where), 1);
    Item got = Items.Ctx(ctx).Where("id", id).One<Item>();
    EXPECT_EQ(got.ShopId, 7);
    EXPECT_EQ(got.Name, "x");
    EXPECT_EQ(got.Qty, 9);
    EXPECT_EQ(got.Note, "keep");
    EXPECT_DOUBLE_EQ(got.Price, 12.5);
    ASSERT_TRUE(got.UpdatedAt);
    EXPECT_GT(got.UpdatedAt->unix, utility::DateTime::Parse("2020-01-01")->unix);
}

TEST_F(ModelTest, AwkwardValuesRoundTripUnchanged) {
    // The NUL case passes its length, 3 + 1 + 4 + 1 = 9, because building the string from the bare
    // literal would stop at the first NUL and lose the rest.
    const std::string values[] = {
        "it's \"quoted\"",
        "back\\slash\\",
        "100% _sure_",
        std::string("nul\0byte\0", 9),
        "emoji \xF0\x9F\x98\x80 and \xF0\x9D\x84\x9E",
        "'; DROP TABLE t_item; --",
        "",
    };
    int64_t shop = 1;
    for (const auto& v : values) {
        DoItem d;
        d.ShopId = shop++;
        d.Name = v;
        d.Note = v;
        Items.Ctx(ctx).Insert(d);
        // The value travels as a condition as well as stored data, so both directions are tested.
        // `shop` was already advanced by the insert, hence shop - 1 for the row just written.
        Item got = Items.Ctx(ctx).Where("name", v).Where("shop_id", shop - 1).One<Item>();
        EXPECT_EQ(got.Name, v);
        EXPECT_EQ(got.Note, v);
        EXPECT_EQ(got.Name.size(), v.size());
    }
    // A full count also shows that the DROP TABLE text was stored as plain data and the table is
    // still there.
    EXPECT_EQ(Items.Ctx(ctx).Count(), static_cast<int64_t>(std::size(values)));
}

TEST_F(ModelTest, LikeTreatsTheCallersWildcardsAsText) {
    // The names are near misses of each other: as a raw pattern, 50%_ would also match 50xyoff and
    // 5000off, and a_b would also match a!b and axb.
    for (const char* n : {"50%_off", "50xyoff", "5000off", "a!b", "a_b", "axb"}) {
        DoItem d;
        d.ShopId = 1;
        d.Name = n;
        Items.Ctx(ctx).Insert(d);
    }
    // Sorting by name gives the results a fixed order, so they can be compared with whole vectors.
    auto names = [&](std::string_view text, db::Like mode) {
        return Items.Ctx(ctx).WhereLike("name", text, mode).OrderAsc("name").Array<std::string>("name");
    };
    EXPECT_EQ(names("50%_", db::Like::Contains), std::vector<std::string>{"50%_off"});
    EXPECT_EQ(names("a_b", db::Like::Exact), std::vector<std::string>{"a_b"});
    EXPECT_EQ(names("a!b", db::Like::Exact), std::vector<std::string>{"a!b"});
    EXPECT_EQ(names("50", db::Like::Prefix), (std::vector<std::string>{"50%_off", "5000off", "50xyoff"}));
    EXPECT_EQ(names("off", db::Like::Suffix).size(), 3u);
}

TEST_F(ModelTest, ConditionForms) {
    AddItems(1, 5);  // qty 1..5
    auto base = Items.Ctx(ctx);
    // Each case holds its own chain derived from `base`, and the name is printed when its count is
    // wrong.
    struct Case {
        const char* name;
        db::Model m;
        int64_t want;
    };
    std::vector<int64_t> none;
    // With qty 1..5, the list {1, 5, 9} finds 2 rows because no row has 9. AddItems never sets
    // note, so all 5 rows count as null.
    Case cases[] = {
        {"equal", base.Where("qty", 3), 1},
        {"not", base.WhereNot("qty", 3), 4},
        {"gt", base.WhereGT("qty", 3), 2},
        {"gte", base.WhereGTE("qty", 3), 3},
        {"lt", base.WhereLT("qty", 3), 2},
        {"lte", base.WhereLTE("qty", 3), 3},
        {"in", base.WhereIn("qty", std::vector<int>{1, 5, 9}), 2},
        {"empty in matches nothing", base.WhereIn("qty", none), 0},
        {"not in", base.WhereNotIn("qty", std::vector<int>{1, 5}), 3},
        {"empty not in matches all", base.WhereNotIn("qty", none), 5},
        {"null", base.WhereNull("note"), 5},
        {"not null", base.WhereNotNull("note"), 0},
        {"qualified", base.Where("t_item.shop_id", 1), 5},
        {"case of the column", base.Where("SHOP_ID", 1), 5},
    };
    for (auto& c : cases) EXPECT_EQ(c.m.Count(), c.want) << c.name;
    // An empty IN list also protects writes.
    EXPECT_EQ(base.WhereIn("id", none).Delete(), 0);
    // Still 5 after all those derived chains and the delete: none of the conditions stuck to
    // `base`, and no row was removed.
    EXPECT_EQ(base.Count(), 5);
}

// The coded error 2002 a refused name answers, with the name after "::".
template <class F>
std::string RefusedName(F&& f) {
    // Only xerror::Error is caught, so another exception type escapes and fails the test. If
    // nothing is thrown, a failure is recorded and the empty result makes the caller's comparison
    // fail as well.
    try {
        f();
    } catch (const xerror::Error& e) {
        EXPECT_EQ(e.Code(), xerror::REQUEST_PARAMETER_WRONG.Code());
        // The name starts two characters after the position found, past both colons, so a message
        // ending in "::nope" gives "nope". A message without the separator gives an empty string.
        auto pos = e.Message().find("::");
        return pos == std::string::npos ? "" : e.Message().substr(pos + 2);
    }
    ADD_FAILURE() << "not refused";
    return "";
}

TEST_F(ModelTest, IdentifiersOutsideTheMetadataAreRefused) {
    auto m = Items.Ctx(ctx);
    // Covers an unknown column, SQL appended to a valid name, a name already in backquotes, a
    // foreign table qualifier, and the right table with a wrong column.
    const char* bad[] = {"nope", "id; DROP TABLE t_item", "`id`", "other.id", "t_item.nope"};
    for (const char* b : bad) {
        EXPECT_EQ(RefusedName([&] { m.Where(b, 1); }), b);
        EXPECT_EQ(RefusedName([&] { m.OrderBy(b); }), b);
    }
    // The order text is taken apart at commas, so the valid "id desc" does not shield the second
    // item. Its first word is what gets reported; in the next check the column is valid but the
    // direction is not, and the whole item is reported.
    EXPECT_EQ(RefusedName([&] { m.OrderBy("id desc, (select 1)"); }), "(select");
    EXPECT_EQ(RefusedName([&] { m.OrderBy("id sideways"); }), "id sideways");
    EXPECT_EQ(RefusedName([&] { m.Where("id", 1).Update(db::Data{{"nope", 1}}); }), "nope");
    // Misuse by the calling code is a logic error, not a database failure.
    EXPECT_THROW(m.Fields("SLEEP(1)"), std::logic_error);
    EXPECT_THROW(m.As("a b"), std::logic_error);
    // Accepted order text is rebuilt rather than passed through: names come out in backquotes and
    // directions in upper case.
    EXPECT_EQ(m.OrderBy("shop_id asc, id DESC").SelectSql(), "SELECT * FROM `t_item` ORDER BY `shop_id` ASC, `id` DESC");
    // Writes without conditions are refused.
    EXPECT_THROW(m.Delete(), std::logic_error);
    EXPECT_THROW(m.Update(db::Data{{"qty", 1}}), std::logic_error);
    // A refusal is no database failure: Mapped passes it unchanged.
    EXPECT_THROW(db::Mapped([&] { m.Delete(); }), std::logic_error);
}

TEST_F(ModelTest, ReadsOfEveryShape) {
    Item a;
    a.ShopId = 3;
    a.Name = "a";
    a.Price = 19.99;
    a.Qty = 2;
    a.Money = 1.23456;
    // The largest unsigned 64-bit value, 2^64 - 1, which would not survive a detour through a
    // signed integer or a double.
    a.Big = 18446744073709551615ull;
    a.Ratio = 0.1;
    a.Flag = true;
    a.ImageUrl1 = "http://img/1.png";
    int64_t id = Items.Ctx(ctx).InsertAndGetId(a);
    EXPECT_GT(id, 0);

    Item got = Items.Ctx(ctx).Where("id", id).One<Item>();
    EXPECT_EQ(got.Id, id);
    EXPECT_DOUBLE_EQ(got.Price, 19.99);
    EXPECT_DOUBLE_EQ(got.Money, 1.23456);
    EXPECT_EQ(got.Big, 18446744073709551615ull);
    EXPECT_DOUBLE_EQ(got.Ratio, 0.1);
    EXPECT_TRUE(got.Flag);
    EXPECT_EQ(got.ImageUrl1, "http://img/1.png");  // column image_url1, field "image_url_1"
    EXPECT_FALSE(got.Note.has_value());            // NULL stays absent
    ASSERT_TRUE(got.CreatedAt && got.UpdatedAt);   // stamped on insert
    // Allows 5 seconds either way between the stamp and the clock read here.
    EXPECT_LE(std::abs(got.CreatedAt->unix - utility::DateTime::Now().unix), 5);

    // The same empty result in four shapes: One throws, First gives an empty optional, All gives
    // an empty vector, and NullIfEmpty turns that vector into an absent value.
    EXPECT_THROW(Items.Ctx(ctx).Where("id", id + 100).One<Item>(), db::NoRows);
    EXPECT_FALSE(Items.Ctx(ctx).Where("id", id + 100).First<Item>());
    EXPECT_TRUE(Items.Ctx(ctx).Where("id", id + 100).All<Item>().empty());
    EXPECT_FALSE(db::NullIfEmpty(Items.Ctx(ctx).Where("id", id + 100).All<Item>()));

    EXPECT_EQ(Items.Ctx(ctx).Where("id", id).Value<std::string>("name"), "a");
    EXPECT_EQ(Items.Ctx(ctx).Where("id", id).Value<int64_t>("MAX(qty)"), 2);
    EXPECT_FALSE(Items.Ctx(ctx).Where("id", id).Value<std::string>("note"));  // NULL
    EXPECT_DOUBLE_EQ(Items.Ctx(ctx).Sum("price"), 19.99);
    // SQL's SUM over no rows is NULL; the model must answer 0 instead.
    EXPECT_DOUBLE_EQ(Items.Ctx(ctx).Where("id", 0).Sum("price"), 0);

    db::Row row = Items.Ctx(ctx).Where("id", id).Fields("id, name AS title").OneMap();
    EXPECT_EQ(row.size(), 2u);
    EXPECT_EQ(row["title"], db::Value("a"));
    EXPECT_EQ(row["id"], db::Value(id));
}

TEST_F(ModelTest, GroupByWithAggregates) {
    AddItems(1, 3);  // qty 1..3
    AddItems(2, 2);  // qty 1..2
    AddItems(3, 1);
    auto q = Items.Ctx(ctx).Fields("shop_id, COUNT(*) AS n, SUM(qty) AS total").GroupBy("shop_id");
    // Ordering by the alias n puts shop 1 first with 3 rows, and its total is 1 + 2 + 3 = 6.
    auto rows = q.OrderBy("n desc").All<PerShop>();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].ShopId, 1);
    EXPECT_EQ(rows[0].N, 3);
    EXPECT_DOUBLE_EQ(rows[0].Total, 6);
    // Counts the 3 groups, not the 6 rows beneath them.
    EXPECT_EQ(q.Count(), 3);  // groups
    EXPECT_EQ(Items.Ctx(ctx).Fields("COUNT(DISTINCT shop_id) AS shops").Value<int>(), 3);
}

TEST_F(ModelTest, JoinedRowsScanByName) {
    Item it;
    it.ShopId = 1;
    it.Name = "shirt";
    int64_t id = Items.Ctx(ctx).InsertAndGetId(it);
    Tags.Ctx(ctx).Insert(std::vector<Tag>{{0, id, "red", {}, {}}, {0, id, "blue", {}, {}}});
    auto rows = Items.Ctx(ctx)
                    .As("a")
                    .InnerJoin(kTag, "b", "a.id = b.item_id")
                    .Fields("a.id, a.name, b.label")
                    .Where("b.label", "blue")
                    .All<ItemTag>();
    // The item has two tags, so the join alone gives two rows; the label condition leaves the blue
    // one.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Id, id);
    EXPECT_EQ(rows[0].Name, "shirt");
    EXPECT_EQ(rows[0].Label, "blue");

    // Table-qualified fields without aliases, every column of the joined table.
    auto tags = Tags.Ctx(ctx)
                    .InnerJoin(kItem, "t_item.id = t_tag.item_id")
                    .Fields("t_tag.tag_id, t_item.*")
                    .Where("t_tag.item_id", id)
                    .OrderAsc("t_tag.tag_id")
                    .All<Item>();
    // One row per tag, each repeating the item's columns.
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[1].Name, "shirt");
}

TEST_F(ModelTest, WritesOfEveryKind) {
    auto m = Items.Ctx(ctx);
    DoItem d;
    d.ShopId = 1;
    d.Name = "dup";
    d.Qty = 1;
    m.Insert(d);

    // Insert-ignore: a duplicate changes nothing and is no error.
    d.Qty = 2;
    EXPECT_EQ(m.InsertIgnore(d).rowsAffected, 0);
    EXPECT_EQ(m.Where("name", "dup").Value<int>("qty"), 1);

    // Upsert: the given columns are overwritten, the insert time stays.
    db::DB().Exec("UPDATE t_item SET created_at = '2001-02-03 04:05:06'");
    d.Qty = 5;
    m.Upsert(d);
    Item got = m.Where("name", "dup").One<Item>();
    EXPECT_EQ(got.Qty, 5);
    // The backdated value must come back; a new insert stamp would show the current time.
    EXPECT_EQ(got.CreatedAt->Format(), "2001-02-03 04:05:06");
    EXPECT_EQ(m.Count(), 1);

    // Multi-row insert; a row may leave out a column.
    std::vector<db::Data> rows{db::Data{{"shop_id", 2}, {"name", "r1"}, {"qty", 7}}, db::Data{{"shop_id", 2}, {"name", "r2"}}};
    EXPECT_EQ(m.Insert(rows).rowsAffected, 2);
    // Row r2 gave no qty and must add nothing to the sum, leaving the 7 of r1.
    EXPECT_DOUBLE_EQ(m.Where("shop_id", 2).Sum("qty"), 7);
    EXPECT_THROW(m.Insert(std::vector<db::Data>{}), std::logic_error);

    // Update from a column map and an atomic expression.
    std::map<std::string, db::Value> cols{{"money", 10}, {"qty", 3}};
    EXPECT_EQ(m.Where("name", "r1").Update(cols), 1);
    // The server computes 10 - 3.333333 = 6.666667 and rounds it to five places, 6.66667. The
    // amount is bound to the placeholder, not written into the expression.
    m.Where("name", "r1").Update(db::Data().Set("money", db::Expr{"ROUND(`money` - ?, 5)", {3.333333}}));
    EXPECT_DOUBLE_EQ(m.Where("name", "r1").One<Item>().Money, 6.66667);

    // Delete by conditions.
    EXPECT_EQ(m.Where("shop_id", 2).Delete(), 2);
    EXPECT_EQ(m.Count(), 1);
}

TEST_F(ModelTest, ConcurrentAtomicChargesBothLand) {
    Item shop;
    shop.Name = "shop";
    shop.Money = 10;
    int64_t id = Items.Model().InsertAndGetId(shop);
    // The subtraction happens inside the UPDATE, so the server applies the charges one after the
    // other. Reading the money first and writing back a result could lose one of them. Each thread
    // has its own context.
    auto charge = [&](double amount) {
        model::Context c = model::Context::Background();
        Items.Ctx(c).Where("id", id).Update(db::Data().Set("money", db::Expr{"ROUND(`money` - ?, 5)", {amount}}));
    };
    std::thread t1(charge, 1.5), t2(charge, 2.25);
    t1.join();
    t2.join();
    // 10 - 1.5 - 2.25 = 6.25 in either order.
    EXPECT_DOUBLE_EQ(Items.Model().Where("id", id).One<Item>().Money, 6.25);
}

TEST_F(ModelTest, TimeColumnsStampedOnInsertAndUpdate) {
    Tags.Ctx(ctx).Insert(Tag{0, 1, "x", {}, {}});
    // Both columns are moved to 2000 so the update can be seen to renew update_at and leave
    // create_at alone.
    db::DB().Exec("UPDATE t_tag SET create_at = '2000-01-01 00:00:00', update_at = '2000-01-01 00:00:00'");
    Tags.Ctx(ctx).Where("item_id", 1).Update(db::Data{{"label", "y"}});
    Tag t = Tags.Ctx(ctx).Where("item_id", 1).One<Tag>();
    EXPECT_EQ(t.Label, "y");
    EXPECT_EQ(t.CreateAt->Format(), "2000-01-01 00:00:00");
    EXPECT_GT(t.UpdateAt->unix, utility::DateTime::Parse("2020-01-01")->unix);
}

// Raw SQL is a compile-time text: a string built at run time does not compile (nor does a
// non-constant char pointer, which the consteval constructor refuses, beyond what a trait sees).
template <class S>
concept RawQueryTakes = requires(db::Database& d, S s) { d.Query(s); };
// The empty braces fill the parameter for bound values, so the check turns on the type of the SQL
// text.
template <class S>
concept RawExecTakes = requires(db::Database& d, S s) { d.Exec(s, {}); };
// These hold at compile time: an overload that accepted run-time strings would break the build,
// not just a test run.
static_assert(!RawQueryTakes<std::string> && !RawQueryTakes<std::string_view>);
static_assert(!RawExecTakes<std::string> && !RawExecTakes<std::string_view>);
static_assert(!std::is_constructible_v<db::Sql, std::string> && !std::is_constructible_v<db::Sql, std::string_view>);

TEST_F(ModelTest, RawStatementsAndScripts) {
    db::DB().ExecScript("INSERT INTO t_counter VALUES (1, 1); INSERT INTO t_counter VALUES (2, 2);");
    db::Result r = db::DB().Query("SELECT SUM(n) AS s FROM t_counter WHERE id IN (?, ?)", {1, 2});
    ASSERT_EQ(r.Rows(), 1u);
    EXPECT_EQ(r.At(0, 0).text, "3");  // SUM of integers is a DECIMAL
    // The first statement takes effect although the second fails: row 3 stays and is counted by
    // the delete below.
    EXPECT_THROW(db::DB().ExecScript("INSERT INTO t_counter VALUES (3, 3); INSERT INTO nope VALUES (1);"), db::DbError);
    // The text of a release script file is the one run-time SQL the layer takes.
    std::string fromFile = "INSERT INTO t_counter VALUES (4, 4);\nINSERT INTO t_counter VALUES (5, 5);\n";
    db::DB().ExecScript(db::ScriptText(fromFile, "patch.sql"));
    // Removes the rows with n from 1 to 5: two from the first script, one from the failed script
    // and two from the file text.
    EXPECT_EQ(db::DB().Exec("DELETE FROM t_counter WHERE n >= ?", {1}).rowsAffected, 5);
}

TEST_F(ModelTest, LongValuesAreReadWhole) {
    std::string big(60000, 'x');  // TEXT holds up to 64 KiB
    // A NUL inside the text would cut the value at 12345 characters if it were read as a C string.
    big[12345] = '\0';
    DoItem d;
    d.Name = "big";
    d.Note = big;
    Items.Ctx(ctx).Insert(d);
    // A short value follows the long one, so bytes left over from the previous row would show up
    // in the comparison.
    d.Name = "small";
    d.Note = "s";
    Items.Ctx(ctx).Insert(d);
    auto all = Items.Ctx(ctx).OrderAsc("id").All<Item>();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].Note, big);
    EXPECT_EQ(all[1].Note, "s");
}

}  // namespace
}  // namespace dbtest
