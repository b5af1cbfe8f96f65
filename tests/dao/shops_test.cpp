// Shop balance, views and per-shop settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "app/dao/mall_shop_configs.h"
#include "app/dao/mall_shop_view.h"
#include "app/dao/mall_shops.h"
#include "db/database.h"
#include "tests/dao/dao_env.h"

namespace dao_shops_test {
namespace {

using daotest::Cell;
using daotest::CodeOf;

// Each test starts with its three tables emptied, so tests can reuse the same shop ids without
// seeing one another's rows.
class ShopCharges : public ::testing::Test {
protected:
    void SetUp() override {
        daotest::Db();
        daotest::Clear({"mall_shops", "mall_shop_view", "mall_shop_configs"});
    }
    // The money is spliced in as SQL text, so the starting balance reaches the column exactly as
    // written, never passing through a double.
    void Shop(int64_t id, const std::string& money, int64_t user = 1) {
        daotest::Db().Exec("INSERT INTO mall_shops (shop_id, user_id, title, money) VALUES (" +
                           std::to_string(id) + ", " + std::to_string(user) + ", 's', " + money + ")");
    }
    // The cast to DOUBLE drops the trailing zeros of the decimal column, so a balance reads "10"
    // or "6.25" and compares as plain text.
    std::string Money(int64_t id) {
        return Cell("SELECT CAST(money AS DOUBLE) FROM mall_shops WHERE shop_id = " + std::to_string(id));
    }
    model::Context ctx_ = model::Context::Background();
};

TEST_F(ShopCharges, ChargingRoundsToFivePlacesAndMayGoNegative) {
    // It is the remaining balance that is rounded: 10 - 0.000005 = 9.999995 goes up to 10, whereas
    // rounding the amount to 0.00001 first would leave 9.99999. 10 - 0.000006 = 9.999994 goes down
    // to 9.99999.
    struct Case {
        const char* start;
        double amount;
        const char* left;
    } cases[] = {{"10", 3.333333, "6.66667"},
                 {"1", 2, "-1"},
                 {"10", 0.000006, "9.99999"},
                 {"10", 0.000005, "10"},
                 {"0.1", 0.2, "-0.1"}};
    // Every case charges a shop of its own, so no balance carries over into the next case.
    int64_t id = 1;
    for (const auto& c : cases) {
        Shop(id, c.start);
        dao::MallShops.Charging(ctx_, id, c.amount);
        EXPECT_EQ(Money(id), c.left) << c.start << " - " << c.amount;
        EXPECT_DOUBLE_EQ(dao::MallShops.CheckMoney(ctx_, id), std::stod(c.left));
        ++id;
    }
}

// Only shop 1 exists, so charging or reading shop 2 must fail with 2201, and the failed charge
// must leave shop 1 at 10.
TEST_F(ShopCharges, UnknownShopIsNoData) {
    Shop(1, "10");
    EXPECT_EQ(CodeOf([&] { dao::MallShops.Charging(ctx_, 2, 1); }), 2201);
    EXPECT_EQ(CodeOf([&] { dao::MallShops.CheckMoney(ctx_, 2); }), 2201);
    EXPECT_EQ(Money(1), "10");
}

// In either order 10 - 1.5 - 2.25 = 6.25. If one charge overwrote the other, 8.5 or 7.75 would
// remain.
TEST_F(ShopCharges, ConcurrentChargesFromThreadsLoseNothing) {
    Shop(7, "10");
    std::thread a([] {
        auto c = model::Context::Background();
        dao::MallShops.Charging(c, 7, 1.5);
    });
    std::thread b([] {
        auto c = model::Context::Background();
        dao::MallShops.Charging(c, 7, 2.25);
    });
    a.join();
    b.join();
    EXPECT_EQ(Money(7), "6.25");

    // Many at once: 8 threads of 25 charges each.
    Shop(8, "100");
    // The four even threads take 4 * 25 * 0.125 = 12.5 and the four odd ones 4 * 25 * 0.25 = 25,
    // so 62.5 of the 100 is left. Both amounts fit in five places, so rounding cannot hide a lost
    // charge.
    std::vector<std::thread> ts;
    for (int t = 0; t < 8; ++t)
        ts.emplace_back([t] {
            auto c = model::Context::Background();
            for (int i = 0; i < 25; ++i) dao::MallShops.Charging(c, 8, t % 2 ? 0.25 : 0.125);
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(Money(8), "62.5");
}

// The second process of the test below: this binary started again with the shop and amounts in
// its environment.
TEST(ChargeChild, Charges) {
    // In an ordinary run of the whole binary the variable is unset and nothing is charged. The
    // parent test sets the other four variables together with this one.
    const char* dbName = std::getenv("TARVO_CHARGE_DB");
    if (!dbName) GTEST_SKIP() << "runs only as the second process of ConcurrentChargesFromTwoProcesses";
    // The configuration has to name the parent's database before Reload, so that the charges below
    // land in the table the parent checks.
    testsupport::WriteTestConfig(dbName, testsupport::UniqueName("daochild:"));
    db::DB().Reload();
    int64_t shop = std::atoll(std::getenv("TARVO_CHARGE_SHOP"));
    double amount = std::atof(std::getenv("TARVO_CHARGE_AMOUNT"));
    int times = std::atoi(std::getenv("TARVO_CHARGE_TIMES"));
    int threads = std::atoi(std::getenv("TARVO_CHARGE_THREADS"));
    std::vector<std::thread> ts;
    // The threads share shop, amount and times by reference, which holds because they are joined
    // before the test returns.
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([&] {
            auto c = model::Context::Background();
            for (int i = 0; i < times; ++i) dao::MallShops.Charging(c, shop, amount);
        });
    for (auto& t : ts) t.join();
}

TEST_F(ShopCharges, ConcurrentChargesFromTwoProcessesLoseNothing) {
    // Shop 12 loses 2 * 20 * 0.25 = 10 to this process and 2 * 20 * 0.5 = 20 to the child, which
    // leaves 70 of 100.
    struct Case {
        int64_t shop;
        const char* start;
        double mine, theirs;
        int threads;  // in each process
        int times;    // per thread
        const char* left;
    } cases[] = {{11, "10", 1.5, 2.25, 1, 1, "6.25"}, {12, "100", 0.25, 0.5, 2, 20, "70"}};
    for (const auto& c : cases) {
        Shop(c.shop, c.start);
        // The variables are set for the child alone. Its program is found through this process's
        // id, because /proc/self/exe would name the shell that popen starts. With stderr joined to
        // stdout, a failure below can show all the child printed.
        std::string cmd = "TARVO_CHARGE_DB='" + daotest::Db().Name() +
                          "' TARVO_CHARGE_SHOP=" + std::to_string(c.shop) +
                          " TARVO_CHARGE_AMOUNT=" + std::to_string(c.theirs) +
                          " TARVO_CHARGE_TIMES=" + std::to_string(c.times) +
                          " TARVO_CHARGE_THREADS=" + std::to_string(c.threads) + " /proc/" +
                          std::to_string(getpid()) + "/exe --gtest_filter=ChargeChild.Charges 2>&1";
        FILE* child = popen(cmd.c_str(), "r");
        // Checked before any thread starts: ASSERT leaves the function, and destroying a thread
        // that was not joined would end the process.
        ASSERT_NE(child, nullptr);
        // These threads start without waiting for the child, so the charges of both processes can
        // overlap.
        std::vector<std::thread> ts;
        for (int t = 0; t < c.threads; ++t)
            ts.emplace_back([&] {
                auto ctx = model::Context::Background();
                for (int i = 0; i < c.times; ++i) dao::MallShops.Charging(ctx, c.shop, c.mine);
            });
        // Reading to the end of the output before pclose keeps the child from blocking on a full
        // pipe.
        std::string out;
        std::array<char, 4096> buf;
        size_t n;
        while ((n = fread(buf.data(), 1, buf.size(), child)) > 0) out.append(buf.data(), n);
        for (auto& t : ts) t.join();
        EXPECT_EQ(pclose(child), 0) << out;
        // The exit status alone is not enough, since a skipped test also exits with 0. Then the
        // output would report 0 passed tests instead of 1.
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        EXPECT_EQ(Money(c.shop), c.left);
    }
}

// Shop 5 is inserted before shop 3, so the expected order comes from the ids, not from insertion.
// A user without shops gets an empty list, not an error.
TEST_F(ShopCharges, ListIsTheUsersShopsInOrder) {
    Shop(5, "0", 9);
    Shop(3, "0", 9);
    Shop(4, "0", 8);
    auto list = dao::MallShops.List(ctx_, 9);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].ShopId, 3);
    EXPECT_EQ(list[1].ShopId, 5);
    EXPECT_TRUE(dao::MallShops.List(ctx_, 77).empty());
}

TEST_F(ShopCharges, DefaultViewAndViewQueriesStayInTheirShop) {
    dao::MallShopView.InsertDefaultShopView(ctx_, 42);
    auto v = dao::MallShopView.GetDefaultViewByShopId(ctx_, 42);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->Name, "default");
    EXPECT_EQ(v->Language, "en-US");
    EXPECT_EQ(v->Currency, "USD");
    EXPECT_EQ(v->AutoTrans, 0);
    EXPECT_EQ(v->IsDefault, 1);
    EXPECT_EQ(Cell("SELECT COUNT(*) FROM mall_shop_view WHERE shop_id = 42"), "1");
    EXPECT_FALSE(dao::MallShopView.GetDefaultViewByShopId(ctx_, 43));

    daotest::Db().Exec(
        "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, auto_trans) VALUES "
        "(10, 42, 'fr', 'fr-FR', 'EUR', 1), (11, 42, 'de', 'de-DE', 'EUR', 1), (12, 43, 'fr', 'fr-FR', "
        "'EUR', 1)");
    // An empty language means any language. The default view stays out because its AutoTrans is 0,
    // and view 12 because it belongs to shop 43, which leaves views 10 and 11.
    auto all = dao::MallShopView.GetShopAllAutoTransView(ctx_, 42, "");
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 2u);
    auto fr = dao::MallShopView.GetShopAllAutoTransView(ctx_, 42, "fr-FR");
    ASSERT_TRUE(fr);
    ASSERT_EQ(fr->size(), 1u);
    EXPECT_EQ((*fr)[0].ViewId, 10);
    EXPECT_FALSE(dao::MallShopView.GetShopAllAutoTransView(ctx_, 44, ""));
    EXPECT_EQ(dao::MallShopView.GetViewIdByLanguage(ctx_, 43, "fr-FR")->ViewId, 12);
    // The language is compared with its case, so "FR-fr" does not find "fr-FR".
    EXPECT_FALSE(dao::MallShopView.GetViewIdByLanguage(ctx_, 43, "FR-fr"));
    EXPECT_FALSE(dao::MallShopView.GetViewInfoByShopIdViewId(ctx_, 43, 10));  // another shop's view

    // Switching automatic translation off touches only the view of that shop.
    do_::MallShopView off;
    off.ViewId = 12;
    off.ShopId = 42;  // the view belongs to shop 43
    off.AutoTrans = 0;
    // View id and shop id must both match, so this update changes no row and raises no error.
    dao::MallShopView.UpdateShopViewAutoTrans(ctx_, off);
    EXPECT_EQ(Cell("SELECT auto_trans FROM mall_shop_view WHERE view_id = 12"), "1");
    off.ShopId = 43;
    dao::MallShopView.UpdateShopViewAutoTrans(ctx_, off);
    EXPECT_EQ(Cell("SELECT auto_trans FROM mall_shop_view WHERE view_id = 12"), "0");
    // Name and Language were not set in the record, and the update has left both columns as they
    // were.
    EXPECT_EQ(Cell("SELECT CONCAT(name, language) FROM mall_shop_view WHERE view_id = 12"), "frfr-FR");
}

TEST_F(ShopCharges, SettingsSaveKeepsOneRowPerName) {
    // A single missing setting is an error, 2201, while asking for all settings of a shop that has
    // none gives an empty map, as the last check shows.
    EXPECT_EQ(CodeOf([&] { dao::MallShopConfigs.GetByShopIdName(ctx_, 1, "lang"); }), 2201);
    dao::MallShopConfigs.Save(ctx_, 1, "lang", "en-US");
    // The second Save under the same shop and name replaces the value in place, so the row count
    // below stays 1. The same name in shop 2 is a separate row.
    dao::MallShopConfigs.Save(ctx_, 1, "lang", "fr-FR");
    dao::MallShopConfigs.Save(ctx_, 2, "lang", "de-DE");
    dao::MallShopConfigs.Save(ctx_, 1, "Lang", "x");  // names compare exactly
    EXPECT_EQ(dao::MallShopConfigs.GetByShopIdName(ctx_, 1, "lang"), "fr-FR");
    EXPECT_EQ(Cell("SELECT COUNT(*) FROM mall_shop_configs WHERE shop_id = 1 AND name = 'lang'"), "1");
    auto all = dao::MallShopConfigs.GetAllByShopId(ctx_, 1);
    EXPECT_EQ(all, (std::map<std::string, std::string>{{"Lang", "x"}, {"lang", "fr-FR"}}));
    EXPECT_TRUE(dao::MallShopConfigs.GetAllByShopId(ctx_, 3).empty());
}

}  // namespace
}  // namespace dao_shops_test
