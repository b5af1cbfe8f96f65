// What a cart add locks: it waits for the lock of its member's row and then sees what the
// holder committed (a full cart, the SKU's row); while it is in flight, other members' adds
// of the same and of neighbouring SKUs and a stock update of the SKU go through, and the same
// member's next add waits; many adds of several members at once keep ten rows per member and
// one per SKU, and none of them fails.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/model/context.h"
#include "app/service/mall/cart.h"
#include "db/database.h"
#include "tests/memberlists/lists_env.h"
#include "tests/support/mysql_conn.h"
#include "tests/support/schema.h"

namespace cartlock {
namespace {

using liststest::Json;

constexpr auto kPatience = std::chrono::seconds(20);

// Goods 5 without properties with SKUs 110 to 129 (price 3, stock 100) in shop 1; a cart table
// whose indexes hold no deleted rows.
class CartLocks : public liststest::Lists {
protected:
    void SetUp() override {
        Lists::SetUp();
        std::string skus;
        for (int id = 110; id < 130; ++id)
            skus += std::string(skus.empty() ? "" : ", ") + "(" + std::to_string(id) + ", 1, 5, '', 3, 100, '')";
        // Emptied by TRUNCATE, not DELETE: a deleted row stays in the cart's indexes until the
        // server's purge gets to it, an insert of the same member and SKU meanwhile share-locks
        // it for the unique key's check, and once it is purged those locks pass to the next
        // entry as a gap lock. A row of alice's SKU deleted by an earlier test would so stretch
        // her add's locks over the gap before bob's rows; the tests here are about the locks an
        // add takes itself.
        db_->Exec(
            "TRUNCATE TABLE mall_cart; DELETE FROM mall_shop_view;"
            "INSERT INTO mall_goods (good_id, shop_id, title, on_shelves, isgift) VALUES (5, 1, 'Cup', 1, 0);"
            "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, price, stock_num, sku_image) VALUES " +
            skus);
    }
    void TearDown() override {
        db_->Exec("DELETE FROM mall_cart");
        Lists::TearDown();
    }

    static Json Add(int64_t member, int64_t sku, int num) {
        return Mall("/mall/cart/add", {{"good_id", 5}, {"sku_id", sku}, {"num", num}}, TokenOf(member));
    }
    static std::future<Json> AddLater(int64_t member, int64_t sku, int num) {
        return std::async(std::launch::async, [=] { return Add(member, sku, num); });
    }
    static std::string Rows(int64_t member) {
        std::string out;
        for (const auto& r : Column("SELECT CONCAT(sku_id, 'x', num) FROM mall_cart WHERE member_id = " +
                                    std::to_string(member) + " ORDER BY sku_id"))
            out += (out.empty() ? "" : " ") + r;
        return out;
    }
    // Rows of SKUs firstSku, firstSku + 1, ... for the member, one unit each, with ids from 1.
    static void Fill(int64_t member, int rows, int firstSku = 110) {
        for (int i = 0; i < rows; ++i)
            db_->Exec("INSERT INTO mall_cart (id, member_id, sku_id, num, shop_id, good_id) VALUES (" +
                      std::to_string(1 + i) + ", " + std::to_string(member) + ", " +
                      std::to_string(firstSku + i) + ", 1, 1, 5)");
    }
    // Waits until a transaction waits for the lock of a member's row of the suite's database
    // (as the engine's status shows it); false after the patience runs out.
    static bool SomeAddWaits() {
        const std::string table = "of table `" + db_->Name() + "`.`mall_members`";
        for (auto end = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
            auto rows = testsupport::QueryText(*db_, "SHOW ENGINE INNODB STATUS");
            std::istringstream status(rows.empty() || !rows[0].at(2) ? "" : *rows[0][2]);
            for (std::string line; std::getline(status, line);)
                if (line.find(table) != std::string::npos && line.find(" waiting") != std::string::npos) return true;
        }
        return false;
    }
};

// A connection of the test's own holding member 1's lock, as an add in flight holds it.
struct Holder {
    testsupport::MysqlConn conn;
    explicit Holder(const testsupport::ScratchDb& db) : conn(testsupport::MysqlConnect(db.Params(), db.Name().c_str())) {
        testsupport::MysqlRun(conn.get(), "START TRANSACTION");
        testsupport::MysqlRun(conn.get(), "SELECT member_id FROM mall_members WHERE member_id = 1 FOR UPDATE");
    }
    void Run(const std::string& sql) { testsupport::MysqlRun(conn.get(), sql); }
};

TEST_F(CartLocks, AnAddBehindTheMembersLockSeesWhatTheHolderCommitted) {
    struct Case {
        const char* name;
        int before;              // member 1's rows of SKUs 110... before
        const char* holderAdds;  // what the holder puts in under the lock
        int64_t sku;
        int code;
        std::string rows;  // member 1's rows afterwards
    } cases[] = {
        {"the holder fills the cart: a new SKU is refused", 9,
         "INSERT INTO mall_cart (id, member_id, sku_id, num, shop_id, good_id) VALUES (90, 1, 125, 1, 1, 5)", 126, 1,
         "110x1 111x1 112x1 113x1 114x1 115x1 116x1 117x1 118x1 125x1"},
        {"the holder puts the SKU in: the add raises its row", 0,
         "INSERT INTO mall_cart (id, member_id, sku_id, num, shop_id, good_id) VALUES (90, 1, 125, 1, 1, 5)", 125, 0,
         "125x3"},
    };
    for (const auto& c : cases) {
        db_->Exec("DELETE FROM mall_cart");
        Fill(1, c.before);
        Holder holder(*db_);
        holder.Run(c.holderAdds);
        auto add = AddLater(1, c.sku, 2);
        ASSERT_TRUE(SomeAddWaits()) << c.name << ": the add does not wait for the member's lock";
        holder.Run("COMMIT");
        ASSERT_EQ(add.wait_for(kPatience), std::future_status::ready) << c.name;
        Json r = add.get();
        EXPECT_EQ(r["code"], c.code) << c.name << ": " << r.dump();
        EXPECT_EQ(Rows(1), c.rows) << c.name;
    }
}

TEST_F(CartLocks, AnAddInFlightHoldsOnlyItsMembersRow) {
    Fill(2, 2, 120);  // bob's rows of SKUs 120 and 121 follow alice's in the cart's indexes
    model::Context ctx = model::Context::Background();
    std::future<Json> alicesNext;
    db::DB().Transaction(ctx, [&](model::Context& ctx, db::Tx&) {
        // Alice's add, its locks held until this transaction ends.
        service::mall::Cart().AddSku(ctx, 1, 115, 1, 0, [] { return int64_t{0}; });
        std::map<std::string, std::future<Json>> others;
        others.emplace("bob: the same SKU, next to alice's row", AddLater(2, 115, 1));
        others.emplace("bob: a SKU above his rows", AddLater(2, 129, 1));
        others.emplace("carol: a first add", AddLater(3, 114, 1));
        for (auto& [name, f] : others) {
            ASSERT_EQ(f.wait_for(kPatience), std::future_status::ready) << name << " waits for alice's add";
            Json r = f.get();  // no reply: it waited past the client's patience
            EXPECT_TRUE(r.is_object() && r["code"] == 0) << name << ": " << r.dump();
        }
        testsupport::MysqlConn stock = testsupport::MysqlConnect(db_->Params(), db_->Name().c_str());
        testsupport::MysqlRun(stock.get(), "SET SESSION innodb_lock_wait_timeout = 1");
        EXPECT_NO_THROW(testsupport::MysqlRun(stock.get(), "UPDATE mall_skus SET stock_num = 99 WHERE sku_id = 115"))
            << "a stock update of the SKU waits for the add";
        alicesNext = AddLater(1, 116, 1);
        EXPECT_TRUE(SomeAddWaits()) << "alice's next add does not wait for her add in flight";
    });
    ASSERT_EQ(alicesNext.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(alicesNext.get()["code"], 0);
    EXPECT_EQ(Rows(1), "115x1 116x1");
    EXPECT_EQ(Rows(2), "115x1 120x1 121x1 129x1");
    EXPECT_EQ(Rows(3), "114x1");
}

TEST_F(CartLocks, ManyAddsOfSeveralMembersAtOnce) {
    // Each member adds SKUs 110 to 121 twice each, all at once: ten of the twelve SKUs get a
    // row with both units, the other two are refused both times.
    std::vector<std::pair<int64_t, std::future<Json>>> calls;
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    for (int round = 0; round < 2; ++round)
        for (int64_t member = 1; member <= 3; ++member)
            for (int sku = 110; sku < 122; ++sku)
                calls.emplace_back(member, std::async(std::launch::async, [=] {
                                       start.wait();
                                       return Add(member, sku, 1);
                                   }));
    go.set_value();
    std::map<int64_t, int> full;
    for (auto& [member, f] : calls) {
        ASSERT_EQ(f.wait_for(kPatience * 3), std::future_status::ready);
        Json r = f.get();
        if (r["code"] == 0) continue;
        EXPECT_EQ(r["code"], 1) << r.dump();
        EXPECT_EQ(r["message"], "SHOPPING_CART_IS_FULL") << r.dump();
        ++full[member];
    }
    for (int64_t member = 1; member <= 3; ++member) {
        EXPECT_EQ(full[member], 4) << member;
        EXPECT_EQ(One("SELECT CONCAT(COUNT(*), '/', COUNT(DISTINCT sku_id), '/', SUM(num)) FROM mall_cart "
                      "WHERE member_id = " +
                      std::to_string(member)),
                  "10/10/20")
            << member;
    }
}

}  // namespace
}  // namespace cartlock
