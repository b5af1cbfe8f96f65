/*
 * Builds the data for bursts of order placement and drives it over HTTP. The rows come first: the
 * schema and the platform shop, then the selling shop with its SKUs and buyers; stock is freed in
 * a separate step, since the seed writes no warehouse stock row. A member is signed in by a token
 * made in this process, and each request carries that token with the cookie naming the shop's
 * domain. A reply that is not a JSON object, or has no code, counts as -2, so callers compare
 * plain numbers.
 */
#include "tests/support/placement_shop.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/domain/warehousedomain/inventory/pool.h"
#include "app/model/context.h"
#include "app/service/mall/member.h"
#include "app/service/redisservice/pool.h"
#include "tests/support/http_client.h"
#include "tests/support/schema.h"
#include "tests/support/stock_pool.h"

namespace testsupport {

void LoadServerSchema(const ScratchDb& db) {
    LoadSchema(db);
    // This version and the v1.0.0 that TarvoDir writes into its `version` file have to change
    // together.
    db.Exec(
        "INSERT INTO sys_version (version, create_time) VALUES ('v1.0.0', UTC_TIMESTAMP());"
        "INSERT INTO mall_shops (shop_id, user_id, title) VALUES (1, 1, 'Platform');");
}

namespace placementshop {

// Needs MariaDB, whose sequence tables supply the members: 50001 and 120 select from
// seq_50001_to_50120, one member and one address per number. `members` has to be at least 1,
// because a range whose end lies below its start counts downwards and still yields rows.
void Seed(const ScratchDb& db, int64_t firstMember, int members) {
    const std::string usd = R"('{"quote_currency":"USD","exchange_rates":[{"currency":"USD","rate":1}]}')";
    // Only the currency setting replaces a row that is already there; the other inserts are plain
    // and use fixed ids, so this is meant for a database that has not been seeded yet.
    std::string sql =
        "INSERT INTO admin_configs (name, value) VALUES ('currency', '{\"pay\":[\"USD\"],\"view\":[\"USD\"]}')"
        " ON DUPLICATE KEY UPDATE value = VALUES(value);"
        "INSERT INTO mall_shops (shop_id, user_id, title, shipping_policy, currency_setter) VALUES "
        "(801, 1, 'Scale', 'default', " +
        usd +
        ");"
        "INSERT INTO mall_shop_domain (shop_id, domain) VALUES (801, 'scale.test');"
        "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, is_default) VALUES "
        "(801, 801, 'default', 'en-US', 'USD', 1);"
        "INSERT INTO mall_configs (shop_id, name, lang, config, is_default) VALUES "
        "(801, 'PsCountry', 'en-US', '[{\"simple_speech\":\"US\"}]', 1);"
        // Freight: the platform shop's templates.
        "INSERT INTO mall_fare_template (fare_id, shop_id, fare_name, region) VALUES (801, 1, 't', '[\"US\"]');"
        "INSERT INTO mall_carry_mode (carry_id, shop_id, fare_id, carry_name, remark, billing_method, "
        "fixed_freight) VALUES (851, 1, 801, 'five', 'r', 1, 5);"
        "INSERT INTO mall_warehouse (warehouse_id, name, shop_id) VALUES (8101, 'main', 801);"
        "INSERT INTO mall_goods (good_id, shop_id, title, on_shelves, isgift) VALUES "
        "(801, 801, 'Plenty', 1, 0), (802, 801, 'Hot', 1, 0);"
        "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, price, stock_num) VALUES "
        "(8001, 801, 801, '', 10, 100000), (8002, 801, 802, '', 3, 100000);";
    const std::string first = std::to_string(firstMember), last = std::to_string(firstMember + members - 1);
    sql += "INSERT INTO mall_members (member_id, nick, email, salt) SELECT seq, CONCAT('m', seq), "
           "CONCAT('m', seq, '@scale.test'), 'abcdef' FROM seq_" +
           first + "_to_" + last +
           ";"
           "INSERT INTO mall_address (address_id, member_id, country, state, city) SELECT seq, seq, 'US', "
           "'NY', 'New York' FROM seq_" +
           first + "_to_" + last + ";";
    db.Exec(sql);
}

void Stock(int64_t sku, int64_t units) {
    FreeUnits(kWarehouse, sku, units);
}

std::string Body(int64_t member, int64_t sku, const std::string& serial) {
    const std::string address = std::to_string(member);
    // array() is spelled out for the one-element lists, since braces around a single json value
    // may be taken as that value itself. Shop 801 and carry 851 have to match the rows of Seed.
    nlohmann::json body{
        {"preview_serial_id", serial},
        {"fx_id", "7"},
        {"shopping_list",
         nlohmann::json::array({nlohmann::json{{"sku_id", std::to_string(sku)}, {"num", 1}, {"sku_prop", "x"}}})},
        {"address_id", address},
        {"billing_address_id", address},
        {"express", nlohmann::json::array({nlohmann::json{{"shop_id", "801"}, {"carry_id", "851"}}})}};
    return body.dump();
}

int64_t Place(uint16_t port, const std::string& token, int64_t member, int64_t sku, std::string* reply,
              const std::string& serial) {
    httptest::Request req;
    req.method = "POST";
    req.target = "/mall/order/create";
    req.body = Body(member, sku, serial);
    req.headers = {{"Content-Type", "application/json"}, {"Cookie", kCookie}, {"Authorization", "Bearer " + token}};
    // A bound on the whole, not a count of tries: a slow build under load meets the busy lock
    // more often.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    // The waits run 1, 2, 4, 8, 16, 32 ms and then stay at 50, as doubling 32 gives 64 and is
    // capped.
    auto backoff = std::chrono::milliseconds(1);
    for (;;) {
        std::string body = httptest::Send(port, req).body;
        // With false as the third argument, text that is not JSON gives a discarded value instead
        // of an exception, which then fails is_object().
        nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
        const int64_t code = j.is_object() ? j.value("code", int64_t{-2}) : -2;
        if (reply) *reply = std::move(body);
        // The time is looked at only after a reply, so at least one request is sent, and a lock
        // still busy at the end is reported as 3105.
        if (code != 3105 || std::chrono::steady_clock::now() > giveUp) return code;
        std::this_thread::sleep_for(backoff);
        backoff = std::min(backoff * 2, std::chrono::milliseconds(50));
    }
}

// No sign-in request is sent; the member service makes the token inside the test's own process.
std::string TokenOf(int64_t member) {
    model::Context ctx = model::Context::Background();
    return service::mall::MallMember().GenerateToken(ctx, {member, "en-US", "86"});
}

// Sends once and returns whatever code comes back, without the retry on 3105 that Place does.
int64_t MallCode(uint16_t port, const std::string& target, const std::string& token) {
    httptest::Request req;
    req.method = "POST";
    req.target = target;
    req.body = "{}";
    req.headers = {{"Content-Type", "application/json"}, {"Cookie", kCookie}, {"Authorization", "Bearer " + token}};
    auto j = nlohmann::json::parse(httptest::Send(port, req).body, nullptr, false);
    return j.is_object() ? j.value("code", int64_t{-2}) : -2;
}

}  // namespace placementshop
}  // namespace testsupport
