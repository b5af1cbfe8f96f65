// The query forms beyond plain AND conditions: OR groups, left joins, HAVING, IN (subquery),
// locking reads, multi-row upserts, LIKE patterns and streamed reads; each by its SQL and by
// its result on real rows, and each refusing names outside the metadata.
#include <gtest/gtest.h>

#include "db/error.h"
#include "tests/db/db_env.h"

namespace dbtest {
namespace {

// Label is optional because a left join gives NULL for an item without a tag.
struct ItemTagLeft {
    int64_t Id = 0;
    std::string Name;
    std::optional<std::string> Label;
    static constexpr auto fields = std::tuple{
        rec::Field{"id", &ItemTagLeft::Id},
        rec::Field{"name", &ItemTagLeft::Name},
        rec::Field{"label", &ItemTagLeft::Label},
    };
};

// The field names match the selected columns, so a query must give its sum the alias "total" to be
// scanned into this record.
struct ShopTotal {
    int64_t ShopId = 0;
    int64_t Total = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"shop_id", &ShopTotal::ShopId},
        rec::Field{"total", &ShopTotal::Total},
    };
};

// Every test starts from the same five items in two shops and two tags. ids holds the items' ids
// in the order a to e, so ids[0] is a and ids[3] is d.
class FormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Fresh();
        // shop 1: a(qty 1) b(2) c(3); shop 2: d(10) e(20)
        const std::pair<int, const char*> rows[] = {{1, "a"}, {1, "b"}, {1, "c"}, {2, "d"}, {2, "e"}};
        int qty[] = {1, 2, 3, 10, 20};
        for (size_t i = 0; i < 5; ++i) {
            DoItem d = DoItem::Of(rows[i].first, rows[i].second);
            d.Qty = qty[i];
            ids.push_back(Items.Model().InsertAndGetId(d));
        }
        // Only a (red) and d (blue) are tagged, one in each shop. b, c and e are the rows without
        // a match in the join tests.
        Tags.Model().Insert(Tag{0, ids[0], "red", {}, {}});
        Tags.Model().Insert(Tag{0, ids[3], "blue", {}, {}});
    }

    // Sorts by name, so the comparisons don't depend on the order in which the server returns
    // rows.
    std::vector<std::string> Names(const db::Model& m) {
        std::vector<std::string> out;
        for (const auto& i : m.OrderAsc("name").All<Item>()) out.push_back(i.Name);
        return out;
    }

    // Turns the outcome of a call into a number: the code of a coded error, 500 for a
    // std::logic_error, 0 if nothing was thrown. In these tests 2002 goes with a name outside the
    // metadata and 500 with a form used wrongly. Other exceptions pass through and fail the test.
    static int64_t RefusedCode(const std::function<void()>& f) {
        try {
            f();
        } catch (const xerror::Error& e) {
            return e.Code();
        } catch (const std::logic_error&) {
            return 500;
        }
        return 0;
    }

    model::Context ctx = model::Context::Background();
    std::vector<int64_t> ids;
};

TEST_F(FormsTest, OrGroupsAreParenthesised) {
    auto q = Items.Ctx(ctx).Where("shop_id", 1);
    // Cond starts an empty set of conditions on the same table, and each such set becomes one
    // alternative. Conditions within a set are joined by AND.
    auto m = q.WhereOr({q.Cond().Where("name", "a"), q.Cond().WhereGTE("qty", 3).WhereLTE("qty", 10)});
    std::vector<db::Value> args;
    EXPECT_EQ(m.SelectSql(&args),
              "SELECT * FROM `t_item` WHERE `shop_id` = ? AND ((`name` = ?) OR (`qty` >= ? AND `qty` <= ?))");
    // The values follow the order of the "?" in the statement: the shop first, then those of each
    // alternative.
    EXPECT_EQ(args, (std::vector<db::Value>{1, "a", 3, 10}));
    // d (shop 2, qty 10) matches the second alternative but not the shop: the OR stays inside.
    EXPECT_EQ(Names(m), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(m.Count(), 2);

    // Refused in turn: an unknown column, conditions of another table, an alternative without
    // conditions and an empty list. The last two are not dropped silently, which would change the
    // rows a query matches.
    EXPECT_EQ(RefusedCode([&] { q.WhereOr({q.Cond().Where("nope", 1)}); }), 2002);
    EXPECT_EQ(RefusedCode([&] { q.WhereOr({Tags.Ctx(ctx).Where("label", "x")}); }), 500);
    EXPECT_EQ(RefusedCode([&] { q.WhereOr({q.Cond()}); }), 500);
    EXPECT_EQ(RefusedCode([&] { q.WhereOr({}); }), 500);
}

TEST_F(FormsTest, LeftJoinKeepsRowsWithoutMatch) {
    auto m = Items.Ctx(ctx).As("i").LeftJoin(kTag, "t", "t.item_id = i.id").Fields("i.id, i.name, t.label");
    EXPECT_EQ(m.Where("i.shop_id", 1).OrderAsc("i.id").SelectSql(),
              "SELECT `i`.`id`, `i`.`name`, `t`.`label` FROM `t_item` AS `i` LEFT JOIN `t_tag` AS `t` ON "
              "(`t`.`item_id` = `i`.`id`) WHERE `i`.`shop_id` = ? ORDER BY `i`.`id` ASC");
    auto rows = m.Where("i.shop_id", 1).OrderAsc("i.id").All<ItemTagLeft>();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Label, "red");
    EXPECT_FALSE(rows[1].Label);
    EXPECT_FALSE(rows[2].Label);
    // m was not changed by the Where calls above, so this count covers both shops. tag_id is never
    // NULL in t_tag, so a NULL here means that no tag was joined.
    EXPECT_EQ(m.WhereNull("t.tag_id").Count(), 3);  // b, c, e

    EXPECT_EQ(RefusedCode([&] { Items.Ctx(ctx).As("i").LeftJoin(kTag, "t", "t.nope = i.id"); }), 2002);
    // A join condition without a comparison is a wrong form, 500, while an unknown column in it
    // gives 2002.
    EXPECT_EQ(RefusedCode([&] { Items.Ctx(ctx).As("i").LeftJoin(kTag, "t", "t.item_id"); }), 500);
}

TEST_F(FormsTest, LeftJoinValuesNarrowTheJoinedRowsAndComeFirst) {
    // The label is tested in the ON part. In WHERE it would remove the items without that tag, and
    // the join would no longer keep them.
    auto joined = [&](const std::string& label) {
        return Items.Ctx(ctx)
            .As("i")
            .LeftJoin(kTag, "t", "t.item_id = i.id AND t.label = ?", {db::Value(label)})
            .Where("i.shop_id", 1);
    };
    auto m = joined("red").Fields("i.id, i.name, t.label").OrderAsc("i.id");
    std::vector<db::Value> args;
    EXPECT_EQ(m.SelectSql(&args),
              "SELECT `i`.`id`, `i`.`name`, `t`.`label` FROM `t_item` AS `i` LEFT JOIN `t_tag` AS `t` ON "
              "(`t`.`item_id` = `i`.`id` AND `t`.`label` = ?) WHERE `i`.`shop_id` = ? ORDER BY `i`.`id` ASC");
    // The join stands before WHERE in the statement, so "red" is bound ahead of the shop although
    // both are plain "?".
    EXPECT_EQ(args, (std::vector<db::Value>{"red", 1}));
    auto rows = m.All<ItemTagLeft>();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].Label, "red");
    EXPECT_FALSE(rows[1].Label);
    // a's red tag is not joined for "blue", and a stays, as every item of the shop does.
    auto blue = joined("blue").Fields("i.id, i.name, t.label").OrderAsc("i.id").All<ItemTagLeft>();
    ASSERT_EQ(blue.size(), 3u);
    EXPECT_FALSE(blue[0].Label);

    // Counts, sums and subqueries bind the join's values too, ahead of their own.
    EXPECT_EQ(joined("red").WhereNull("t.tag_id").Count(), 2);  // b, c
    // The only blue tag belongs to d in shop 2, so all three items of shop 1 are left without one.
    EXPECT_EQ(joined("blue").WhereNull("t.tag_id").Count(), 3);
    EXPECT_EQ(joined("red").WhereNotNull("t.tag_id").Sum("i.qty"), 1);  // a
    // Each of a, b and c forms a group of its own, and Count returns the number of groups.
    EXPECT_EQ(joined("red").Fields("i.id").GroupBy("i.id").Count(), 3);
    EXPECT_EQ(Items.Ctx(ctx).WhereIn("id", joined("red").WhereNotNull("t.tag_id").Fields("i.id")).Count(), 1);
    // A page's count column repeats the joins and conditions: their values bound twice, in order.
    auto counted = joined("red").WhereNull("t.tag_id").Fields("i.id, COUNT(*) OVER () AS matches").OrderAsc("i.id");
    // args still holds the values of the first statement; emptied so that only the new ones are
    // compared.
    args.clear();
    counted.SelectSql(&args);
    EXPECT_EQ(args, (std::vector<db::Value>{"red", 1, "red", 1}));
    db::Result page = counted.Limit(1).Select();
    ASSERT_EQ(page.Rows(), 1u);
    EXPECT_EQ(db::detail::CellInt(page.At(0, 1), "matches"), 2);  // b and c, one of them on the page

    // A "?" is a value, never a column, and the values match the "?" one for one.
    auto i = Items.Ctx(ctx).As("i");
    EXPECT_EQ(RefusedCode([&] { i.LeftJoin(kTag, "t", "t.label = ?", {}); }), 500);
    EXPECT_EQ(RefusedCode([&] { i.LeftJoin(kTag, "t", "t.label = ?"); }), 500);
    EXPECT_EQ(RefusedCode([&] { i.LeftJoin(kTag, "t", "t.item_id = i.id", {db::Value("x")}); }), 500);
    // The left side has to be a column, so a "?" there is refused as an unknown name, 2002, not as
    // a wrong number of values, 500.
    EXPECT_EQ(RefusedCode([&] { i.LeftJoin(kTag, "t", "? = t.label", {db::Value("x")}); }), 2002);
    EXPECT_EQ(RefusedCode([&] { i.LeftJoin(kTag, "t", "t.nope = ?", {db::Value("x")}); }), 2002);
}

TEST_F(FormsTest, HavingFiltersGroupsAndCountsThem) {
    // The totals are 1 + 2 + 3 = 6 for shop 1 and 10 + 20 = 30 for shop 2, so only shop 2 passes.
    auto m = Items.Ctx(ctx).Fields("shop_id, SUM(qty) AS total").GroupBy("shop_id").Having("total", db::Op::Gt, 10);
    std::vector<db::Value> args;
    EXPECT_EQ(m.SelectSql(&args),
              "SELECT `shop_id`, SUM(`qty`) AS `total` FROM `t_item` GROUP BY `shop_id` HAVING `total` > ?");
    EXPECT_EQ(args, (std::vector<db::Value>{10}));
    auto rows = m.All<ShopTotal>();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].ShopId, 2);
    EXPECT_EQ(rows[0].Total, 30);
    // Counts the groups left after HAVING, which is 1, and not the two items in that group.
    EXPECT_EQ(m.Count(), 1);
    // A second Having is joined by AND: shop 1 matches the new condition but its total of 6 still
    // fails the first.
    EXPECT_EQ(m.Having("shop_id", db::Op::Eq, 1).Count(), 0);

    // HAVING takes a selected alias or a grouped column. A name that is neither is refused, and so
    // is a comparison with a null value.
    EXPECT_EQ(RefusedCode([&] { m.Having("nope", db::Op::Gt, 1); }), 2002);
    EXPECT_EQ(RefusedCode([&] { m.Having("total", db::Op::Gt, db::Value()); }), 500);
}

TEST_F(FormsTest, CountAfterGroupByOnAnAlias) {
    // "shop" is no column of t_item. It is accepted because Fields has already introduced it as an
    // alias, so Fields must come before GroupBy.
    auto m = Items.Ctx(ctx).Fields("shop_id AS shop, COUNT(*) AS n").GroupBy("shop");
    EXPECT_EQ(m.Count(), 2);
    // The condition filters items before they are grouped: above 2 are c, d and e, still from two
    // shops, and above 10 only e is left, so one shop.
    EXPECT_EQ(m.WhereGT("qty", 2).Count(), 2);
    EXPECT_EQ(m.WhereGT("qty", 10).Count(), 1);
}

TEST_F(FormsTest, InSubquery) {
    // The subquery has to select exactly one column, and its values are bound where it stands in
    // the outer statement.
    auto tagged = Tags.Ctx(ctx).Fields("item_id").WhereIn("label", std::vector<std::string>{"red", "blue"});
    auto m = Items.Ctx(ctx).WhereIn("id", tagged);
    std::vector<db::Value> args;
    EXPECT_EQ(m.SelectSql(&args),
              "SELECT * FROM `t_item` WHERE `id` IN (SELECT `item_id` FROM `t_tag` WHERE `label` IN (?, ?))");
    EXPECT_EQ(args, (std::vector<db::Value>{"red", "blue"}));
    EXPECT_EQ(Names(m), (std::vector<std::string>{"a", "d"}));
    // NOT IN would match nothing if the subquery returned a NULL; item_id is declared NOT NULL, so
    // b and c are found.
    EXPECT_EQ(Names(Items.Ctx(ctx).Where("shop_id", 1).WhereNotIn("id", tagged)), (std::vector<std::string>{"b", "c"}));

    EXPECT_EQ(RefusedCode([&] { Items.Ctx(ctx).WhereIn("nope", tagged); }), 2002);
    EXPECT_EQ(RefusedCode([&] { Tags.Ctx(ctx).Fields("nope"); }), 2002);
    EXPECT_EQ(RefusedCode([&] { Items.Ctx(ctx).WhereIn("id", Tags.Ctx(ctx)); }), 500);  // no single column
}

TEST_F(FormsTest, LockingReadsHoldTheirRowsUntilTheTransactionEnds) {
    auto one = Items.Ctx(ctx).Where("id", ids[0]);
    EXPECT_EQ(one.ForUpdate().SelectSql(), "SELECT * FROM `t_item` WHERE `id` = ? FOR UPDATE");
    // Limit(1) is written with two bound values, the offset and the number of rows, and the lock
    // clause comes after it.
    EXPECT_EQ(one.Limit(1).LockShared().SelectSql(),
              "SELECT * FROM `t_item` WHERE `id` = ? LIMIT ?, ? LOCK IN SHARE MODE");
    // Outside a transaction a lock would end with its statement: refused.
    EXPECT_EQ(RefusedCode([&] { one.ForUpdate().All<Item>(); }), 500);

    for (bool exclusive : {true, false}) {
        SCOPED_TRACE(exclusive ? "FOR UPDATE" : "LOCK IN SHARE MODE");
        Items.Transaction(ctx, [&](model::Context& c, db::Tx&) {
            // The query must be built from c, the transaction's context, to run inside that
            // transaction. Looking up one primary key locks just that row, which leaves ids[1]
            // free below.
            auto q = Items.Ctx(c).Where("id", ids[0]);
            Item got = (exclusive ? q.ForUpdate() : q.LockShared()).One<Item>();
            EXPECT_EQ(got.Name, "a");
            // Another connection cannot take the row for writing meanwhile.
            try {
                // Called without the context, this runs outside the transaction. NOWAIT makes it
                // fail at once with 1205, the lock wait error, where it would otherwise wait for a
                // lock that this same thread holds.
                db::DB().Query("SELECT id FROM t_item WHERE id = ? FOR UPDATE NOWAIT", {ids[0]});
                ADD_FAILURE() << "the row was not locked";
            } catch (const db::DbError& e) {
                EXPECT_EQ(e.Number(), 1205u) << e.what();
            }
            // Another row is free.
            EXPECT_EQ(db::DB().Query("SELECT id FROM t_item WHERE id = ? FOR UPDATE NOWAIT", {ids[1]}).Rows(), 1u);
        });
        // Released at commit.
        EXPECT_EQ(db::DB().Query("SELECT id FROM t_item WHERE id = ? FOR UPDATE NOWAIT", {ids[0]}).Rows(), 1u);
    }
}

TEST_F(FormsTest, MultiRowUpsert) {
    auto m = Items.Ctx(ctx);
    // The unique key on shop and name decides: (1, a) exists and is updated, (1, z) is new and is
    // inserted.
    std::vector<db::Data> rows{db::Data{{"shop_id", 1}, {"name", "a"}, {"qty", 100}},
                               db::Data{{"shop_id", 1}, {"name", "z"}, {"qty", 7}}};
    db::ExecResult r = m.Upsert(rows);
    EXPECT_EQ(r.rowsAffected, 3);  // one changed (2) and one new (1)
    EXPECT_EQ(m.Where("name", "a").One<Item>().Qty, 100);
    EXPECT_EQ(m.Where("name", "z").One<Item>().Qty, 7);
    EXPECT_EQ(m.Count(), 6);

    // From records; an id of 0 is left to the database, keys find the existing rows.
    std::vector<DoItem> recs{DoItem::Of(2, "d"), DoItem::Of(2, "y")};
    recs[0].Qty = 11;
    recs[1].Qty = 12;
    m.Upsert(recs);
    EXPECT_EQ(m.Where("name", "d").One<Item>().Qty, 11);
    // The id is unchanged, so the existing row was updated in place and not deleted and inserted
    // again.
    EXPECT_EQ(m.Where("name", "d").One<Item>().Id, ids[3]);
    // d was already there and only y is new, so 6 becomes 7.
    EXPECT_EQ(m.Count(), 7);

    // An unknown column is refused with 2002 and an empty list of rows with 500.
    EXPECT_EQ(RefusedCode([&] { m.Upsert(std::vector<db::Data>{db::Data{{"nope", 1}}}); }), 2002);
    EXPECT_EQ(RefusedCode([&] { m.Upsert(std::vector<db::Data>{}); }), 500);
}

TEST_F(FormsTest, LikePatternWildcardsActWhileTheValueStaysBound) {
    DoItem d = DoItem::Of(3, "shop.example.com");
    Items.Model().Insert(d);
    // Differs from the first name only where that has a dot, so it shows which patterns take the
    // dot literally.
    Items.Model().Insert(DoItem::Of(3, "shopXexample.com"));
    Items.Model().Insert(DoItem::Of(3, "a_c"));
    auto m = Items.Ctx(ctx).Where("shop_id", 3);
    std::vector<db::Value> args;
    EXPECT_EQ(m.WhereLike("name", "%.example.com", db::Like::Pattern).SelectSql(&args),
              "SELECT * FROM `t_item` WHERE `shop_id` = ? AND `name` LIKE ?");
    // The pattern is bound as given, its "%" not escaped. args[0] is the shop.
    EXPECT_EQ(args[1], db::Value("%.example.com"));
    EXPECT_EQ(Names(m.WhereLike("name", "%.example.com", db::Like::Pattern)),
              (std::vector<std::string>{"shop.example.com"}));
    // In a pattern "_" stands for exactly one character, so it matches both the dot and the X.
    EXPECT_EQ(Names(m.WhereLike("name", "shop_example%", db::Like::Pattern)),
              (std::vector<std::string>{"shop.example.com", "shopXexample.com"}));
    // The literal forms still escape the wildcards.
    EXPECT_EQ(Names(m.WhereLike("name", "_", db::Like::Contains)), (std::vector<std::string>{"a_c"}));
    // A quote in the pattern is just a character of the bound value.
    EXPECT_EQ(m.WhereLike("name", "%' OR '1'='1", db::Like::Pattern).Count(), 0);
    EXPECT_EQ(RefusedCode([&] { m.WhereLike("nope", "%", db::Like::Pattern); }), 2002);
}

TEST_F(FormsTest, StreamedReadsHoldOneRowAtATime) {
    std::vector<db::Data> rows;
    // qty repeats the insertion index, so reading by id must yield 0, 1, 2 and so on.
    for (int i = 0; i < 2000; ++i) rows.push_back(db::Data{{"shop_id", 9}, {"name", "s" + std::to_string(i)}, {"qty", i}});
    Items.Model().Insert(rows);

    int64_t n = 0, sum = 0;
    Items.Ctx(ctx).Where("shop_id", 9).OrderAsc("id").Each<Item>([&](const Item& it) {
        // Comparing with the running count catches a row that is skipped, repeated or out of
        // order.
        EXPECT_EQ(it.Qty, n);
        ++n;
        sum += it.Qty;
    });
    EXPECT_EQ(n, 2000);
    EXPECT_EQ(sum, 1999 * 2000 / 2);

    // Keeps the largest number of rows passed to the callback at once. Ending at 1 shows both that
    // the callback ran and that it never got more than one row.
    size_t widest = 0;
    Items.Ctx(ctx).Where("shop_id", 9).Fields("id, qty").EachRow([&](const db::Result& row) {
        widest = std::max(widest, row.Rows());
        EXPECT_EQ(row.columns, (std::vector<std::string>{"id", "qty"}));
    });
    EXPECT_EQ(widest, 1u);

    // Stopping early leaves the connection usable, in a transaction too.
    int seen = 0;
    // An exception from the callback ends the read and reaches the caller unchanged, here with
    // 1990 rows not yet handed over.
    EXPECT_THROW(Items.Ctx(ctx).Where("shop_id", 9).Each<Item>([&](const Item&) {
        if (++seen == 10) throw std::runtime_error("enough");
    }),
                 std::runtime_error);
    EXPECT_EQ(Items.Ctx(ctx).Where("shop_id", 9).Count(), 2000);
    Items.Transaction(ctx, [&](model::Context& c, db::Tx&) {
        int k = 0;
        // The exception is caught inside the transaction's callback, so the transaction goes on
        // and commits.
        EXPECT_THROW(Items.Ctx(c).Where("shop_id", 9).Each<Item>([&](const Item&) {
            if (++k == 3) throw std::runtime_error("enough");
        }),
                     std::runtime_error);
        // Runs in the same transaction as the stopped read, so the rows left unread there must not
        // get in the way of the next statement.
        Items.Ctx(c).Where("shop_id", 9).Delete();
        EXPECT_EQ(Items.Ctx(c).Where("shop_id", 9).Count(), 0);
    });
    // Counted outside the transaction, this shows that the delete was committed.
    EXPECT_EQ(Items.Ctx(ctx).Where("shop_id", 9).Count(), 0);
}

}  // namespace
}  // namespace dbtest
