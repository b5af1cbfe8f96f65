// The console's warehouse and stock endpoints over the real server, database and Redis stock
// pool: merchant M1 with shops A and A2, merchant M2 with shop B, a staff account of M1 bound to
// A2. Shop scope, the warehouse rules under concurrent creates, stock edits that move the pool
// and the SKU's stock_num by the change, and concurrent edits that neither lose units nor part
// the pool from the rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/domain/warehousedomain/inventory/pool.h"
#include "app/model/context.h"
#include "app/service/redisservice/pool.h"
#include "tests/shop/shop_env.h"
#include "tests/support/stock_pool.h"

namespace shoptest {
// Named, not anonymous: the names below meet those of the other files of this folder in one batch.
namespace warehouseconsole {

// Repeated as the literal 303 in the SQL of SetUp and of several tests, so the two have to change
// together.
constexpr int64_t kShopA2 = 303;
// Shop 101 gives merchant 1010, the user_id that SetUp writes for shop 303. That equality is what
// makes M1 the owner of both shops.
constexpr int64_t kMerchant1 = kShopA * 10;  // owns A and A2
constexpr int64_t kStaff = 77;               // M1's staff account, bound to A2
// Warehouses made by hand: A's, A2's and B's.
constexpr uint64_t kWA = 5001, kWA2 = 5003, kWB = 5002;
// SKUs of A (goods 61), B (goods 62) and of A without goods (goods 69).
constexpr int64_t kSkuA = 71, kSkuB = 72, kSkuOrphan = 79;

// Run before and after each test. It leaves out mall_order and mall_stockchange_log, so a test
// that writes to those clears them itself.
constexpr const char* kWarehouseConsoleClean =
    "DELETE FROM mall_warehouse; DELETE FROM mall_warehouse_stock; DELETE FROM mall_skus;"
    "DELETE FROM mall_goods; DELETE FROM mall_warehouse_priority_shipping; DELETE FROM admin_submember_shop;";

class WarehouseConsole : public Shops {
protected:
    void SetUp() override {
        Shops::SetUp();
        // The pool counts live in Redis and not in the scratch database. Without this, counts left
        // by another test would still stand beside freshly seeded rows.
        DropPools();
        db_->Exec(kWarehouseConsoleClean);
        // SKU 71 starts with stock_num 10 but has no warehouse stock row and no pool count;
        // AddStock brings the three together where a test needs that. SKU 79 points to goods 69,
        // which is not inserted.
        db_->Exec(
            "INSERT INTO mall_shops (shop_id, user_id, title) VALUES (303, 1010, 'A2');"
            "INSERT INTO admin_submember_shop (submember_id, shop_id) VALUES (77, 303);"
            "INSERT INTO mall_warehouse (warehouse_id, shop_id, name, status) VALUES "
            "(5001, 101, 'A main', 1), (5002, 202, 'B main', 1), (5003, 303, 'A2 main', 1);"
            "INSERT INTO mall_goods (good_id, shop_id, title) VALUES (61, 101, 'Red shirt'), (62, 202, 'Blue "
            "cap');"
            "INSERT INTO mall_skus (sku_id, shop_id, good_id, stock_num) VALUES "
            "(71, 101, 61, 10), (72, 202, 62, 5), (79, 101, 69, 0);");
    }
    void TearDown() override {
        db_->Exec(kWarehouseConsoleClean);
        DropPools();
    }
    // The pool hashes of the warehouses in use and the pool's lock (the suite's tokens stay).
    static void DropPools() {
        auto redis = redisservice::DefaultPool();
        // A lock left by a test that ended early would make the next stock edit answer "lock is in
        // use".
        redis->Command("DEL", redisservice::Key{inventory::kLockKey});
        // 5004 is the id that several tests insert by hand as a second warehouse of A. Warehouses
        // created through the endpoint are given no stock here, so they need no entry.
        for (uint64_t w : {kWA, kWA2, kWB, uint64_t{5004}})
            redis->Command("DEL", redisservice::Key{inventory::Pool::Key(w)});
    }

    static std::string M1() { return tokenA_; }
    static std::string M2() { return tokenB_; }
    // The token carries the merchant, the shop asked for and the staff account. It can also be
    // made for a shop the account is not bound to, which is how the refusals are tested.
    static std::string Staff(int64_t shop) { return TokenFor(kMerchant1, shop, kStaff); }

    // Refusals are expected with HTTP status 200 too, so the outcome is to be read from "code" in
    // the returned body.
    static Json Call(const std::string& token, const std::string& path, const Json& body) {
        auto r = Send(token, "POST", path, body.dump());
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        return Json::parse(r.body, nullptr, false);
    }
    static Json ReadWarehouses(const std::string& token, int64_t shop) {
        auto r = Send(token, "GET", "/admin/warehouse/read?shop_id=" + std::to_string(shop), "");
        return Json::parse(r.body, nullptr, false);
    }
    // Sends every address and contact field, so that only the shop and the name decide the result.
    // City SZ and zip code 518000 are read back from the table later.
    static Json NewWarehouse(const std::string& token, int64_t shop, const std::string& name) {
        return Call(token, "/admin/warehouse/create",
                    {{"shop_id", shop},
                     {"name", name},
                     {"admin_last_name", "Li"},
                     {"admin_first_name", "Lei"},
                     {"admin_phone", "123"},
                     {"admin_email", "a@b.c"},
                     {"country_code", "CN"},
                     {"province", "GD"},
                     {"city", "SZ"},
                     {"street", "1st"},
                     {"address", "No. 1"},
                     {"zip_code", "518000"}});
    }
    // The body names no shop. The key is ware_house_id here, while the entries built by Entry use
    // warehouse_id.
    static Json StockUpdate(const std::string& token, uint64_t w, int64_t sku, int64_t n) {
        return Call(token, "/admin/warehouse/stock/update",
                    {{"ware_house_id", w}, {"sku_id", sku}, {"stock_quantity", n}});
    }

    static Json Entry(int64_t sku, uint64_t w, int64_t n) {
        Json e = Json::object();
        e["sku_id"] = sku;
        e["warehouse_id"] = w;
        e["stock_quantity"] = n;
        return e;
    }
    // details has to be a JSON array even for a single entry, so callers wrap their entries in
    // Json::array.
    static Json SkuStockUpdate(const std::string& token, int64_t shop, const Json& details) {
        Json body = Json::object();
        body["shop_id"] = shop;
        body["stock_details"] = details;
        return Call(token, "/admin/sku/stock/update", body);
    }

    // The stock row of a pair with its pool count, and the SKU's stock_num all at n.
    static void AddStock(uint64_t w, int64_t sku, int64_t shop, int64_t n) {
        // stock_num is set to n and not raised by it, so this suits a SKU with one stocked
        // warehouse. A second call for the same SKU would overwrite the first sum.
        db_->Exec(
            "INSERT INTO mall_warehouse_stock (warehouse_id, sku_id, shop_id, stock_quantity) VALUES (" +
            std::to_string(w) + ", " + std::to_string(sku) + ", " + std::to_string(shop) + ", " +
            std::to_string(n) + "); UPDATE mall_skus SET stock_num = " + std::to_string(n) +
            " WHERE sku_id = " + std::to_string(sku));
        SetPool(w, sku, n);
    }
    static void SetPool(uint64_t w, int64_t sku, int64_t n) {
        testsupport::SetPoolCount(w, sku, n);
    }
    // A pair without a count reads as 0, so this cannot tell an absent pool hash from an empty
    // one; PoolHashExists can.
    static int64_t Pool(uint64_t w, int64_t sku) {
        model::Context ctx = model::Context::Background();
        return inventory::Pool(ctx).GetStock(w, sku);
    }
    static bool PoolHashExists(uint64_t w) {
        return redisservice::DefaultPool()
                   ->Command("EXISTS", redisservice::Key{inventory::Pool::Key(w)})
                   .integer > 0;
    }
    static std::string Row(uint64_t w, int64_t sku) {
        return One("SELECT stock_quantity FROM mall_warehouse_stock WHERE warehouse_id = " +
                   std::to_string(w) + " AND sku_id = " + std::to_string(sku));
    }
    static std::string StockNum(int64_t sku) {
        return One("SELECT stock_num FROM mall_skus WHERE sku_id = " + std::to_string(sku));
    }
    // Every row these endpoints write, and the pool counts of the pairs in use.
    static std::string Snapshot() {
        // Tests compare the string from before a refused call with the one after it. Each query is
        // ordered, so equal data gives equal text.
        std::string s;
        for (const auto& sql :
             {"SELECT CONCAT_WS('/', warehouse_id, shop_id, name, status, city) FROM mall_warehouse "
              "ORDER BY warehouse_id",
              "SELECT CONCAT_WS('/', warehouse_id, sku_id, shop_id, stock_quantity, title) FROM "
              "mall_warehouse_stock ORDER BY warehouse_id, sku_id",
              "SELECT CONCAT_WS('/', sku_id, stock_num) FROM mall_skus ORDER BY sku_id"})
            for (const auto& line : Column(sql)) s += line + "\n";
        // Three warehouses by three SKUs give nine pairs. Warehouse 5004 is not among them, so
        // tests that use it check its pool count on their own.
        for (uint64_t w : {kWA, kWA2, kWB})
            for (int64_t sku : {kSkuA, kSkuB, kSkuOrphan})
                s +=
                    std::to_string(w) + ":" + std::to_string(sku) + "=" + std::to_string(Pool(w, sku)) + "\n";
        return s;
    }
};

TEST_F(WarehouseConsole, AnotherShopsShopWarehouseOrSkuIsRefusedAndNothingChanges) {
    // Both shops get a row, a count and a stock_num, so an edit that slipped through in either of
    // them would alter the snapshot.
    AddStock(kWA, kSkuA, kShopA, 10);
    AddStock(kWB, kSkuB, kShopB, 5);
    const std::string before = Snapshot();
    struct Case {
        const char* what;
        std::string token;
        std::string path;
        Json body;
    };
    // A valid entry placed before a foreign one. If entries were applied one by one, A's stock
    // would go from 10 to 3 before the second was refused.
    const Json entryA = Entry(kSkuA, kWA, 3);
    // Three kinds of trespass: naming shop B outright, naming shop A with a warehouse or SKU of B,
    // and calling as M2 or as staff not bound to A. The empty stock_details case shows that the
    // shop is checked even when there is nothing to write.
    const std::vector<Case> cases = {
        {"create in B",
         M1(),
         "/admin/warehouse/create",
         {{"shop_id", kShopB},
          {"name", "X"},
          {"admin_last_name", "a"},
          {"admin_first_name", "a"},
          {"admin_phone", "1"},
          {"admin_email", "a"},
          {"country_code", "CN"},
          {"province", "a"},
          {"city", "a"},
          {"street", "a"},
          {"address", "a"},
          {"zip_code", "1"}}},
        {"update in B",
         M1(),
         "/admin/warehouse/update",
         {{"shop_id", kShopB}, {"ware_house_id", kWB}, {"status", 2}}},
        {"update B's warehouse as A's",
         M1(),
         "/admin/warehouse/update",
         {{"shop_id", kShopA}, {"ware_house_id", kWB}, {"city", "Z"}}},
        {"delete in B", M1(), "/admin/warehouse/delete", {{"shop_id", kShopB}, {"ware_house_id", kWB}}},
        {"delete B's warehouse as A's",
         M1(),
         "/admin/warehouse/delete",
         {{"shop_id", kShopA}, {"ware_house_id", kWB}}},
        {"stock create in B",
         M1(),
         "/admin/warehouse/stock/create",
         {{"shop_id", kShopB}, {"ware_house_id", kWB}, {"sku_id", kSkuB}, {"stock_quantity", 1}}},
        {"B's sku into A's warehouse",
         M1(),
         "/admin/warehouse/stock/create",
         {{"shop_id", kShopA}, {"ware_house_id", kWA}, {"sku_id", kSkuB}, {"stock_quantity", 1}}},
        {"A's sku into B's warehouse",
         M1(),
         "/admin/warehouse/stock/create",
         {{"shop_id", kShopA}, {"ware_house_id", kWB}, {"sku_id", kSkuA}, {"stock_quantity", 1}}},
        {"stock update of B's warehouse",
         M1(),
         "/admin/warehouse/stock/update",
         {{"ware_house_id", kWB}, {"sku_id", kSkuB}, {"stock_quantity", 1}}},
        {"B's sku in A's warehouse",
         M1(),
         "/admin/warehouse/stock/update",
         {{"ware_house_id", kWA}, {"sku_id", kSkuB}, {"stock_quantity", 1}}},
        {"stock read of B's warehouse",
         M1(),
         "/admin/warehouse/stock/read",
         {{"ware_house_id", kWB}, {"sku_id", kSkuB}}},
        {"paging of B's warehouse", M1(), "/admin/warehouse/stock/paging", {{"ware_house_id", kWB}}},
        {"sku stock in B", M1(), "/admin/sku/stock/get", {{"shop_id", kShopB}, {"sku_id", kSkuB}}},
        {"B's sku stock in A", M1(), "/admin/sku/stock/get", {{"shop_id", kShopA}, {"sku_id", kSkuB}}},
        {"sku stock update in B",
         M1(),
         "/admin/sku/stock/update",
         {{"shop_id", kShopB}, {"stock_details", Json::array()}}},
        {"second entry B's sku",
         M1(),
         "/admin/sku/stock/update",
         {{"shop_id", kShopA}, {"stock_details", Json::array({entryA, Entry(kSkuB, kWA, 4)})}}},
        {"second entry B's warehouse",
         M1(),
         "/admin/sku/stock/update",
         {{"shop_id", kShopA}, {"stock_details", Json::array({entryA, Entry(kSkuA, kWB, 4)})}}},
        {"M2 in A",
         M2(),
         "/admin/warehouse/update",
         {{"shop_id", kShopA}, {"ware_house_id", kWA}, {"status", 2}}},
        {"staff in A",
         Staff(kShopA),
         "/admin/warehouse/update",
         {{"shop_id", kShopA}, {"ware_house_id", kWA}, {"status", 2}}},
        {"staff on A's stock",
         Staff(kShopA),
         "/admin/warehouse/stock/update",
         {{"ware_house_id", kWA}, {"sku_id", kSkuA}, {"stock_quantity", 1}}},
    };
    for (const auto& c : cases) {
        Json r = Call(c.token, c.path, c.body);
        EXPECT_EQ(r["code"], 3504) << c.what << " " << r.dump();
        // A refusal must not carry the other shop's data along with its code.
        EXPECT_TRUE(r["data"].is_null() || r["data"].empty()) << c.what << " " << r.dump();
    }
    // Reading is a GET with the shop in the query, so it cannot run through the table of POST
    // cases.
    Json read = ReadWarehouses(M1(), kShopB);
    EXPECT_EQ(read["code"], 3504) << read.dump();
    EXPECT_EQ(Snapshot(), before);

    // The staff account works in the shop bound to it, and M1 in both of its shops.
    EXPECT_EQ(Call(Staff(kShopA2), "/admin/warehouse/update",
                   {{"shop_id", kShopA2}, {"ware_house_id", kWA2}, {"status", 2}})["code"],
              0);
    EXPECT_EQ(One("SELECT status FROM mall_warehouse WHERE warehouse_id = 5003"), "2");
    EXPECT_EQ(NewWarehouse(Staff(kShopA2), kShopA2, "Staff's")["code"], 0);
    // The seeded 5003 and the one just made by the staff account make two. M1 reads them with its
    // token for shop A, so the merchant's ownership counts and not only the token's shop.
    EXPECT_EQ(ReadWarehouses(M1(), kShopA2)["data"]["list"].size(), 2u);
}

TEST_F(WarehouseConsole, BadInputIsRefusedByItsRule) {
    struct Case {
        const char* path;
        Json body;
        const char* message;
    };
    const Json stock = {{"ware_house_id", kWA}, {"sku_id", kSkuA}};
    // Works on its own copy of the body. A null value removes the key and any other value replaces
    // it; the rest stays valid, so the message can only be about that one field.
    auto with = [](Json body, const char* key, const Json& value) {
        if (value.is_null())
            body.erase(key);
        else
            body[key] = value;
        return body;
    };
    const Json create = {
        {"shop_id", kShopA}, {"ware_house_id", kWA}, {"sku_id", kSkuA}, {"stock_quantity", 1}};
    // One broken rule is reported at a time: the first body lacks nearly everything and still
    // hears only about the shop id. A field sent as 0 counts as given and gets the message about
    // being too small, not the one about being missing.
    const std::vector<Case> cases = {
        {"/admin/warehouse/create", {{"name", "X"}}, "店铺ID不能为空"},
        {"/admin/warehouse/create", {{"shop_id", 0}}, "店铺ID不能小于1"},
        {"/admin/warehouse/create", {{"shop_id", kShopA}}, "仓库名称不能为空"},
        {"/admin/warehouse/update", {{"shop_id", kShopA}}, "仓库ID不能为空"},
        {"/admin/warehouse/update", {{"shop_id", kShopA}, {"ware_house_id", -1}}, "仓库ID不能小于1"},
        {"/admin/warehouse/delete", {{"ware_house_id", kWA}}, "店铺ID不能为空"},
        {"/admin/warehouse/stock/create", with(create, "stock_quantity", 0), "库存数量不能小于1"},
        {"/admin/warehouse/stock/create", with(create, "stock_quantity", -2), "库存数量不能小于1"},
        {"/admin/warehouse/stock/create", with(create, "sku_id", nullptr), "SKU ID不能为空"},
        {"/admin/warehouse/stock/update", with(stock, "stock_quantity", 0), "库存数量不能小于1"},
        {"/admin/warehouse/stock/read", {{"sku_id", kSkuA}}, "仓库ID不能为空"},
        {"/admin/warehouse/stock/paging", {{"limit", 10}}, "仓库ID不能为空"},
        {"/admin/sku/stock/get", {{"shop_id", kShopA}}, "SKU ID不能为空"},
        {"/admin/sku/stock/update",
         {{"shop_id", kShopA}, {"stock_details", Json::array({Entry(kSkuA, kWA, 0)})}},
         "库存数量不能小于1"},
        {"/admin/sku/stock/update",
         {{"shop_id", kShopA},
          {"stock_details", Json::array({Json{{"sku_id", kSkuA}, {"stock_quantity", 2}}})}},
         "仓库ID不能为空"},
    };
    const std::string before = Snapshot();
    for (const auto& c : cases) {
        Json r = Call(M1(), c.path, c.body);
        EXPECT_NE(r["code"], 0) << c.path << " " << c.body.dump();
        EXPECT_EQ(r["message"], c.message) << c.path << " " << c.body.dump() << " " << r.dump();
    }
    // Bad input is turned away before anything is written, for the stock endpoints as well as for
    // the warehouse ones.
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(ReadWarehouses(M1(), 0)["message"], "店铺ID不能小于1");
}

TEST_F(WarehouseConsole, TenWarehousesAShopAndNamesUniqueEvenUnderConcurrentCreates) {
    // A has one; eight more make nine, the tenth succeeds, the eleventh is refused.
    for (int i = 2; i <= 10; ++i) {
        Json r = NewWarehouse(M1(), kShopA, "W" + std::to_string(i));
        ASSERT_EQ(r["code"], 0) << r.dump();
        EXPECT_EQ(r["data"]["name"], "W" + std::to_string(i));
        EXPECT_GT(r["data"]["ware_house_id"].get<uint64_t>(), 0u);
    }
    Json eleventh = NewWarehouse(M1(), kShopA, "W11");
    EXPECT_EQ(eleventh["code"], 1);
    EXPECT_EQ(eleventh["message"], "can only create up to 10 warehouses");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_warehouse WHERE shop_id = 101"), "10");
    // No status was sent, so the leading 1 is what a new warehouse gets by itself. The closing 1
    // says that create_time was filled.
    EXPECT_EQ(
        One("SELECT CONCAT_WS('/', status, city, zip_code, create_time IS NOT NULL) FROM mall_warehouse "
            "WHERE name = 'W2'"),
        "1/SZ/518000/1");

    // A2 has 1 + 4 = 5: of ten concurrent creates exactly five succeed; of eight concurrent
    // creates of one name in B exactly one does.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(NewWarehouse(M1(), kShopA2, "P" + std::to_string(i))["code"], 0);
    // made and full count the race for the last places in A2, same and named the race for one name
    // in B. The request threads raise them, hence atomics.
    std::atomic<int> made{0}, full{0}, same{0}, named{0};
    std::vector<std::thread> threads;
    // Each name is different, so only the limit of ten can turn one of these away.
    for (int i = 0; i < 10; ++i)
        threads.emplace_back([&, i] {
            Json r = NewWarehouse(M1(), kShopA2, "C" + std::to_string(i));
            if (r["code"] == 0) ++made;
            if (r["message"] == "can only create up to 10 warehouses") ++full;
        });
    // B starts with one warehouse, so even eight successes would make nine. The limit cannot
    // interfere, and only the name can refuse a create.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            Json r = NewWarehouse(M2(), kShopB, "Main");
            if (r["code"] == 0) ++same;
            if (r["message"] == "\"Main\" warehouse already exists") ++named;
        });
    // All threads are joined before the counters and the table are read.
    for (auto& t : threads) t.join();
    // Five made and five refused for the limit account for all ten requests, so none ended in some
    // other error. In the same way 1 and 7 account for the eight below.
    EXPECT_EQ(made.load(), 5);
    EXPECT_EQ(full.load(), 5);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_warehouse WHERE shop_id = 303"), "10");
    EXPECT_EQ(same.load(), 1);
    EXPECT_EQ(named.load(), 7);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_warehouse WHERE shop_id = 202 AND name = 'Main'"), "1");

    // The name is quoted with escapes; another shop's name is no clash.
    ASSERT_EQ(NewWarehouse(M2(), kShopB, "say \"hi\"")["code"], 0);
    EXPECT_EQ(NewWarehouse(M2(), kShopB, "say \"hi\"")["message"],
              "\"say \\\"hi\\\"\" warehouse already exists");
    // "A main" is already the name of shop A's warehouse; names have to be unique only within a
    // shop.
    EXPECT_EQ(NewWarehouse(M2(), kShopB, "A main")["code"], 0);
}

TEST_F(WarehouseConsole, UpdateSetsOnlyWhatIsGivenAndKeepsNamesUnique) {
    const std::string row =
        "SELECT CONCAT_WS('/', name, status, admin_phone, city, zip_code) FROM mall_warehouse "
        "WHERE warehouse_id = 5001";
    // The phone 555 is not sent by any update below, so its presence in each result shows that
    // unsent fields are kept. Second is the name to collide with.
    db_->Exec(
        "UPDATE mall_warehouse SET admin_phone = '555', city = 'SZ', zip_code = '1' WHERE warehouse_id = "
        "5001;"
        "INSERT INTO mall_warehouse (warehouse_id, shop_id, name) VALUES (5004, 101, 'Second')");
    // Adds the shop and the warehouse to whatever fields the case gives, so an empty object is an
    // update with nothing to set.
    auto update = [](Json body) {
        body["shop_id"] = kShopA;
        body["ware_house_id"] = kWA;
        return Call(M1(), "/admin/warehouse/update", body);
    };
    EXPECT_EQ(update({{"status", 2}})["code"], 0);
    EXPECT_EQ(One(row), "A main/2/555/SZ/1");
    EXPECT_EQ(update(Json::object())["code"], 0);                        // nothing to change
    EXPECT_EQ(update({{"name", "A main"}, {"city", "GZ"}})["code"], 0);  // its own name
    EXPECT_EQ(One(row), "A main/2/555/GZ/1");
    // The name clash refuses the update, and the row read afterwards is the one from before.
    Json taken = update({{"name", "Second"}});
    EXPECT_EQ(taken["code"], 1);
    EXPECT_EQ(taken["message"], "\"Second\" warehouse already exists");
    EXPECT_EQ(One(row), "A main/2/555/GZ/1");
    EXPECT_EQ(update({{"name", "Renamed"}, {"status", 1}, {"zip_code", "2"}})["code"], 0);
    EXPECT_EQ(One(row), "Renamed/1/555/GZ/2");
    // An unknown warehouse of the shop changes nothing, as the data layer does.
    EXPECT_EQ(Call(M1(), "/admin/warehouse/update",
                   {{"shop_id", kShopA}, {"ware_house_id", 9}, {"status", 2}})["code"],
              0);

    Json list = ReadWarehouses(M1(), kShopA);
    ASSERT_EQ(list["code"], 0) << list.dump();
    std::set<std::string> names;
    // Collected in a set, because the order of the list is not part of what is checked.
    for (const auto& w : list["data"]["list"]) names.insert(w["name"].get<std::string>());
    EXPECT_EQ(names, (std::set<std::string>{"Renamed", "Second"}));
    // A shop without warehouses gets code 2201, not a successful empty list.
    db_->Exec("DELETE FROM mall_warehouse WHERE shop_id = 202");
    EXPECT_EQ(ReadWarehouses(M2(), kShopB)["code"], 2201);
}

TEST_F(WarehouseConsole, StockCreateChecksWhatItNamesAndMovesPoolAndSku) {
    auto create = [](uint64_t w, int64_t sku, int64_t n) {
        return Call(M1(), "/admin/warehouse/stock/create",
                    {{"shop_id", kShopA}, {"ware_house_id", w}, {"sku_id", sku}, {"stock_quantity", n}});
    };
    const std::string before = Snapshot();
    // Each missing piece has its own code: 3603 for an unknown SKU, 3602 for a SKU whose goods row
    // is missing and 3700 for an unknown warehouse.
    EXPECT_EQ(create(kWA, 999, 4)["code"], 3603);
    EXPECT_EQ(create(kWA, kSkuOrphan, 4)["code"], 3602);
    EXPECT_EQ(create(999, kSkuA, 4)["code"], 3700);
    EXPECT_EQ(Snapshot(), before);

    Json made = create(kWA, kSkuA, 4);
    ASSERT_EQ(made["code"], 0) << made.dump();
    EXPECT_EQ(made["data"], (Json{{"ware_house_id", kWA}, {"sku_id", kSkuA}, {"stock_quantity", 4}}));
    // Shop and title are not in the reply, so they are read from the row. The title is that of
    // goods 61, to which the SKU belongs.
    EXPECT_EQ(One("SELECT CONCAT_WS('/', stock_quantity, shop_id, title, create_time IS NOT NULL) FROM "
                  "mall_warehouse_stock WHERE warehouse_id = 5001"),
              "4/101/Red shirt/1");
    EXPECT_EQ(Pool(kWA, kSkuA), 4);
    // The SKU started at 10 without a stock row, and the new row's 4 units are added to it: 10 + 4
    // = 14.
    EXPECT_EQ(StockNum(kSkuA), "14");

    // A pair that has its row: DATA_EXISTS, nothing moves.
    const std::string once = Snapshot();
    // The 6 is neither added to the 4 in place nor put over it. Changing an existing pair is the
    // update endpoint's work.
    EXPECT_EQ(create(kWA, kSkuA, 6)["code"], 2202);
    EXPECT_EQ(Snapshot(), once);
}

TEST_F(WarehouseConsole, StockUpdateSetsThePoolFromTheRowsAndMovesTheSku) {
    AddStock(kWA, kSkuA, kShopA, 10);
    SetPool(kWA, kSkuA, 8);  // two units reserved by an open order
    // The two reserved units have to show in the order, in its log line and in the row's held
    // column, so that the rows agree with the pool's 8 of 10.
    db_->Exec(
        "INSERT INTO mall_order (order_id, status) VALUES ('WC1', 'ORDER_WAIT_PAYMENT');"
        "INSERT INTO mall_stockchange_log (order_id, warehouse_id, sku_id, change_quantity, create_time) "
        "VALUES "
        "('WC1', " +
        std::to_string(kWA) + ", " + std::to_string(kSkuA) + ", 2, NOW());"
        "UPDATE mall_warehouse_stock SET held = 2 WHERE warehouse_id = " + std::to_string(kWA) +
        " AND sku_id = " + std::to_string(kSkuA));
    Json r = StockUpdate(M1(), kWA, kSkuA, 7);
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(r["data"], (Json{{"ware_house_id", kWA}, {"sku_id", kSkuA}, {"stock_quantity", 7}}));
    EXPECT_EQ(Row(kWA, kSkuA), "7");
    // The new quantity less what is held: 7 - 2 = 5. stock_num follows the row's change instead,
    // 10 - 3 = 7.
    EXPECT_EQ(Pool(kWA, kSkuA), 5);
    EXPECT_EQ(StockNum(kSkuA), "7");

    // The same quantity publishes nothing: stock_num stays where it was put by hand.
    db_->Exec("UPDATE mall_skus SET stock_num = 100 WHERE sku_id = 71");
    EXPECT_EQ(StockUpdate(M1(), kWA, kSkuA, 7)["code"], 0);
    // The row already says 7, so the change is 0. Had the edit written the quantity itself,
    // stock_num would be 7 again and not 100.
    EXPECT_EQ(StockNum(kSkuA), "100");
    EXPECT_EQ(Pool(kWA, kSkuA), 5);

    // While an order pick holds the pool's lock: the pool's own error, nothing changes.
    redisservice::DefaultPool()->Command("SET", redisservice::Key{inventory::kLockKey}, "someone", "EX", 30);
    const std::string before = Snapshot();
    Json locked = StockUpdate(M1(), kWA, kSkuA, 3);
    EXPECT_EQ(locked["code"], 1);
    EXPECT_EQ(locked["message"], "lock is in use");
    Json lockedMany = SkuStockUpdate(M1(), kShopA, Json::array({Entry(kSkuA, kWA, 2)}));
    EXPECT_EQ(lockedMany["message"], "lock is in use");
    // The pair of kWA already has its row, which stock/create answers with 2202. A fresh warehouse
    // lets the call get as far as the lock.
    db_->Exec("INSERT INTO mall_warehouse (warehouse_id, shop_id, name) VALUES (5004, 101, 'Second')");
    Json lockedNew =
        Call(M1(), "/admin/warehouse/stock/create",
             {{"shop_id", kShopA}, {"ware_house_id", 5004}, {"sku_id", kSkuA}, {"stock_quantity", 2}});
    EXPECT_EQ(lockedNew["message"], "lock is in use");
    // The snapshot lists the warehouses, so the extra one has to go before the comparison.
    db_->Exec("DELETE FROM mall_warehouse WHERE warehouse_id = 5004");
    EXPECT_EQ(Snapshot(), before);
    // 5004 lies outside the snapshot, so its pool count is checked separately.
    EXPECT_EQ(Pool(5004, kSkuA), 0);
    redisservice::DefaultPool()->Command("DEL", redisservice::Key{inventory::kLockKey});

    // A failure after the pool moved (stock_num cannot take the change) gives the move back.
    db_->Exec("UPDATE mall_skus SET stock_num = 2147483647 WHERE sku_id = 71");
    // Taken after stock_num was raised to its limit, so that only the failed edit could make a
    // difference. Going from 7 to 9 adds 2 and cannot fit; the row must remain 7 and the pool 5.
    const std::string full = Snapshot();
    EXPECT_NE(StockUpdate(M1(), kWA, kSkuA, 9)["code"], 0);
    EXPECT_EQ(Snapshot(), full);

    // A pair without a row, and an unknown warehouse, answer as missing.
    EXPECT_EQ(StockUpdate(M1(), kWA, kSkuOrphan, 3)["code"], 2201);
    // An unknown warehouse is 2201 here, unlike the 3700 that stock/create gives for the same id.
    EXPECT_EQ(StockUpdate(M1(), 999, kSkuA, 3)["code"], 2201);
    EXPECT_EQ(
        Call(M1(), "/admin/warehouse/stock/read", {{"ware_house_id", kWA}, {"sku_id", kSkuOrphan}})["code"],
        2201);

    Json read = Call(M1(), "/admin/warehouse/stock/read", {{"ware_house_id", kWA}, {"sku_id", kSkuA}});
    EXPECT_EQ(read["data"], (Json{{"ware_house_id", kWA}, {"sku_id", kSkuA}, {"stock_quantity", 7}}));
    Json page = Call(M1(), "/admin/warehouse/stock/paging", {{"ware_house_id", kWA}, {"limit", 10}});
    ASSERT_EQ(page["code"], 0) << page.dump();
    EXPECT_EQ(page["data"]["total"], 1);
    ASSERT_EQ(page["data"]["List"].size(), 1u);
    EXPECT_EQ(page["data"]["List"][0]["sku_id"], kSkuA);
    // mall_skus still holds 2147483647 for this SKU, so the 7 shows that the page's stock_num is
    // the quantity of the warehouse row.
    EXPECT_EQ(page["data"]["List"][0]["stock_num"], 7);
    // Paging an unknown warehouse is not refused: it gives a total of 0 and an empty List.
    Json none = Call(M1(), "/admin/warehouse/stock/paging", {{"ware_house_id", 999}});
    EXPECT_EQ(none["data"]["total"], 0);
    EXPECT_TRUE(none["data"]["List"].empty());

    // Set below what is held: the pool stays at 0.
    EXPECT_EQ(StockUpdate(M1(), kWA, kSkuA, 1)["code"], 0);
    // Two units are held and only one is left in the row, so 1 - 2 would be -1; the count is kept
    // from going below 0.
    EXPECT_EQ(Pool(kWA, kSkuA), 0);
    // These two tables are not in kWarehouseConsoleClean, so the test empties them itself.
    db_->Exec("DELETE FROM mall_order; DELETE FROM mall_stockchange_log");
}

TEST_F(WarehouseConsole, SkuStockUpdateCreatesAndUpdatesEachByItsDelta) {
    AddStock(kWA, kSkuA, kShopA, 10);
    db_->Exec("INSERT INTO mall_warehouse (warehouse_id, shop_id, name) VALUES (5004, 101, 'Second')");
    auto update = [](const Json& details) {
        return Call(M1(), "/admin/sku/stock/update", {{"shop_id", kShopA}, {"stock_details", details}});
    };
    // Unknown warehouse or SKU in any entry: nothing written.
    const std::string before = Snapshot();
    // The first entry alone would be accepted and take the row from 10 to 4. The unchanged
    // snapshot shows that all entries are checked before one of them is written.
    EXPECT_EQ(update(Json::array({Entry(kSkuA, kWA, 4), Entry(kSkuA, 999, 4)}))["code"], 3700);
    EXPECT_EQ(update(Json::array({Entry(kSkuA, kWA, 4), Entry(999, kWA, 4)}))["code"], 3603);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_warehouse_stock"), "1");
    // An empty list is a success that changes nothing.
    EXPECT_EQ(update(Json::array())["code"], 0);
    EXPECT_EQ(Snapshot(), before);

    // One entry meets an existing row and the other a pair that has none, so one call both updates
    // and inserts.
    Json r = update(Json::array({Entry(kSkuA, kWA, 4), Entry(kSkuA, 5004, 9)}));
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(Row(kWA, kSkuA), "4");
    EXPECT_EQ(Row(5004, kSkuA), "9");
    // The slash with nothing behind it means the title is an empty string: CONCAT_WS would drop a
    // NULL and give "101". stock/create fills in the goods title instead.
    EXPECT_EQ(
        One("SELECT CONCAT_WS('/', shop_id, title) FROM mall_warehouse_stock WHERE warehouse_id = 5004"),
        "101/");
    EXPECT_EQ(Pool(kWA, kSkuA), 4);
    EXPECT_EQ(Pool(5004, kSkuA), 9);
    EXPECT_EQ(StockNum(kSkuA), "13");  // 10 - 6 + 9

    Json got = Call(M1(), "/admin/sku/stock/get", {{"shop_id", kShopA}, {"sku_id", kSkuA}});
    ASSERT_EQ(got["code"], 0) << got.dump();
    // Keyed by warehouse, so the comparison does not depend on the order of the list.
    std::map<uint64_t, int64_t> rows;
    for (const auto& s : got["data"]["list"])
        rows[s["warehouse_id"].get<uint64_t>()] = s["stock_quantity"].get<int64_t>();
    EXPECT_EQ(rows, (std::map<uint64_t, int64_t>{{kWA, 4}, {5004, 9}}));
    EXPECT_EQ(Call(M1(), "/admin/sku/stock/get", {{"shop_id", kShopA}, {"sku_id", kSkuOrphan}})["code"],
              2201);
    // Once A2 has no warehouse the answer is 3700, although SKU 999 does not exist either.
    db_->Exec("DELETE FROM mall_warehouse WHERE shop_id = 303");
    EXPECT_EQ(Call(M1(), "/admin/sku/stock/get", {{"shop_id", kShopA2}, {"sku_id", 999}})["code"], 3700);
}

TEST_F(WarehouseConsole, DeleteRemovesOnlyTheWarehouseRow) {
    AddStock(kWA, kSkuA, kShopA, 10);
    // A row that refers to the warehouse from another table, to show that the delete does not
    // reach it.
    db_->Exec(
        "INSERT INTO mall_warehouse_priority_shipping (warehouse_id, weight, shop_id) VALUES (5001, 3, 101)");
    Json r = Call(M1(), "/admin/warehouse/delete", {{"shop_id", kShopA}, {"ware_house_id", kWA}});
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(r["data"]["ware_house_id"], kWA);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_warehouse WHERE warehouse_id = 5001"), "0");
    EXPECT_EQ(Row(kWA, kSkuA), "10");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_warehouse_priority_shipping WHERE warehouse_id = 5001"), "1");
    // Checked besides the count: the hash itself stays, so the pool still holds the 10 units of a
    // warehouse whose row is gone.
    EXPECT_TRUE(PoolHashExists(kWA));
    EXPECT_EQ(Pool(kWA, kSkuA), 10);
}

// Merchants setting one pair through both endpoints while buyers take units from its pool: every
// edit either happens whole or not at all ("lock is in use"), the row ends at the last edit, the
// pool at that minus what the buyers took, and stock_num at the row.
TEST_F(WarehouseConsole, ConcurrentEditsAndBuyersNeverLoseUnits) {
    // Row, pool count and stock_num all start at 100. The checks at the end rely on that common
    // start.
    AddStock(kWA, kSkuA, kShopA, 100);
    std::atomic<int> done{0}, refused{0}, other{0};
    std::atomic<int64_t> taken{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> buyers;
    for (int b = 0; b < 3; ++b)
        buyers.emplace_back([&, b] {
            // Each buyer has a context and a pool object of its own; what the threads share is the
            // stock in Redis and the counters.
            model::Context ctx = model::Context::Background();
            inventory::Pool pool(ctx);
            // Each pick recorded (and never committed): units an edit must leave taken.
            for (int n = 0; !stop; ++n) {
                try {
                    // Takes one unit of A's SKU from kWA. Thread and round form the id, such as
                    // wc-0-5, so no two picks share one and each is recorded by itself.
                    pool.PickWarehouse({{kShopA, {kWA}}}, {{kShopA, {{1, kSkuA}}}},
                                       "wc-" + std::to_string(b) + "-" + std::to_string(n));
                    // Reached only when the pick did not throw, so taken counts just the units
                    // that really left the pool.
                    ++taken;
                } catch (const std::exception&) {
                    // none left this moment
                }
                // The pause leaves gaps between the picks in which an edit can get hold of the
                // pool's lock.
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
    std::vector<std::thread> merchants;
    for (int m = 0; m < 6; ++m)
        merchants.emplace_back([&, m] {
            for (int i = 0; i < 12; ++i) {
                // Spreads the quantities over 50 to 169: m = 2 and i = 3 give 74 + 33 = 107, so n
                // is 157. They stay well above the minimum of 1 that the endpoints demand.
                int64_t n = 50 + (m * 37 + i * 11) % 120;
                // Odd rounds use the single-pair endpoint and even ones the list endpoint, so the
                // two compete for the same row and count.
                Json r = (i % 2) ? StockUpdate(M1(), kWA, kSkuA, n)
                                 : SkuStockUpdate(M1(), kShopA, Json::array({Entry(kSkuA, kWA, n)}));
                // Being refused for the lock is an accepted outcome under load. Anything else
                // lands in other, which has to stay at 0.
                if (r["code"] == 0)
                    ++done;
                else if (r["message"] == "lock is in use")
                    ++refused;
                else
                    ++other;
            }
        });
    // The buyers are stopped only after the last edit, so picks run alongside the edits the whole
    // time. Joining them as well makes taken final before it is compared.
    for (auto& t : merchants) t.join();
    stop = true;
    for (auto& t : buyers) t.join();
    // How many edits meet the lock changes from run to run, so the split is printed and only its
    // sum is checked.
    std::printf("edits %d, refused while locked %d, units taken %lld\n", done.load(), refused.load(),
                static_cast<long long>(taken.load()));
    EXPECT_EQ(other.load(), 0);
    EXPECT_GT(done.load(), 0);
    // Six merchants with twelve edits each make 72, and every one must have ended as done or
    // refused.
    EXPECT_EQ(done.load() + refused.load(), 72);
    // The last accepted edit decides the row, whichever thread made it. With a row of 120 and 30
    // units taken the pool must hold 90; with 60 and 75 it must hold 0.
    const int64_t row = std::stoll(Row(kWA, kSkuA));
    // An edit below what the buyers hold sets 0, and they take nothing more until the next one.
    EXPECT_EQ(Pool(kWA, kSkuA), std::max<int64_t>(0, row - taken.load())) << "taken " << taken.load();
    // Every accepted edit moves stock_num by the row's own change, and both began at 100. A lost
    // or doubled change would leave them apart.
    EXPECT_EQ(StockNum(kSkuA), std::to_string(row));
    // The list endpoint inserts a row when it finds none, so this also shows that no racing edit
    // added a second one for the pair.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_warehouse_stock"), "1");
    model::Context ctx = model::Context::Background();
    inventory::Pool pool(ctx);
    // The picks were never committed, and DropPools removes only the lock and the count hashes.
    // The largest possible time covers picks of any age, so their records do not stay in Redis for
    // later tests.
    for (const auto& key : pool.PicksBefore(std::numeric_limits<int64_t>::max(), 100000))
        pool.ForgetPick(key);
}

}  // namespace warehouseconsole
}  // namespace shoptest
