// Customs filing, item and HS-code searches through the partner fake (which recomputes the
// sign with the account's secret), and the filing flags of the console's goods page.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/dao/mall_configs.h"
#include "tests/shop/shop_env.h"
#include "tests/support/partner_fake.h"
#include "utility/datetime.h"
#include "utility/httpclient/httpclient.h"
#include "utility/secret/schema.h"
#include "utility/secret/secret_json.h"

namespace shoptest {
namespace {

// Runs the console against a partner that records what it receives. Three things have to agree:
// the secret given to the fake, the secret in the shop's account and the base URL in the
// configuration.
class GoodsFiling : public Shops {
protected:
    void SetUp() override {
        Shops::SetUp();
        partner_.Trust();
        partner_.SetSecret("s3cret");
        // The configuration is built at run time because the fake's address comes from the running
        // object.
        Configure(kMainDomain,
                  "qyn:\n  baseUrl: \"" + partner_.BaseUrl() + "\"\n  connectTimeout: 2\n  timeout: 5\n");
        Clean();
        Account(R"({"business_no":"B1","secret":"s3cret","wms_id":"W1","shop_code":"S1"})");
        // The properties are inserted as 9, 4, 6, out of order, so that the order 4, 6, 9 on the
        // page has to come from the server. SKU 2 is shop B's, for the search across shops.
        db_->Exec(
            "INSERT INTO mall_goods (good_id, shop_id, cat_id, title) VALUES (7, 101, 3, 'Shirt');"
            "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, barcode, price) VALUES "
            "(1, 101, 7, '4:1;6:2;9:3', '690', 5), (2, 202, 8, '1:1', '777', 6);"
            "INSERT INTO mall_sku_props (prop_id, prop_name, good_id, shop_id) VALUES (9, 'Fit', 7, 101), "
            "(4, 'Colour', 7, 101), (6, 'Size', 7, 101)");
    }
    void TearDown() override {
        Clean();
        // Drops the routing so that later tests do not inherit what was set up for the fake.
        httpclient::SetRouting({});
    }
    static void Clean() {
        db_->Exec(
            "DELETE FROM mall_configs; DELETE FROM mall_goods; DELETE FROM mall_skus; DELETE FROM "
            "mall_sku_props;");
    }
    // The shop's "pushConfig" record (A's unless said), its secret sealed as the console stores it.
    static void Account(const std::string& json, int64_t shopId = kShopA) {
        // Removes the shop's earlier records first, so a second call replaces the account and does
        // not add another beside it.
        db_->Exec("DELETE FROM mall_configs WHERE shop_id = " + std::to_string(shopId));
        // The members are sealed according to the schema of PushConfig and the record's name, so
        // the test passes the account as plain JSON.
        std::string sealed =
            secret::SealMembers(secret::SchemaOf<dao::PushConfig>(), dao::kPushConfigName, json);
        db_->Exec("INSERT INTO mall_configs (shop_id, name, lang, config, is_default) VALUES (" +
                  std::to_string(shopId) + ", 'pushConfig', 'zh-CN', '" + sealed + "', 1)");
    }
    // GoogleTest builds a new fixture for each test, so the recorded requests start empty every
    // time.
    testsupport::PartnerFake partner_;
};

// The account decides who files. The record claims another business number, warehouse and shop
// code, and the request claims shop B; what goes out must carry A's B1, W1 and S1, with the
// remaining members as they were sent.
TEST_F(GoodsFiling, FilingUnderTheShopsAccount) {
    Json record = {{"business_no", "OTHER"}, {"wms_id", "W9"},   {"sku", "SK1"},     {"bar_code", "690"},
                   {"goods_name", "Shirt"},  {"shop_code", "X"}, {"hs_code", "6109"}};
    Json r = Admin(kShopA, "/admin/good/filing/add", {{"data", record.dump()}, {"shop_id", kShopB}});
    ASSERT_EQ(r["code"], 0) << r.dump();
    // The partner's reply is handed on whole, one level down in the console's own data.
    EXPECT_EQ(r["data"]["data"],
              (Json{{"flag", "success"}, {"code", "1"}, {"message", ""}, {"data", Json::array()}}));
    auto sent = partner_.Requests();
    ASSERT_EQ(sent.size(), 1u);
    const auto& f = sent[0];
    EXPECT_EQ(f.path, "/extorder/hgitemsadd");
    EXPECT_EQ(f.contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(f.connection, "close");
    EXPECT_TRUE(f.signOk) << f.body;
    // Shows that no fourth field is sent. The place of data at the front is checked on the raw
    // body below.
    std::vector<std::string> keys;
    for (const auto& [k, v] : f.form) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"data", "sign", "time"}));
    EXPECT_EQ(f.body.rfind("data=", 0), 0u) << f.body;
    EXPECT_TRUE(std::regex_match(f.form.at("time"), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
    // The secret takes part in the sign but must not travel in readable form.
    EXPECT_EQ(f.body.find("s3cret"), std::string::npos);
    Json got = Json::parse(f.record);
    EXPECT_EQ(got["business_no"], "B1");
    EXPECT_EQ(got["wms_id"], "W1");
    EXPECT_EQ(got["shop_code"], "S1");
    EXPECT_EQ(got["sku"], "SK1");
    EXPECT_EQ(got["hs_code"], "6109");
    // Sorted keys would start with bar_code. Finding business_no first shows that the record keeps
    // its own order, which matters wherever the signed text is compared byte for byte.
    EXPECT_EQ(got.begin().key(), "business_no");

    // The sign follows the second: a filing in the next second signs differently.
    std::string first = utility::DateTime::Now().Format();
    // Waits until the formatted time changes, about a second at most. The time field has no finer
    // part, so two filings within one second could carry the same sign.
    while (utility::DateTime::Now().Format() == first)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(Admin(kShopA, "/admin/good/filing/add", {{"data", record.dump()}, {"shop_id", kShopA}})["code"],
              0);
    // The fake keeps its requests until Clear, so the first filing is still at index 0 and the
    // second follows it.
    sent = partner_.Requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[1].signOk);
    EXPECT_NE(sent[1].form.at("sign"), sent[0].form.at("sign"));

    // Without the shop's account nothing is sent.
    partner_.Clear();
    // Clear has just emptied the record, so the check at the end covers both refusals: shop B,
    // which has no account, and data that is not JSON, sent by a shop that has one.
    Json none = Admin(kShopB, "/admin/good/filing/add", {{"data", record.dump()}, {"shop_id", kShopB}});
    EXPECT_EQ(none["code"], 3500) << none.dump();
    Json bad = Admin(kShopA, "/admin/good/filing/add", {{"data", "not json"}, {"shop_id", kShopA}});
    EXPECT_EQ(bad["code"], 1) << bad.dump();
    EXPECT_TRUE(partner_.Requests().empty());
}

// A SKU counts as filed only when the partner answers with both the flag "success" and the code
// "1". Any other outcome, down to no connection at all, gives 0 and must not stop the page from
// being shown.
TEST_F(GoodsFiling, FilingFlagsOnTheGoodsPage) {
    struct Case {
        const char* what;
        const char* body;  // the partner's reply
        bool reachable;
        int filed;
    } cases[] = {
        {"success and 1", R"({"flag":"success","code":"1","message":"","data":[]})", true, 1},
        {"success and 0", R"({"flag":"success","code":"0","message":"","data":[]})", true, 0},
        {"failure and 1", R"({"flag":"failure","code":"1","message":"","data":[]})", true, 0},
        {"no JSON", "<html>", true, 0},
        {"unreachable", "", false, 0},
    };
    for (const auto& c : cases) {
        partner_.SetBody(c.body);
        partner_.Clear();
        // The unreachable address stays configured once it is set, so this case has to remain
        // last; the page read after the loop relies on it too.
        if (!c.reachable)
            Configure(kMainDomain, "qyn:\n  baseUrl: \"https://127.0.0.1:1\"\n  connectTimeout: 2\n");
        Json r = Admin(kShopA, "/admin/good/info", {{"good_id", 7}});
        ASSERT_EQ(r["code"], 0) << c.what << ": " << r.dump();
        ASSERT_EQ(r["data"]["skus"].size(), 1u) << c.what;
        EXPECT_EQ(r["data"]["skus"][0]["is_filing"], c.filed) << c.what;
        if (c.reachable) {
            auto sent = partner_.Requests();
            ASSERT_EQ(sent.size(), 1u) << c.what;
            EXPECT_EQ(sent[0].path, "/extorder/searchitems");
            EXPECT_TRUE(sent[0].signOk);
            // Compared as text, which fixes the order of the members as well as their values. The
            // shop code is not part of this query.
            EXPECT_EQ(sent[0].record, R"({"business_no":"B1","wms_id":"W1","bar_code":"690"})");
        }
        // The order of the properties is checked in every case, so an answer that fails on the
        // partner's side may not disturb the rest of the page.
        std::vector<int64_t> props;
        for (const auto& p : r["data"]["sku_props"]) props.push_back(p["prop_id"]);
        EXPECT_EQ(props, (std::vector<int64_t>{4, 6, 9})) << c.what;
    }
    // The partner is still unreachable here, and a repeated read has to produce a reply again.
    EXPECT_FALSE(Admin(kShopA, "/admin/good/info", {{"good_id", 7}}).dump().empty());
}

// Three searches in turn: HS codes by name, customs items under the account, and the shop's own
// SKUs. Each request acts for shop A, whatever shop_id its body names.
TEST_F(GoodsFiling, HsCodeCustomsItemAndSkuSearch) {
    // The partner's code decides: "1" gives its list, "0" becomes an error with a message, and
    // another code gives an empty list even when data holds entries. The cases with 2201 and 5000
    // end before the partner is asked.
    struct HsCase {
        const char* what;
        const char* account;  // nullptr: none
        const char* body;
        int64_t code;
        Json list;
        const char* message;
    } hs[] = {
        {"code 1 answers the list", R"({"business_no":"B1","secret":"s3cret","wms_id":"W1"})",
         R"({"flag":"success","code":"1","message":"","data":[{"hs_code":"6109"}]})", 0,
         Json::array({{{"hs_code", "6109"}}}), nullptr},
        {"code 0", R"({"business_no":"B1","secret":"s3cret"})",
         R"({"flag":"failure","code":"0","message":"","data":[]})", 1, nullptr, "没有该商品的hscode信息"},
        {"another code: empty list", R"({"business_no":"B1","secret":"s3cret"})",
         R"({"flag":"failure","code":"2","message":"","data":[{"x":1}]})", 0, Json::array(), nullptr},
        {"no account", nullptr, "", 2201, nullptr, nullptr},
        {"empty business number", R"({"business_no":"","secret":"s3cret"})", "", 5000, nullptr, nullptr},
        {"empty secret", R"({"business_no":"B1","secret":""})", "", 5000, nullptr, nullptr},
    };
    for (const auto& c : hs) {
        // Without this the "no account" case would find the account of the case before it.
        db_->Exec("DELETE FROM mall_configs");
        if (c.account) Account(c.account);
        partner_.SetBody(c.body);
        partner_.Clear();
        Json r = Admin(kShopA, "/admin/good/hscode/search", {{"good_name", "T shirt"}, {"shop_id", kShopB}});
        EXPECT_EQ(r["code"], c.code) << c.what << ": " << r.dump();
        if (c.code == 0) {
            EXPECT_EQ(r["data"]["hsCodeArr"], c.list) << c.what;
        }
        if (c.message) {
            EXPECT_EQ(r["message"], c.message) << c.what;
        }
        auto sent = partner_.Requests();
        // A request is expected exactly when there is an account and it is complete. The "code 0"
        // case answers an error and still counts one, because that error comes from the partner's
        // reply.
        EXPECT_EQ(sent.size(), c.account && c.code != 5000 ? 1u : 0u) << c.what;
        if (!sent.empty()) {
            EXPECT_EQ(sent[0].path, "/extorder/searchhs");
            // This search sends two plain fields, without sign or time, and encodes the space as a
            // plus.
            EXPECT_EQ(sent[0].body, "business_no=B1&good_name=T+shirt") << c.what;
        }
    }

    // The loop ends with an account whose secret is empty, so a complete one is needed before the
    // next search.
    Account(R"({"business_no":"B1","secret":"s3cret","wms_id":"W1","shop_code":"S1"})");
    const char* items =
        R"({"flag":"success","code":"1","message":"ok","total_count":3,"data":[{"sku":"A"},{"sku":"B"}]})";
    partner_.SetBody(items);
    partner_.Clear();
    Json r = Admin(kShopA, "/admin/good/customs_item/search",
                   {{"shop_id", kShopA}, {"bar_code", "690"}, {"page", 2}});
    ASSERT_EQ(r["code"], 0) << r.dump();
    // The whole reply is returned, total_count included, not just the entries of data.
    EXPECT_EQ(r["data"]["item"], Json::parse(items));
    auto sent = partner_.Requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/extorder/searchitem");
    EXPECT_TRUE(sent[0].signOk);
    // The business number is called businessNo in this call and business_no in the others. A name
    // that was not given is sent as an empty text, and the page stays a number.
    EXPECT_EQ(
        sent[0].record,
        R"({"businessNo":"B1","wms_id":"W1","shop_code":"S1","good_name":"","bar_code":"690","page":2})");
    partner_.SetBody(R"({"flag":"failure","code":"0","message":"none"})");
    Json empty = Admin(kShopA, "/admin/good/customs_item/search", {{"shop_id", kShopA}});
    // A failure reply is passed on as it came, without the members it lacks being filled in.
    EXPECT_EQ(empty["data"]["item"], (Json{{"flag", "failure"}, {"code", "0"}, {"message", "none"}}));

    Json own = Admin(kShopA, "/admin/good/sku/search", {{"shop_id", kShopA}, {"sku_id", 1}});
    ASSERT_EQ(own["code"], 0) << own.dump();
    EXPECT_EQ(own["data"]["data"]["barcode"], "690");
    EXPECT_EQ(own["data"]["data"]["is_filing"], 0);
    // SKU 2 exists but is shop B's. A is not refused: the answer is a success with an empty SKU,
    // id 0 and no barcode, so a caller has to look at the id and not at the code.
    Json other = Admin(kShopA, "/admin/good/sku/search", {{"shop_id", kShopB}, {"sku_id", 2}});
    ASSERT_EQ(other["code"], 0) << other.dump();
    EXPECT_EQ(other["data"]["data"]["sku_id"], 0);
    EXPECT_EQ(other["data"]["data"]["barcode"], "");
}

}  // namespace
}  // namespace shoptest
