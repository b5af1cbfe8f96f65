// The business settings store over admin_configs and the typed accessors.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/dao/admin_configs.h"
#include "app/logic/admin/config/config.h"
#include "db/database.h"
#include "tests/support/env.h"
#include "tests/support/schema.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/secret/secret.h"
#include "utility/secret/secret_json.h"

namespace {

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
        testsupport::WriteTestConfig(db_->Name(), testsupport::UniqueName("st_"),
                                     "pay:\n  defaultMchId: \"1234567890123456789\"\n"
                                     "  defaultAppId: \"A1\"\n  defaultAppSecret: \"S1\"\n");
        db::DB().Reload();
    }
    // Writes a setting's row directly, behind the store and its cache.
    void RawSet(const std::string& name, const std::string& value) {
        db_->Exec("REPLACE INTO admin_configs (name, value) VALUES ('" + name + "', '" + value + "')");
    }
    std::string RawGet(const std::string& name) {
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
    RawSet("t_cache", "behind");
    EXPECT_EQ(dao::AdminConfigs.GetValue(ctx_, "t_cache"), "one");  // cached
    dao::AdminConfigs.SetValue(ctx_, "t_cache", "two");
    EXPECT_EQ(dao::AdminConfigs.GetValue(ctx_, "t_cache"), "two");
    EXPECT_EQ(dao::AdminConfigs.GetValue(ctx_, "t_absent"), "");
}

TEST_F(Settings, EmptyValueIsNeverCached) {
    RawSet("t_empty", "");
    EXPECT_EQ(dao::AdminConfigs.GetValue(ctx_, "t_empty"), "");
    RawSet("t_empty", "now");
    EXPECT_EQ(dao::AdminConfigs.GetValue(ctx_, "t_empty"), "now");
}

TEST_F(Settings, CurrencyDefaultsAndNoMerge) {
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
        if (!c.stored) db_->Exec("DELETE FROM admin_configs WHERE name = 'currency'");
        auto got = cfg_.Currency(ctx_);
        EXPECT_EQ(got.Pay, c.pay) << (c.stored ? c.stored : "absent");
        EXPECT_EQ(got.View, c.view) << (c.stored ? c.stored : "absent");
    }
}

TEST_F(Settings, PayFallsBackToTheConfiguredDefaults) {
    auto pay = cfg_.Pay(ctx_);
    EXPECT_EQ(pay.CorvelMchId, "1234567890123456789");
    EXPECT_EQ(pay.AppId, "A1");
    EXPECT_EQ(pay.AppSecret, "S1");
    dao::AdminConfigs.SetValue(ctx_, "pay", R"({"corvel_mch_id":"9","app_id":"","app_secret":"x"})");
    pay = cfg_.Pay(ctx_);
    EXPECT_EQ(pay.CorvelMchId, "9");
    EXPECT_EQ(pay.AppId, "");  // answered unchanged, empty fields included
    EXPECT_EQ(pay.AppSecret, "x");
}

TEST_F(Settings, UndecodableRecordComesWithItsError) {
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
    EXPECT_NE(std::find(lst.value->begin(), lst.value->end(), "/login/sign"), lst.value->end());
    EXPECT_TRUE(cfg_.RouterMallExceptAuth(ctx_).value->empty());

    auto lang = cfg_.Lang(ctx_);
    ASSERT_TRUE(lang);
    EXPECT_EQ(lang->Default, "zh-CN");
    ASSERT_EQ(lang->All.size(), 3u);
    EXPECT_EQ(lang->All[1].Code, "en-US");
}

TEST_F(Settings, SecretsAreEncryptedAtRestAndMaskedForDisplay) {
    dao::AdminConfigs.SetValue(ctx_, "ai", R"({"use":"azure","azure":{"engine":"e","api_key":"k-123"}})");
    std::string raw = RawGet("ai");
    EXPECT_EQ(raw.find("k-123"), std::string::npos) << raw;
    EXPECT_NE(raw.find(secret::kPrefix), std::string::npos) << raw;

    auto ai = cfg_.Ai(ctx_);
    ASSERT_TRUE(ai.value && ai.ok()) << ai.error;
    EXPECT_EQ(ai.value->Azure.ApiKey, "k-123");
    EXPECT_EQ(ai.value->Use, "azure");

    // The console shows the mask; sending the mask back keeps the stored secret.
    std::string shown = secret::MaskMembers(raw);
    EXPECT_NE(shown.find("******"), std::string::npos);
    EXPECT_EQ(shown.find(secret::kPrefix), std::string::npos);
    std::string sent = R"({"use":"official","azure":{"engine":"e2","api_key":"******"}})";
    dao::AdminConfigs.SetValue(ctx_, "ai", secret::KeepMaskedMembers(sent, raw));
    ai = cfg_.Ai(ctx_);
    EXPECT_EQ(ai.value->Use, "official");
    EXPECT_EQ(ai.value->Azure.Engine, "e2");
    EXPECT_EQ(ai.value->Azure.ApiKey, "k-123");
}

TEST_F(Settings, SecretsNeedTheKey) {
    testsupport::WriteTestConfig(db_->Name(), "x", "");
    // Overwrite the config without a key: secrets refuse to be stored in the clear.
    std::string path = cfgutil::Path();
    {
        std::ofstream out(path);
        out << "database:\n  default:\n    host: \"127.0.0.1\"\n";
    }
    EXPECT_THROW(secret::Encrypt("x"), secret::SecretError);
    EXPECT_FALSE(secret::Decrypt("enc:v1:AAAA"));
    EXPECT_EQ(secret::EncryptMembers(R"({"app_secret":""})"), R"({"app_secret":""})");
}

}  // namespace

#include "app/com/config/langname.h"

namespace {
TEST_F(Settings, LanguageChineseNameFromTheSetting) {
    service::admin::RegisterConfig(std::make_shared<logic::admin::sConfig>());
    EXPECT_EQ(config::GetLangCnName(ctx_, "en-US"), "英语");
    EXPECT_EQ(config::GetLangCnName(ctx_, "de-DE"), "de-DE");
}
}  // namespace

#include "app/dao/mall_order.h"

namespace {
// The order filter over the generated mall_order columns.
TEST(OrderFilter, GeneratedOrderColumns) {
    const auto& f = dao::MallOrder.FilterFields();
    EXPECT_THROW(f.Parse("payment", "x"), db::FilterRefused);
    EXPECT_THROW(f.Parse("shop_id", "12a"), db::FilterRefused);
    EXPECT_NO_THROW(f.Parse("shop_id", "12"));
    EXPECT_NO_THROW(f.Parse("order_id", "abc"));
}
}  // namespace
