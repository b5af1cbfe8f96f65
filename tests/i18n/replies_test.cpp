// What a person reads in a reply, in en-US and fr-FR: refusals, missing and wrong fields,
// another shop's ids, finished states, an unknown storefront domain and the database away all
// answer in the caller's locale, never in Chinese and never as a raw key. A real server over a
// scratch database (reached through a forwarder the test can cut) and a Redis key prefix of
// its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/dao/admin_configs.h"
#include "app/logic/admin/shopdomain/shopdomain.h"
#include "app/model/context.h"
#include "app/service/mall/member.h"
#include "db/database.h"
#include "internal/http/describe.h"
#include "internal/http/server.h"
#include "internal/i18n/i18n.h"
#include "internal/inject.h"
#include "tests/i18n/cjk.h"
#include "tests/support/console_token.h"
#include "tests/support/cuttable_db.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/process.h"
#include "tests/support/schema.h"
#include "tests/support/server.h"
#include "tests/support/tcp_proxy.h"
#include "utility/record/validation.h"

namespace i18n_replies_test {
namespace {

using Json = nlohmann::ordered_json;

// Each test sends HTTP requests to one real server and judges the JSON envelope that comes back:
// its code, its message and, for saves, its notice. The suite set-up seeds two shops and makes
// three tokens; Send turns a Who into an Authorization header and the locale into Admin-Locale,
// and ExpectReadable holds the checks common to failed replies. Requests come from the kCases
// table or from the server's own route table, so a newly bound route is covered without an edit
// here. Server, database and rows are shared by the whole suite, so a test that changes settings,
// rows or the database connection puts them back before it ends.
constexpr int64_t kShopA = 101, kShopB = 202, kMember = 7001;
const std::vector<std::string> kLocales{"en-US", "fr-FR"};

using i18ntest::HasCjk;

// A message key rather than a text: one word of letters and digits joined by underscores.
bool IsRawKey(const std::string& text) {
    // At least one underscore is required: order_not_found counts as a key, while a single word
    // such as Unauthorized does not. The expression is static because compiling a std::regex costs
    // far more than matching one.
    static const std::regex key("[A-Za-z0-9]+(_[A-Za-z0-9]+)+");
    // regex_match needs the whole text to fit, so a sentence that merely mentions a field, such as
    // "user_note cannot be used", is not taken for a key.
    return std::regex_match(text, key);
}

// Who a request claims to be; Send maps each value to a token, and Nobody to no Authorization
// header at all.
enum class Who { Nobody, BadToken, MerchantA, StaffWithoutMenus, Member };

// The members are static because gtest makes a new fixture object for each test, while the server,
// the database and the tokens must outlive them all.
class Replies : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The scratch database comes first: the seed rows, the server and the tokens below are all
        // made with it in place.
        env_ = new testsupport::CuttableDb("i18n_");
        db_ = &env_->Db();
        mysql_ = &env_->Proxy();
        // Host names resolve through a table: a.example alone.
        service::admin::RegisterShopdomain(std::make_shared<logic::admin::sShopdomain>(
            [](const std::string& host) { return host == "a.example"; }));
        // The merchant under test owns shop 101, so AS-B and O-B of shop 202 stand for another
        // shop's data. AS-DONE is already done, which the refund case needs, and O-A is in
        // after-sale, which makes shipping it fail with 3104.
        db_->Exec(
            "INSERT INTO mall_shops (shop_id, user_id, title) VALUES (101, 1010, 'A'), (202, 2020, 'B');"
            "INSERT INTO mall_shop_domain (shop_id, domain, type, is_main) VALUES (101, 'a.example', 'http', 1);"
            "INSERT INTO mall_order (order_id, shop_id, member_id, status, payment) VALUES "
            "('O-A', 101, 7, 'ORDER_AFTER_SALE', 100), ('O-B', 202, 7, 'ORDER_AFTER_SALE', 100);"
            "INSERT INTO mall_after_sales (after_sale_id, order_id, shop_id, refund_amt, status, currency) VALUES "
            "('AS-DONE', 'O-A', 101, 10, 'done', 'EUR'), ('AS-B', 'O-B', 202, 10, 'processing', 'EUR');");
        // release() hands the server to the raw pointer, so TearDownTestSuite must delete it.
        server_ = testsupport::StartServer().release();
        model::Context ctx = model::Context::Background();
        // 101 * 10 gives 1010, the user_id of shop 101's row above. The staff token takes 1011, an
        // account that the seed rows do not mention.
        merchant_ = testsupport::ConsoleToken(kShopA * 10, 1, 0, kShopA);
        staff_ = testsupport::ConsoleToken(kShopA * 10 + 1, 2, 0, kShopA);
        // Member 7001 is not the member 7 of the seeded orders, so this token has no seeded order
        // of its own.
        member_ = service::mall::MallMember().GenerateToken(ctx, {kMember, "en-US", "86"});
    }
    static void TearDownTestSuite() {
        // The server goes before the database it works on. db_ and mysql_ point into env_, so they
        // are set to null and not deleted.
        delete server_;
        server_ = nullptr;
        delete env_;
        env_ = nullptr;
        db_ = nullptr;
        mysql_ = nullptr;
    }

    static httptest::Reply Send(const std::string& locale, const std::string& method, const std::string& target,
                                const std::string& body, Who who, const std::string& cookie) {
        httptest::Request req;
        req.method = method;
        req.target = target;
        // A GET carries its values in the target, so the body a caller passes is dropped here.
        if (method != "GET") req.body = body;
        req.headers = {{"Content-Type", "application/json"}, {"Admin-Locale", locale}};
        // Exactly one branch applies; Nobody falls through to the empty string. The bad token has
        // three dot-separated parts like a JWT, yet it is none.
        const std::string token = who == Who::BadToken            ? "not.a.token"
                                  : who == Who::MerchantA         ? merchant_
                                  : who == Who::StaffWithoutMenus ? staff_
                                  : who == Who::Member            ? member_
                                                                  : "";
        // An empty token leaves the header out altogether, which is a different request from one
        // with an empty bearer value.
        if (!token.empty()) req.headers.emplace_back("Authorization", "Bearer " + token);
        if (!cookie.empty()) req.headers.emplace_back("Cookie", cookie);
        return httptest::Send(server_->Port(), req);
    }

    // The message of a failed reply is a text of the locale.
    static void ExpectReadable(const std::string& what, const httptest::Reply& r, int64_t code = -1) {
        // With exceptions off, a body that is no JSON gives a discarded value, so the next check
        // fails and prints the body instead of throwing.
        Json env = Json::parse(r.body, nullptr, false);
        // ASSERT leaves this helper alone, not the test that called it: the caller goes on with
        // its next request and its clean-up.
        ASSERT_TRUE(env.is_object()) << what << ": " << r.body;
        // The default of -1 accepts any failure; a code of 0 or more must match exactly.
        if (code >= 0) {
            EXPECT_EQ(env["code"], code) << what << ": " << r.body;
        }
        EXPECT_NE(env["code"], 0) << what << ": " << r.body;
        // A message that is absent or not a string becomes "", which the next check reports, where
        // a plain get would throw.
        const std::string message = env["message"].is_string() ? env["message"].get<std::string>() : "";
        EXPECT_FALSE(message.empty()) << what;
        EXPECT_FALSE(HasCjk(message)) << what << ": " << message;
        EXPECT_FALSE(IsRawKey(message)) << what << ": " << message;
    }

    // env_ owns the database and the forwarder that db_ and mysql_ point to. Raw pointers let
    // TearDownTestSuite choose the order of destruction instead of leaving it to program exit.
    static inline testsupport::CuttableDb* env_ = nullptr;
    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline testsupport::TcpProxy* mysql_ = nullptr;
    static inline http::Server* server_ = nullptr;
    static inline std::string merchant_, staff_, member_;
};

// One request and the failure expected of it. A code of -1 leaves the code open, an empty cookie
// sends no Cookie header, and an empty english skips the comparison of the text.
struct Case {
    std::string what, method, target;
    Json body;
    Who who;
    std::string cookie;
    int64_t code;
    std::string english;  // the en-US text, where it is worth pinning
};

// It starts with & because it is appended to a query that already has parameters, and it is
// percent-encoded so that its colon and slashes stay inside one value. It must stand above kCases,
// whose initialiser reads it: both are built at run time in the order of their definition.
const std::string kReturn = "&return_url=https%3A%2F%2Fa.example%2Fback";

// Values that test a limit sit just past it or clearly under it: the postcode has 21 characters
// against a maximum of 20, the password 1 against a minimum of 6. A body written as a brace list
// of pairs becomes a JSON object; Json::array spells out the one-element condition lists, so that
// they stay arrays.
const std::vector<Case> kCases{
    {"no login", "POST", "/admin/order/list", Json::object(), Who::Nobody, "", 61, "Please log in first!"},
    {"a token that is none", "POST", "/admin/order/list", Json::object(), Who::BadToken, "", 61,
     "The token is wrong or has expired!"},
    {"an account whose menus the check cannot find", "POST", "/admin/order/list", Json::object(),
     Who::StaffWithoutMenus, "", -1, ""},
    {"stock without its warehouse", "POST", "/admin/warehouse/stock/create",
     {{"shop_id", kShopA}, {"sku_id", 1}, {"stock_quantity", 1}}, Who::MerchantA, "", 1,
     "The warehouse ID is required"},
    {"refund of a finished after-sale", "POST", "/admin/after_sales/refund", {{"after_sale_id", "AS-DONE"}},
     Who::MerchantA, "", 1, "The after-sale is already finished"},
    {"refund of another shop's after-sale", "POST", "/admin/after_sales/refund", {{"after_sale_id", "AS-B"}},
     Who::MerchantA, "", -1, ""},
    {"an order filter on no filter field", "POST", "/admin/order/list",
     {{"conditions", Json::array({{{"field", "user_note"}, {"operator", "eq"}, {"value", "x"}}})}},
     Who::MerchantA, "", 1,
     "user_note cannot be used as a query condition; the fields that can be searched: order_id, status, "
     "pay_way_id, shop_id, member_id, create_time"},
    {"an order filter with no operator", "POST", "/admin/order/list",
     {{"conditions", Json::array({{{"field", "order_id"}, {"operator", "xx"}, {"value", "A"}}})}},
     Who::MerchantA, "", 1, "Unsupported operator: xx"},
    {"a shipment of an order in after-sale", "POST", "/admin/order/ship",
     {{"order_id", "O-A"}, {"logistics_name", "UPS"}, {"shipment_id", "1Z"}}, Who::MerchantA, "", 3104,
     "Invalid order status: the order is ORDER_AFTER_SALE; this needs ORDER_WAIT_SHIP"},
    {"a domain that does not resolve", "POST", "/admin/domain/add", {{"domain", "shop.example"}}, Who::MerchantA,
     "", 2501,
     "Invalid domain: shop.example cannot be resolved from the server; point its DNS records at this server, "
     "then add it"},
    {"a domain that is no host name", "POST", "/admin/domain/add", {{"domain", "a.example/shop"}},
     Who::MerchantA, "", 2501, "Invalid domain: a.example/shop is not a valid domain name"},
    {"a page that is no number", "POST", "/admin/order/list", {{"page", "x"}}, Who::MerchantA, "", 1,
     "page: must be a whole number, not \"x\""},
    {"a postcode longer than any", "POST", "/mall/address/add", {{"zip_code", std::string(21, '1')}},
     Who::Member, "domain=a.example", 1, "The zip_code field length must be at most 20"},
    {"a console account with a one-letter password", "POST", "/admin/member/edit",
     {{"username", "newcomer"}, {"password", "x"}, {"role", 2}}, Who::MerchantA, "", 7010,
     "The password must have at least 6 characters"},
    {"an unknown storefront domain", "POST", "/mall/shop/view", Json::object(), Who::Nobody,
     "domain=nowhere.example", 2000, "No shop was found for this domain"},
    {"no storefront domain", "POST", "/mall/shop/view", Json::object(), Who::Nobody, "", 2000, ""},
    {"a storefront order list without a member", "POST", "/mall/order/list", Json::object(), Who::Nobody,
     "domain=a.example", 61, ""},
    {"a social login from no known source", "GET", "/oauth/wechat?from=tv&auth_id=x" + kReturn, Json::object(),
     Who::Nobody, "domain=a.example", 1, ""},
};

TEST_F(Replies, FailuresReadInTheCallersLocale) {
    // A locale without a catalogue of its own reads in its language's (en-GB, fr-CA) or in
    // en-US (de-DE).
    const std::vector<std::string> asked{"en-US", "fr-FR", "en-GB", "fr-CA", "de-DE"};
    // 5 locales times 18 rows make 90 requests. The rows are all refusals, so one round leaves the
    // same state for the next.
    for (const auto& locale : asked)
        for (const auto& c : kCases) {
            auto r = Send(locale, c.method, c.target, c.body.dump(), c.who, c.cookie);
            // A refusal still travels with HTTP status 200; the failure is told by the envelope's
            // code.
            EXPECT_EQ(r.status, 200) << c.what;
            ExpectReadable(locale + " " + c.what, r, c.code);
            // The English text is compared for en-US, en-GB and de-DE, which proves the fallback
            // to en-US as well. The two French locales are checked for readability only.
            if (!locale.starts_with("fr") && !c.english.empty()) {
                EXPECT_EQ(Json::parse(r.body, nullptr, false)["message"], c.english) << c.what;
            }
        }
    // zh-CN keeps its texts as they were.
    auto r = Send("zh-CN", "POST", "/admin/after_sales/refund", Json{{"after_sale_id", "AS-DONE"}}.dump(),
                  Who::MerchantA, "");
    // ExpectReadable refuses Chinese, so this reply is compared with its exact text instead.
    EXPECT_EQ(Json::parse(r.body)["message"], "售后单已完成");
}

// What a save kept from the merchant's request, told in the caller's language: rates of
// currencies that are no payment currency, and a freight template of a shop that is not the
// platform's.
TEST_F(Replies, NoticesOfASaveReadInTheCallersLocale) {
    model::Context ctx = model::Context::Background();
    // GBP may be viewed but is not in the pay list, so it is the rate to be dropped. The expected
    // notice names four payment currencies, not just this setting's USD.
    dao::AdminConfigs.SetValue(ctx, "currency", R"({"pay":["USD"],"view":["USD","GBP"]})");
    struct Case {
        std::string locale, rates, freight;
    } cases[] = {
        {"en-GB",
         "The rates of GBP were not saved: only rates of payment currencies are kept, and the payment currencies "
         "are the transaction currencies of the platform's payment methods (/admin/pmethod; now: USD, EUR, CNY, JPY), "
         "which the "
         "platform administrator sets",
         "Saved, but checkout shipping is priced only with the freight templates of the platform shop (shop 1): "
         "this shop's templates and carry modes are not used at checkout; shipping is set by the platform "
         "administrator"},
        {"fr-FR", "", ""},
    };
    for (const auto& c : cases) {
        Json rates = Json::parse(
            Send(c.locale, "POST", "/admin/pmethod/currencyrates/set",
                 Json{{"shop_id", kShopA},
                      {"quote_currency", "USD"},
                      {"exchange_rates", Json::array({{{"currency", "GBP"}, {"rate", 0.8}}})}}
                     .dump(),
                 Who::MerchantA, "")
                .body);
        // These saves succeed with code 0 even though part of the request was not kept; that is
        // told in the data, as dropped_currencies and notice.
        ASSERT_EQ(rates["code"], 0) << rates.dump();
        EXPECT_EQ(rates["data"]["dropped_currencies"], Json::array({"GBP"}));
        // The locale in fare_name gives each round's template its own name. region is a string
        // that holds JSON, not a JSON array.
        Json fare = Json::parse(Send(c.locale, "POST", "/admin/postfee/add",
                                     Json{{"fare_name", "Mine " + c.locale}, {"region", "[\"NL\"]"}}.dump(),
                                     Who::MerchantA, "")
                                    .body);
        ASSERT_EQ(fare["code"], 0) << fare.dump();
        // Each notice is converted to std::string here, so one that is absent or not a string
        // throws and fails the test.
        for (const std::string notice : {rates["data"]["notice"], fare["data"]["notice"]}) {
            EXPECT_FALSE(notice.empty()) << c.locale;
            EXPECT_FALSE(HasCjk(notice)) << c.locale << ": " << notice;
        }
        // The fr-FR row has no pinned texts and gets the two checks above only.
        if (!c.rates.empty()) {
            EXPECT_EQ(rates["data"]["notice"], c.rates);
            EXPECT_EQ(fare["data"]["notice"], c.freight);
        }
        // Clears what the two saves may have left on the shop, so the next locale starts from the
        // same state.
        db_->Exec("UPDATE mall_shops SET currency_setter = '' WHERE shop_id = 101; DELETE FROM mall_fare_template");
    }
    dao::AdminConfigs.SetValue(ctx, "currency", "");
    db_->Exec("DELETE FROM mall_fare_template");
}

TEST_F(Replies, TheDatabaseAwayReadsInTheCallersLocale) {
    // From here until Resume the server cannot reach the database. The three calls per locale
    // cover a console login, an anonymous visitor and a logged-in member, and no code is given, so
    // any failure is accepted if its message reads well.
    mysql_->Cut();
    for (const auto& locale : kLocales) {
        ExpectReadable(locale + " console list",
                       Send(locale, "POST", "/admin/order/list", "{}", Who::MerchantA, ""));
        ExpectReadable(locale + " storefront view",
                       Send(locale, "POST", "/mall/shop/view", "{}", Who::Nobody, "domain=a.example"));
        ExpectReadable(locale + " storefront order list",
                       Send(locale, "POST", "/mall/order/list", "{}", Who::Member, "domain=a.example"));
    }
    // The other tests share this connection, so it must be back whatever the checks above found;
    // they do not end the test, so this line is reached.
    mysql_->Resume();
}

// Whether a request record has a field an empty request leaves out (required, no default): such
// a request is refused by its field check before the handler runs.
bool RefusedWhenEmpty(const http::TypeDesc* d) {
    // A route without a request record has no field check that could refuse it.
    if (!d) return false;
    for (const auto& f : d->fields) {
        // A default fills the field when the request leaves it out, so a required rule on such a
        // field cannot fail for an empty request. Nested records are not looked into.
        if (f.hasDefault || f.rules.empty()) continue;
        for (const auto& rule : rec::ParseRules(f.rules).rules)
            if (rule.kind == rec::RuleKind::Required) return true;
    }
    return false;
}

// The declared messages of the field checks of every bound request record (nested records too):
// what a request with a missing or wrong field reads. Each has its text in every locale.
TEST_F(Replies, EveryDeclaredFieldMessageReadsInEveryLanguage) {
    // A set, because many fields share a message and each needs checking once.
    std::set<std::string> messages;
    // Records already visited. Without it a record that contains itself would make the walk
    // endless.
    std::set<const http::TypeDesc*> seen;
    // The lambda calls itself through this std::function, captured by reference; a lambda held by
    // auto could not name itself.
    std::function<void(const http::TypeDesc*)> walk = [&](const http::TypeDesc* d) {
        if (!d || !seen.insert(d).second) return;
        // elem and type are called to get the nested descriptor, so each is tested first: a record
        // without list elements, or a plain field, has none.
        if (d->elem) walk(&d->elem());
        for (const auto& f : d->fields) {
            if (!f.rules.empty())
                for (const auto& rule : rec::ParseRules(f.rules).rules)
                    if (!rule.message.empty()) messages.insert(std::string(rule.message));
            if (f.type) walk(&f.type());
        }
    };
    for (const auto& r : server_->Routes().Routes()) walk(r.request);
    // A walk that found nothing would let the loop below pass without a check; this floor makes
    // that a failure.
    ASSERT_GT(messages.size(), 100u);
    for (const auto& m : messages) {
        // The declared message is itself the zh-CN text, so looking it up in that language must
        // give it back unchanged.
        EXPECT_EQ(i18n::Get("zh-CN")->T(m), m);
        for (const char* lang : {"en-US", "fr-FR"})
            EXPECT_FALSE(HasCjk(i18n::Get(lang)->T(m))) << lang << " has no text for the field message " << m;
    }
}

TEST_F(Replies, EveryRouteRefusesAnEmptyRequestInTheCallersLocale) {
    size_t walked = 0;
    for (const auto& route : server_->Routes().Routes()) {
        // A route that would accept an empty request is left out, since its handler would run and
        // might change the shared rows.
        if (!route.route || !RefusedWhenEmpty(route.request)) continue;
        // A route bound to ALL takes any method; POST stands in for it.
        const std::string method = route.method == "ALL" ? "POST" : route.method;
        // rfind with position 0 is a prefix test. The path decides the token, so that a console or
        // storefront route is not turned away merely for want of a login.
        const Who who = route.path.rfind("/admin/", 0) == 0  ? Who::MerchantA
                        : route.path.rfind("/mall/", 0) == 0 ? Who::Member
                                                             : Who::Nobody;
        // For a GET route Send drops the "{}", so the request is empty there too: no query and no
        // body.
        for (const auto& locale : kLocales)
            ExpectReadable(locale + " " + method + " " + route.path,
                           Send(locale, method, route.path, "{}", who, "domain=a.example"));
        ++walked;
    }
    // Guards against the filter above skipping nearly every route and the test passing on next to
    // nothing.
    EXPECT_GT(walked, 150u);
}

}  // namespace
}  // namespace i18n_replies_test
