// Shared parts of the payment tests: fakes reached under service host names through
// httpclient routing (the fakes' certificates trusted), and error helpers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/fake_http.h"
#include "utility/httpclient/httpclient.h"
#include "xerror/xerror.h"

namespace paytest {

// Shop 1 (quotes in USD, domain one.test, a view, carry mode 51, warehouse 101) and shop 2
// (quotes in CNY at 0.5 into USD, warehouse 201), both shipping to the US; members 1 and 2,
// member 1 with address 1 in New York.
inline constexpr const char* kTwoShops =
    "INSERT INTO mall_shops (shop_id, user_id, title, shipping_policy, currency_setter) VALUES "
    "(1, 1, 'A', 'default', "
    "'{\"quote_currency\":\"USD\",\"exchange_rates\":[{\"currency\":\"USD\",\"rate\":1}]}'),"
    "(2, 1, 'B', 'default', "
    "'{\"quote_currency\":\"CNY\",\"exchange_rates\":[{\"currency\":\"USD\",\"rate\":0.5}]}');"
    "INSERT INTO mall_shop_domain (shop_id, domain) VALUES (1, 'one.test');"
    "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, is_default) VALUES "
    "(1, 1, 'default', 'en-US', 'USD', 1);"
    "INSERT INTO mall_configs (shop_id, name, lang, config, is_default) VALUES "
    "(1, 'PsCountry', 'en-US', '[{\"simple_speech\":\"US\"}]', 1),"
    "(2, 'PsCountry', 'en-US', '[{\"simple_speech\":\"US\"}]', 1);"
    "INSERT INTO mall_fare_template (fare_id, shop_id, fare_name, region) VALUES "
    "(1, 1, 't', '[\"US\"]');"
    "INSERT INTO mall_carry_mode (carry_id, shop_id, fare_id, carry_name, remark, billing_method, "
    "fixed_freight) VALUES (51, 1, 1, 'five', 'r', 1, 5);"
    "INSERT INTO mall_warehouse (warehouse_id, name, shop_id) VALUES (101, 'A1', 1), (201, 'B1', 2);"
    "INSERT INTO mall_members (member_id, nick, email, salt) VALUES "
    "(1, 'm1', 'm1@x.test', 'abcdef'), (2, 'm2', 'm2@x.test', 'abcdef');"
    "INSERT INTO mall_address (address_id, member_id, country, state, city) VALUES "
    "(1, 1, 'US', 'NY', 'New York');";

// Requests for https://<host> reach the fake of the same index; every fake's certificate is trusted.
inline void Route(const std::vector<std::pair<std::string, const testsupport::FakeHttpServer*>>& hosts) {
    httpclient::Routing r;
    for (const auto& [host, fake] : hosts) {
        r.connectTo.push_back(host + ":443:127.0.0.1:" + std::to_string(fake->Port()));
        r.caPem += fake->CertPem();
    }
    httpclient::SetRouting(r);
}

// The text of the plain error f throws ("<coded N>" for a coded one, "" for none).
inline std::string ErrorText(const std::function<void()>& f) {
    try {
        f();
    } catch (const xerror::Error& e) {
        return "<coded " + std::to_string(e.Code()) + ">";
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace paytest
