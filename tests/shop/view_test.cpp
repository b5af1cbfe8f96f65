// The console's shop views: save (0 the default view, -1 a new one), info, the list with the
// default view shown as 0, and the automatic-translation switches. Shop A has the views 7
// (default), 9 and 12; shop B has 20 (default) and 21.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dao/admin_configs.h"
#include "tests/shop/shop_env.h"

namespace shoptest {
namespace {

// Resetting AUTO_INCREMENT to 1 makes MySQL continue after the highest id present. With 21 seeded
// last, the next view inserted gets 22, the id that the save test expects.
void SeedViews(testsupport::ScratchDb& db) {
    db.Exec(
        "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, auto_trans, is_default) "
        "VALUES "
        "(7, 101, 'default', 'en-US', 'USD', 0, 1), (9, 101, 'France', 'fr-FR', 'EUR', 0, 0), "
        "(12, 101, 'Japan', 'ja-JP', 'JPY', 0, 0), (20, 202, 'default', 'en-US', 'USD', 0, 1), "
        "(21, 202, 'France', 'fr-FR', 'EUR', 0, 0); ALTER TABLE mall_shop_view AUTO_INCREMENT = 1");
}

// Keeps the order of the reply, so comparing the result checks the sorting as well as the content.
std::vector<int64_t> Ids(const Json& list) {
    std::vector<int64_t> out;
    for (const auto& v : list) out.push_back(v["view_id"]);
    return out;
}

TEST_F(Shops, ViewList) {
    SeedViews(*db_);
    // The body names shop B, yet the views of shop A come back: the shop follows the caller's
    // token. Three views at two to a page give 9 and 12 here and leave the default view for page
    // 2.
    Json p1 = Admin(kShopA, "/admin/shop/view/list", {{"shop_id", kShopB}, {"page", 1}, {"limit", 2}});
    ASSERT_EQ(p1["code"], 0) << p1.dump();
    EXPECT_EQ(Ids(p1["data"]["list"]), (std::vector<int64_t>{9, 12}));
    EXPECT_EQ(p1["data"]["total_count"], 3);
    Json p2 = Admin(kShopA, "/admin/shop/view/list", {{"page", 2}, {"limit", 2}});
    EXPECT_EQ(Ids(p2["data"]["list"]), (std::vector<int64_t>{0}));
    // The id 0 hides the row's real id 7, so is_default is what confirms which view this is.
    EXPECT_EQ(p2["data"]["list"][0]["is_default"], 1);
}

// The storefront's currencies for these tests.
void OfferCurrencies(const char* setting) {
    // The setting lies outside what SeedViews resets, so each test that changes it calls this
    // again with an empty string as its last step. Those tests use EXPECT rather than ASSERT, so a
    // failed check does not skip that step.
    model::Context ctx = model::Context::Background();
    dao::AdminConfigs.SetValue(ctx, "currency", setting);
}

TEST_F(Shops, ViewSaveInfoAndTranslationSwitches) {
    SeedViews(*db_);
    OfferCurrencies(R"({"pay":["USD"],"view":["USD","EUR","GBP","JPY"]})");
    // The cases run in order against the same rows with no reset between them, and the table is
    // compared once at the end. A refused case that still wrote something would show up there, so
    // a new case has to fit the final rows too.
    struct Case {
        const char* what;
        const char* path;
        Json body;
        // The code the reply should carry. Not every foreign view is refused openly: closing the
        // translation of view 21 answers 0 and changes nothing.
        int code;
    } cases[] = {
        {"0 edits the default view",
         "/admin/shop/view/add",
         {{"view_id", 0}, {"shop_id", kShopB}, {"name", "main"}, {"language", "en-GB"}, {"currency", "GBP"}},
         0},
        {"-1 inserts",
         "/admin/shop/view/add",
         {{"view_id", -1},
          {"shop_id", kShopA},
          {"name", "Deutsch"},
          {"language", "de-DE"},
          {"currency", "EUR"}},
         0},
        {"other negative ids",
         "/admin/shop/view/add",
         {{"view_id", -2}, {"shop_id", kShopA}, {"name", "x"}, {"language", "it-IT"}, {"currency", "EUR"}},
         8000},
        {"a new view like an existing one",
         "/admin/shop/view/add",
         {{"view_id", -1},
          {"shop_id", kShopA},
          {"name", "France"},
          {"language", "fr-FR"},
          {"currency", "EUR"}},
         3509},
        {"an existing view unchanged",
         "/admin/shop/view/add",
         {{"view_id", 9},
          {"shop_id", kShopA},
          {"name", "France"},
          {"language", "fr-FR"},
          {"currency", "EUR"}},
         3509},
        {"another shop's view",
         "/admin/shop/view/add",
         {{"view_id", 21}, {"shop_id", kShopA}, {"name", "mine"}, {"language", "fr-FR"}, {"currency", "EUR"}},
         3504},
        {"an unknown view",
         "/admin/shop/view/add",
         {{"view_id", 999},
          {"shop_id", kShopA},
          {"name", "mine"},
          {"language", "fr-FR"},
          {"currency", "EUR"}},
         3504},
        {"no name", "/admin/shop/view/add", {{"view_id", -1}, {"shop_id", kShopA}}, 1},
        {"info of its own view", "/admin/shop/view/info", {{"view_id", 9}}, 0},
        {"info of another shop's view", "/admin/shop/view/info", {{"view_id", 21}}, 3504},
        {"info of an unknown view", "/admin/shop/view/info", {{"view_id", 999}}, 3504},
        {"translation on for the default view", "/admin/shop/view/open_auto_trans", {{"view_id", 7}}, 3510},
        {"translation on for another shop's view",
         "/admin/shop/view/open_auto_trans",
         {{"view_id", 21}},
         3511},
        {"translation on for an unknown view", "/admin/shop/view/open_auto_trans", {{"view_id", 999}}, 3511},
        {"translation on", "/admin/shop/view/open_auto_trans", {{"view_id", 12}, {"shop_id", kShopB}}, 0},
        {"translation off for 0", "/admin/shop/view/close_auto_trans", {{"view_id", 0}}, 2002},
        {"translation off for an unknown view", "/admin/shop/view/close_auto_trans", {{"view_id", 999}}, 0},
        {"translation off for another shop's view",
         "/admin/shop/view/close_auto_trans",
         {{"view_id", 21}},
         0},
    };
    // View 21 of shop B starts with translation on. Closing it as shop A answers 0, so only the 1
    // that remains in the final rows proves that the switch was not touched.
    db_->Exec("UPDATE mall_shop_view SET auto_trans = 1 WHERE view_id = 21");
    for (const auto& c : cases) {
        Json r = Admin(kShopA, c.path, c.body);
        EXPECT_EQ(r["code"], c.code) << c.what << ": " << r.dump();
    }
    // The edit of view 0 landed on row 7 although its body named shop B, whose default view 20 is
    // unchanged. Row 12 has its translation on, and 22 is the only new row.
    EXPECT_EQ(
        Column(
            "SELECT CONCAT(view_id, ' ', shop_id, ' ', name, ' ', language, ' ', currency, ' ', auto_trans, "
            "' ', is_default) FROM mall_shop_view ORDER BY view_id"),
        (std::vector<std::string>{"7 101 main en-GB GBP 0 1", "9 101 France fr-FR EUR 0 0",
                                  "12 101 Japan ja-JP JPY 1 0", "20 202 default en-US USD 0 1",
                                  "21 202 France fr-FR EUR 1 0", "22 101 Deutsch de-DE EUR 0 0"}));

    // The whole object is compared, so a field added to or dropped from the reply fails here.
    Json info = Admin(kShopA, "/admin/shop/view/info", {{"view_id", 9}});
    EXPECT_EQ(info["data"], (Json{{"view_id", 9},
                                  {"shop_id", kShopA},
                                  {"name", "France"},
                                  {"language", "fr-FR"},
                                  {"currency", "EUR"},
                                  {"auto_trans", 0},
                                  {"is_default", 0}}));
    // The table above switched view 12 on, so the 0 read back is a real change and not the seeded
    // value.
    Json off = Admin(kShopA, "/admin/shop/view/close_auto_trans", {{"view_id", 12}});
    EXPECT_EQ(off["code"], 0);
    EXPECT_EQ(One("SELECT auto_trans FROM mall_shop_view WHERE view_id = 12"), "0");
    OfferCurrencies("");
}

// A view's currency is one the storefront takes (the platform's view currencies): any other is
// refused on a new view, on the default view and on another view, naming the currencies offered;
// the language is the merchant's to choose.
TEST_F(Shops, ViewCurrencyIsOneTheStorefrontTakes) {
    SeedViews(*db_);
    // The name is fixed, so the outcome depends only on the view, the language and the currency
    // passed in.
    auto save = [](int64_t viewId, const char* language, const char* currency) {
        return Admin(kShopA, "/admin/shop/view/add",
                     {{"view_id", viewId},
                      {"shop_id", kShopA},
                      {"name", "Nihon"},
                      {"language", language},
                      {"currency", currency}});
    };
    const std::string views = "SELECT CONCAT(view_id, ' ', currency) FROM mall_shop_view ORDER BY view_id";
    // Taken before the first attempt. Ids and currencies together show both an inserted view and
    // an existing one whose currency was changed.
    const std::vector<std::string> before = Column(views);
    // Unset setting: USD alone.
    Json xxx = save(-1, "ja-JP", "XXX");
    EXPECT_EQ(xxx["code"], 3503) << xxx.dump();
    EXPECT_TRUE(xxx["message"].get<std::string>().ends_with(": USD")) << xxx.dump();  // what is offered
    // EUR is refused while the setting is unset and accepted further down once it is offered, so
    // the list decides and not the currency itself.
    EXPECT_EQ(save(-1, "ja-JP", "EUR")["code"], 3503);
    OfferCurrencies(R"({"pay":["USD"],"view":["USD","EUR"]})");
    // -1 is a new view, 0 the default view and 9 another existing one. With four currencies each
    // that makes 12 refusals.
    for (int64_t viewId : {int64_t{-1}, int64_t{0}, int64_t{9}}) {
        // XXX is not offered, "eur" differs from an offered one only by case, the empty string
        // names none, and JPY is a real currency missing from this list.
        for (const char* currency : {"XXX", "eur", "", "JPY"})
            EXPECT_EQ(save(viewId, "ja-JP", currency)["code"], 3503) << viewId << " " << currency;
    }
    // None of the refused saves may have left a trace. The accepted ones follow only after this
    // comparison, since they do change the rows.
    EXPECT_EQ(Column(views), before);
    Json ja = save(-1, "ja-JP", "EUR");
    EXPECT_EQ(ja["code"], 0) << ja.dump();
    // A made-up language code goes through, because only the currency is held against a list.
    EXPECT_EQ(save(9, "xx-YY", "USD")["code"], 0);
    OfferCurrencies("");
}

// View names compare exactly: another case or trailing blanks make another view; only the very
// same name, language and currency is the existing view.
TEST_F(Shops, ViewNamesCompareExactly) {
    SeedViews(*db_);
    OfferCurrencies(R"({"pay":["USD"],"view":["USD","EUR"]})");
    // Each call asks for a new view with the same language and currency, so the name alone decides
    // whether it counts as the existing one.
    auto add = [](const char* name) {
        Json body = {
            {"view_id", -1}, {"shop_id", kShopA}, {"name", name}, {"language", "de-DE"}, {"currency", "EUR"}};
        return Admin(kShopA, "/admin/shop/view/add", body)["code"];
    };
    EXPECT_EQ(add("VIP"), 0);
    for (const char* other : {"vip", "VIP  "}) EXPECT_EQ(add(other), 0) << other;
    // The first VIP is met again after its two near twins were added, and only this exact repeat
    // is refused.
    EXPECT_EQ(add("VIP"), 3509);
    // The brackets make trailing blanks visible, and view_id order is the order in which the views
    // were added.
    EXPECT_EQ(
        Column("SELECT CONCAT('[', name, ']') FROM mall_shop_view WHERE language = 'de-DE' ORDER BY view_id"),
        (std::vector<std::string>{"[VIP]", "[vip]", "[VIP  ]"}));
    // The comparison is made by the column itself. A collation that ignores case and trailing
    // blanks would count 3 here instead of 1.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_shop_view WHERE name = 'VIP'"), "1");
    OfferCurrencies("");
}

}  // namespace
}  // namespace shoptest
