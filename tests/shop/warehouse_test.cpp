// Warehouses and their ids, warehouse stock with its page and counters, the stock-change log of
// order lines, and the priority-shipping weights of a shop (console endpoints and the
// storefront's order), over the real database.
#include "app/logic/admin/warehouse/warehouse.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/model/context.h"
#include "app/service/admin/warehouse.h"
#include "app/service/mall/warehouse.h"
#include "tests/shop/shop_env.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace shoptest {
namespace {

// Exercises the warehouse services against real tables: each test seeds rows by SQL or through the
// services, calls the console or storefront side, then reads the tables back to compare. The
// fixtures stack, with one emptying the warehouse tables around each test and a derived one adding
// warehouses for two shops so that crossing from one shop to the other can be checked. Refusals
// are compared as error codes when a service is called directly, and as the code and message of
// the JSON reply when the call goes through a console endpoint. Two tests start threads together
// to show that stock bookings and weight checks hold under concurrency.
constexpr const char* kWarehouseClean =
    "DELETE FROM mall_warehouse; DELETE FROM mall_warehouse_stock; DELETE FROM mall_stockchange_log;"
    "DELETE FROM mall_warehouse_priority_shipping; DELETE FROM mall_skus;";

// The coded error f throws (0: none).
template <class F>
int64_t Code(F&& f) {
    // Only xerror::Error is turned into a code. Any other exception passes through and fails the
    // test, so an unexpected failure cannot be taken for an expected refusal.
    try {
        f();
    } catch (const xerror::Error& e) {
        return e.Code();
    }
    return 0;
}

// A call that must find nothing (NO_DATA).
struct Miss {
    const char* what;
    std::function<void()> call;
};
// Each call runs on its own, so one wrong result does not hide the later ones, and the label tells
// which call failed. A call that returns normally yields 0 and fails the comparison.
void ExpectNoData(const std::vector<Miss>& misses) {
    for (const auto& m : misses) EXPECT_EQ(Code(m.call), xerror::NO_DATA.Code()) << m.what;
}

class Warehouses : public Shops {
protected:
    // The tables are emptied before the test as well as after it, so rows left by an interrupted
    // run cannot change the counts and full-table reads below.
    void SetUp() override {
        Shops::SetUp();
        db_->Exec(kWarehouseClean);
    }
    void TearDown() override { db_->Exec(kWarehouseClean); }

    // Used by calls on the test's own thread; the booking threads further down make their own
    // context.
    model::Context ctx = model::Context::Background();
};

// ---- warehouses and their ids ------------------------------------------------------------

TEST_F(Warehouses, DefaultWarehouseOnceAndOnlyForAShopWithout) {
    auto& w = service::admin::WareHouse();
    w.CreateDefaultWarehouse(ctx, kShopA);
    // One joined string checks four things at once: the name, status 1, an id below 4294967296 (2
    // to the power 32, so it fits four bytes) and a creation time that is set.
    EXPECT_EQ(
        One("SELECT CONCAT(name, '/', status, '/', warehouse_id < 4294967296, '/', create_time IS NOT NULL) "
            "FROM mall_warehouse WHERE shop_id = 101"),
        "默认仓库/1/1/1");
    // The id is kept before the second call, so the comparison after it shows that the same row
    // stayed, and not that it was replaced by a new one.
    std::string id = One("SELECT warehouse_id FROM mall_warehouse WHERE shop_id = 101");
    w.CreateDefaultWarehouse(ctx, kShopA);
    EXPECT_EQ(Column("SELECT warehouse_id FROM mall_warehouse WHERE shop_id = 101"),
              std::vector<std::string>{id});
    EXPECT_EQ(w.Count(ctx, kShopA), 1);
    EXPECT_EQ(w.Count(ctx, kShopB), 0);

    // A shop made through the console has exactly one.
    Json made = Admin(kShopA, "/admin/shop/add", {{"title", "New"}});
    ASSERT_EQ(made["code"], 0) << made.dump();
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_warehouse WHERE shop_id = " +
                  std::to_string(made["data"]["shop_id"].get<int64_t>())),
              "1");
}

TEST_F(Warehouses, IdsAreFourBigEndianBytesAndATakenOneIsDrawnAgain) {
    // The first byte is the most significant: 1*16777216 + 2*65536 + 3*256 + 4 = 16909060. Four
    // zero bytes give id 0, which this function returns like any other value.
    struct Case {
        std::array<uint8_t, 4> bytes;
        uint64_t id;
    } cases[] = {
        {{0x01, 0x02, 0x03, 0x04}, 16909060u}, {{0xFF, 0xFF, 0xFF, 0xFF}, 4294967295u}, {{0, 0, 0, 0}, 0}};
    for (const auto& c : cases) EXPECT_EQ(logic::admin::NewWarehouseId([&] { return c.bytes; }), c.id);
    EXPECT_LT(logic::admin::NewWarehouseId(), 4294967296u);

    std::deque<std::array<uint8_t, 4>> draws;
    // The byte source holds the queue by reference, so refilling the queue between calls scripts
    // the next draws. The queue must hold at least as many entries as the call draws, because
    // front() on an empty deque is undefined.
    logic::admin::sWareHouse w([&] {
        auto b = draws.front();
        draws.pop_front();
        return b;
    });
    draws = {{0, 0, 0, 7}};
    do_::MallWarehouse row;
    row.ShopId = kShopA;
    row.Name = "One";
    // The row carries no warehouse id, which is what makes Insert draw one. The id comes back as
    // the return value; the same row object draws afresh in the next insert, so it has not been
    // given id 7.
    EXPECT_EQ(w.Insert(ctx, row), 7u);
    // 7 is taken: the next draw is used.
    draws = {{0, 0, 0, 7}, {0, 0, 0, 8}};
    row.Name = "Two";
    EXPECT_EQ(w.Insert(ctx, row), 8u);
    EXPECT_TRUE(draws.empty());
    // Three taken draws give up; nothing is written.
    draws = {{0, 0, 0, 7}, {0, 0, 0, 8}, {0, 0, 0, 7}};
    row.Name = "Three";
    EXPECT_EQ(Code([&] { w.Insert(ctx, row); }), xerror::DATA_EXISTS.Code());
    // An empty queue proves that all three draws were used before the call gave up with
    // DATA_EXISTS.
    EXPECT_TRUE(draws.empty());
    // An id the caller gives is not drawn again.
    row.WarehouseId = 8;
    // The queue is empty at this point, so this also relies on Insert not asking for bytes when
    // the row brings its own id.
    EXPECT_EQ(Code([&] { w.Insert(ctx, row); }), xerror::DATA_EXISTS.Code());
    EXPECT_EQ(Column("SELECT CONCAT(warehouse_id, '/', name) FROM mall_warehouse ORDER BY warehouse_id"),
              (std::vector<std::string>{"7/One", "8/Two"}));
    // The default warehouse draws again as well.
    draws = {{0, 0, 0, 7}, {0, 0, 0, 9}};
    w.CreateDefaultWarehouse(ctx, kShopB);
    EXPECT_EQ(One("SELECT warehouse_id FROM mall_warehouse WHERE shop_id = 202"), "9");
}

TEST_F(Warehouses, ConsoleWarehouseReadsAndWritesStayInTheirShop) {
    // Shop 303 gets no rows, which makes it the shop without warehouses in the checks below.
    db_->Exec(
        "INSERT INTO mall_warehouse (warehouse_id, name, shop_id) VALUES (11, 'A1', 101), (12, 'A2', 101), "
        "(21, 'B1', 202)");
    auto& w = service::admin::WareHouse();
    EXPECT_EQ(w.GetByName(ctx, kShopA, "A2").WarehouseId, 12u);
    EXPECT_EQ(w.GetByWareHouseId(ctx, kShopA, 11).Name, "A1");
    EXPECT_EQ(w.GetAll(ctx, kShopA).size(), 2u);
    ExpectNoData({
        {"another shop's name", [&] { w.GetByName(ctx, kShopA, "B1"); }},
        {"another shop's id", [&] { w.GetByWareHouseId(ctx, kShopA, 21); }},
        {"a shop without warehouses", [&] { w.GetAll(ctx, 303); }},
        {"storefront list of a shop without", [&] { service::mall::WareHouse().GetAll(ctx, 303); }},
    });

    // A write aimed at another shop's warehouse matches no row and returns quietly, so only
    // reading the row back can show that nothing changed. The status 1 expected there is the
    // column's default, as the insert above leaves it out.
    w.Update(ctx, kShopA, 21, db::Data{{"name", "taken"}});
    w.Delete(ctx, kShopA, 21);
    w.Update(ctx, kShopA, 12, db::Data{{"status", 2}});
    EXPECT_EQ(One("SELECT CONCAT(name, '/', status) FROM mall_warehouse WHERE warehouse_id = 21"), "B1/1");
    EXPECT_EQ(One("SELECT status FROM mall_warehouse WHERE warehouse_id = 12"), "2");
    w.Delete(ctx, kShopA, 11);
    w.Delete(ctx, kShopA, 11);  // nothing left to delete: no error
    EXPECT_EQ(Column("SELECT warehouse_id FROM mall_warehouse ORDER BY warehouse_id"),
              (std::vector<std::string>{"12", "21"}));
}

// ---- stock rows and their page -------------------------------------------------------------

TEST_F(Warehouses, StockPageJoinsSkusAndLeavesOutRowsWhoseSkuIsGone) {
    std::string skus = "INSERT INTO mall_skus (sku_id, shop_id, good_id, price, stock_num, barcode) VALUES ";
    // Stock quantity equals the SKU number while the SKU's own stock_num is 999, so a page that
    // reads the wrong column is noticed. The extra row in warehouse 6 must not add to the total of
    // warehouse 5.
    std::string stock =
        "INSERT INTO mall_warehouse_stock (warehouse_id, sku_id, stock_quantity, shop_id, title) VALUES ";
    for (int i = 1; i <= 105; ++i) {
        std::string n = std::to_string(i);
        skus += (i > 1 ? "," : "") + std::string("(") + n + ", 101, 1, 9.5, 999, 'B" + n + "')";
        stock += (i > 1 ? "," : "") + std::string("(5, ") + n + ", " + n + ", 101, 'T" + n + "')";
    }
    db_->Exec(skus + "; " + stock +
              "; INSERT INTO mall_warehouse_stock (warehouse_id, sku_id) VALUES (6, 1)");
    auto& s = service::admin::WareHouseStock();

    // A negative offset counts as 0, and a limit of -1 or 0 gives 100 rows. Offset 100 with limit
    // 10 leaves the last 5 of 105 rows, starting at SKU 101. An offset past the end gives an empty
    // page whose total is 0, not 105.
    struct Case {
        int64_t offset, limit;
        size_t rows;
        int64_t first, total;
    } cases[] = {
        {-5, -1, 100, 1, 105}, {0, 0, 100, 1, 105}, {100, 10, 5, 101, 105},
        {3, 2, 2, 4, 105},     {105, 10, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto page = s.Paging(ctx, 5, c.offset, c.limit);
        // This must be an ASSERT: with fewer rows than expected, front() below could be called on
        // an empty list.
        ASSERT_EQ(page.List.size(), c.rows) << c.offset << "," << c.limit;
        EXPECT_EQ(page.Total, c.total) << c.offset << "," << c.limit;
        if (c.rows) {
            EXPECT_EQ(page.List.front().Sku.SkuId, c.first) << c.offset << "," << c.limit;
        }
    }

    // The line is the SKU with the warehouse's quantity and the row's title.
    Json line = rec::ToJson(s.Paging(ctx, 5, 2, 1).List.at(0));
    EXPECT_EQ(line["sku_id"], 3);
    EXPECT_EQ(line["stock_num"], 3);
    EXPECT_EQ(line["title"], "T3");
    EXPECT_EQ(line["barcode"], "B3");
    EXPECT_EQ(line["price"], 9.5);

    // A deleted SKU: one line fewer and a total one lower.
    db_->Exec("DELETE FROM mall_skus WHERE sku_id = 2");
    // With SKU 2 gone, the first three stock rows yield SKUs 1 and 3. SKU 4 does not move up to
    // fill the page, so a caller must not take a short page for the last one.
    auto page = s.Paging(ctx, 5, 0, 3);
    ASSERT_EQ(page.List.size(), 2u);
    EXPECT_EQ(page.List[0].Sku.SkuId, 1);
    EXPECT_EQ(page.List[1].Sku.SkuId, 3);
    EXPECT_EQ(page.Total, 104);
}

TEST_F(Warehouses, OneStockRowPerWarehouseAndSku) {
    auto& s = service::admin::WareHouseStock();
    do_::MallWarehouseStock row;
    row.WarehouseId = 5;
    row.SkuId = 1;
    row.StockQuantity = 4;
    row.ShopId = kShopA;
    uint64_t id = s.Insert(ctx, row);
    EXPECT_GT(id, 0u);
    row.StockQuantity = 9;
    // The second insert repeats the pair (5, 1) with quantity 9. It is refused rather than merged,
    // so the row keeps its id and quantity 4.
    EXPECT_EQ(Code([&] { s.Insert(ctx, row); }), xerror::DATA_EXISTS.Code());
    EXPECT_EQ(Column("SELECT CONCAT(id, '/', stock_quantity) FROM mall_warehouse_stock"),
              std::vector<std::string>{std::to_string(id) + "/4"});
    EXPECT_EQ(s.Get(ctx, 5, 1).StockQuantity, 4);
    EXPECT_EQ(Code([&] { s.Get(ctx, 5, 2); }), xerror::NO_DATA.Code());
    s.Update(ctx, 5, 1, db::Data{{"stock_quantity", 12}});
    s.Update(ctx, 5, 2, db::Data{{"stock_quantity", 12}});  // no row: no error
    EXPECT_EQ(One("SELECT GROUP_CONCAT(stock_quantity) FROM mall_warehouse_stock"), "12");
}

TEST_F(Warehouses, StorefrontStockReadsAndConcurrentCounterBookings) {
    db_->Exec(
        "INSERT INTO mall_warehouse_stock (warehouse_id, sku_id, stock_quantity) VALUES (5, 1, 20), "
        "(6, 1, 3), (7, 1, 4), (5, 2, 8)");
    auto& s = service::mall::WareHouseStock();
    // Warehouse 99 has no row and is simply missing from the result. NO_DATA comes only when none
    // of the ids match, or when the list is empty, as checked next.
    EXPECT_EQ(s.GetByWarehouseIds(ctx, 1, {5, 6, 99}).size(), 2u);
    EXPECT_EQ(s.GetByWarehouseId(ctx, 5, 2).StockQuantity, 8);
    EXPECT_EQ(s.GetByWarehouseIdAndSkuIds(ctx, 5, {1, 2, 3}).size(), 2u);
    ExpectNoData({
        {"no such warehouse", [&] { s.GetByWarehouseIds(ctx, 1, {99}); }},
        {"no warehouses", [&] { s.GetByWarehouseIds(ctx, 1, {}); }},
        {"no such pair", [&] { s.GetByWarehouseId(ctx, 6, 2); }},
        {"no such SKUs",
         [&] {
             s.GetByWarehouseIdAndSkuIds(ctx, 6, {2, 3});
         }},
    });

    // 20 bookings of one unit at once, each one counter statement: 20 goes to exactly 0.
    std::atomic<int> ready{0};
    // Each thread reports in and then spins until all 20 have started, so the updates overlap as
    // much as possible. Were the quantity read and written back in separate steps, two threads
    // could both turn 20 into 19 and the end value would stay above 0.
    std::vector<std::thread> ts;
    for (int i = 0; i < 20; ++i)
        ts.emplace_back([&] {
            // Each thread has its own context, so the threads share only the service and the
            // counters of the test.
            auto c = model::Context::Background();
            ++ready;
            while (ready.load() < 20) std::this_thread::yield();
            s.UpdateByWarehouseIdAndSkuId(
                c, 5, 1, db::Data().Set("stock_quantity", service::mall::StockQuantityPlus(-1)));
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(One("SELECT stock_quantity FROM mall_warehouse_stock WHERE warehouse_id = 5 AND sku_id = 1"),
              "0");
    s.UpdateByWarehouseIdAndSkuId(ctx, 6, 1,
                                  db::Data().Set("stock_quantity", service::mall::StockQuantityPlus(2)));
    // Ordered by id, the rows come back as they were inserted: 20 - 20 = 0, 3 + 2 = 5, and the
    // untouched 4 and 8. A booking that hit another warehouse or SKU would show here.
    EXPECT_EQ(Column("SELECT stock_quantity FROM mall_warehouse_stock ORDER BY id"),
              (std::vector<std::string>{"0", "5", "4", "8"}));
}

// ---- the stock-change log ------------------------------------------------------------------

TEST_F(Warehouses, StockChangeLogOfOrderLines) {
    auto& log = service::mall::StockChangeLog();
    auto add = [&](const std::string& order, int64_t sku, int32_t qty) {
        do_::MallStockchangeLog row;
        row.OrderId = order;
        row.WarehouseId = 5;
        row.SkuId = sku;
        row.ChangeQuantity = qty;
        return log.Insert(ctx, row);
    };
    // The log accepts several rows for one order and SKU. Here O1 has two for SKU 1, with
    // quantities 2 and 3, and GetByOrderSku must return the earlier one.
    uint64_t first = add("O1", 1, 2);
    add("O1", 1, 3);
    add("O1", 2, 1);
    add("O2", 1, 4);
    add("O3", 1, 5);
    EXPECT_EQ(log.GetByOrderSku(ctx, "O1", 1).Id, first);
    EXPECT_EQ(log.GetByOrderSku(ctx, "O1", 1).ChangeQuantity, 2);
    auto rows = log.GetByOrders(ctx, {"O1", "O2"});
    // Three rows of O1 and one of O2; the row of O3 must stay out.
    EXPECT_EQ(rows.size(), 4u);
    for (const auto& r : rows) EXPECT_NE(r.OrderId, "O3");
    EXPECT_TRUE(log.Exist(ctx, "O2"));
    EXPECT_FALSE(log.Exist(ctx, "O9"));
    EXPECT_FALSE(log.Exist(ctx, "o2"));  // order ids compare exactly
    ExpectNoData({
        {"no such orders",
         [&] {
             log.GetByOrders(ctx, {"O8", "O9"});
         }},
        {"no orders", [&] { log.GetByOrders(ctx, {}); }},
        {"no such line", [&] { log.GetByOrderSku(ctx, "O2", 2); }},
    });

    // Removes both rows of O1 for SKU 1, not just the first, which leaves only the row for SKU 2.
    log.DeleteByOrderSku(ctx, "O1", 1);
    EXPECT_EQ(log.GetByOrders(ctx, {"O1"}).size(), 1u);
    log.DeleteById(ctx, first);  // already gone: no error
    // The console service deletes a row found through the storefront service: both work on the
    // same log. It was the only row of O2, so Exist turns false.
    service::admin::StockChangeLog().DeleteById(ctx, log.GetByOrderSku(ctx, "O2", 1).Id);
    EXPECT_FALSE(log.Exist(ctx, "O2"));
    // Only the order id is set, and the stored row is then found under SKU 0.
    do_::MallStockchangeLog row;
    row.OrderId = "O4";
    uint64_t id = service::admin::StockChangeLog().Insert(ctx, row);
    EXPECT_EQ(log.GetByOrderSku(ctx, "O4", 0).Id, id);
}

// ---- priority shipping ---------------------------------------------------------------------

class Priority : public Warehouses {
protected:
    // The base set-up has to come first, because it empties mall_warehouse and would otherwise
    // remove the rows inserted here.
    void SetUp() override {
        Warehouses::SetUp();
        db_->Exec(
            "INSERT INTO mall_warehouse (warehouse_id, name, shop_id) VALUES (11, 'A1', 101), "
            "(12, 'A2', 101), (13, 'A3', 101), (21, 'B1', 202)");
    }
    // Returns the whole reply, so callers can check the code, message and data.
    static Json Create(int64_t shop, const Json& body) {
        return Admin(shop, "/admin/shippingpolicy/priority/create", body);
    }
    static Json Update(int64_t shop, const Json& settings) {
        return Admin(shop, "/admin/shippingpolicy/priority/update", {{"weight_setting", settings}});
    }
    // Serves both as a request entry and as the data expected in the reply to a create.
    static Json W(uint64_t warehouse, int weight) {
        return {{"warehouse_id", warehouse}, {"weight", weight}};
    }
    // "warehouse:weight" of every row of the shop, by warehouse and weight.
    std::vector<std::string> Rows(int64_t shop) {
        return Column(
            "SELECT CONCAT(warehouse_id, ':', weight) FROM mall_warehouse_priority_shipping WHERE shop_id "
            "= " +
            std::to_string(shop) + " ORDER BY warehouse_id, weight");
    }
    // Keeps the order in which the service returns the rows. The shop must have at least one row,
    // since GetAll throws NO_DATA otherwise.
    std::vector<uint64_t> Order(int64_t shop) {
        std::vector<uint64_t> out;
        for (const auto& r : service::mall::WareHousePriorityShipping().GetAll(ctx, shop))
            out.push_back(r.WarehouseId);
        return out;
    }
};

TEST_F(Priority, CreateChecksTheWarehouseAndTheWeight) {
    Json made = Create(kShopA, W(11, 5));
    ASSERT_EQ(made["code"], 0) << made.dump();
    EXPECT_EQ(made["data"], W(11, 5));
    // Weight 1 is still free in the last two cases, so only the warehouse check can refuse them.
    // Another shop's warehouse gets the same message as one that does not exist.
    struct Case {
        const char* what;
        int64_t shop;
        Json body;
        const char* message;
    } refused[] = {
        {"a weight the shop uses", kShopA, W(12, 5), "warehouse weights cannot be the same"},
        {"another shop's warehouse", kShopA, W(21, 1), "warehouse does not exist"},
        {"no such warehouse", kShopA, W(99, 1), "warehouse does not exist"},
    };
    for (const auto& c : refused) {
        Json r = Create(c.shop, c.body);
        EXPECT_EQ(r["code"], 1) << c.what << r.dump();
        EXPECT_EQ(r["message"], c.message) << c.what;
    }
    EXPECT_NE(Create(kShopA, {{"weight", 1}})["code"], 0);  // no warehouse

    // Without a weight: 0. Shop B's weight 5 is its own.
    Json zero = Create(kShopA, {{"warehouse_id", 12}});
    ASSERT_EQ(zero["code"], 0) << zero.dump();
    EXPECT_EQ(zero["data"], W(12, 0));
    EXPECT_EQ(Create(kShopB, W(21, 5))["code"], 0);
    // Besides the two successful creates nothing may be listed, so this also shows that the
    // refused requests wrote no row.
    EXPECT_EQ(Rows(kShopA), (std::vector<std::string>{"11:5", "12:0"}));
    EXPECT_EQ(Rows(kShopB), (std::vector<std::string>{"21:5"}));
}

TEST_F(Priority, ConcurrentCreatesOfOneWeightKeepOneRow) {
    // Six threads ask for weight 7, two for each of three warehouses, so the clash is on the
    // weight within the shop and not only on a repeated warehouse. A reply of another kind is
    // counted in neither counter, and the sums 1 and 5 would then not be met.
    std::atomic<int> ready{0}, ok{0}, same{0};
    std::vector<std::thread> ts;
    for (uint64_t w : {11, 12, 13, 11, 12, 13})
        ts.emplace_back([&, w] {
            ++ready;
            while (ready.load() < 6) std::this_thread::yield();
            Json r = Create(kShopA, W(w, 7));
            if (r["code"] == 0)
                ++ok;
            else if (r["message"] == "warehouse weights cannot be the same")
                ++same;
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(ok.load(), 1);
    EXPECT_EQ(same.load(), 5);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_warehouse_priority_shipping"), "1");
}

TEST_F(Priority, StorefrontOrderIsHeaviestFirst) {
    // Runs before any weight is created: a shop without priority rows gives NO_DATA, not an empty
    // list.
    EXPECT_EQ(Code([&] { service::mall::WareHousePriorityShipping().GetAll(ctx, kShopA); }),
              xerror::NO_DATA.Code());
    // Weights 1, 9 and 4 are chosen so that neither creation order nor warehouse order matches the
    // expected 12 (9), 13 (4), 11 (1).
    for (auto [w, weight] : std::vector<std::pair<uint64_t, int>>{{11, 1}, {12, 9}, {13, 4}})
        ASSERT_EQ(Create(kShopA, W(w, weight))["code"], 0);
    ASSERT_EQ(Create(kShopB, W(21, 20))["code"], 0);
    EXPECT_EQ(Order(kShopA), (std::vector<uint64_t>{12, 13, 11}));
    EXPECT_EQ(Order(kShopB), (std::vector<uint64_t>{21}));
    auto& console = service::admin::WareHousePriorityShipping();
    EXPECT_EQ(console.GetAll(ctx, kShopA).size(), 3u);
    EXPECT_EQ(console.GetByWeight(ctx, kShopA, 9).WarehouseId, 12u);
    // Weight 20 exists, but only in shop B, so the lookup must be limited to the given shop.
    EXPECT_EQ(Code([&] { console.GetByWeight(ctx, kShopA, 20); }), xerror::NO_DATA.Code());
}

TEST_F(Priority, UpdateStopsAtTheFirstClashAndKeepsWhatCameBefore) {
    ASSERT_EQ(Create(kShopA, W(11, 1))["code"], 0);
    ASSERT_EQ(Create(kShopA, W(12, 2))["code"], 0);
    ASSERT_EQ(Create(kShopB, W(21, 1))["code"], 0);
    // The cases run in order on the same rows, and each starts from what the one before left, so
    // they cannot be reordered or removed on their own. Entries are applied one by one. The swap
    // fails at once because 12 still holds 2. Going through 3 works: 11 takes 3, 12 takes the
    // freed 1, then 11 takes 2. In the third case 11 moves to 5 and stays there although 12 is
    // then refused the same weight.
    struct Case {
        const char* what;
        int64_t shop;
        Json settings;
        const char* message;  // nullptr: success
        std::vector<std::string> rowsA;
    } cases[] = {
        {"a swap in one request",
         kShopA,
         {W(11, 2), W(12, 1)},
         "warehouse weights cannot be the same",
         {"11:1", "12:2"}},
        {"through a free weight", kShopA, {W(11, 3), W(12, 1), W(11, 2)}, nullptr, {"11:2", "12:1"}},
        {"the second entry clashes",
         kShopA,
         {W(11, 5), W(12, 5), W(13, 6)},
         "warehouse weights cannot be the same",
         {"11:5", "12:1"}},
        {"a warehouse without a row", kShopA, {W(13, 8), W(99, 9)}, nullptr, {"11:5", "12:1"}},
        {"shop B's token on A's warehouses", kShopB, {W(11, 7), W(12, 8)}, nullptr, {"11:5", "12:1"}},
    };
    for (const auto& c : cases) {
        Json r = Update(c.shop, c.settings);
        if (c.message) {
            EXPECT_EQ(r["code"], 1) << c.what << r.dump();
            EXPECT_EQ(r["message"], c.message) << c.what;
        } else {
            EXPECT_EQ(r["code"], 0) << c.what << r.dump();
            EXPECT_TRUE(r["data"].is_null()) << c.what << r.dump();
        }
        // Shop A's rows are compared after every case, including refused ones and the one sent by
        // shop B. The entries for 13 and 99 succeed without adding a row: update changes existing
        // rows only.
        EXPECT_EQ(Rows(kShopA), c.rowsA) << c.what;
    }
    // Shop B's row took none of A's weights and A's token cannot move it.
    EXPECT_EQ(Update(kShopA, {W(21, 4)})["code"], 0);
    EXPECT_EQ(Rows(kShopB), (std::vector<std::string>{"21:1"}));
    // An empty list of settings is refused, unlike a list whose entries match no row, which
    // succeeds.
    EXPECT_NE(Update(kShopA, Json::array())["code"], 0);
}

}  // namespace
}  // namespace shoptest
