// Paying a placed prepay end to end: a two-shop prepay placed through POST /mall/order/create
// over a real server with the scratch database and Redis, then its payment credential, the
// payment, the payer update and the pay ways, with a fake payment gateway on loopback that
// records every request. Shop 1 quotes in USD, shop 2 in CNY at 0.5 into the payment currency
// USD.
#include "app/domain/orderdomain/paying/paying.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/dao/admin_configs.h"
#include "app/domain/orderdomain/preorder/cache.h"
#include "app/domain/warehousedomain/inventory/pool.h"
#include "app/logic/sys/log/log.h"
#include "app/service/mall/member.h"
#include "app/service/redisservice/pool.h"
#include "db/database.h"
#include "internal/i18n/i18n.h"
#include "internal/inject.h"
#include "tests/payment/payment_env.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/schema.h"
#include "tests/support/server.h"
#include "tests/support/stock_pool.h"
#include "utility/ksuid.h"
#include "utility/money/decimal.h"

namespace paying_paying_test {
namespace {

using Json = nlohmann::ordered_json;
using testsupport::HttpExchange;
using testsupport::HttpReply;

// Takes placed prepays through credential, payment, payer update and pay ways, and checks each
// step in the reply, the tables, the Redis keys and the requests the gateway recorded. Tests share
// one server, database and key prefix, so SetUp restores config, keys, order tables and stock,
// while the gateway is built anew for each test. The calls have an order: a credential needs a
// prepay that is still cached, and a payment needs the latest credential. A payment that gets as
// far as the paying lock leaves it held, so the next attempt is turned away until the lock expires
// or is deleted.
constexpr const char* kCookie = "domain=one.test; vsf-currency=USD";
// Paths on the gateway's side, by which Sent and Last pick requests. The shop's own endpoints are
// written out where they are posted to.
constexpr const char* kPayment = "/v1/api/order/payment";
constexpr const char* kPayWays = "/v1/api/payway/get";

// Static members live for the whole suite and are owned by the suite's set-up and tear-down;
// gateway_ belongs to one test.
class Paying : public ::testing::Test {
protected:
    // The order matters: Configure needs the database name and the key prefix, and the services
    // and the server start on the config it writes.
    static void SetUpTestSuite() {
        db_ = new testsupport::ScratchDb();
        testsupport::LoadSchema(*db_);
        prefix_ = testsupport::UniqueName("paying_") + ":";
        Configure("app-1");
        internal::RegisterServices();
        i18n::SetLanguages({"zh-CN", "en-US"}, testsupport::SourceDir() + "/i18n");
        // Every contender of the contention test served at once.
        server_ = testsupport::StartServer("/nonexistent", {}, 24).release();

        model::Context ctx = model::Context::Background();
        // USD is the only currency to pay in, so what shop 2 quotes in CNY has to be converted.
        dao::AdminConfigs.SetValue(ctx, "currency", R"({"pay":["USD"],"view":["USD","EUR"]})");
        // Shop 3 gets no goods. Its domain lets a test send a request that belongs to another shop
        // than the prepay's.
        db_->Exec(std::string(paytest::kTwoShops) +
                  "INSERT INTO mall_shops (shop_id, user_id, title, shipping_policy, currency_setter) VALUES "
                  "(3, 1, 'C', 'default', '');"
                  "INSERT INTO mall_shop_domain (shop_id, domain) VALUES (3, 'three.test');"
                  "INSERT INTO mall_goods (good_id, shop_id, title, on_shelves, isgift) VALUES "
                  "(1, 1, 'Shirt', 1, 0), (4, 2, 'Tea', 1, 0);"
                  "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, price, stock_num) VALUES "
                  "(5, 1, 1, '', 10, 1000), (8, 2, 4, '', 20, 1000);"
                  "INSERT INTO mall_address (address_id, member_id, country, state, city) VALUES "
                  "(2, 2, 'US', 'NY', 'New York');");
    }
    static void TearDownTestSuite() {
        // The server stops before the keys and the database go, since its requests use both.
        server_->Stop();
        delete server_;
        server_ = nullptr;
        testsupport::DropRedisKeys(prefix_);
        delete db_;
        db_ = nullptr;
    }
    void SetUp() override {
        // A test may end with the application id emptied, so each one starts by setting it again.
        Configure("app-1");
        // Also removes paying locks and credentials left by the test before.
        testsupport::DropRedisKeys(prefix_);
        db_->Exec(
            "DELETE FROM mall_order; DELETE FROM mall_order_items; DELETE FROM mall_prepay;"
            "DELETE FROM mall_prepay_details; DELETE FROM mall_billing_address; DELETE FROM mall_paying_flow;"
            "DELETE FROM mall_stockchange_log;");
        // The two SKUs that Place orders, one unit of 5 and two of 8, well within the 50 given
        // here.
        for (const auto& [w, sku] : std::vector<std::pair<uint64_t, int64_t>>{{101, 5}, {201, 8}})
            testsupport::FreeUnits(w, sku, 50);
        // The config always names gw.test; this sends that name to the port of the current test's
        // gateway.
        paytest::Route({{"gw.test", &gateway_}});
    }
    // Runs before gateway_ is destroyed, so no route is left pointing at a closed port.
    void TearDown() override { httpclient::SetRouting({}); }

    // May be called while the server runs; requests that follow see the new values. An empty appId
    // produces the "payment application not set" refusals.
    static void Configure(const std::string& appId) {
        testsupport::WriteTestConfig(
            db_->Name(), prefix_,
            "jwtmall:\n  sign: \"storefront-key-for-tests-0123456789abcd\"\n  expires: 3600\n"
            "pay:\n  defaultMchId: \"777\"\n  defaultAppId: \"" +
                appId + "\"\n  defaultAppSecret: \"sec-1\"\n  gatewayUrl: \"https://gw.test\"\n",
            "  domain: \"https://shop.test\"\n");
        db::DB().Reload();
    }

    static std::shared_ptr<redisservice::Pool> Redis() { return redisservice::DefaultPool(); }
    // Redis answers -2 for a missing key and -1 for one without expiry, so a lower bound on the
    // result also proves that the key exists and will expire.
    static int64_t Ttl(const std::string& key) {
        return Redis()->Command("TTL", redisservice::Key{key}).integer;
    }
    static bool Exists(const std::string& key) {
        return Redis()->Command("EXISTS", redisservice::Key{key}).integer > 0;
    }
    // For queries that yield a single number; at(0) throws if there is no row.
    static int64_t Count(const std::string& sql) {
        return std::stoll(testsupport::ColumnText(*db_, sql).at(0));
    }
    static std::vector<std::string> Column(const std::string& sql) {
        return testsupport::ColumnText(*db_, sql);
    }

    // Made directly by the member service, so a test can act as any member without logging in.
    static std::string Token(int64_t memberId) {
        model::Context ctx = model::Context::Background();
        return service::mall::MallMember().GenerateToken(ctx, {memberId, "en-US", "86"});
    }
    // An empty token sends no Authorization header, which makes the caller a guest. Refusals also
    // come with HTTP 200; the outcome is in the "code" of the JSON, which the callers check.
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
    // A prepay of member 1 over both shops; its id.
    static std::string Place() {
        // One item from each shop, so the prepay splits into two orders and two prepay details.
        Json body{{"preview_serial_id", "s1"},
                  {"fx_id", "7"},
                  {"shopping_list", Json::array({Json{{"sku_id", "5"}, {"num", 1}, {"sku_prop", "one"}},
                                                 Json{{"sku_id", "8"}, {"num", 2}, {"sku_prop", "one"}}})},
                  {"address_id", "1"},
                  {"billing_address_id", "1"},
                  {"id_name", "Ann Lee"},
                  {"id_number", "11010519491231002X"},
                  {"express", Json::array({Json{{"shop_id", "1"}, {"carry_id", "51"}}})}};
        Json r = Post("/mall/order/create", body, Token(1));
        EXPECT_EQ(r["code"], 0) << r.dump();
        return r["data"]["prepay_id"].get<std::string>();
    }
    // The defaults are the prepay's own member and shop; tests change one of them at a time to be
    // refused.
    static Json Credential(const std::string& prepayId, int64_t member = 1,
                           const std::string& cookie = kCookie) {
        return Post("/mall/order/payment/credential", Json{{"prepay_id", prepayId}}, Token(member), cookie);
    }
    // For tests that need a credential only as a starting point; Credential returns the raw reply
    // for those that expect a refusal.
    static std::string NewCredential(const std::string& prepayId) {
        Json r = Credential(prepayId);
        EXPECT_EQ(r["code"], 0) << r.dump();
        return r["data"]["credential_id"].get<std::string>();
    }
    // Sends no member token: the credential alone entitles the caller to pay.
    static Json Pay(const std::string& prepayId, const std::string& credential,
                    const std::string& payWay = "18") {
        return Post("/mall/order/payment",
                    Json{{"prepay_id", prepayId},
                         {"credential_id", credential},
                         {"pay_way_id", payWay},
                         {"scene_type", "NATIVE"}},
                    "");
    }
    // Compares the whole target, so the authorize calls that the gateway also records are not
    // counted.
    size_t Sent(const std::string& path) const {
        size_t n = 0;
        for (const auto& r : gateway_.Requests()) n += r.target == path;
        return n;
    }
    // Later matches overwrite earlier ones, so the newest body wins; the result is null if nothing
    // was sent there.
    Json Last(const std::string& path) const {
        Json out;
        for (const auto& r : gateway_.Requests())
            if (r.target == path) out = Json::parse(r.body);
        return out;
    }
    static int64_t Flows() { return Count("SELECT COUNT(*) FROM mall_paying_flow"); }
    static std::string Quoted(const std::string& s) { return "'" + s + "'"; }

    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline std::string prefix_;
    static inline http::Server* server_ = nullptr;
    // Atomic because the test sets it while the gateway's handler reads it.
    static inline std::atomic<int> payWaysDelay_{0};  // seconds the pay-way answer waits

    // Stands in for the gateway: hands out an access token, accepts payments and lists pay ways.
    // Anything else gets a 404, so a request to a wrong path shows up as a failure.
    testsupport::FakeHttpServer gateway_{
        [](const HttpExchange& r) {
            if (r.target == "/v1/open/merchant/authorize")
                return HttpReply{200, R"({"code":0,"data":{"access_token":"tk"}})"};
            if (r.target == kPayment) {
                // Long enough for every contender to meet the held lock.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                return HttpReply{200, R"({"code":0,"data":{"native":{"qr_code_summary":"q"}}})"};
            }
            // The id is 2^64-1, the largest unsigned 64-bit value, so a detour through a signed or
            // floating-point number would change it.
            if (r.target == kPayWays) {
                if (payWaysDelay_ > 0) std::this_thread::sleep_for(std::chrono::seconds(payWaysDelay_));
                return HttpReply{200, R"({"code":0,"data":{"list":[{"pay_way_id":18446744073709551615,)"
                                      R"("logo":"l.png","description":"Card"}],"total":1}})"};
            }
            return HttpReply{404, "{}"};
        },
        true,
        {"gw.test"}};
};

TEST_F(Paying, CredentialIsAKsuidOfTheMembersOwnPrepay) {
    const std::string id = Place();
    const std::string first = NewCredential(id);
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-Za-z]{27}"))) << first;
    const std::string key = paying::CredentialKey(id);
    EXPECT_EQ(key, id + "_payemnt_credential");
    // The credential lives for 600 seconds; the lower bound allows ten for a slow machine.
    EXPECT_GT(Ttl(key), 590);
    EXPECT_LE(Ttl(key), 600);

    EXPECT_EQ(Credential(id, 2)["code"], 3012);  // another member's prepay
    EXPECT_EQ(Credential(id, 1, "domain=three.test; vsf-currency=USD")["code"], 3012);  // another shop
    EXPECT_EQ(Credential("404", 1)["code"], 3012);

    // A second credential replaces the first, which no longer pays.
    const std::string second = NewCredential(id);
    EXPECT_NE(second, first);
    // Refused before the gateway hears of it, as the count on the next line shows.
    EXPECT_EQ(Pay(id, first)["code"], 3012);
    EXPECT_EQ(Sent(kPayment), 0u);

    model::Context ctx = model::Context::Background();
    // The prepay's row is still in the database, but a credential is only given while the cache
    // entry exists.
    preorder::Cache(ctx).ClearPrepayCache(id);
    EXPECT_EQ(Credential(id)["code"], 3012);
}

// Whoever holds the credential can pay without a token, so the log must treat its value as a
// secret.
TEST_F(Paying, CredentialStaysOutOfTheRequestLog) { EXPECT_TRUE(logic::sys::IsSecretName("credential_id")); }

TEST_F(Paying, KsuidTextIsBase62OfTwentyBytes) {
    std::array<uint8_t, 20> zero{}, max{};
    max.fill(0xFF);
    EXPECT_EQ(utility::KsuidText(zero), std::string(27, '0'));
    EXPECT_EQ(utility::KsuidText(max), "aWgEPTl1tmebfsQzFP4bxwgy80V");
    std::array<uint8_t, 20> one{};
    // The bytes are read as one big-endian number, so the last byte counts units. 62 is 1 * 62 +
    // 0, written "10", and 25 zeros pad it to the fixed 27 characters.
    one[19] = 62;
    EXPECT_EQ(utility::KsuidText(one), std::string(25, '0') + "10");
}

TEST_F(Paying, PaymentSendsTheConvertedOrdersUnderNewSerials) {
    const std::string id = Place();
    const std::string credential = NewCredential(id);
    // Taken before the payment, to measure further down how far the two clocks readings may lie
    // apart.
    const auto before = std::chrono::system_clock::now();
    Json r = Pay(id, credential);
    ASSERT_EQ(r["code"], 0) << r.dump();
    // The gateway's data is passed through, and lock_ttl is 0 because this attempt was not held
    // off by a lock.
    EXPECT_EQ(r["data"], (Json{{"native", {{"qr_code_summary", "q"}}}, {"lock_ttl", 0}}));
    EXPECT_TRUE(Exists(preorder::Cache::PayingLockKey(id)));  // never freed here

    // The payment gives the prepay its serial number; RefusalsLoseNothing checks that refused
    // attempts leave it empty.
    const std::string serial =
        Column("SELECT serial_id FROM mall_prepay WHERE prepay_id = " + Quoted(id)).at(0);
    const auto subs = Column("SELECT sub_serial_id FROM mall_prepay_details WHERE prepay_id = " + Quoted(id) +
                             " ORDER BY detail_id");
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_NE(subs[0], subs[1]);
    // Each order gets one flow row, tied to its prepay detail by both the new sub-serial and the
    // order id.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM mall_paying_flow f JOIN mall_prepay_details d ON d.sub_serial_id = "
                    "f.paying_id AND d.detail_id = f.order_id WHERE f.status = 0"),
              2);

    ASSERT_EQ(Sent(kPayment), 1u);
    Json req = Last(kPayment);
    EXPECT_EQ(req["master_order_no"], serial);
    EXPECT_EQ(req["currency"], "USD");
    EXPECT_EQ(req["attach"], "1");
    // Posted as the text "18", sent on as a number.
    EXPECT_EQ(req["pay_way_id"], 18);
    EXPECT_EQ(req["scene_info"]["scene_type"], "NATIVE");
    // Each sub-order carries its order's payment in USD (shop 2 quotes in CNY at 0.5), as the
    // prepay detail stored it at placement; together they make the total.
    ASSERT_EQ(req["sub_orders"].size(), 2u);
    // Decimal adds exactly, so the sum can be compared with the total as text.
    money::Decimal sum;
    for (const auto& s : req["sub_orders"]) {
        const std::string sub = s["sub_order_no"];
        // Gives the stored amount without trailing zeros, then "/1" if it equals quote times rate
        // rounded to cents. A quote of 40 at 0.5 stored as 20.00 is trimmed to "20." and then
        // "20", and the row reads "20/1".
        const auto stored = Column(
            "SELECT CONCAT(TRIM(TRAILING '.' FROM TRIM(TRAILING '0' FROM trans_amount)), '/', "
            "ROUND(quote_amount * exchange_rate, 2) = trans_amount) FROM mall_prepay_details WHERE "
            "sub_serial_id = " +
            Quoted(sub));
        ASSERT_EQ(stored.size(), 1u) << sub;
        EXPECT_EQ(s["inherent_amount"].get<std::string>() + "/1", stored[0]);
        EXPECT_EQ(s["callback_url"], "https://shop.test/notify/paid");
        sum = sum + money::Decimal::FromString(s["inherent_amount"].get<std::string>());
    }
    EXPECT_EQ(req["total_amount"], sum.ToString());
    // Only the detail of shop 2 is converted at this rate.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM mall_prepay_details WHERE exchange_rate = 0.5"), 1);
    // The gateway order lives as long as the prepay's pay window still runs.
    const int64_t left = std::stoll(
        Column("SELECT TIMESTAMPDIFF(SECOND, UTC_TIMESTAMP(), end_time) FROM mall_prepay WHERE prepay_id = " +
               Quoted(id))
            .at(0));
    EXPECT_LE(req["expires_in_seconds"].get<int64_t>(), 1800);
    // The tolerance is 2 seconds plus the time since the payment began: if 3 seconds have passed,
    // the values may differ by 5.
    EXPECT_NEAR(
        req["expires_in_seconds"].get<int64_t>(), left,
        2 + std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - before)
                .count());
}

// The cases build on one another: the prepay is first intact, then past its window, then closed as
// well, and is reopened for the last one. Moving a case changes what it tests.
TEST_F(Paying, RefusalsLoseNothing) {
    const std::string id = Place();
    const std::string credential = NewCredential(id);
    const std::string lock = preorder::Cache::PayingLockKey(id);
    // Changes only the last character, and always to a different one, so length and alphabet stay
    // valid and only the comparison can refuse it.
    const auto wrong = [](std::string c) {
        c.back() = c.back() == 'A' ? 'B' : 'A';
        return c;
    };
    // The locked column shows how far an attempt got. Malformed pay ways, wrong credentials and
    // foreign shops are refused before the lock is taken; the window, the status and the
    // application are checked under it. The number 18446744073709551616 is 2^64, one more than
    // fits.
    struct Case {
        const char* name;
        std::function<Json()> call;
        int64_t code;
        bool locked;  // the attempt took the paying lock
    } cases[] = {
        {"one character off", [&] { return Pay(id, wrong(credential)); }, 3012, false},
        {"pay way not a number", [&] { return Pay(id, credential, "abc"); }, 1, false},
        {"pay way above 64 bits", [&] { return Pay(id, credential, "18446744073709551616"); }, 1, false},
        {"another shop's request",
         [&] {
             return Post("/mall/order/payment",
                         Json{{"prepay_id", id},
                              {"credential_id", credential},
                              {"pay_way_id", "18"},
                              {"scene_type", "NATIVE"}},
                         "", "domain=three.test; vsf-currency=USD");
         },
         3012, false},
        {"pay window over",
         [&] {
             // No WHERE is needed, as the test has placed a single prepay.
             db_->Exec("UPDATE mall_prepay SET end_time = UTC_TIMESTAMP() - INTERVAL 1 SECOND");
             return Pay(id, credential);
         },
         3012, true},
        {"closed prepay",
         [&] {
             // The window is still over from the case before, yet the answer is 3106 and not 3012:
             // the status takes precedence.
             db_->Exec("UPDATE mall_prepay SET status = 'CLOSED'");
             return Pay(id, credential);
         },
         3106, true},
        {"application not set",
         [&] {
             // Undoes both earlier changes, so that the missing application is the only reason
             // left to refuse.
             db_->Exec(
                 "UPDATE mall_prepay SET status = 'PREPAID', end_time = UTC_TIMESTAMP() + INTERVAL 1 HOUR");
             Configure("");
             return Pay(id, credential);
         },
         1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A lock left by the case before would otherwise answer this one, and would spoil the
        // check of whether this attempt took it.
        Redis()->Command("DEL", redisservice::Key{lock});
        const int64_t flows = Flows();
        Json r = c.call();
        EXPECT_EQ(r["code"], c.code) << r.dump();
        EXPECT_EQ(Exists(lock), c.locked);
        EXPECT_EQ(Sent(kPayment), 0u);
        // Matches only the missing application. Flows and serials are not compared for it, and as
        // it runs last, nothing it writes can disturb the counts of the other cases.
        if (c.code == 1 && c.locked) {
            EXPECT_EQ(r["message"], "payment application not set");
        } else {
            EXPECT_EQ(Flows(), flows);  // no flow, no serial
            EXPECT_EQ(Count("SELECT COUNT(*) FROM mall_prepay WHERE serial_id <> ''"), 0);
        }
    }
}

TEST_F(Paying, ConcurrentAttemptsPayOnce) {
    const std::string id = Place();
    const std::string credential = NewCredential(id);
    // Fewer than the 24 the server is started with, so no contender has to wait for another to be
    // served.
    constexpr int kContenders = 20;
    std::vector<Json> replies(kContenders);
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    // Each thread writes only its own element, and the replies are read after the join, so no
    // mutex is needed.
    for (int i = 0; i < kContenders; ++i) threads.emplace_back([&, i] { replies[i] = Pay(id, credential); });
    for (auto& t : threads) t.join();
    // Losers must be turned away at once: one that waited for a 30-second lock to run out would
    // break this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    int paid = 0, busy = 0;
    for (const auto& r : replies) {
        if (r["code"] == 0) {
            ++paid;
            continue;
        }
        // 3107 means that another attempt holds the paying lock.
        ASSERT_EQ(r["code"], 3107) << r.dump();
        ++busy;
        std::smatch m;
        const std::string message = r["message"];
        ASSERT_TRUE(std::regex_search(message, m, std::regex("([0-9]+)"))) << message;
        // The message tells the buyer how many seconds the lock still has, so it must be above 0
        // and at most the lock's 30.
        const int ttl = std::stoi(m[1]);
        EXPECT_GT(ttl, 0);
        EXPECT_LE(ttl, 30);
        // The placeholder of the translated text must have been replaced by that number.
        EXPECT_EQ(message.find("{time}"), std::string::npos);
    }
    EXPECT_EQ(paid, 1);
    EXPECT_EQ(busy, kContenders - 1);
    EXPECT_EQ(Sent(kPayment), 1u);
    EXPECT_EQ(Flows(), 2);  // one per order
}

TEST_F(Paying, PayerUpdateOnlyForThePrepaysMember) {
    const std::string id = Place();
    // One prepay covers two orders, so this returns two rows, one for each shop.
    const auto names = [&] {
        return Column("SELECT CONCAT(id_name, '/', id_number) FROM mall_order ORDER BY order_id");
    };
    const auto before = names();
    const Json body{{"prepay_id", id}, {"id_name", "Bo Chen"}, {"id_number", "Z987"}};
    // A missing token, another member's token and a malformed one get the same answer, and the
    // comparison after them proves that nothing was written.
    EXPECT_EQ(Post("/mall/order/payer/update", body, "")["code"], 61);
    EXPECT_EQ(Post("/mall/order/payer/update", body, Token(2))["code"], 61);
    EXPECT_EQ(Post("/mall/order/payer/update", body, "not-a-token")["code"], 61);
    EXPECT_EQ(names(), before);
    // With a valid member but an unknown prepay the code differs, 2201 instead of 61.
    EXPECT_EQ(Post("/mall/order/payer/update",
                   Json{{"prepay_id", "404"}, {"id_name", "a"}, {"id_number", "b"}}, Token(1))["code"],
              2201);

    Json r = Post("/mall/order/payer/update", body, Token(1));
    EXPECT_EQ(r["code"], 0) << r.dump();
    // The update reaches both orders of the prepay.
    EXPECT_EQ(names(), (std::vector<std::string>{"Bo Chen/Z987", "Bo Chen/Z987"}));
}

TEST_F(Paying, PayWaysOfThePrepay) {
    const std::string id = Place();
    // The token may be empty: pay ways are also listed for guests.
    const auto ways = [&](const std::string& token) {
        return Post("/mall/pmethod/get", Json{{"prepay_id", id}}, token);
    };
    Json r = ways(Token(1));
    ASSERT_EQ(r["code"], 0) << r.dump();
    // The id goes out as text, since a JavaScript number is exact only up to 2^53. The payer's
    // name and number stay empty although the prepay has them, because no identity check is
    // required.
    EXPECT_EQ(r["data"],
              (Json{{"list",
                     {{{"pay_way_id", "18446744073709551615"}, {"logo", "l.png"}, {"description", "Card"}}}},
                    {"has_identity", false},
                    {"id_name", ""},
                    {"id_number", ""}}));
    EXPECT_EQ(Last(kPayWays), (Json{{"currency", "USD"}, {"customs_country", ""}}));

    // The destination asks for the payer's identity document.
    model::Context ctx = model::Context::Background();
    // Flips the flag in the cached prepay, which spares the test a destination that demands the
    // document. The entry must be written back whole, as the other fields are still needed.
    preorder::Cache cache(ctx);
    dao::PreorderResult cached;
    cache.GetPrepayCredential(id, cached);
    cached.HasIdentityCheck = true;
    cache.SetPrepayCredential(cached, 1800);

    // Guests and other members learn that an identity is required, but not whose name and number
    // are on file.
    for (const std::string& token : {std::string(), Token(2)}) {
        r = ways(token);
        ASSERT_EQ(r["code"], 0) << r.dump();
        EXPECT_EQ(r["data"]["has_identity"], true);
        EXPECT_EQ(r["data"]["list"].size(), 1u);
        EXPECT_EQ(r["data"]["id_name"], "");
        EXPECT_EQ(r["data"]["id_number"], "");
    }
    r = ways(Token(1));
    EXPECT_EQ(r["data"]["id_name"], "Ann Lee");
    EXPECT_EQ(r["data"]["id_number"], "11010519491231002X");
    // The country is sent only when an identity check applies; the same address gave an empty text
    // before.
    EXPECT_EQ(Last(kPayWays)["customs_country"], "US");

    // A gateway that answers late: the client gives up after 5 s.
    payWaysDelay_ = 6;
    const auto start = std::chrono::steady_clock::now();
    r = ways(Token(1));
    // The delay is static and outlives the test, so it is reset before any check; left at 6, it
    // would slow down later calls too.
    payWaysDelay_ = 0;
    EXPECT_NE(r["code"], 0);
    // Below the gateway's delay of 6 seconds, so the reply came from the client giving up and not
    // from a late answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));

    Configure("");
    EXPECT_EQ(ways("")["message"], "payment application not set");
    // Restored first, so that the refusal below can only come from the cleared cache.
    Configure("app-1");
    cache.ClearPrepayCache(id);
    EXPECT_EQ(ways(Token(1))["code"], 3012);
}

}  // namespace
}  // namespace paying_paying_test
