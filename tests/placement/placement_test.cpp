// Order placement end to end: POST /mall/order/create over a real server with the scratch
// database, Redis, the stock pool, the real freight calculation and the real promotion codes.
// Shop 1 ships by "default" from two warehouses, shop 2 by "priority" (one of its priority rows
// names a deleted warehouse that still holds pool stock). Faults after the pick are injected in
// the scratch database: a renamed billing-address table, or a trigger refusing billing rows of
// the city "FAIL".
#include "app/domain/orderdomain/placement/placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/dao/admin_configs.h"
#include "app/dao/mall_benefit_code.h"
#include "app/dao/mall_benefit_condition.h"
#include "app/domain/orderdomain/preorder/cache.h"
#include "app/domain/warehousedomain/inventory/pool.h"
#include "app/logic/sys/log/log.h"
#include "app/model/entity/mall_benefit_code.h"
#include "app/model/entity/mall_benefit_condition.h"
#include "app/service/mall/benefitcode.h"
#include "app/service/mall/member.h"
#include "app/service/redisservice/pool.h"
#include "boot/server.h"
#include "db/database.h"
#include "internal/http/request.h"
#include "internal/http/server.h"
#include "internal/i18n/i18n.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "tests/support/fake_http.h"
#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/schema.h"
#include "tests/support/stock_pool.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/record/record_json.h"
#include "utility/stringutil/mask.h"
#include "utility/timeutil/timeutil.h"

namespace placement_placement_test {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kCookie = "domain=one.test; vsf-currency=USD";
// The contention SKU: 10 units in warehouse 101 alone.
constexpr int64_t kHotSku = 9;
constexpr int kHotUnits = 10;

class Placement : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = new testsupport::ScratchDb();
        testsupport::LoadSchema(*db_);
        prefix_ = testsupport::UniqueName("placement_") + ":";
        config_ = testsupport::WriteTestConfig(
            db_->Name(), prefix_,
            "jwtmall:\n  sign: \"storefront-key-for-tests-0123456789abcd\"\n  expires: 3600\n");
        // The same settings with Redis where nothing answers.
        std::string text = testsupport::Slurp(config_);
        const std::string live = "127.0.0.1:" + std::to_string(testsupport::TestRedisPort());
        text.replace(text.find(live), live.size(), "127.0.0.1:" + std::to_string(testsupport::UnusedPort()));
        redisAway_ = config_ + ".redis-away.yaml";
        std::ofstream(redisAway_) << text;
        db::DB().Reload();
        internal::RegisterServices();
        i18n::SetLanguages({"zh-CN", "en-US"}, testsupport::SourceDir() + "/i18n");
        // Enough workers for the buyers to meet at the pool.
        http::ServerOptions opts;
        opts.address = "127.0.0.1:0";
        opts.ioThreads = 1;
        opts.workerThreads = 12;
        server_ = new http::Server(opts);
        static model::Context mountCtx = model::Context::Background();
        boot::Mount(mountCtx, server_->Routes(), "/nonexistent", {});
        server_->Start();

        model::Context ctx = model::Context::Background();
        dao::AdminConfigs.SetValue(ctx, "currency", R"({"pay":["USD"],"view":["USD","EUR"]})");
        const std::string usd =
            R"('{"quote_currency":"USD","exchange_rates":[{"currency":"USD","rate":1}]}')";
        db_->Exec(
            "INSERT INTO mall_shops (shop_id, user_id, title, shipping_policy, currency_setter) VALUES "
            "(1, 1, 'A', 'default', " +
            usd +
            "),"
            "(2, 1, 'B', 'priority', "
            "'{\"quote_currency\":\"CNY\",\"exchange_rates\":[{\"currency\":\"USD\",\"rate\":0.5}]}'),"
            "(3, 1, 'C', 'priority', " +
            usd + "), (4, 1, 'D', 'default', " + usd +
            ");"
            "INSERT INTO mall_shop_domain (shop_id, domain) VALUES (1, 'one.test');"
            "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, is_default) VALUES "
            "(1, 1, 'default', 'en-US', 'USD', 1);"
            "INSERT INTO mall_configs (shop_id, name, lang, config, is_default) VALUES "
            "(1, 'PsCountry', 'en-US', '[{\"simple_speech\":\"US\"}]', 1),"
            "(2, 'PsCountry', 'en-US', '[{\"simple_speech\":\"US\"}]', 1),"
            "(3, 'PsCountry', 'en-US', '[{\"simple_speech\":\"US\"}]', 1),"
            "(4, 'PsCountry', 'en-US', '[{\"simple_speech\":\"US\"}]', 1);"
            "INSERT INTO mall_fare_template (fare_id, shop_id, fare_name, region) VALUES "
            "(1, 1, 't', '[\"US\"]'), (2, 1, 'fr', '[\"FR\"]');"
            "INSERT INTO mall_carry_mode (carry_id, shop_id, fare_id, carry_name, remark, billing_method, "
            "fixed_freight) VALUES (51, 1, 1, 'five', 'r', 1, 5), (52, 1, 2, 'france', 'r', 1, 10);"
            "INSERT INTO mall_goods (good_id, shop_id, title, on_shelves, isgift) VALUES "
            "(1, 1, 'Shirt', 1, 0), (4, 2, 'Tea', 1, 0), (5, 1, 'Hot', 1, 0), (6, 3, 'C', 1, 0),"
            "(7, 4, 'D', 1, 0), (8, 9, 'Nobody', 1, 0);"
            "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, price, stock_num) VALUES "
            "(5, 1, 1, '', 10, 1000), (8, 2, 4, '', 20, 1000), (9, 1, 5, '', 3, 1000),"
            "(30, 3, 6, '', 1, 1000), (40, 4, 7, '', 1, 1000), (90, 9, 8, '', 1, 1000);"
            "INSERT INTO mall_warehouse (warehouse_id, name, shop_id) VALUES "
            "(101, 'A1', 1), (102, 'A2', 1), (201, 'B1', 2), (202, 'B2', 2);"
            "INSERT INTO mall_warehouse_priority_shipping (warehouse_id, weight, shop_id) VALUES "
            "(299, 9, 2), (202, 5, 2), (201, 1, 2);"
            "CREATE TRIGGER refuse_fail_city BEFORE INSERT ON mall_billing_address FOR EACH ROW "
            "IF NEW.city = 'FAIL' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'injected'; END IF;");
        // Members 1 to 3 and the buyers 1000 to 1199 and 2000 to 2009, each with address id =
        // member id; the buyers 1000 to 1199 of a third have a second address in "FAIL".
        std::string members = "INSERT INTO mall_members (member_id, nick, email, salt) VALUES ";
        std::string addresses =
            "INSERT INTO mall_address (address_id, member_id, country, state, city) VALUES ";
        auto add = [&](int64_t m, bool failing) {
            std::string id = std::to_string(m);
            members += "(" + id + ", 'm" + id + "', 'm" + id + "@x.test', 'abcdef'),";
            addresses += "(" + id + ", " + id + ", 'US', 'NY', 'New York'),";
            if (failing) addresses += "(" + std::to_string(m + 100000) + ", " + id + ", 'US', 'NY', 'FAIL'),";
        };
        for (int64_t m = 1; m <= 3; ++m) add(m, false);
        for (int64_t m = 1000; m < 1200; ++m) add(m, m % 3 == 0);
        for (int64_t m = 2000; m < 2010; ++m) add(m, false);
        members.back() = ';';
        addresses.back() = ';';
        db_->Exec(members + addresses);
    }
    static void TearDownTestSuite() {
        server_->Stop();
        delete server_;
        server_ = nullptr;
        testsupport::DropRedisKeys(prefix_);
        delete db_;
        db_ = nullptr;
    }
    void SetUp() override {
        testsupport::DropRedisKeys(prefix_);
        db_->Exec(
            "DELETE FROM mall_order; DELETE FROM mall_order_items; DELETE FROM mall_prepay;"
            "DELETE FROM mall_prepay_details; DELETE FROM mall_billing_address;"
            "DELETE FROM mall_stockchange_log; DELETE FROM mall_benefit_code;"
            "DELETE FROM mall_benefit_code_order_logs; DELETE FROM mall_benefit_code_order_items_logs;");
        const std::vector<std::tuple<uint64_t, int64_t, int64_t>> stock = {
            {101, 5, 50},  {102, 5, 50}, {201, 8, 50}, {202, 8, 50}, {299, 8, 50}, {101, kHotSku, kHotUnits},
            {101, 30, 50}, {101, 40, 50}};
        for (const auto& [w, sku, n] : stock)
            testsupport::FreeUnits(w, sku, n);
    }

    static std::shared_ptr<redisservice::Pool> Redis() { return redisservice::DefaultPool(); }
    static int64_t Stock(uint64_t w, int64_t sku) {
        model::Context ctx = model::Context::Background();
        return inventory::Pool(ctx).GetStock(w, sku);
    }
    static bool Exists(const std::string& key) {
        return Redis()->Command("EXISTS", redisservice::Key{key}).integer > 0;
    }
    // The keys under the test's prefix that start with `start`.
    static size_t KeysLike(const std::string& start) {
        return Redis()->Command("KEYS", prefix_ + start + "*").elements.size();
    }
    static int64_t Count(const std::string& sql) {
        return std::stoll(testsupport::ColumnText(*db_, sql).at(0));
    }
    static int64_t Rows(const std::string& table) { return Count("SELECT COUNT(*) FROM " + table); }
    // Every row the placements wrote, table by table.
    static std::vector<int64_t> AllRows() {
        std::vector<int64_t> out;
        for (const char* t : {"mall_order", "mall_order_items", "mall_prepay", "mall_prepay_details",
                              "mall_billing_address", "mall_stockchange_log", "mall_benefit_code_order_logs"})
            out.push_back(Rows(t));
        return out;
    }

    // The stock identity of the SKU: the pool and the units the stock log holds for unpaid
    // orders give the units the pool started with (nothing is sold here).
    static int64_t PoolAndHeld(uint64_t w, int64_t sku) {
        return Stock(w, sku) +
               Count(
                   "SELECT COALESCE(SUM(l.change_quantity), 0) FROM mall_stockchange_log l JOIN mall_order o "
                   "ON "
                   "o.order_id = l.order_id WHERE o.status = 'ORDER_WAIT_PAYMENT' AND l.warehouse_id = " +
                   std::to_string(w) + " AND l.sku_id = " + std::to_string(sku));
    }
    static int64_t Sweep() {
        model::Context ctx = model::Context::Background();
        return placement::SweepAbandonedPicks(ctx);
    }

    static std::string Token(int64_t memberId) {
        model::Context ctx = model::Context::Background();
        return service::mall::MallMember().GenerateToken(ctx, {memberId, "en-US", "86"});
    }
    static Json Line(const std::string& sku, int num) {
        return Json{{"sku_id", sku}, {"num", num}, {"sku_prop", "one size"}};
    }
    static Json Body(Json lines, int64_t address, int64_t billing) {
        return Json{{"preview_serial_id", "s1"},
                    {"fx_id", "7"},
                    {"shopping_list", std::move(lines)},
                    {"address_id", std::to_string(address)},
                    {"billing_address_id", std::to_string(billing)},
                    {"express", Json::array({Json{{"shop_id", "1"}, {"carry_id", "51"}}})}};
    }
    static Json Post(const std::string& target, const Json& body, const std::string& token,
                     const std::string& cookie = kCookie) {
        httptest::Request req;
        req.method = "POST";
        req.target = target;
        req.body = body.dump();
        req.headers = {{"Content-Type", "application/json"}, {"Cookie", cookie}};
        if (!token.empty()) req.headers.emplace_back("Authorization", "Bearer " + token);
        auto r = httptest::Send(server_->Port(), req);
        EXPECT_EQ(r.status, 200) << r.body;
        return Json::parse(r.body, nullptr, false);
    }
    static Json Create(const Json& body, int64_t member) {
        return Post("/mall/order/create", body, Token(member));
    }
    // Prices the body for the member and applies the code to that preview.
    static void ApplyCode(int64_t member, const Json& body, const std::string& code) {
        Json p = Post("/mall/order/preorder", body, Token(member));
        ASSERT_EQ(p["code"], 0) << p.dump();
        model::Context ctx = model::Context::Background();
        service::mall::MallBenefitCode().Operate(ctx, code, member, "s1", 0, {}, service::mall::kPromoUse);
    }
    // A free-shipping code of shop 1 with `uses` uses left; with `centsOffEachUnit`, a code of
    // that much off each unit of the shop instead.
    static int64_t AddCode(const std::string& text, int uses, int32_t centsOffEachUnit = 0) {
        model::Context ctx = model::Context::Background();
        entity::MallBenefitCode code;
        code.ShopId = 1;
        code.PromotionCode = text;
        code.BenefitType = centsOffEachUnit > 0 ? 2 : 4;
        code.BenefitEvent = R"({"type":0,"minThreshold":0})";
        code.ActivityStatus = 1;
        code.OverlayDiscountCode = 1;
        code.EntitledCountryTargetSelection = "all";
        code.PrerequisiteShippingPriceRange = -1;
        code.MaxBenefitAmount = -1;
        code.PublishNum = uses;
        code.AcquirePerUserLimit = -1;
        const int64_t id = dao::MallBenefitCode.Ctx(ctx).InsertAndGetId(db::DataOf(code));
        if (centsOffEachUnit > 0) {
            entity::MallBenefitCondition off;
            off.CodeId = static_cast<int32_t>(id);
            off.BenefitAmount = centsOffEachUnit;
            dao::MallBenefitCondition.Ctx(ctx).Insert(off);
        }
        return id;
    }
    static int64_t PublishNum(int64_t id) {
        return Count("SELECT publish_num FROM mall_benefit_code WHERE id = " + std::to_string(id));
    }

    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline std::string prefix_, config_, redisAway_;
    static inline http::Server* server_ = nullptr;
};

TEST_F(Placement, TwoShopsPlacedInOneTransaction) {
    const Json body = Body(Json::array({Line("5", 1), Line("8", 2)}), 1, 1);
    const int64_t code = AddCode("AFREE", 5);
    ApplyCode(1, body, "AFREE");
    ASSERT_TRUE(Exists(preorder::Cache::PromoKey(1)));

    Json r = Create(body, 1);
    ASSERT_EQ(r["code"], 0) << r.dump();
    const std::string prepayId = r["data"]["prepay_id"];
    EXPECT_EQ(r["data"]["expire_in"], 1800);
    EXPECT_EQ(
        Count("SELECT COUNT(*) FROM mall_order WHERE status = 'ORDER_WAIT_PAYMENT' AND pickup_order = 1 "
              "AND member_id = 1"),
        2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM mall_prepay_details WHERE prepay_id = '" + prepayId + "'"), 2);
    EXPECT_EQ(Rows("mall_billing_address"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM mall_prepay WHERE status = 'PREPAID' AND prepay_id = '" + prepayId +
                    "' AND TIMESTAMPDIFF(SECOND, create_time, end_time) = 1800"),
              1);
    // One log row per line, against its shop's picked warehouse: shop 1 its first warehouse,
    // shop 2 its heaviest existing priority warehouse (299 is deleted).
    EXPECT_EQ(testsupport::ColumnText(*db_,
                                      "SELECT CONCAT(l.warehouse_id, ':', l.sku_id, ':', l.change_quantity) "
                                      "FROM mall_stockchange_log l ORDER BY l.sku_id"),
              (std::vector<std::string>{"101:5:1", "202:8:2"}));
    EXPECT_EQ(Stock(101, 5), 49);
    EXPECT_EQ(Stock(202, 8), 48);
    EXPECT_EQ(Stock(299, 8), 50);
    // The code is logged on shop 1's order alone, and one use is taken.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM mall_benefit_code_order_logs l JOIN mall_order o ON o.order_id = "
                    "l.order_id WHERE o.shop_id = 1 AND l.promo_code = 'AFREE'"),
              1);
    EXPECT_EQ(Rows("mall_benefit_code_order_logs"), 1);
    EXPECT_EQ(PublishNum(code), 4);
    // The credential is cached; the preview, the promotion record and the lock are gone.
    int64_t ttl = Redis()->Command("TTL", redisservice::Key{preorder::Cache::PrepayKey(prepayId)}).integer;
    EXPECT_GT(ttl, 0);
    EXPECT_LE(ttl, 1800);
    EXPECT_FALSE(Exists(preorder::Cache::PreviewKey(1)));
    EXPECT_FALSE(Exists(preorder::Cache::PromoKey(1)));
    EXPECT_FALSE(Exists(preorder::Cache::OrderLockKey(1)));
    EXPECT_FALSE(Exists(inventory::kLockKey));

    // The same body again: a second, independent placement without the first's code.
    Json again = Create(body, 1);
    ASSERT_EQ(again["code"], 0) << again.dump();
    EXPECT_NE(again["data"]["prepay_id"], prepayId);
    EXPECT_EQ(Rows("mall_order"), 4);
    EXPECT_EQ(Rows("mall_benefit_code_order_logs"), 1);
    EXPECT_EQ(PublishNum(code), 4);

    // Pick-up orders carry the mark on every order; a note of 1,024 characters (2,048 bytes) fits.
    Json pick = body;
    pick["is_pick_up_order"] = true;
    std::string note;
    for (int i = 0; i < 1024; ++i) note += "\u00e9";
    pick["member_note"] = note;
    Json p = Create(pick, 1);
    ASSERT_EQ(p["code"], 0) << p.dump();
    EXPECT_EQ(
        Count("SELECT COUNT(*) FROM mall_order o JOIN mall_prepay_details d ON d.detail_id = o.order_id "
              "WHERE o.pickup_order = 2 AND CHAR_LENGTH(o.member_note) = 1024 AND d.prepay_id = '" +
              p["data"]["prepay_id"].get<std::string>() + "'"),
        2);
}

// Postcodes of any country, as the shopper typed them, reach the address book, the order and its
// billing address unchanged.
TEST_F(Placement, PostcodesOfEveryCountryReachTheOrderAsGiven) {
    db_->Exec(
        "INSERT INTO mall_fare_template (fare_id, shop_id, fare_name, region) VALUES "
        "(3, 1, 'world', '[\"GB\",\"CA\",\"NL\",\"US\"]');"
        "INSERT INTO mall_carry_mode (carry_id, shop_id, fare_id, carry_name, remark, billing_method, "
        "fixed_freight) VALUES (53, 1, 3, 'world', 'r', 1, 5);"
        "UPDATE mall_configs SET config = '[{\"simple_speech\":\"US\"},{\"simple_speech\":\"GB\"},"
        "{\"simple_speech\":\"CA\"},{\"simple_speech\":\"NL\"}]' WHERE shop_id = 1 AND name = 'PsCountry';"
        "DELETE FROM mall_fare_template WHERE fare_id = 1;");
    struct Restore {
        ~Restore() {
            db_->Exec(
                "DELETE FROM mall_fare_template WHERE fare_id = 3; DELETE FROM mall_carry_mode WHERE carry_id = 53;"
                "INSERT INTO mall_fare_template (fare_id, shop_id, fare_name, region) VALUES (1, 1, 't', '[\"US\"]');"
                "UPDATE mall_configs SET config = '[{\"simple_speech\":\"US\"}]' WHERE shop_id = 1 AND name = "
                "'PsCountry';"
                "DELETE FROM mall_address WHERE member_id = 3 AND address_id <> 3;");
        }
    } restore;
    const std::string token = Token(3);
    struct Case {
        const char* country;
        const char* zip;
    } cases[] = {{"GB", "NW1 6XE"}, {"CA", "K1A 0B1"}, {"NL", "1012 JS"}, {"US", "02134"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.country);
        Json a = Post("/mall/address/add",
                      {{"first_name", "Ann"}, {"last_name", "Lee"}, {"street", "1 High St"}, {"city", "Town"},
                       {"zip_code", c.zip}, {"country", c.country}, {"phone", "555"}},
                      token);
        ASSERT_EQ(a["code"], 0) << a.dump();
        const int64_t id = a["data"]["address_id"];
        Json list = Post("/mall/address/list", Json::object(), token);
        ASSERT_EQ(list["code"], 0) << list.dump();
        EXPECT_EQ(list["data"]["list"][0]["zip_code"], c.zip);

        Json body = Body(Json::array({Line("5", 1)}), id, id);
        body["express"] = Json::array({Json{{"shop_id", "1"}, {"carry_id", "53"}}});
        Json r = Post("/mall/order/create", body, token);
        ASSERT_EQ(r["code"], 0) << r.dump();
        const std::string prepay = r["data"]["prepay_id"];
        EXPECT_EQ(testsupport::ColumnText(
                      *db_, "SELECT CONCAT(o.country, '|', o.zip_code, '|', b.zip_code) FROM mall_order o JOIN "
                            "mall_prepay_details d ON d.detail_id = o.order_id JOIN mall_billing_address b ON "
                            "b.order_id = o.order_id WHERE d.prepay_id = '" + prepay + "'"),
                  (std::vector<std::string>{std::string(c.country) + "|" + c.zip + "|" + c.zip}));
    }
}

// A checkout in EUR over two shops quoting in USD and CNY, with a code of 2.00 off each unit of
// shop A: the storefront's preview, prepay list (both orders) and order list (the request's
// shop's) show every amount in EUR, named, as the preview priced them.
TEST_F(Placement, StorefrontRecordsInThePaymentCurrency) {
    const std::string eur = "domain=one.test; vsf-currency=EUR";
    db_->Exec(
        "UPDATE mall_shops SET currency_setter = '{\"quote_currency\":\"USD\",\"exchange_rates\":["
        "{\"currency\":\"EUR\",\"rate\":0.9},{\"currency\":\"USD\",\"rate\":1}]}' WHERE shop_id = 1;"
        "UPDATE mall_shops SET currency_setter = '{\"quote_currency\":\"CNY\",\"exchange_rates\":["
        "{\"currency\":\"EUR\",\"rate\":0.125},{\"currency\":\"USD\",\"rate\":0.5}]}' WHERE shop_id = 2");
    AddCode("EACH2", -1, 200);

    const Json body = Body(Json::array({Line("5", 2), Line("8", 1)}), 1, 1);
    ApplyCode(1, body, "EACH2");
    Json preview = Post("/mall/order/preorder", body, Token(1), eur);
    ASSERT_EQ(preview["code"], 0) << preview.dump();
    const Json& priced = preview["data"]["order"];
    ASSERT_EQ(priced["trans_currency"], "EUR") << priced.dump();
    // Shop A: 2 x 10 USD at 0.9 and 5 USD of freight; 2.00 USD off each unit is 1.80 EUR.
    const Json& a = priced["orders"]["1"];
    EXPECT_DOUBLE_EQ(a["total_count"].get<double>(), 22.5) << priced.dump();
    EXPECT_DOUBLE_EQ(a["discount"].get<double>(), 3.6);
    EXPECT_DOUBLE_EQ(a["payment"].get<double>(), 18.9);
    const std::string orderA = a["order_id"];
    EXPECT_DOUBLE_EQ(priced["discount"]["ItemsDiscount"][orderA]["5"].get<double>(), 1.8) << priced.dump();
    EXPECT_DOUBLE_EQ(a["order_item"][0]["discount"].get<double>(), 1.8);

    Json placed = Post("/mall/order/create", body, Token(1), eur);
    ASSERT_EQ(placed["code"], 0) << placed.dump();

    // Each listed order as the preview priced its shop's order, in the currency it names.
    auto samePriced = [&](const Json& o, const char* list) {
        const Json& p = priced["orders"][std::to_string(o["shop_id"].get<int64_t>())];
        for (const char* k : {"total_count", "discount", "post_fee", "payment", "tax_fee", "insurance_fee"})
            EXPECT_DOUBLE_EQ(o[k].get<double>(), p[k].get<double>()) << list << " " << k << ": " << o.dump();
        EXPECT_EQ(o["currency"], "EUR") << list;
        EXPECT_EQ(o["trans_currency"], "EUR") << list;
        EXPECT_DOUBLE_EQ(o["trans_amount"].get<double>(), p["payment"].get<double>()) << list;
        ASSERT_EQ(o["order_item"].size(), p["order_item"].size()) << list;
        for (const auto& line : o["order_item"]) {
            for (const auto& q : p["order_item"]) {
                if (q["sku_id"] != line["sku_id"]) continue;
                for (const char* k : {"price", "total_payment", "discount"})
                    EXPECT_DOUBLE_EQ(line[k].get<double>(), q[k].get<double>()) << list << " " << k;
            }
        }
    };
    Json prepays = Post("/mall/order/prepay/list", Json::object(), Token(1), eur);
    ASSERT_EQ(prepays["code"], 0) << prepays.dump();
    ASSERT_EQ(prepays["data"]["list"].size(), 1u);
    const Json& group = prepays["data"]["list"][0];
    EXPECT_DOUBLE_EQ(group["amount"].get<double>(), priced["payment"].get<double>()) << group.dump();
    ASSERT_EQ(group["order_list"].size(), 2u);
    for (const auto& o : group["order_list"]) samePriced(o, "prepay list");

    db_->Exec("UPDATE mall_order SET status = 'ORDER_WAIT_SHIP' WHERE member_id = 1");
    Json orders = Post("/mall/order/list", Json{{"status", ""}}, Token(1), eur);
    ASSERT_EQ(orders["code"], 0) << orders.dump();
    ASSERT_EQ(orders["data"]["list"].size(), 1u);  // the orders of the request's shop
    EXPECT_EQ(orders["data"]["list"][0]["shop_id"], 1);
    for (const auto& o : orders["data"]["list"]) samePriced(o, "order list");

    const std::string usd = R"('{"quote_currency":"USD","exchange_rates":[{"currency":"USD","rate":1}]}')";
    db_->Exec("UPDATE mall_shops SET currency_setter = " + usd +
              " WHERE shop_id = 1; UPDATE mall_shops SET currency_setter = "
              "'{\"quote_currency\":\"CNY\",\"exchange_rates\":[{\"currency\":\"USD\",\"rate\":0.5}]}' "
              "WHERE shop_id = 2");
}

TEST_F(Placement, RefusalsReserveNothing) {
    auto lines = [](const char* sku) { return Json::array({Line(sku, 1)}); };
    auto carry = [&](const char* id) {
        Json b = Body(lines("5"), 2, 2);
        b["express"] = Json::array({Json{{"shop_id", "1"}, {"carry_id", id}}});
        return b;
    };
    // Texts longer than their columns are refused at binding, naming the field and its limit.
    auto with = [&](const char* key, size_t length) {
        Json b = Body(lines("5"), 2, 2);
        b[key] = std::string(length, 'n');
        return b;
    };
    Json longProp = Body(Json::array({Line("5", 1)}), 2, 2);
    longProp["shopping_list"][0]["sku_prop"] = std::string(513, 'p');
    Json noAddress = Body(lines("5"), 2, 2);
    noAddress.erase("address_id");
    Json noAddressNotPickUp = noAddress;
    noAddressNotPickUp["is_pick_up_order"] = false;
    // A pick-up order passes the rule, but the preview still reads the shipping address.
    Json noAddressPickUp = noAddress;
    noAddressPickUp["is_pick_up_order"] = true;
    // Placement cannot do without the distributor, the billing address and a shipping choice:
    // the binding names the one missing; the distributor and the shipping choice answer the
    // preview's own codes (3001, 3009) with a text that names the field.
    auto without = [&](const char* key) {
        Json b = Body(lines("5"), 2, 2);
        b.erase(key);
        return b;
    };
    Json wordFx = Body(lines("5"), 2, 2);
    wordFx["fx_id"] = "none";
    Json emptyExpress = Body(lines("5"), 2, 2);
    emptyExpress["express"] = Json::array();
    struct Case {
        const char* name;
        Json body;
        int64_t code;
        const char* message = nullptr;
        const char* names = nullptr;  // a text the message holds
    };
    const Case cases[] = {
        {"carry 0", carry("0"), 3007},
        {"unknown carry", carry("99999999"), 3007},
        {"carry of a template for another country", carry("52"), 3007},
        {"member note of 1,025", with("member_note", 1025), 1, "The member_note field length must be at most 1024"},
        {"source of 65", with("from_id", 65), 1, "The from_id field length must be at most 64"},
        {"id name of 300", with("id_name", 300), 1, "The id_name field length must be at most 64"},
        {"id number of 65", with("id_number", 65), 1, "The id_number field length must be at most 64"},
        {"sku prop of 513", longProp, 1, "The sku_prop field length must be at most 512"},
        {"no address", noAddress, 1, "The address_id field is required"},
        {"no address, not picked up", noAddressNotPickUp, 1, "The address_id field is required"},
        {"no address, picked up", noAddressPickUp, 2201},
        {"no distributor", without("fx_id"), 3001, nullptr, "fx_id"},
        {"distributor not a number", wordFx, 3001, nullptr, "fx_id"},
        {"no billing address", without("billing_address_id"), 1, "The billing_address_id field is required"},
        {"no shipping choice", without("express"), 3009, nullptr, "express"},
        {"empty shipping choice", emptyExpress, 3009, nullptr, "express"},
        {"priority shop without priority rows", Body(lines("30"), 2, 2), 3701},
        {"default shop without warehouses", Body(lines("40"), 2, 2), 3700},
        {"shop without a row", Body(lines("90"), 2, 2), 3500},
        {"more than the pool holds", Body(Json::array({Line("9", kHotUnits + 1)}), 2, 2), 3605},
    };
    for (const auto& c : cases) {
        Json r = Create(c.body, 2);
        EXPECT_EQ(r["code"], c.code) << c.name << ": " << r.dump();
        if (c.message) {
            EXPECT_EQ(r["message"], c.message) << r.dump();
        }
        if (c.names) {
            EXPECT_NE(r["message"].get<std::string>().find(c.names), std::string::npos) << r.dump();
        }
        EXPECT_EQ(Stock(101, 5), 50) << c.name;
        EXPECT_EQ(Stock(101, 30), 50) << c.name;
        EXPECT_EQ(Stock(101, 40), 50) << c.name;
        EXPECT_EQ(Stock(101, kHotSku), kHotUnits) << c.name;
        EXPECT_FALSE(Exists(preorder::Cache::OrderLockKey(2))) << c.name;
    }
    EXPECT_EQ(AllRows(), std::vector<int64_t>(7, 0));

    // 100 units of 99,999,999.99 with 5.00 of freight: more than an amount column holds. 3008
    // names the amount, before anything is taken.
    db_->Exec("INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, price, stock_num) VALUES "
              "(11, 1, 1, '', 99999999.99, 1000)");
    Json huge = Create(Body(Json::array({Line("11", 100)}), 2, 2), 2);
    db_->Exec("DELETE FROM mall_skus WHERE sku_id = 11");
    EXPECT_EQ(huge["code"], 3008) << huge.dump();
    EXPECT_NE(huge["message"].get<std::string>().find("is more than 9999999999.99"), std::string::npos)
        << huge.dump();
    EXPECT_EQ(AllRows(), std::vector<int64_t>(7, 0));
    EXPECT_FALSE(Exists(preorder::Cache::OrderLockKey(2)));
    // No member: 61.
    EXPECT_EQ(Post("/mall/order/create", Body(lines("5"), 2, 2), "")["code"], 61);

    // A hand-held stock lock: 3105 at once, the order lock freed, the pool as it was.
    Redis()->Command("SET", redisservice::Key{inventory::kLockKey}, "someone", "EX", 30);
    Json busy = Create(Body(lines("5"), 2, 2), 2);
    Redis()->Command("DEL", redisservice::Key{inventory::kLockKey});
    EXPECT_EQ(busy["code"], 3105) << busy.dump();
    EXPECT_FALSE(Exists(preorder::Cache::OrderLockKey(2)));
    EXPECT_EQ(Stock(101, 5), 50);
}

// A shop offered no carry mode for its lines (the template's only mode priced by intervals that
// cover shop 1's one piece, not shop 2's two) while the shopper chose one: 3010 before the pick.
TEST_F(Placement, AChoiceForAShopOfferedNoCarryModeIsRefused) {
    db_->Exec("UPDATE mall_carry_mode SET extra_condition = 1, condition_interval = 3 WHERE carry_id = 51;"
              "INSERT INTO mall_carry_sub_mode (carry_id, billing_method, start_interval, end_interval, "
              "fixed_freight) VALUES (51, 1, '1', '1', 5);");
    Json body = Body(Json::array({Line("5", 1), Line("8", 2)}), 2, 2);
    Json chosen = body;
    chosen["express"].push_back(Json{{"shop_id", "2"}, {"carry_id", "51"}});
    Json preview = Post("/mall/order/preorder", body, Token(2));
    Json refused = Create(chosen, 2);
    db_->Exec("UPDATE mall_carry_mode SET extra_condition = 0, condition_interval = 0 WHERE carry_id = 51;"
              "DELETE FROM mall_carry_sub_mode;");
    // The preview offers shop 1 its mode and shop 2 none.
    EXPECT_EQ(preview["data"]["order"]["expresses"]["1"].size(), 1u) << preview.dump();
    EXPECT_TRUE(preview["data"]["order"]["expresses"].value("2", Json::array()).empty()) << preview.dump();
    EXPECT_EQ(refused["code"], 3010) << refused.dump();
    EXPECT_EQ(Stock(101, 5), 50);
    EXPECT_EQ(Stock(202, 8), 50);
    EXPECT_EQ(AllRows(), std::vector<int64_t>(7, 0));
    EXPECT_FALSE(Exists(preorder::Cache::OrderLockKey(2)));
}

TEST_F(Placement, OneMemberOnePlacementAtATime) {
    // The member's lock held elsewhere: 3011, and the holder's lock stays.
    Redis()->Command("SET", redisservice::Key{preorder::Cache::OrderLockKey(3)}, "other", "EX", 30);
    EXPECT_EQ(Create(Body(Json::array({Line("5", 1)}), 3, 3), 3)["code"], 3011);
    EXPECT_TRUE(Exists(preorder::Cache::OrderLockKey(3)));
    Redis()->Command("DEL", redisservice::Key{preorder::Cache::OrderLockKey(3)});

    // Two requests at once: rounds until they meet; never both placed while one runs.
    const Json body = Body(Json::array({Line("5", 1)}), 3, 3);
    bool met = false;
    for (int round = 0; round < 20 && !met; ++round) {
        Json a, b;
        std::thread t([&] { a = Create(body, 3); });
        b = Create(body, 3);
        t.join();
        std::vector<int64_t> codes = {a["code"].get<int64_t>(), b["code"].get<int64_t>()};
        std::sort(codes.begin(), codes.end());
        ASSERT_TRUE(codes == std::vector<int64_t>({0, 0}) || codes == std::vector<int64_t>({0, 3011}))
            << a.dump() << b.dump();
        met = codes[1] == 3011;
    }
    EXPECT_TRUE(met);
    EXPECT_FALSE(Exists(preorder::Cache::OrderLockKey(3)));
    EXPECT_EQ(Create(body, 3)["code"], 0);
}

TEST_F(Placement, FailuresAfterThePickGiveEverythingBack) {
    const Json body = Body(Json::array({Line("5", 1), Line("8", 2)}), 1, 1);
    // An insert failing after the pick.
    db_->Exec("RENAME TABLE mall_billing_address TO mall_billing_address_off");
    Json r = Create(body, 1);
    db_->Exec("RENAME TABLE mall_billing_address_off TO mall_billing_address");
    EXPECT_NE(r["code"], 0) << r.dump();
    EXPECT_EQ(Stock(101, 5), 50);
    EXPECT_EQ(Stock(202, 8), 50);
    EXPECT_EQ(AllRows(), std::vector<int64_t>(7, 0));
    // Nothing leaves before a commit: no credential, the preview stays.
    EXPECT_EQ(KeysLike("prepay_"), 0u);
    EXPECT_TRUE(Exists(preorder::Cache::PreviewKey(1)));
    EXPECT_FALSE(Exists(preorder::Cache::OrderLockKey(1)));

    // A code used up between the preview and the placement: 4027, the pool and the code as before.
    const int64_t code = AddCode("ONCE", 1);
    ApplyCode(1, body, "ONCE");
    db_->Exec("UPDATE mall_benefit_code SET publish_num = 0 WHERE id = " + std::to_string(code));
    Json used = Create(body, 1);
    EXPECT_EQ(used["code"], 4027) << used.dump();
    EXPECT_EQ(Stock(101, 5), 50);
    EXPECT_EQ(Stock(202, 8), 50);
    EXPECT_EQ(PublishNum(code), 0);
    EXPECT_EQ(AllRows(), std::vector<int64_t>(7, 0));
}

// 200 buyers at once for 10 units, retrying 3105 with a bounded back-off; a sampler watches
// the pool throughout. With `failingThird`, every third buyer's billing row is refused after
// the pick.
struct Round {
    std::vector<int64_t> codes;
    int64_t lowest = 0;
};

Round Contend(uint16_t port, bool failingThird, const std::function<std::string(int64_t)>& token) {
    constexpr int kBuyers = 200;
    Round out;
    out.codes.assign(kBuyers, -1);
    std::atomic<bool> done{false};
    std::atomic<int64_t> lowest{kHotUnits};
    std::thread sampler([&] {
        model::Context ctx = model::Context::Background();
        inventory::Pool pool(ctx);
        while (!done) {
            int64_t n = pool.GetStock(101, kHotSku);
            if (n < lowest) lowest = n;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::vector<std::string> tokens;
    for (int i = 0; i < kBuyers; ++i) tokens.push_back(token(1000 + i));
    std::atomic<int> ready{0};
    std::vector<std::thread> buyers;
    for (int i = 0; i < kBuyers; ++i) {
        buyers.emplace_back([&, i] {
            const int64_t member = 1000 + i;
            const int64_t billing = failingThird && member % 3 == 0 ? member + 100000 : member;
            Json body{{"preview_serial_id", "s1"},
                      {"fx_id", "7"},
                      {"shopping_list", Json::array({Json{{"sku_id", "9"}, {"num", 1}, {"sku_prop", "x"}}})},
                      {"address_id", std::to_string(member)},
                      {"billing_address_id", std::to_string(billing)},
                      {"express", Json::array({Json{{"shop_id", "1"}, {"carry_id", "51"}}})}};
            httptest::Request req;
            req.method = "POST";
            req.target = "/mall/order/create";
            req.body = body.dump();
            req.headers = {{"Content-Type", "application/json"},
                           {"Cookie", kCookie},
                           {"Authorization", "Bearer " + tokens[i]}};
            ++ready;
            while (ready < kBuyers) std::this_thread::yield();
            // The failing buyers go first, so that some of them surely meet units in the pool.
            if (failingThird && billing == member) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            auto backoff = std::chrono::milliseconds(1);
            for (int attempt = 0; attempt < 40; ++attempt) {
                auto r = httptest::Send(port, req);
                Json j = Json::parse(r.body, nullptr, false);
                out.codes[i] = j.is_object() ? j.value("code", -2) : -2;
                if (out.codes[i] != 3105) break;
                std::this_thread::sleep_for(backoff);
                backoff = std::min(backoff * 2, std::chrono::milliseconds(50));
            }
        });
    }
    for (auto& t : buyers) t.join();
    done = true;
    sampler.join();
    out.lowest = lowest;
    return out;
}

TEST_F(Placement, ConcurrentBuyersNeverTakeMoreThanThePool) {
    Round round = Contend(server_->Port(), false, Token);
    EXPECT_EQ(std::count(round.codes.begin(), round.codes.end(), 0), kHotUnits);
    EXPECT_EQ(std::count(round.codes.begin(), round.codes.end(), 3605), 200 - kHotUnits);
    EXPECT_GE(round.lowest, 0);
    EXPECT_EQ(Stock(101, kHotSku), 0);
    EXPECT_EQ(Rows("mall_order"), kHotUnits);
    EXPECT_EQ(Rows("mall_stockchange_log"), kHotUnits);
    EXPECT_FALSE(Exists(inventory::kLockKey));
    EXPECT_EQ(KeysLike("orderlock_"), 0u);
}

TEST_F(Placement, ConcurrentFailuresAfterThePickLoseNoUnit) {
    Round round = Contend(server_->Port(), true, Token);
    EXPECT_GE(round.lowest, 0);
    const int64_t logged = Rows("mall_stockchange_log");
    EXPECT_EQ(Stock(101, kHotSku) + logged, kHotUnits);
    EXPECT_EQ(std::count(round.codes.begin(), round.codes.end(), 0), logged);
    EXPECT_GT(
        std::count_if(round.codes.begin(), round.codes.end(), [](int64_t c) { return c != 0 && c != 3605; }),
        0);
    // No orphan row: every table holds exactly one row per placed order.
    EXPECT_EQ(AllRows(), (std::vector<int64_t>{logged, logged, logged, logged, logged, logged, 0}));
    EXPECT_FALSE(Exists(inventory::kLockKey));
    EXPECT_EQ(KeysLike("orderlock_"), 0u);
}

// A pool ahead of the database (Redis came back with older data): the stock rows refuse every
// unit they do not hold, the refused placements keep nothing, and the pool is rebuilt.
TEST_F(Placement, ConcurrentBuyersNeverTakeMoreThanTheStockRowWhenThePoolIsAhead) {
    testsupport::SetPoolCount(101, kHotSku, 5 * kHotUnits);
    Round round = Contend(server_->Port(), false, Token);
    EXPECT_EQ(std::count(round.codes.begin(), round.codes.end(), 0), kHotUnits);
    EXPECT_EQ(std::count(round.codes.begin(), round.codes.end(), 3605), 200 - kHotUnits);
    EXPECT_EQ(Count("SELECT held FROM mall_warehouse_stock WHERE warehouse_id = 101 AND sku_id = " +
                    std::to_string(kHotSku)),
              kHotUnits);
    EXPECT_EQ(AllRows(), (std::vector<int64_t>{kHotUnits, kHotUnits, kHotUnits, kHotUnits, kHotUnits, kHotUnits, 0}));
    EXPECT_EQ(Stock(101, kHotSku), 0);
    EXPECT_FALSE(Exists(inventory::kLockKey));
    EXPECT_EQ(KeysLike("orderlock_"), 0u);
}

TEST_F(Placement, LimitedCodeTakenExactlyAsOftenAsItHasUses) {
    const int64_t code = AddCode("LIMIT3", 3);
    const Json body = Body(Json::array({Line("5", 1)}), 0, 0);
    for (int64_t m = 2000; m < 2010; ++m) {
        Json b = body;
        b["address_id"] = b["billing_address_id"] = std::to_string(m);
        ApplyCode(m, b, "LIMIT3");
    }
    std::vector<std::thread> buyers;
    std::vector<int64_t> codes(10, -1);
    for (int i = 0; i < 10; ++i)
        buyers.emplace_back([&, i] {
            Json b = body;
            b["address_id"] = b["billing_address_id"] = std::to_string(2000 + i);
            codes[i] = Create(b, 2000 + i)["code"].get<int64_t>();
        });
    for (auto& t : buyers) t.join();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0), 3) << ::testing::PrintToString(codes);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM mall_benefit_code_order_logs WHERE promo_code = 'LIMIT3'"), 3);
    EXPECT_EQ(Rows("mall_order"), 3);
    EXPECT_EQ(PublishNum(code), 0);
    EXPECT_EQ(Stock(101, 5), 47);
}

// Parks the first placement that reaches `step` until the test opens the gate: to the rest of
// the system that placement has stopped where a process killed at that point stops.
class Gate {
public:
    explicit Gate(std::string step) : step_(std::move(step)) {
        placement::SetStepHook([this](std::string_view s, const std::string& prepayId) {
            if (s != step_) return;
            std::unique_lock lk(mu_);
            if (reached_) return;
            reached_ = true;
            prepayId_ = prepayId;
            cv_.notify_all();
            cv_.wait(lk, [this] { return open_; });
        });
    }
    ~Gate() {
        Finish();
        placement::SetStepHook({});
    }
    // Runs `work` on a thread of its own until a placement reaches the step; answers its
    // prepay id.
    std::string Start(std::function<void()> work) {
        worker_ = std::thread(std::move(work));
        std::unique_lock lk(mu_);
        cv_.wait(lk, [this] { return reached_; });
        return prepayId_;
    }
    // Lets the parked placement go on and waits for the work to end.
    void Finish() {
        {
            std::lock_guard lk(mu_);
            open_ = true;
            cv_.notify_all();
        }
        if (worker_.joinable()) worker_.join();
    }

private:
    std::string step_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool reached_ = false, open_ = false;
    std::string prepayId_;
    std::thread worker_;
};

TEST_F(Placement, APickNeverCommittedGoesBackWithTheSweepAndCannotCommitAfter) {
    timeutil::ManualClock clock(timeutil::NowUTC());
    const Json body = Body(Json::array({Line("5", 2)}), 1, 1);
    Gate gate("picked");
    Json answer;
    const std::string prepayId = gate.Start([&] { answer = Create(body, 1); });
    EXPECT_EQ(Stock(101, 5), 48);
    // The member's lock is a short lease, not the half hour a dead process used to leave.
    const int64_t ttl = Redis()->Command("TTL", redisservice::Key{preorder::Cache::OrderLockKey(1)}).integer;
    EXPECT_GT(ttl, 0);
    EXPECT_LE(ttl, preorder::OrderLockLease());

    EXPECT_EQ(Sweep(), 0);  // younger than a placement can take
    EXPECT_EQ(Stock(101, 5), 48);
    clock.Advance(placement::kPickAbandonSeconds + 1);
    EXPECT_EQ(Sweep(), 1);
    EXPECT_EQ(Stock(101, 5), 50);
    EXPECT_EQ(Sweep(), 0);

    // The placement wakes: its pick is gone, so it commits nothing and gives nothing back twice.
    gate.Finish();
    EXPECT_EQ(answer["code"], 2600) << answer.dump();
    EXPECT_EQ(Stock(101, 5), 50);
    EXPECT_EQ(AllRows(), std::vector<int64_t>(7, 0));
    EXPECT_FALSE(Exists(preorder::Cache::OrderLockKey(1)));
    EXPECT_FALSE(Exists(inventory::Pool::PickKey(prepayId)));

    // The checkout tried again places once.
    Json again = Create(body, 1);
    ASSERT_EQ(again["code"], 0) << again.dump();
    EXPECT_EQ(PoolAndHeld(101, 5), 50);
    EXPECT_EQ(Stock(101, 5), 48);
}

// Two processes that made one prepay id (a machine id claimed twice): the other member's prepay
// under that id is not this placement's. Its insert fails, its units go back, and it does not
// answer the other's prepay as its own.
TEST_F(Placement, AnIdMadeTwiceLosesNoUnitAndAnswersNoOtherMembersPrepay) {
    const Json body = Body(Json::array({Line("5", 2)}), 1, 1);
    Gate gate("picked");
    Json answer;
    const std::string prepayId = gate.Start([&] { answer = Create(body, 1); });
    EXPECT_EQ(Stock(101, 5), 48);
    db_->Exec("INSERT INTO mall_prepay (prepay_id, member_id, status, create_time) VALUES ('" + prepayId +
              "', 77, 'PREPAID', NOW())");
    gate.Finish();
    EXPECT_EQ(answer["code"], 2202) << answer.dump();
    EXPECT_EQ(Stock(101, 5), 50);
    EXPECT_FALSE(Exists(inventory::Pool::PickKey(prepayId)));
    EXPECT_EQ(testsupport::ColumnText(*db_, "SELECT member_id FROM mall_prepay"), (std::vector<std::string>{"77"}));
    EXPECT_FALSE(Exists(preorder::Cache::PrepayKey(prepayId)));
    db_->Exec("DELETE FROM mall_prepay");
}

TEST_F(Placement, TheSweepLeavesAPickWhoseCommitIsUnderWay) {
    timeutil::ManualClock clock(timeutil::NowUTC());
    const Json body = Body(Json::array({Line("5", 3)}), 1, 1);
    Gate gate("stored");
    Json answer;
    const std::string prepayId = gate.Start([&] { answer = Create(body, 1); });
    clock.Advance(placement::kPickAbandonSeconds + 1);
    // The sweep reads the prepay under its lock, which the placement's insert holds: it waits
    // for the commit (or comes after it) and keeps its hands off the units either way.
    int64_t swept = -1;
    std::thread sweeper([&] { swept = Sweep(); });
    gate.Finish();
    sweeper.join();
    ASSERT_EQ(answer["code"], 0) << answer.dump();
    EXPECT_EQ(answer["data"]["prepay_id"], prepayId);
    EXPECT_EQ(swept, 0);
    EXPECT_EQ(Stock(101, 5), 47);
    EXPECT_EQ(PoolAndHeld(101, 5), 50);
    EXPECT_FALSE(Exists(inventory::Pool::PickKey(prepayId)));
    EXPECT_EQ(Sweep(), 0);
    EXPECT_EQ(Stock(101, 5), 47);
}

TEST_F(Placement, ARetryAfterAnErrorAnswerThatCommittedAnswersThatPrepay) {
    const Json body = Body(Json::array({Line("5", 1), Line("8", 2)}), 1, 1);
    struct Case {
        const char* name;
        std::function<void()> afterCommit;
        int64_t firstCode;
    };
    const Case cases[] = {
        // The process ends before anything after the commit: the answer is lost.
        {"answer lost", [] { throw std::runtime_error("the answer was lost"); }, 1},
        // Redis goes away: the credential cannot be cached, so the placement is not payable yet.
        {"redis away", [] { cfgutil::SetPath(redisAway_); }, 2600},
    };
    for (const auto& c : cases) {
        SetUp();
        std::atomic<bool> once{false};
        placement::SetStepHook([&](std::string_view step, const std::string&) {
            if (step == "committed" && !once.exchange(true)) c.afterCommit();
        });
        Json first = Create(body, 1);
        placement::SetStepHook({});
        cfgutil::SetPath(config_);
        EXPECT_EQ(first["code"], c.firstCode) << c.name << ": " << first.dump();
        ASSERT_EQ(Rows("mall_prepay"), 1) << c.name;
        const std::string placed = testsupport::ColumnText(*db_, "SELECT prepay_id FROM mall_prepay").at(0);
        EXPECT_FALSE(Exists(preorder::Cache::PrepayKey(placed))) << c.name;

        // The same checkout again: the same prepay, payable now, the units held once.
        Json retry = Create(body, 1);
        ASSERT_EQ(retry["code"], 0) << c.name << ": " << retry.dump();
        EXPECT_EQ(retry["data"]["prepay_id"], placed) << c.name;
        EXPECT_EQ(retry["data"]["expire_in"], 1800);
        EXPECT_EQ(AllRows(), (std::vector<int64_t>{2, 2, 1, 2, 2, 2, 0})) << c.name;
        EXPECT_EQ(Stock(101, 5), 49) << c.name;
        EXPECT_EQ(Stock(202, 8), 48) << c.name;
        EXPECT_TRUE(Exists(preorder::Cache::PrepayKey(placed))) << c.name;
        EXPECT_FALSE(Exists(inventory::Pool::PickKey(placed))) << c.name;
        EXPECT_FALSE(Exists(preorder::Cache::PreviewKey(1))) << c.name;
        EXPECT_FALSE(Exists(preorder::Cache::OrderLockKey(1))) << c.name;
    }

    // After an answer that said placed, the same body is a new checkout of its own.
    const std::string placed = testsupport::ColumnText(*db_, "SELECT prepay_id FROM mall_prepay").at(0);
    Json next = Create(body, 1);
    ASSERT_EQ(next["code"], 0) << next.dump();
    EXPECT_NE(next["data"]["prepay_id"], placed);
    EXPECT_EQ(Rows("mall_prepay"), 2);
    EXPECT_EQ(PoolAndHeld(101, 5), 50);
    EXPECT_EQ(PoolAndHeld(202, 8), 50);
    {
        timeutil::ManualClock clock(timeutil::NowUTC());
        clock.Advance(placement::kPickAbandonSeconds + 1);
        EXPECT_EQ(Sweep(), 0);
    }
    EXPECT_EQ(Stock(101, 5), 48);
}

// The process may die while its answer that the checkout is placed is still on its way: the
// checkout's record stays until that answer is out, so the retry answers the same prepay; once
// the answer is out, the same serial is a new checkout.
TEST_F(Placement, ARetryOfAPlacedAnswerNotYetDeliveredAnswersThatPrepay) {
    orderdomain::OrderRequest req;
    ASSERT_TRUE(rec::FromJsonText(Body(Json::array({Line("5", 1)}), 1, 1).dump(), req));
    req.MemberId = 1;
    req.ViewId = 1;
    auto place = [&](http::Request* answer) {
        model::Context ctx = model::Context::Background();
        ctx.Request = answer;
        return placement::Place(ctx, req, "USD", false);
    };
    http::Request first, retry;  // their answers are never delivered here
    const std::string placed = place(&first);
    EXPECT_FALSE(Exists(preorder::Cache::PreviewKey(1)));
    EXPECT_EQ(place(&retry), placed);
    EXPECT_EQ(Rows("mall_prepay"), 1);
    EXPECT_TRUE(Exists(preorder::Cache::PrepayKey(placed)));

    first.RunAfterDelivery();
    const std::string next = place(nullptr);
    EXPECT_NE(next, placed);
    EXPECT_EQ(Rows("mall_prepay"), 2);
    EXPECT_EQ(PoolAndHeld(101, 5), 50);
    EXPECT_EQ(KeysLike("placement_"), 0U);
}

TEST_F(Placement, ADatabaseAwayIsAnsweredBusyNeverAsAMissingShop) {
    const std::string token = Token(2);
    const Json body = Body(Json::array({Line("5", 1)}), 2, 2);
    db::Config away = db::ConfigFromFile("default");
    away.port = testsupport::UnusedPort();
    away.connectTimeout = 2;
    db::DB().Configure(away);
    Json create = Post("/mall/order/create", body, token);
    Json preview = Post("/mall/order/preorder", body, token);
    // The storefront's shop look-up comes first here: a failed query is no missing shop.
    Json prepays = Post("/mall/order/prepay/list", Json::object(), token);
    db::DB().Reload();
    for (const Json& r : {create, preview, prepays}) {
        EXPECT_EQ(r["code"], 2600) << r.dump();
        EXPECT_EQ(r["message"], "服务繁忙，请重试") << r.dump();
        EXPECT_EQ(r.dump().find(db_->Name()), std::string::npos) << r.dump();
    }
    EXPECT_EQ(Stock(101, 5), 50);
    EXPECT_EQ(AllRows(), std::vector<int64_t>(7, 0));
    EXPECT_FALSE(Exists(preorder::Cache::OrderLockKey(2)));
}

TEST(PlacementLog, IdNumberStaysOutOfTheRequestLogAndIsMaskedElsewhere) {
    EXPECT_TRUE(logic::sys::IsSecretName("id_number"));
    EXPECT_TRUE(logic::sys::IsSecretName("ID_NUMBER"));
    EXPECT_EQ(stringutil::MaskIdNumber("110101199003071234"), "110***********1234");
    EXPECT_EQ(stringutil::MaskIdNumber("1234567"), "*******");
    EXPECT_EQ(stringutil::MaskIdNumber(""), "");
}

}  // namespace
}  // namespace placement_placement_test
