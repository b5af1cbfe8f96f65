// A page that carries the count of all its matches in a column ("COUNT(*) OVER ()"): every
// condition counts, whenever it was added, the count's bound values line up with the page's
// own, rows scan as without it, and with groups it counts the groups.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "db/result.h"
#include "tests/db/db_env.h"

namespace dbcount {
namespace {

using dbtest::Item;
using dbtest::Items;

struct Matches {
    int64_t N = 0;
    static constexpr auto fields = std::tuple{rec::Field{"matches", &Matches::N}};
};

class CountColumn : public ::testing::Test {
protected:
    void SetUp() override {
        dbtest::Fresh();
        for (int64_t shop : {1, 2})
            for (int i = 0; i < (shop == 1 ? 25 : 5); ++i) {
                dbtest::DoItem d;
                d.ShopId = shop;
                d.Name = "item-" + std::to_string(shop) + "-" + std::to_string(i);
                d.Qty = 1 + i;
                Items.Model().Insert(d);
            }
    }

    model::Context ctx = model::Context::Background();
};

TEST_F(CountColumn, EveryRowOfAPageCarriesTheCountOfAllMatches) {
    // The LIKE and the range bind around the shop's value.
    auto q = Items.Ctx(ctx).WhereLike("name", "item-1-").Where("shop_id", 1);
    auto counted = q.Fields("*, COUNT(*) over () AS matches");
    struct Case {
        const char* name;
        db::Model page;
        size_t rows;
        int firstQty;
        int64_t matches;
    } cases[] = {
        {"page 2 of 10", counted.WhereGTE("qty", 3).OrderDesc("id").Page(2, 10), 10, 15, 23},
        {"the last page", counted.WhereGTE("qty", 3).OrderDesc("id").Page(3, 10), 3, 5, 23},
        {"a condition added after the fields counts too", counted.Where("qty", 7), 1, 7, 1},
        {"named fields", q.Fields("id, qty, COUNT(*) OVER () AS matches").OrderAsc("qty").Limit(2), 2, 1, 25},
    };
    for (auto& c : cases) {
        db::Result r = c.page.Select();
        ASSERT_EQ(r.Rows(), c.rows) << c.name;
        auto items = db::ScanAll<Item>(r);
        EXPECT_EQ(items.front().Qty, c.firstQty) << c.name;
        for (size_t i = 0; i < r.Rows(); ++i) {
            Matches m;
            db::ScanOne(r, i, m);
            EXPECT_EQ(m.N, c.matches) << c.name;
            EXPECT_GE(items[i].Qty, c.firstQty > 1 ? 3 : 1) << c.name;
        }
    }
    EXPECT_EQ(counted.Page(4, 10).Select().Rows(), 0u);  // past the last: no row
    EXPECT_EQ(counted.WhereGTE("qty", 3).Count(), 23);
    // Fields afterwards select anew, without the count.
    EXPECT_EQ(counted.Fields("id").Limit(1).Select().columns, std::vector<std::string>{"id"});
}

TEST_F(CountColumn, WithGroupsItCountsTheGroups) {
    auto r = Items.Ctx(ctx).Fields("shop_id, COUNT(*) OVER () AS matches").GroupBy("shop_id").Select();
    ASSERT_EQ(r.Rows(), 2u);
    for (size_t i = 0; i < r.Rows(); ++i) {
        Matches m;
        db::ScanOne(r, i, m);
        EXPECT_EQ(m.N, 2);
    }
}

}  // namespace
}  // namespace dbcount
