// The business settings store over admin_configs and the typed accessors.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

#include "app/com/config/langname.h"
#include "app/dao/admin_configs.h"
#include "app/dao/mall_order.h"
#include "app/logic/admin/config/config.h"
#include "app/service/admin/config.h"
#include "db/database.h"
#include "tests/support/env.h"
#include "tests/support/schema.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/secret/secret.h"
#include "utility/secret/secret_json.h"

namespace settings_config_test {
namespace {

// The suite shares one scratch database, and rows are not cleared between tests: a test uses names
// of its own, or calls Forget before relying on a setting being absent. The config file is written
// anew for each test, so a test may change or overwrite it.
class Settings : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = new testsupport::ScratchDb();
        testsupport::LoadSchema(*db_);
    }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    void SetUp() override {
        // These pay defaults are what Pay answers when no row is stored. The merchant id has 19
        // digits and is quoted, so that it is compared as text, digit for digit.
        testsupport::WriteTestConfig(db_->Name(), testsupport::UniqueName("st_"),
                                     "pay:\n  defaultMchId: \"1234567890123456789\"\n"
                                     "  defaultAppId: \"A1\"\n  defaultAppSecret: \"S1\"\n");
        // Comes after the config is written, since that config names the scratch database to
        // connect to.
        db::DB().Reload();
    }
    // Writes a setting's row directly, behind the store and its cache.
    void RawSet(const std::string& name, const std::string& value) {
        // REPLACE serves whether or not the setting has a row. The texts are spliced into the
        // statement unescaped, so neither may contain a single quote.
        db_->Exec("REPLACE INTO admin_configs (name, value) VALUES ('" + name + "', '" + value + "')");
    }
    // As RawSet, with this process's cached copy dropped first.
    void RawSetUncached(const std::string& name, const std::string& value) {
        // Must come before RawSet: this call also writes the row, and run second it would replace
        // the raw value with an empty one.
        dao::AdminConfigs.SetValue(ctx_, name, "");
        RawSet(name, value);
    }
    // Removes the setting's row and this process's cached copy.
    void Forget(const std::string& name) {
        // The store is called first and the row deleted after it; the other way round, the store's
        // empty value could be left behind as a row.
        dao::AdminConfigs.SetValue(ctx_, name, "");
        db_->Exec("DELETE FROM admin_configs WHERE name = '" + name + "'");
    }
    std::string RawGet(const std::string& name) {
        // Reads the column past the store, so encrypted members show as they are stored. A missing
        // row and a NULL value both come back as "".
        auto rows = testsupport::QueryText(*db_, "SELECT value FROM admin_configs WHERE name = '" + name + "'");
        return rows.empty() ? "" : rows[0][0].value_or("");
    }

    static testsupport::ScratchDb* db_;
    model::Context ctx_ = model::Context::Background();
    logic::admin::sConfig cfg_;
};
testsupport::ScratchDb* Settings::db_ = nullptr;

TEST_F(Settings, ReadsThroughTheCacheAndSetDropsIt) {
    dao::AdminConfigs.SetValue(ctx_, "t_cache", "one");
    EXPECT_EQ(dao::AdminConfigs.GetValue(ctx_, "t_cache"), "one");
    // Changes the row without telling the store. The next read still answers "one", which shows
    // that it came from the cache.
    RawSet("t_cache", "behind");
    EXPECT_EQ(dao::AdminConfigs.GetValue(ctx_, "t_cache"), "one");  // cached
    dao::AdminConfigs.SetValue(ctx_, "t_cache", "two");
    EXPECT_EQ(dao::AdminConfigs.GetValue(ctx_, "t_cache"), "two");
    // A setting with no row reads as empty text, not as an error.
    EXPECT_EQ(dao::AdminConfigs.GetValue(ctx_, "t_absent"), "");
}

TEST_F(Settings, EmptyValueIsNeverCached) {
    Forget("t_empty");
    RawSet("t_empty", "");
    EXPECT_EQ(dao::AdminConfigs.GetValue(ctx_, "t_empty"), "");
    // RawSet leaves the cache alone, so reading "now" next shows that the earlier empty answer was
    // not kept.
    RawSet("t_empty", "now");
    EXPECT_EQ(dao::AdminConfigs.GetValue(ctx_, "t_empty"), "now");
}

TEST_F(Settings, CurrencyDefaultsAndNoMerge) {
    // The defaults stand in for the whole record, not for single fields. No row or unreadable text
    // gives USD for both lists, but a stored pay list without a view list gives an empty View, not
    // USD.
    struct Case {
        const char* stored;  // nullptr: no row
        std::vector<std::string> pay, view;
    } cases[] = {
        {nullptr, {"USD"}, {"USD"}},
        {"not json", {"USD"}, {"USD"}},
        {R"({"pay":["EUR"]})", {"EUR"}, {}},
        {R"({"pay":["EUR","CNY"],"view":["JPY"]})", {"EUR", "CNY"}, {"JPY"}},
    };
    for (const auto& c : cases) {
        // Through the store (which drops the cached copy), then remove the row for "absent".
        dao::AdminConfigs.SetValue(ctx_, "currency", c.stored ? c.stored : "");
        // Storing "" leaves nothing cached, so once the row is gone the read meets a truly absent
        // setting.
        if (!c.stored) db_->Exec("DELETE FROM admin_configs WHERE name = 'currency'");
        auto got = cfg_.Currency(ctx_);
        EXPECT_EQ(got.Pay, c.pay) << (c.stored ? c.stored : "absent");
        EXPECT_EQ(got.View, c.view) << (c.stored ? c.stored : "absent");
    }
}

TEST_F(Settings, PayFallsBackToTheConfiguredDefaults) {
    // Another test of the suite may have stored a pay record in the shared database, and any
    // stored record would hide the defaults.
    Forget("pay");
    auto pay = cfg_.Pay(ctx_);
    ASSERT_TRUE(pay.value && pay.ok());
    EXPECT_EQ(pay.value->CorvelMchId, "1234567890123456789");
    EXPECT_EQ(pay.value->AppId, "A1");
    EXPECT_EQ(pay.value->AppSecret, "S1");
    dao::AdminConfigs.SetValue(ctx_, "pay", R"({"corvel_mch_id":"9","app_id":"","app_secret":"x"})");
    pay = cfg_.Pay(ctx_);
    ASSERT_TRUE(pay.value && pay.ok()) << pay.error;
    EXPECT_EQ(pay.value->CorvelMchId, "9");
    EXPECT_EQ(pay.value->AppId, "");  // answered unchanged, empty fields included
    EXPECT_EQ(pay.value->AppSecret, "x");
}

TEST_F(Settings, UndecodableRecordComesWithItsError) {
    // The bucket is well formed and oss_type is a number. One member that does not decode sets the
    // error, yet the members that do decode are still filled in, so a caller has to look at ok()
    // and not just at value.
    dao::AdminConfigs.SetValue(ctx_, "oss", R"({"oss_type":1,"ali_oss":{"bucket":"b"}})");
    auto oss = cfg_.Oss(ctx_);
    ASSERT_TRUE(oss.value);
    EXPECT_FALSE(oss.ok());
    EXPECT_EQ(oss.value->AliOss.Bucket, "b");

    auto reg = cfg_.Register(ctx_);  // absent: no record, no error
    EXPECT_FALSE(reg.value);
    EXPECT_TRUE(reg.ok());
}

TEST_F(Settings, ExceptionListsAndSeededLanguages) {
    auto lst = cfg_.RouterAdminExceptLogin(ctx_);
    ASSERT_TRUE(lst.ok());
    // This test writes none of the settings it reads, so the values have to be there without
    // anyone saving them.
    EXPECT_NE(std::find(lst.value->begin(), lst.value->end(), "/login/sign"), lst.value->end());
    EXPECT_TRUE(cfg_.RouterMallExceptAuth(ctx_).value->empty());

    auto lang = cfg_.Lang(ctx_);
    ASSERT_TRUE(lang);
    EXPECT_EQ(lang->Default, "zh-CN");
    ASSERT_EQ(lang->All.size(), 3u);
    EXPECT_EQ(lang->All[1].Code, "en-US");
}

// Turns a null schema into an exception, so a misspelled setting name ends the test with an error
// instead of a null dereference.
const secret::Schema& SchemaFor(std::string_view name) {
    const secret::Schema* s = service::admin::SettingSchema(name);
    if (!s) throw std::logic_error("no schema");
    return *s;
}

TEST_F(Settings, SecretsAreEncryptedAtRestAndMaskedForDisplay) {
    dao::AdminConfigs.SetValue(ctx_, "ai", R"({"use":"azure","azure":{"engine":"e","api_key":"k-123"}})");
    std::string raw = RawGet("ai");
    // Both checks are needed: the clear text must be gone, and the prefix must show that the
    // secret was encrypted and not merely dropped.
    EXPECT_EQ(raw.find("k-123"), std::string::npos) << raw;
    EXPECT_NE(raw.find(secret::kPrefix), std::string::npos) << raw;

    // The store's read opens the secret: no caller sees the cipher text.
    std::string read = dao::AdminConfigs.GetValue(ctx_, "ai");
    EXPECT_NE(read.find("k-123"), std::string::npos) << read;
    EXPECT_EQ(read.find(secret::kPrefix), std::string::npos) << read;
    auto ai = cfg_.Ai(ctx_);
    ASSERT_TRUE(ai.value && ai.ok()) << ai.error;
    EXPECT_EQ(ai.value->Azure.ApiKey, "k-123");
    EXPECT_EQ(ai.value->Use, "azure");

    // The console shows the mask; sending the mask back keeps the stored secret.
    const auto& schema = SchemaFor("ai");
    std::string shown = secret::MaskMembers(schema, read);
    EXPECT_NE(shown.find("******"), std::string::npos);
    EXPECT_EQ(shown.find("k-123"), std::string::npos);
    std::string sent = R"({"use":"official","azure":{"engine":"e2","api_key":"******"}})";
    // The mask is filled in from the opened text, not from the raw row: the store encrypts what it
    // is given and refuses a secret that already carries the prefix. Here use and engine take the
    // new values "official" and "e2", while api_key "******" turns back into "k-123".
    dao::AdminConfigs.SetValue(ctx_, "ai", secret::KeepMaskedMembers(schema, sent, read));
    ai = cfg_.Ai(ctx_);
    EXPECT_EQ(ai.value->Use, "official");
    EXPECT_EQ(ai.value->Azure.Engine, "e2");
    EXPECT_EQ(ai.value->Azure.ApiKey, "k-123");
}

// What is secret comes from the record fields; members are matched by the names the records
// declare, so no spelling of a secret's name gets it stored or read in clear.
TEST_F(Settings, SecretsFollowTheDeclaredNames) {
    const auto& oauth = SchemaFor("oauth");
    EXPECT_TRUE(oauth.Find("wechat")->nested->Find("app_secret")->secret);
    EXPECT_TRUE(oauth.Find("google")->nested->Find("client_secret")->secret);
    EXPECT_FALSE(oauth.Find("google")->nested->Find("client_id")->secret);
    EXPECT_TRUE(SchemaFor("insure").Find("insure_1")->nested->Find("pwd")->secret);
    // A setting whose record has no schema answers null; SchemaFor would throw for it.
    EXPECT_FALSE(service::admin::SettingSchema("router.admin.exceptLogin"));

    // A loosely spelled secret is refused, not ignored: ignored, it would be stored in clear under
    // a name that nothing masks or encrypts. The spelling of the enclosing member counts too, as
    // with "Azure".
    struct Case {
        const char* name;
        const char* value;
    } refused[] = {
        {"pay", R"({"AppSecret":"clear-1"})"},
        {"pay", R"({"app-secret":"clear-1"})"},
        {"oauth", R"({"google":{"Client_Secret":"clear-1"}})"},
        {"ai", R"({"Azure":{"api_key":"clear-1"}})"},
        {"pay", R"({"app_secret":12345})"},                       // a secret that is not a text
        {"ai", R"({"azure":{"api_key":"enc:v1:AAAAAAAAAAAA"}})"},  // sent already encrypted
        {"oss", R"({"ali_oss":{"access_key_secret":"enc:v1:x"}})"},
    };
    for (const auto& c : refused) {
        EXPECT_THROW(dao::AdminConfigs.SetValue(ctx_, c.name, c.value), secret::Refused) << c.value;
        // The throw alone is not enough; the row must not have received the clear text before the
        // refusal.
        EXPECT_EQ(RawGet(c.name).find("clear-1"), std::string::npos) << c.value;
    }
    // Written behind the store: a loosely named member does not decode into the secret.
    RawSetUncached("pay", R"({"AppSecret":"clear-2","corvel_mch_id":"7"})");
    auto pay = cfg_.Pay(ctx_);
    ASSERT_TRUE(pay.value);
    EXPECT_EQ(pay.value->AppSecret, "");
    EXPECT_EQ(pay.value->CorvelMchId, "7");
    Forget("pay");
}

// A secret that does not open is an error, logged, never an empty text that reads as set: under
// another key, moved to another member or setting, or changed.
TEST_F(Settings, SecretThatDoesNotOpenIsAnError) {
    // The empty auth_token is stored as it is, so the one encrypted text in this row is azure's
    // api_key.
    dao::AdminConfigs.SetValue(ctx_, "ai", R"({"use":"azure","azure":{"api_key":"k-1"},"official":{"auth_token":""}})");
    std::string raw = RawGet("ai");
    auto at = raw.find(secret::kPrefix);
    ASSERT_NE(at, std::string::npos);
    // Cuts from the prefix up to the closing quote of the JSON text, which gives the whole
    // encrypted value.
    std::string sealed = raw.substr(at, raw.find('"', at) - at);

    // The two moved cases reuse the encrypted text unchanged and differ only in where it stands,
    // because a secret is tied to its setting and member. The changed case swaps the last four
    // characters for four others, keeping the length. Each secretOf checks for the error itself
    // and returns the secret, which the loop expects to be empty.
    struct Case {
        const char* what;
        const char* name;
        std::string value;
        std::function<std::string(logic::admin::sConfig&, model::Context&)> secretOf;
    } cases[] = {
        {"moved to another member", "ai", R"({"official":{"auth_token":")" + sealed + R"("}})",
         [](auto& cfg, auto& ctx) {
             auto s = cfg.Ai(ctx);
             EXPECT_FALSE(s.ok());
             return s.value->Official.AuthToken;
         }},
        {"moved to another setting", "exchange", R"({"exchange_rate":{"api_key":")" + sealed + R"("}})",
         [](auto& cfg, auto& ctx) {
             auto s = cfg.Exchange(ctx);
             EXPECT_FALSE(s.ok());
             return s.value->ExchangeRate.ApiKey;
         }},
        {"changed", "ai", R"({"azure":{"api_key":")" + sealed.substr(0, sealed.size() - 4) + R"(AAA="}})",
         [](auto& cfg, auto& ctx) {
             auto s = cfg.Ai(ctx);
             EXPECT_FALSE(s.ok());
             return s.value->Azure.ApiKey;
         }},
    };
    for (auto& c : cases) {
        // Written raw because the store refuses values that arrive already encrypted, and uncached
        // so that the read really meets the new row.
        RawSetUncached(c.name, c.value);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.secretOf(cfg_, ctx_), "");
    }

    // The key changes: the secret stored under the old one no longer opens.
    dao::AdminConfigs.SetValue(ctx_, "pay", R"({"corvel_mch_id":"9","app_secret":"s-1"})");
    // Shows that the secret opens under the first key, so the failure further down can only come
    // from the change of key.
    ASSERT_EQ(cfg_.Pay(ctx_).value->AppSecret, "s-1");
    std::string path = cfgutil::Path();
    std::string text;
    {
        std::ifstream in(path);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto k = text.find("settingsKey:");
    ASSERT_NE(k, std::string::npos);
    // Replaces just this one line, up to its line break, so the database and the other settings in
    // the file stay as they were.
    text.replace(k, text.find('\n', k) - k, "settingsKey: \"another key of this system\"");
    {
        // The inner block closes the stream, so the whole text is on disk before the path is set
        // again.
        std::ofstream out(path, std::ios::trunc);
        out << text;
    }
    cfgutil::SetPath(path);
    auto pay = cfg_.Pay(ctx_);
    EXPECT_FALSE(pay.ok());
    // The error names the member that failed, and the members that need no key, such as
    // corvel_mch_id, are still answered.
    EXPECT_NE(pay.error.find("app_secret"), std::string::npos) << pay.error;
    EXPECT_EQ(pay.value->AppSecret, "");
    EXPECT_EQ(pay.value->CorvelMchId, "9");
    // These rows hold secrets that do not open, and the database outlives the test, so they would
    // give errors to later ones.
    for (const char* name : {"pay", "ai", "exchange"}) Forget(name);
}

TEST_F(Settings, SecretsNeedTheKey) {
    // Overwrite the config without a key: secrets refuse to be stored in the clear.
    std::string path = cfgutil::Path();
    {
        std::ofstream out(path);
        out << "database:\n  default:\n    host: \"127.0.0.1\"\n";
    }
    // Without a key the two directions fail differently: Encrypt throws, so nothing goes on to be
    // stored, while Decrypt answers that there is no text.
    EXPECT_THROW(secret::Encrypt("x", "pay/app_secret"), secret::SecretError);
    EXPECT_FALSE(secret::Decrypt("enc:v1:AAAA", "pay/app_secret"));
    const auto& pay = SchemaFor("pay");
    // An empty secret needs no key and passes unchanged, so a record whose secrets are unset can
    // be saved without one.
    EXPECT_EQ(secret::SealMembers(pay, "pay", R"({"app_secret":""})"), R"({"app_secret":""})");
    EXPECT_THROW(secret::SealMembers(pay, "pay", R"({"app_secret":"x"})"), secret::SecretError);
}

}  // namespace

namespace {
TEST_F(Settings, LanguageChineseNameFromTheSetting) {
    // The name lookup reaches the settings through the registered service, so the registration has
    // to come first.
    service::admin::RegisterConfig(std::make_shared<logic::admin::sConfig>());
    EXPECT_EQ(config::GetLangCnName(ctx_, "en-US"), "英语");
    // A code that is not among the configured languages is answered as itself.
    EXPECT_EQ(config::GetLangCnName(ctx_, "de-DE"), "de-DE");
}
}  // namespace

namespace {
// The order filter over the generated mall_order columns.
TEST(OrderFilter, GeneratedOrderColumns) {
    // A number column takes a value only if all of it is a number: "12" passes and "12a" is
    // refused, not cut to 12. The text column order_id accepts "abc".
    const auto& f = dao::MallOrder.FilterFields();
    EXPECT_THROW(f.Parse("payment", "x"), db::FilterRefused);
    EXPECT_THROW(f.Parse("shop_id", "12a"), db::FilterRefused);
    EXPECT_NO_THROW(f.Parse("shop_id", "12"));
    EXPECT_NO_THROW(f.Parse("order_id", "abc"));
}
}  // namespace
}  // namespace settings_config_test
