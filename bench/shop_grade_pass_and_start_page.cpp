// The customer-grade pass and the console start page's figures on a platform of moderate size
// (default 200,000 orders of 10 shops, 40% of them in shop 1, and 50,000 customers; 2 grades per
// shop). Prints one table: the pass the way it ran before (a count, a sum and an insert per
// customer and grade), the pass in set statements reading every shop, the pass after a few
// new orders (only the changed customers), and the start-page figures computed against kept.
//
//   TARVO_TEST_DB_PASSWORD_FILE=... build/bench/bench_shop_grade_pass_and_start_page [--orders=N] [--members=N]
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "app/controller/adminController/tongji.h"
#include "app/dao/shop_customer.h"
#include "app/logic/admin/member_grade/autobind.h"
#include "app/model/context.h"
#include "app/service/redisservice/redisservice.h"
#include "db/database.h"
#include "db/model.h"
#include "tests/support/env.h"
#include "tests/support/schema.h"
#include "utility/datetime.h"

namespace {

int64_t gOrders = 200000;
int64_t gMembers = 50000;
constexpr int64_t kShops = 10;
testsupport::ScratchDb* gDb = nullptr;

void Seed() {
    testsupport::LoadSchema(*gDb);
    const std::string n = std::to_string(gOrders), m = std::to_string(gMembers);
    // 40% of the orders in shop 1, the rest spread over shops 2..10; a member orders in the
    // shops it is a customer of (member % 10, and shop 1 for every second member).
    gDb->Exec("INSERT INTO mall_members (member_id, nick, email) SELECT seq, CONCAT('member ', seq), CONCAT('m', seq, '@example.com') FROM seq_1_to_" + m);
    gDb->Exec("INSERT INTO mall_shop_member (shop_id, member_id, create_time) SELECT 1 + seq % 10, seq, "
              "UTC_TIMESTAMP() - INTERVAL 30 DAY FROM seq_1_to_" + m);
    gDb->Exec("INSERT IGNORE INTO mall_shop_member (shop_id, member_id, create_time) SELECT 1, seq, "
              "UTC_TIMESTAMP() - INTERVAL 30 DAY FROM seq_1_to_" + m + " WHERE seq % 2 = 0");
    gDb->Exec(
        "INSERT INTO mall_order (order_id, shop_id, member_id, status, payment, create_time) "
        "SELECT CONCAT('b-', seq), IF(seq % 5 < 2, 1, 2 + seq % 9), "
        "IF(seq % 5 < 2, 2 * (1 + seq * 7919 % (" + m + " DIV 2)), 1 + (seq * 7919 % " + m + ")), "
        "ELT(1 + seq % 8, 'ORDER_WAIT_SHIP', 'ORDER_WAIT_RECEIPT', 'ORDER_WAIT_RATE', 'ORDER_PAID', "
        "'ORDER_COMPLETED', 'ORDER_WAIT_PAYMENT', 'ORDER_CLOSED', 'ORDER_REFUNDED'), (seq % 40000) / 100, "
        "UTC_TIMESTAMP() - INTERVAL (seq * 7919 % 525600) MINUTE FROM seq_1_to_" + n);
    gDb->Exec("INSERT INTO mall_goods (shop_id, title, sales_num, on_shelves) "
              "SELECT 1 + seq % 10, CONCAT('goods ', seq), seq * 37 % 1000, 1 + seq % 2 FROM seq_1_to_20000");
    for (int64_t shop = 1; shop <= kShops; ++shop) {
        for (auto [name, num, amount] : {std::tuple{"Silver", 3, 500}, std::tuple{"Gold", 8, 1500}}) {
            gDb->Exec("INSERT INTO mall_member_grades (grade_name, shop_id) VALUES ('" + std::string(name) + "', " +
                      std::to_string(shop) + ")");
            gDb->Exec("INSERT INTO mall_grade_conditions (grade_id, total_num, total_amount) SELECT MAX(id), " +
                      std::to_string(num) + ", " + std::to_string(amount) + " FROM mall_member_grades");
        }
    }
    gDb->Exec("ANALYZE TABLE mall_order, mall_goods, mall_members, mall_shop_member, mall_member_grade_relations");
}

double Ms(const std::function<void()>& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The pass as it ran before: per customer a count and a sum of its orders in the shop, and an
// INSERT IGNORE per grade it reaches.
int64_t OldPass(model::Context& ctx) {
    int64_t statements = 0;
    for (int64_t shop = 1; shop <= kShops; ++shop) {
        db::Result grades = db::DB().Query(
            "SELECT g.id, IFNULL(c.total_num, 0), IFNULL(c.total_amount, 0) FROM mall_member_grades g"
            " LEFT JOIN mall_grade_conditions c ON c.grade_id = g.id WHERE g.shop_id = ?",
            {shop}, &ctx);
        for (int64_t member : dao::ShopCustomerIds(ctx, shop)) {
            db::Result n = db::DB().Query("SELECT COUNT(*) FROM mall_order WHERE member_id = ? AND shop_id = ?",
                                          {member, shop}, &ctx);
            db::Result a = db::DB().Query(
                "SELECT SUM(payment) payment FROM mall_order WHERE member_id = ? AND shop_id = ?", {member, shop}, &ctx);
            statements += 2;
            int64_t count = db::detail::CellInt(n.At(0, 0), "n");
            double amount = a.At(0, 0).IsNull() ? 0 : db::detail::CellDouble(a.At(0, 0), "payment");
            for (size_t g = 0; g < grades.Rows(); ++g) {
                if (count < db::detail::CellInt(grades.At(g, 1), "n") &&
                    amount < static_cast<double>(db::detail::CellInt(grades.At(g, 2), "a")))
                    continue;
                db::DB().Query(
                    "INSERT IGNORE INTO mall_member_grade_relations (member_id, grade_id, create_time, isauto)"
                    " VALUES (?, ?, UTC_TIMESTAMP(), 1)",
                    {member, db::detail::CellInt(grades.At(g, 0), "id")}, &ctx);
                ++statements;
            }
        }
    }
    return statements;
}

std::string Pairs(model::Context& ctx) {
    db::Result r = db::DB().Query("SELECT COUNT(*) FROM mall_member_grade_relations", {}, &ctx);
    return std::to_string(db::detail::CellInt(r.At(0, 0), "n"));
}

void Row(const std::string& what, double ms, const std::string& note = "") {
    std::printf("| %-52s | %10.1f | %s\n", what.c_str(), ms, note.c_str());
}

// Times the run, then prints the row with the note it answers (read after the run).
void Timed(const std::string& what, const std::function<std::string()>& run) {
    std::string note;
    double ms = Ms([&] { note = run(); });
    Row(what, ms, note);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--orders=", 9) == 0) gOrders = std::atoll(argv[i] + 9);
        if (std::strncmp(argv[i], "--members=", 10) == 0) gMembers = std::atoll(argv[i] + 10);
    }
    testsupport::ScratchDb db;
    gDb = &db;
    testsupport::WriteTestConfig(db.Name(), testsupport::UniqueName("gradebench:"));
    std::cout << "seeding " << gOrders << " orders, " << gMembers << " members ..." << std::endl;
    double seed = Ms(Seed);
    std::printf("seeded in %.1f s\n\n| %-52s | %10s |\n", seed / 1000, "what", "ms");
    model::Context ctx = model::Context::Background();

    // The grade pass: before (per customer), then the set pass in full on an empty table, the
    // same pairs; then the steady state of both on a table already bound.
    int64_t statements = 0;
    Timed("grade pass before, first run (per customer)",
          [&] { return std::to_string(statements = OldPass(ctx)) + " statements"; });
    const std::string oldPairs = Pairs(ctx);
    Timed("grade pass before, next run (all bound)",
          [&] { return std::to_string(statements = OldPass(ctx)) + " statements"; });
    gDb->Exec("DELETE FROM mall_member_grade_relations");
    redisservice::RedisService().Delete(logic::admin::autobind::kPassStateKey);
    logic::admin::autobind::Counts c;
    auto pass = [&] {
        c = logic::admin::autobind::Run(ctx, 0);
        return std::to_string(c.members) + " customers read, " + std::to_string(c.inserted) + " bound";
    };
    Timed("grade pass now, first run (every shop in full)", pass);
    const std::string newPairs = Pairs(ctx);
    std::printf("| %-52s | %10s | before %s, now %s\n", "pairs bound", oldPairs == newPairs ? "same" : "DIFFER",
                oldPairs.c_str(), newPairs.c_str());
    Timed("grade pass now, next run (nothing changed)", pass);
    gDb->Exec("INSERT INTO mall_order (order_id, shop_id, member_id, status, payment, create_time) "
              "SELECT CONCAT('n-', seq), 1 + (1 + seq * 31 % " + std::to_string(gMembers) + ") % 10, 1 + seq * 31 % " +
              std::to_string(gMembers) + ", 'ORDER_PAID', 600, UTC_TIMESTAMP() FROM seq_1_to_1000");  // customers' own shops
    Timed("grade pass now, after 1,000 new orders", pass);
    redisservice::RedisService().Delete(logic::admin::autobind::kPassStateKey);
    Timed("grade pass now, every shop in full (all bound)", pass);

    // The start page of shop 1 (40% of the orders): computed (what every request did before),
    // and answered from the kept figures.
    using adminController::tongji;
    auto now = utility::DateTime::Now();
    auto median = [&](const std::function<void()>& f) {
        std::vector<double> v;
        for (int i = 0; i < 5; ++i) v.push_back(Ms(f));
        return Median(v);
    };
    Row("real-time data computed (median of 5)", median([&] { tongji::RealTimeAt(ctx, 1, now); }));
    tongji::RealTimeKept(ctx, 1, now);
    Row("real-time data kept (median of 5)", median([&] { tongji::RealTimeKept(ctx, 1, now); }));
    Row("user buy computed (median of 5)", median([&] { tongji::UserBuyOf(ctx, 1, now); }));
    tongji::UserBuyKept(ctx, 1, now);
    Row("user buy kept (median of 5)", median([&] { tongji::UserBuyKept(ctx, 1, now); }));
    Row("goods count computed (median of 5)", median([&] { tongji::GoodsNumOf(ctx, 1); }));
    return 0;
}
