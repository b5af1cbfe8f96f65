/*
 * Checks the configuration endpoints over HTTP on the shared test server, looking at the reply
 * envelope and at the rows left behind. Two tables are involved: admin_configs holds the settings
 * read and written by key through sys/get and sys/set, and sys_config holds the named records
 * behind edit, list, view and delete. The fixture empties both around each test, while its tokens
 * are issued once for the suite. Calls under "/admin" pass the console's own chain; those under
 * "/probe" let a role 2 token reach the handler, so that the handler's refusal (1102) is what gets
 * tested.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/com/cache/cache.h"
#include "app/dao/admin_configs.h"
#include "app/logic/admin/google/oauth.h"
#include "app/model/context.h"
#include "tests/sysconfig/sysconfig_env.h"
#include "utility/record/record_json.h"

namespace sysconfig_config_test {
namespace {

using sysconfigtest::Call;
using sysconfigtest::Json;
using sysconfigtest::QueryOne;

class Config : public ::testing::Test {
protected:
    // Start comes before the tokens because it puts the test configuration in place, with the jwt
    // signing key and the Redis prefix.
    static void SetUpTestSuite() {
        sysconfigtest::Start();
        // The arguments are account id, shop id and role. This account and shop come back as
        // "1-11-" in the sign-in state checked below.
        admin_ = sysconfigtest::Token(1, 11, 1);
        adminNoShop_ = sysconfigtest::Token(2, 0, 1);
        merchant_ = sysconfigtest::Token(3, 12, 2);
    }
    // Tests count rows without a filter, so a row left by an earlier test would break them.
    void SetUp() override { sysconfigtest::Db().Exec("DELETE FROM sys_config; DELETE FROM admin_configs"); }
    // The database is shared with the other suites of the program, hence the second clearing.
    void TearDown() override { SetUp(); }

    // Reads a setting through the DAO instead of SQL or the endpoint: the raw column does not show
    // the OAuth secret and the endpoint masks it, while this gives the text as the application
    // uses it.
    static std::string Stored(const std::string& name) {
        model::Context ctx = model::Context::Background();
        return dao::AdminConfigs.Read(ctx, name).text;
    }

    static inline std::string admin_, adminNoShop_, merchant_;
};

TEST_F(Config, SettingsByKeyAreForTheAdministratorOnly) {
    Json refused = Call("POST", "/probe/config/sys/set", merchant_, R"({"key":"site","value":"x"})");
    EXPECT_EQ(refused["code"], 1102) << refused;
    EXPECT_TRUE(refused["data"].is_null());
    // The refusal has to come before the write. "0" is a sound expectation because SetUp emptied
    // the table.
    EXPECT_EQ(QueryOne("SELECT COUNT(*) FROM admin_configs"), "0");
    EXPECT_EQ(Call("POST", "/probe/config/sys/get", merchant_, R"({"key":"site"})")["code"], 1102);

    Json set = Call("POST", "/admin/config/sys/set", admin_, R"({"key":"site","value":"Tarvo shop"})");
    ASSERT_EQ(set["code"], 0) << set;
    EXPECT_EQ(set["data"], Json::object());
    Json got = Call("POST", "/admin/config/sys/get", admin_, R"({"key":"site"})");
    EXPECT_EQ(got["data"], (Json{{"value", "Tarvo shop"}})) << got;
    // A key never stored reads empty.
    EXPECT_EQ(Call("POST", "/admin/config/sys/get", admin_, R"({"key":"never"})")["data"]["value"], "");

    struct Case {
        std::string body, message;
    } refusedInput[] = {{R"({"value":"x"})", "配置键不能为空"}, {R"({"key":"site"})", "配置值不能为空"}};
    // Here the message is matched as a part of the reply's text and the code just has to differ
    // from 0.
    for (const auto& c : refusedInput) {
        Json r = Call("POST", "/admin/config/sys/set", admin_, c.body);
        EXPECT_NE(r["code"], 0) << c.body;
        EXPECT_NE(r["message"].get<std::string>().find(c.message), std::string::npos) << r;
    }
}

// The platform's currencies are codes of the currency table: anything else is refused (3501,
// naming it) and the stored setting stays.
TEST_F(Config, TheCurrencySettingTakesOnlyKnownCurrencies) {
    // The setting's value is itself JSON text inside a JSON body, hence the escaped quotes. It is
    // read back below as a string, not as an object.
    const std::string good = R"({"key":"currency","value":"{\"pay\":[\"USD\"],\"view\":[\"USD\",\"JPY\"]}"})";
    ASSERT_EQ(Call("POST", "/admin/config/sys/set", admin_, good)["code"], 0);
    struct Case {
        const char* body;
        const char* names;
    } cases[] = {
        {R"({"key":"currency","value":"{\"pay\":[\"USD\"],\"view\":[\"KWD\"]}"})", "KWD"},
        {R"({"key":"currency","value":"{\"pay\":[\"usd\"],\"view\":[\"USD\"]}"})", "usd"},
        {R"({"key":"currency","value":"USD"})", ""},
    };
    // The lower-case "usd" shows that codes are matched by case. The last value is not an object
    // at all; its empty name is found in any message, so that case rests on the code 3501 alone.
    for (const auto& c : cases) {
        Json r = Call("POST", "/admin/config/sys/set", admin_, c.body);
        EXPECT_EQ(r["code"], 3501) << c.body << " " << r;
        EXPECT_NE(r["message"].get<std::string>().find(c.names), std::string::npos) << r;
    }
    // After three refused writes the first value is still there, with JPY in its view list.
    EXPECT_EQ(Call("POST", "/admin/config/sys/get", admin_, R"({"key":"currency"})")["data"]["value"],
              R"({"pay":["USD"],"view":["USD","JPY"]})");
}

TEST_F(Config, OauthAddsTheSignInAddressAndKeepsItsSecretMasked) {
    const std::string oauth =
        R"({"google":{"enable":true,"client_id":"cid.apps","client_secret":"g-secret-1","redirect_url":""}})";
    ASSERT_EQ(Call("POST", "/admin/config/sys/set", admin_,
                   Json{{"key", "oauth"}, {"value", oauth}}.dump())["code"],
              0);
    // LIKE gives "0" when the stored text lacks the plain secret. A missing row would give ""
    // instead, so the check also shows that the setting was written.
    EXPECT_EQ(QueryOne("SELECT value LIKE '%g-secret-1%' FROM admin_configs WHERE name='oauth'"), "0");

    Json got = Call("POST", "/admin/config/sys/get", admin_, R"({"key":"oauth"})");
    ASSERT_EQ(got["code"], 0) << got;
    // The envelope is already parsed, but the value in it is a string of JSON and needs a second
    // parse.
    Json shown = Json::parse(got["data"]["value"].get<std::string>());
    EXPECT_EQ(shown["google"]["client_secret"], "******");
    EXPECT_EQ(shown["google"]["client_id"], "cid.apps");
    const std::string url = got["data"]["google_oauth_url"];
    // The expected address is spelled out up to the random part. Its redirect address comes from
    // the server.domain that the test configuration sets, as redirect_url was left empty above,
    // and the state starts with the caller's account 1 and shop 11.
    const std::string prefix =
        "https://accounts.google.com/o/oauth2/v2/auth?access_type=offline&client_id=cid.apps&prompt=consent"
        "&redirect_uri=https%3A%2F%2Fconsole.example%2Fadmin%2Fgoogle%2Foauth%2Fcallback&response_type=code"
        "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fwebmasters+"
        "https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fwebmasters.readonly&state=1-11-";
    // This must stop the test on a mismatch: with an address shorter than the prefix, the substr
    // below would throw.
    ASSERT_EQ(url.substr(0, prefix.size()), prefix);
    const std::string nonce = url.substr(prefix.size());
    EXPECT_EQ(nonce.size(), 32u);
    EXPECT_EQ(nonce.find_first_not_of("0123456789abcdef"), std::string::npos);
    // The state is remembered as issued, for the callback to accept once.
    EXPECT_TRUE(cache::New().Contains(std::string(logic::admin::google::kStateKeyPrefix) + "1-11-" + nonce));

    // The masked text sent back keeps the secret; a changed member is written.
    shown["google"]["client_id"] = "cid2.apps";
    ASSERT_EQ(Call("POST", "/admin/config/sys/set", admin_,
                   Json{{"key", "oauth"}, {"value", shown.dump()}}.dump())["code"],
              0);
    // The setting was sent back with "******" as its secret, so finding the real one here shows
    // that the mask was not stored in its place.
    Json stored = Json::parse(Stored("oauth"));
    EXPECT_EQ(stored["google"]["client_secret"], "g-secret-1");
    EXPECT_EQ(stored["google"]["client_id"], "cid2.apps");

    // A member the record does not declare is refused and nothing changes.
    Json odd = Call("POST", "/admin/config/sys/set", admin_,
                    Json{{"key", "oauth"}, {"value", R"({"google":{"client_sekret":"x"}})"}}.dump());
    EXPECT_EQ(odd["code"], 1) << odd;
    EXPECT_EQ(Json::parse(Stored("oauth"))["google"]["client_id"], "cid2.apps");

    // An administrator without a shop is not authorised for the address.
    Json noShop = Call("POST", "/admin/config/sys/get", adminNoShop_, R"({"key":"oauth"})");
    EXPECT_EQ(noShop["code"], 61);
    EXPECT_EQ(noShop["message"], "Not Authorized");

    // Without a client secret there is no address, and the reply still succeeds.
    stored["google"]["client_secret"] = "";
    // An empty secret counts as a change, unlike the mask, which means "keep what is stored".
    ASSERT_EQ(Call("POST", "/admin/config/sys/set", admin_,
                   Json{{"key", "oauth"}, {"value", stored.dump()}}.dump())["code"],
              0);
    Json plain = Call("POST", "/admin/config/sys/get", admin_, R"({"key":"oauth"})");
    EXPECT_EQ(plain["code"], 0);
    EXPECT_FALSE(plain["data"].contains("google_oauth_url")) << plain;
}

// Calls InitConfig directly, without a server or token, so the identity it looks at is set by
// hand. The same missing client gives 4100 for role 1 and 4101 for role 2.
TEST_F(Config, InitConfigRefusesByRoleWithoutAClient) {
    model::Context ctx = model::Context::Background();
    dao::AdminConfigs.SetValue(ctx, "oauth", "");
    ctx.User = std::make_shared<model::Identity>();
    ctx.User->Role = 1;
    try {
        logic::admin::google::InitConfig(ctx);
        // FAIL returns from the test, so the role 2 half is not reached when this call does not
        // throw.
        FAIL() << "no client configured";
    } catch (const xerror::Error& e) {
        EXPECT_EQ(e.Code(), 4100);
    }
    ctx.User->Role = 2;
    try {
        logic::admin::google::InitConfig(ctx);
        FAIL() << "no client configured";
    } catch (const xerror::Error& e) {
        EXPECT_EQ(e.Code(), 4101);
    }
}

TEST_F(Config, RecordsKeepNamesUniqueAndTheNewestValue) {
    auto edit = [](const std::string& token, const Json& body) {
        return Call("POST", "/admin/config/edit", token, body.dump());
    };
    EXPECT_EQ(Call("POST", "/probe/config/edit", merchant_, R"({"name":"a","key":"k"})")["code"], 1102);
    // Both records use the key "k" under different names: names must be unique, keys need not be.
    ASSERT_EQ(edit(admin_, {{"name", "first"}, {"key", "k"}, {"value", "v1"}, {"status", "1"}})["code"], 0);
    ASSERT_EQ(edit(admin_, {{"name", "second"}, {"key", "k"}, {"value", "v2"}, {"status", "2"}})["code"], 0);
    // Taken from the table because the cases below edit this row by its id.
    int64_t first = std::stoll(QueryOne("SELECT id FROM sys_config WHERE name='first'"));
    EXPECT_EQ(
        QueryOne("SELECT COUNT(*) FROM sys_config WHERE created_at IS NOT NULL AND updated_at IS NOT NULL"),
        "2");

    // A body without an id asks for a new record, one with an id edits that record. Taking another
    // record's name is refused both ways, while the last case keeps its own name and passes.
    struct Case {
        Json body;
        int64_t code;
        std::string message;
    } cases[] = {
        {{{"name", "first"}, {"key", "x"}}, 1, "名称已存在"},
        {{{"id", first}, {"name", "second"}}, 1, "名称已存在"},
        {{{"key", "x"}}, 1, "名称不能为空"},
        {{{"id", first}, {"name", "first"}, {"key", "k"}, {"value", "v1b"}, {"status", "1"}}, 0, "SUCCESS"},
    };
    for (const auto& c : cases) {
        Json r = edit(admin_, c.body);
        EXPECT_EQ(r["code"], c.code) << c.body;
        if (c.code != 0) {
            EXPECT_EQ(r["message"], c.message) << r;
        }
    }
    EXPECT_EQ(QueryOne("SELECT value FROM sys_config WHERE id=" + std::to_string(first)), "v1b");

    // "second" was created later and wins, although "first" was edited to "v1b" after it: the
    // newest record counts, not the latest edit.
    EXPECT_EQ(Call("GET", "/admin/config/get_value?key=k", admin_)["data"], (Json{{"value", "v2"}}));
    Json missing = Call("GET", "/admin/config/get_value?key=none", admin_);
    EXPECT_EQ(missing["code"], 1);
    EXPECT_EQ(missing["message"], "sql执行异常: sql: no rows in result set");

    // Without an id the record itself counts as a clash; with its id it is left out, as an edit
    // form needs.
    EXPECT_EQ(Call("GET", "/admin/config/name_unique?name=first", admin_)["data"]["is_unique"], false);
    EXPECT_EQ(Call("GET", "/admin/config/name_unique?name=first&id=" + std::to_string(first),
                   admin_)["data"]["is_unique"],
              true);
    EXPECT_EQ(Call("GET", "/admin/config/max_sort", admin_)["data"], (Json{{"sort", 10}}));

    Json view = Call("GET", "/admin/config/view?id=" + std::to_string(first), admin_);
    EXPECT_EQ(view["data"]["name"], "first");
    EXPECT_EQ(view["data"]["value"], "v1b");
    // An unknown id is no error here: the reply succeeds with an empty object, whereas get_value
    // above fails for an unknown key.
    Json none = Call("GET", "/admin/config/view?id=999999", admin_);
    EXPECT_EQ(none["code"], 0);
    EXPECT_EQ(none["data"], Json::object());

    // The records have status 1 and 2, so status=0 finding both shows that 0 means no filter.
    // name=sec matches a part of "second".
    struct ListCase {
        std::string query;
        size_t rows;
    } lists[] = {{"status=0", 2}, {"status=2", 1}, {"name=sec", 1}, {"start_time=2999-01-01", 0}};
    for (const auto& c : lists) {
        Json r = Call("GET", "/admin/config/list?" + c.query, admin_);
        ASSERT_EQ(r["code"], 0) << r;
        EXPECT_EQ(r["data"]["total_count"], c.rows) << c.query;
        // With no rows the list is null, not an empty array.
        if (c.rows == 0) {
            EXPECT_TRUE(r["data"]["list"].is_null());
        } else {
            EXPECT_EQ(r["data"]["list"].size(), c.rows) << c.query;
        }
    }
    Json list = Call("GET", "/admin/config/list", admin_);
    EXPECT_EQ(list["data"]["list"][0]["name"], "second");  // newest first
    EXPECT_EQ(list["data"]["list"][0]["dept_name"], "");

    Json noId = Call("POST", "/admin/config/delete", admin_, "{}");
    EXPECT_NE(noId["message"].get<std::string>().find("配置ID不能为空"), std::string::npos) << noId;
    EXPECT_EQ(Call("POST", "/probe/config/delete", merchant_, Json{{"id", first}}.dump())["code"], 1102);
    EXPECT_EQ(Call("POST", "/admin/config/delete", admin_, Json{{"id", first}}.dump())["code"], 0);
    // Deleting an id that is already gone succeeds as well.
    EXPECT_EQ(Call("POST", "/admin/config/delete", admin_, Json{{"id", first}}.dump())["code"], 0);
    // "second" remains, untouched by the refused call and the repeated delete.
    EXPECT_EQ(QueryOne("SELECT COUNT(*) FROM sys_config"), "1");
}

}  // namespace
}  // namespace sysconfig_config_test
