// Shop configuration records, plain shop settings, the partner account check and notices over
// a real server on a free port, a scratch database, a Redis key prefix and a loopback partner.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/com/jwt/jwt.h"
#include "app/dao/mall_configs.h"
#include "app/model/context.h"
#include "app/model/identity.h"
#include "app/service/admin/notice.h"
#include "db/database.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/partner_fake.h"
#include "tests/support/schema.h"
#include "tests/support/server.h"
#include "utility/secret/schema.h"
#include "utility/secret/secret_json.h"
#include "xerror/xerror.h"

namespace shopconfig_shopconfig_test {
namespace {

using Json = nlohmann::ordered_json;

// The console token belongs to shop 101, while most request bodies that carry a shop_id name 202.
// A row that ends up under 101 therefore shows that the shop was taken from the token and not from
// the body.
constexpr int64_t kShopA = 101;
constexpr int64_t kShopB = 202;

// The server, database and partner live for the whole suite in static members, because gtest
// builds a new fixture object for each test. Isolation comes from SetUp, which rewrites the
// settings and reseeds the tables.
class ShopConfig : public ::testing::Test {
protected:
    // The order matters: Configure needs the database name, the prefix and the partner's URL, so
    // those come first. Services, server and token follow once the settings, including the jwt
    // section, are written.
    static void SetUpTestSuite() {
        db_ = new testsupport::ScratchDb();
        testsupport::LoadSchema(*db_);
        prefix_ = testsupport::UniqueName("shopcfg_") + ":";
        partner_ = new testsupport::PartnerFake();
        partner_->Trust();
        Configure(partner_->BaseUrl());
        internal::RegisterServices();
        // release() hands over ownership, so the raw pointer has to be deleted in
        // TearDownTestSuite.
        server_ = testsupport::StartServer().release();
        model::Context ctx = model::Context::Background();
        model::Identity who;
        who.Id = 1010;
        who.ShopId = kShopA;
        who.Role = 1;
        who.App = "admin";
        who.Expires = 3600;
        // Expires is a duration in seconds, while Exp is the matching absolute time: now plus the
        // same 3600.
        who.Exp = std::time(nullptr) + 3600;
        token_ = jwt::GenerateLoginToken(ctx, who, false);
    }
    // The server goes first, so that nothing is still serving requests when the partner, the Redis
    // keys and the database disappear.
    static void TearDownTestSuite() {
        delete server_;
        delete partner_;
        testsupport::DropRedisKeys(prefix_);
        delete db_;
    }
    void SetUp() override {
        // SaveChecksConfigAndPartner points the settings at an unused port for one case, so every
        // test starts by restoring the fake's address.
        Configure(partner_->BaseUrl());
        partner_->SetCode("1");
        partner_->SetBody("");
        partner_->Clear();
        // Shop 101 gets three domains, one for each path of the Google meta lookup: no verify id,
        // the id G-1, and a name with a space that a cookie can only carry encoded. Of
        // admin_configs only the oauth row is removed; the others stay.
        db_->Exec(
            "DELETE FROM mall_configs; DELETE FROM mall_shop_configs; DELETE FROM mall_shop_view; DELETE FROM "
            "mall_shop_domain; DELETE FROM admin_notice; DELETE FROM admin_configs WHERE name = 'oauth';"
            "DELETE FROM mall_shops; INSERT INTO mall_shops (shop_id, user_id, title) VALUES (101, 1010, 'A'), "
            "(202, 2020, 'B'); INSERT INTO mall_shop_domain (shop_id, domain, google_verify_id) VALUES "
            "(101, 'a.example', ''), (101, 'g.example', 'G-1'), (101, 'a b.example', '')");
    }
    // Writes the complete settings each time, so a call with another partner URL changes nothing
    // else. Reload comes after the write because the settings name the scratch database.
    static void Configure(const std::string& partner) {
        testsupport::WriteTestConfig(db_->Name(), prefix_,
                                     "jwt:\n  sign: \"console-key-for-tests-0123456789abcdef\"\n  expires: 3600\n"
                                     "jwtmall:\n  sign: \"storefront-key-for-tests-0123456789abcd\"\n"
                                     "qyn:\n  baseUrl: \"" + partner + "\"\n  connectTimeout: 2\n  timeout: 5\n");
        db::DB().Reload();
    }
    // The cookie argument picks the side: empty means a console call with the bearer token,
    // anything else a storefront call that carries the cookie and no token. Business errors also
    // arrive with HTTP status 200, so callers check "code" in the body.
    static Json Send(const std::string& method, const std::string& path, const Json& body, const std::string& cookie) {
        httptest::Request req;
        req.method = method;
        req.target = path;
        if (method == "POST") req.body = body.dump();
        req.headers = {{"Content-Type", "application/json"}};
        if (cookie.empty()) req.headers.emplace_back("Authorization", "Bearer " + token_);
        else req.headers.emplace_back("Cookie", cookie);
        auto r = httptest::Send(server_->Port(), req);
        EXPECT_EQ(r.status, 200) << r.body;
        // With exceptions turned off, a body that is not JSON gives a discarded value instead of
        // throwing.
        return Json::parse(r.body, nullptr, false);
    }
    static Json Admin(const std::string& path, const Json& body) { return Send("POST", path, body, ""); }
    static Json AdminGet(const std::string& pathAndQuery) { return Send("GET", pathAndQuery, {}, ""); }
    static Json Mall(const std::string& path, const std::string& cookie, const Json& body = Json::object()) {
        return Send("POST", path, body, cookie);
    }
    // Takes the first column of every row. SQL NULL becomes the text "NULL", so expectations can
    // be plain string lists.
    static std::vector<std::string> Column(const std::string& sql) {
        std::vector<std::string> out;
        for (const auto& row : testsupport::QueryText(*db_, sql)) out.push_back(row.at(0).value_or("NULL"));
        return out;
    }
    static Json Push(const std::string& businessNo, const std::string& wmsId, const std::string& secret) {
        return Json{{"business_no", businessNo}, {"secret", secret}, {"wms_id", wmsId}, {"shop_code", "S1"}};
    }
    // The config travels as a string that holds JSON, not as a nested object, which is why callers
    // dump it first. The shop_id is deliberately the other shop's.
    static Json SaveBody(const std::string& name, const std::string& lang, const std::string& config, int def) {
        return {{"shop_id", kShopB}, {"name", name}, {"lang", lang}, {"config", config}, {"is_default", def}};
    }

    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline testsupport::PartnerFake* partner_ = nullptr;
    static inline http::Server* server_ = nullptr;
    static inline std::string prefix_, token_;
};

// The cases follow the checks from the outside in: config present, config is JSON, required
// members (5050), then the partner's answer (5051). partnerCalls shows how far a request got; the
// member checks must fail before the partner is asked.
TEST_F(ShopConfig, SaveChecksConfigAndPartner) {
    struct Case {
        std::string what;
        Json body;
        std::string partnerCode;  // "" : the fake answers a body that is no JSON; "down": unreachable
        int code;
        std::string message;
        size_t partnerCalls;
    } cases[] = {
        {"no config", {{"shop_id", 1}, {"name", "x"}, {"lang", "en-US"}, {"is_default", 0}}, "1", 1, "配置不能为空", 0},
        {"not json", SaveBody("mall_x", "en-US", "{nope", 0), "1", 1, "必须是json数据", 0},
        {"no business_no", SaveBody("pushConfig", "zh-CN", Push("", "W1", "k").dump(), 0), "1", 5050, "", 0},
        {"no wms_id", SaveBody("pushConfig", "zh-CN", R"({"business_no":"B1"})", 0), "1", 5050, "", 0},
        {"refused 0", SaveBody("pushConfig", "zh-CN", Push("B1", "W1", "k").dump(), 0), "0", 5051, "", 1},
        {"refused 2", SaveBody("pushConfig", "zh-CN", Push("B1", "W1", "k").dump(), 0), "2", 5051, "", 1},
        {"no json reply", SaveBody("pushConfig", "zh-CN", Push("B1", "W1", "k").dump(), 0), "", 5051, "", 1},
        {"partner down", SaveBody("pushConfig", "zh-CN", Push("B1", "W1", "k").dump(), 0), "down", 5051, "", 0},
        {"confirmed", SaveBody("pushConfig", "zh-CN", Push("B 1&", "W1", "k").dump(), 0), "1", 0, "", 1},
    };
    for (const auto& c : cases) {
        partner_->Clear();
        // Nothing listens on the unused port, so the fake records no call in the "down" case. The
        // else branch points the next case back at the fake.
        if (c.partnerCode == "down") Configure("https://127.0.0.1:" + std::to_string(testsupport::UnusedPort()));
        else Configure(partner_->BaseUrl());
        // The "<html>" body stands for a reply that cannot be parsed. With an empty body the fake
        // answers according to its code, which the refused and confirmed cases rely on.
        partner_->SetBody(c.partnerCode.empty() ? "<html>" : "");
        partner_->SetCode(c.partnerCode);
        Json r = Admin("/admin/mallconfig/save", c.body);
        EXPECT_EQ(r["code"], c.code) << c.what << ": " << r.dump();
        if (!c.message.empty()) {
            EXPECT_EQ(r["message"], c.message) << c.what;
        }
        auto calls = partner_->Requests();
        EXPECT_EQ(calls.size(), c.partnerCalls) << c.what;
        // The confirmed case uses the number "B 1&" because its space and ampersand show the
        // encoding: they must arrive as "+" and "%26". A raw ampersand would split the value into
        // two form fields. The size is asserted first since calls[0] must exist.
        if (c.code == 0) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].path, "/extorder/searchbusiness");
            EXPECT_EQ(calls[0].body, "business_no=B+1%26&wms_id=W1");  // sorted, form-encoded
            EXPECT_EQ(calls[0].contentType, "application/x-www-form-urlencoded");
            EXPECT_EQ(calls[0].connection, "close");
        }
    }
    // Only the confirmed record was stored, in the caller's shop whatever "shop_id" said.
    EXPECT_EQ(Column("SELECT CONCAT(shop_id, ' ', name) FROM mall_configs"),
              (std::vector<std::string>{"101 pushConfig"}));
}

// Each language row keeps a secret of its own: "real" for zh-CN and "other" for en-US. The list
// returns asterisks, and sending those asterisks back means "keep what is stored".
TEST_F(ShopConfig, PushSecretMaskedKeptAndSealed) {
    ASSERT_EQ(Admin("/admin/mallconfig/save", SaveBody("pushConfig", "zh-CN", Push("B1", "W1", "real").dump(), 1))["code"], 0);
    ASSERT_EQ(Admin("/admin/mallconfig/save", SaveBody("pushConfig", "en-US", Push("B1", "W1", "other").dump(), 0))["code"], 0);
    auto stored = Column("SELECT config FROM mall_configs WHERE lang = 'zh-CN'");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].find("real"), std::string::npos);  // encrypted at rest

    // The body asks for shop 202, yet the two rows just saved by shop 101's administrator come
    // back.
    Json list = Admin("/admin/mallconfig/list", {{"shop_id", kShopB}, {"name", "pushConfig"}});
    ASSERT_EQ(list["data"]["list"].size(), 2u) << list.dump();
    for (const auto& row : list["data"]["list"])
        EXPECT_EQ(Json::parse(row["config"].get<std::string>())["secret"], "******") << row.dump();

    // Sent back masked, with another business number: the secret stays.
    ASSERT_EQ(Admin("/admin/mallconfig/save", SaveBody("pushConfig", "zh-CN", Push("B2", "W1", "******").dump(), 1))["code"], 0);
    stored = Column("SELECT config FROM mall_configs WHERE lang = 'zh-CN'");
    // The column holds JSON with sealed members, so it is opened by the record's schema before
    // parsing. Finding "real" proves that the six asterisks were not saved as the new secret,
    // while the changed business number was.
    Json opened = Json::parse(secret::OpenMembers(secret::SchemaOf<dao::PushConfig>(), dao::kPushConfigName, stored[0]).text);
    EXPECT_EQ(opened["secret"], "real");
    EXPECT_EQ(opened["business_no"], "B2");

    // A default row for en-US takes the flag from zh-CN.
    ASSERT_EQ(Admin("/admin/mallconfig/save", SaveBody("pushConfig", "en-US", Push("B1", "W1", "******").dump(), 1))["code"], 0);
    // Language and flag are joined, so "en-US1" reads as en-US being the default and "zh-CN0" as
    // zh-CN no longer being it.
    EXPECT_EQ(Column("SELECT CONCAT(lang, is_default) FROM mall_configs ORDER BY lang"),
              (std::vector<std::string>{"en-US1", "zh-CN0"}));
}

// An unknown name is an error (2201) for the console, but the storefront gets code 0 with empty
// data. The save names shop 202 and must still be stored under 101.
TEST_F(ShopConfig, PlainSettingsReadBack) {
    Json missing = Admin("/admin/mall_config/get", {{"name", "nothing"}});
    EXPECT_EQ(missing["code"], 2201);
    Json mallMissing = Mall("/mall/shop-config/get", "domain=a.example", {{"name", "nothing"}});
    EXPECT_EQ(mallMissing["code"], 0);
    EXPECT_EQ(mallMissing["data"]["data"], "");
    ASSERT_EQ(Admin("/admin/mall_config/save", {{"shop_id", kShopB}, {"name", "shop_default_lange"}, {"data", "fr-FR"}})["code"], 0);
    EXPECT_EQ(Admin("/admin/mall_config/get", {{"name", "shop_default_lange"}})["data"]["data"], "fr-FR");
    EXPECT_EQ(Column("SELECT shop_id FROM mall_shop_configs"), (std::vector<std::string>{"101"}));
}

TEST_F(ShopConfig, StorefrontRecordsByLanguage) {
    // The config values of mall_x are JSON texts, quotes included, so the storefront must return
    // "\"fr\"" and not the bare word. The mall_y row belongs to shop 202 and checks that shops
    // stay apart.
    db_->Exec(
        "INSERT INTO mall_configs (shop_id, name, lang, config, is_default) VALUES "
        "(101, 'PsCountry', 'en-US', '{\"c\":1}', 1), (101, 'PsCountry', 'fr-FR', '{\"c\":2}', 0), "
        "(101, 'mall_x', 'en-US', '\"en\"', 1), (101, 'mall_x', 'fr-FR', '\"fr\"', 0), (202, 'mall_y', 'en-US', '1', 1)");
    // PsCountry has a fr-FR row that would match the cookie, but this endpoint answers with an
    // empty record: id 0 and no config. The full list further down leaves the name out altogether.
    Json ps = Mall("/mall/config/list", "domain=a.example; vsf-locale=fr-FR", {{"name", "PsCountry"}});
    EXPECT_EQ(ps["data"]["list"]["id"], 0) << ps.dump();
    EXPECT_EQ(ps["data"]["list"]["config"], "");
    // A language with its own row gets that row. A language without one (de-DE) and a missing
    // locale cookie both fall back to the default row, en-US.
    struct Case {
        std::string cookie, text;
    } cases[] = {{"; vsf-locale=fr-FR", "\"fr\""}, {"; vsf-locale=de-DE", "\"en\""}, {"", "\"en\""}};
    for (const auto& c : cases) {
        Json one = Mall("/mall/config/list", "domain=a.example" + c.cookie, {{"name", "mall_x"}});
        EXPECT_EQ(one["data"]["list"]["config"], c.text) << c.cookie;
        Json all = Mall("/mall/config/all", "domain=a.example" + c.cookie);
        Json& list = all["data"]["list"];
        EXPECT_EQ(list["mall_x"], c.text) << c.cookie;
        EXPECT_FALSE(list.contains("PsCountry"));
        EXPECT_FALSE(list.contains("mall_y"));  // another shop's
        // No mall_currency row is seeded here, so the endpoint adds the value itself. It is JSON
        // text inside the JSON reply, hence the second parse.
        Json currencies = Json::parse(list["mall_currency"].get<std::string>());  // the shop's list
        ASSERT_TRUE(currencies.is_array() && !currencies.empty()) << all.dump();
        EXPECT_EQ(currencies[0]["name"], "USD");
    }
}

TEST_F(ShopConfig, StorefrontSettingsWithComputedKeys) {
    // The names probe which settings are public. Without the mall_ prefix, five characters (abcde)
    // are returned and six (abcdef) are not; with the prefix the longer name passes.
    // shop_default_lange must stay hidden as well.
    db_->Exec(
        "INSERT INTO mall_shop_configs (shop_id, name, data) VALUES (101, 'abcde', '5'), (101, 'abcdef', '6'), "
        "(101, 'mall_abcdef', 'm6'), (101, 'shop_default_lange', 'fr-FR'), (101, 'mall_currency', 'stored')");
    const std::string fallback =
        R"([{"name":"USD","label":"美元","symbol":"$"},{"name":"CNY","label":"人民币","symbol":"¥"}])";
    // size() counts UTF-8 bytes: the two label texts take 6 and 9, and the yen sign takes 2. A
    // full-width yen sign takes 3 and would make it 96, so this guards the literal that is
    // compared byte for byte below.
    ASSERT_EQ(fallback.size(), 95u);

    Json r = Mall("/mall/shop-config/all", "domain=a.example");
    Json d = r["data"]["data"];
    EXPECT_EQ(d["abcde"], "5");
    EXPECT_EQ(d["mall_abcdef"], "m6");
    EXPECT_FALSE(d.contains("abcdef"));
    EXPECT_FALSE(d.contains("shop_default_lange"));
    for (const char* k : {"mall_google_login", "mall_microsoft_login", "mall_wechat_login"}) EXPECT_EQ(d[k], "0");
    EXPECT_EQ(d["mall_default_language"], "en-US");
    EXPECT_EQ(d["mall_default_currency"], "USD");
    // The table holds 'stored' for this name, but while the shop has no default view the fallback
    // list replaces it. The second half of the test shows the stored value winning.
    EXPECT_EQ(d["mall_currency"], fallback);
    EXPECT_EQ(d["mall_web_google_meta"], "[]");

    // The oauth row and the default view are added only now, so the same endpoint is seen with and
    // without them. An enabled provider must turn into "1" and a disabled one must stay "0".
    db_->Exec(
        "INSERT INTO admin_configs (name, value) VALUES ('oauth', '{\"google\":{\"enable\":true},"
        "\"wechat\":{\"enable\":false}}');"
        "INSERT INTO mall_shop_view (shop_id, name, language, currency, is_default) VALUES "
        "(101, 'default', 'zh-CN', 'CNY', 1)");
    struct Case {
        std::string cookie;
        std::string meta;  // "absent": no key
    } cases[] = {
        {"domain=g.example", R"([{"content":"G-1","name":"google-site-verification"}])"},
        {"domain=a+b.example", "absent"},  // the shop resolves through the decoded name; this lookup misses
    };
    for (const auto& c : cases) {
        Json dd = Mall("/mall/shop-config/all", c.cookie)["data"]["data"];
        EXPECT_EQ(dd["mall_google_login"], "1") << c.cookie;
        EXPECT_EQ(dd["mall_wechat_login"], "0");
        EXPECT_EQ(dd["mall_default_language"], "zh-CN");
        EXPECT_EQ(dd["mall_default_currency"], "CNY");
        EXPECT_EQ(dd["mall_currency"], "stored");  // not set by this endpoint with a default view
        // An absent key and the empty list "[]" are different results: the first request, for a
        // domain without a verify id, got "[]".
        if (c.meta == "absent") {
            EXPECT_FALSE(dd.contains("mall_web_google_meta")) << dd.dump();
        } else {
            EXPECT_EQ(dd["mall_web_google_meta"], c.meta);
        }
    }
}

// A console context: the administrator (role 1) or a merchant of the shop.
model::Context Caller(int64_t shopId, bool admin) {
    model::Context ctx = model::Context::Background();
    ctx.User = std::make_shared<model::Identity>();
    // The user id is derived from the shop, for example 101 gives 1011, which is not the seeded
    // owner 1010. The notice rules are thus tested by shop and role, not by ownership.
    ctx.User->Id = shopId * 10 + 1;
    ctx.User->ShopId = shopId;
    ctx.User->Role = admin ? 1 : 2;
    return ctx;
}

// Returns 0 when nothing is thrown, the error's own code for an xerror::Error, and 1 for other
// standard exceptions, so one table can hold successes and refusals.
int64_t ErrorCode(const std::function<void()>& f) {
    try {
        f();
    } catch (const xerror::Error& e) {
        return e.Code();
    } catch (const std::exception&) {
        return 1;
    }
    return 0;
}

TEST_F(ShopConfig, NoticesOverHttp) {
    db_->Exec(
        "INSERT INTO admin_notice (id, shop_id, title, status) VALUES (1, 0, 'all shops', '1'), "
        "(2, 101, 'a one', '2'), (3, 101, 'a two', '1'), (4, 202, 'b one', '2'), (5, 101, 'a three', '2')");
    // The caller sees its own notices 2, 3 and 5 plus notice 1 of shop 0, which makes a total of
    // 4; newest first, page one of two is 5, 3. Status 2 leaves 5 and 2, so page two of one is 2.
    // "b one" also contains "one" but belongs to shop 202. The total counts matches before paging.
    struct Case {
        std::string query;
        std::vector<int64_t> ids;
        int64_t total;
    } cases[] = {
        {"status=0&page=1&limit=2", {5, 3}, 4},
        {"status=2&page=2&limit=1", {2}, 2},
        {"title=one", {2}, 1},
    };
    for (const auto& c : cases) {
        Json r = AdminGet("/admin/notice/list?" + c.query);
        std::vector<int64_t> ids;
        for (const auto& n : r["data"]["list"]) ids.push_back(n["id"]);
        EXPECT_EQ(ids, c.ids) << c.query << r.dump();
        EXPECT_EQ(r["data"]["total_count"], c.total) << c.query;
    }
    // Page 3 lies past the four visible rows, and the reply still echoes the requested page and
    // limit.
    Json page = AdminGet("/admin/notice/list?page=3&limit=7")["data"];
    EXPECT_EQ(page["page"], 3);
    EXPECT_EQ(page["limit"], 7);
    EXPECT_EQ(AdminGet("/admin/notice/list?status=4")["message"], "状态可选范围：0~3");

    Json unknown = AdminGet("/admin/notice/view?id=999");
    EXPECT_EQ(unknown["code"], 0);
    EXPECT_EQ(unknown["data"], Json::object());
    // Notice 2 already carries this title. Passing its id leaves the row itself out of the
    // comparison, so the title counts as unique; without the id it is taken.
    EXPECT_EQ(AdminGet("/admin/notice/name_unique?name=a%20one&id=2")["data"]["is_unique"], true);
    EXPECT_EQ(AdminGet("/admin/notice/name_unique?name=a%20one")["data"]["is_unique"], false);
    EXPECT_EQ(AdminGet("/admin/notice/max_sort?id=3")["data"]["sort"], 10);

    // A body without an id creates a notice and one with an id updates it. The third edit gives
    // notice 2 the title of notice 4, which creating refuses in the first edit.
    struct Edit {
        Json body;
        int code;
        std::string message;
    } edits[] = {
        {{{"title", "b one"}}, 1, "名称已存在"},  // another shop's title
        {{{"title", ""}}, 1, "名称不能为空"},
        {{{"id", 2}, {"title", "b one"}, {"status", "1"}}, 0, ""},  // an update is not checked
        {{{"title", "for all"}, {"shop_id", 0}}, 0, ""},            // the administrator writes shop 0
    };
    for (const auto& e : edits) {
        Json r = Admin("/admin/notice/edit", e.body);
        EXPECT_EQ(r["code"], e.code) << e.body.dump() << r.dump();
        if (!e.message.empty()) {
            EXPECT_EQ(r["message"], e.message);
        }
    }
    EXPECT_EQ(Column("SELECT shop_id FROM admin_notice WHERE title = 'for all'"), (std::vector<std::string>{"0"}));
    // The id may be a list or a single number, and deleting an unknown id still succeeds.
    ASSERT_EQ(Admin("/admin/notice/delete", {{"id", {3, 5}}})["code"], 0);
    ASSERT_EQ(Admin("/admin/notice/delete", {{"id", 999}})["code"], 0);
    EXPECT_EQ(Column("SELECT id FROM admin_notice WHERE id IN (3, 5)").size(), 0u);
}

// Calls the service directly instead of over HTTP, because the suite's token is an administrator's
// and these rules concern a merchant and a context with no user set.
TEST_F(ShopConfig, NoticeShopScope) {
    db_->Exec(
        "INSERT INTO admin_notice (id, shop_id, title, status) VALUES (1, 0, 'zero', '1'), (2, 101, 'a', '1'), "
        "(3, 202, 'b', '1'), (4, 7, 'seven', '1'), (5, 7, 'seven off', '2')");
    auto& notices = service::admin::Notice();
    model::Context merchant = Caller(kShopA, false);
    entity::AdminNotice other;
    other.Id = 3;
    other.Title = "taken over";
    // Copies the title too, so both refused updates try to write "taken over", and the check after
    // the loop would find it in either row.
    entity::AdminNotice zero = other;
    zero.Id = 1;
    // A merchant may read shop 0's notices but not change them, and may do neither with another
    // shop's. The delete reports no error for foreign ids; that it removed nothing shows only in
    // the rows read after the loop.
    struct Case {
        std::string what;
        std::function<void()> f;
        int64_t code;
    } cases[] = {
        {"update B's", [&] { notices.Edit(merchant, other); }, 3504},
        {"update shop 0's", [&] { notices.Edit(merchant, zero); }, 3504},
        {"view B's", [&] { notices.View(merchant, "3"); }, 3504},
        {"view shop 0's", [&] { EXPECT_TRUE(notices.View(merchant, "1")); }, 0},
        {"delete shop 0's", [&] { notices.Delete(merchant, {1, 3}); }, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorCode(c.f), c.code) << c.what;
    EXPECT_EQ(Column("SELECT CONCAT(id, title) FROM admin_notice WHERE id IN (1, 3) ORDER BY id"),
              (std::vector<std::string>{"1zero", "3b"}));

    entity::AdminNotice mine;
    mine.Title = "new of A";
    mine.ShopId = kShopB;  // ignored for a merchant
    notices.Edit(merchant, mine);
    EXPECT_EQ(Column("SELECT shop_id FROM admin_notice WHERE title = 'new of A'"), (std::vector<std::string>{"101"}));

    model::Context system = model::Context::Background();
    do_::AdminNotice added;
    added.ShopId = 7;
    added.Title = "系统通知：备案商品";
    notices.Add(system, added);
    // Sorting the "shop:title" strings makes the comparison independent of the order in which the
    // service returns rows.
    auto ids = [](const std::vector<entity::AdminNotice>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(std::to_string(r.ShopId) + ":" + r.Title);
        std::sort(out.begin(), out.end());
        return out;
    };
    // A shop gets its own notices of the asked status together with shop 0's, so "seven off" with
    // status 2 is missing.
    EXPECT_EQ(ids(notices.AllByShopId(system, 7, "1")),
              (std::vector<std::string>{"0:zero", "7:seven", "7:系统通知：备案商品"}));
    // Shop 0 means no shop filter here. Six rows have status 1: the four seeded ones, "new of A"
    // and the one just added.
    EXPECT_EQ(notices.AllByShopId(system, 0, "1").size(), 6u);
    // The joined text "11" stands for type 1 and status 1, neither of which was set on the added
    // record.
    EXPECT_EQ(Column("SELECT CONCAT(type, status) FROM admin_notice WHERE shop_id = 7 AND title LIKE '系统%'"),
              (std::vector<std::string>{"11"}));
}

}  // namespace
}  // namespace shopconfig_shopconfig_test
