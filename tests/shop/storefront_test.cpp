// The storefront request context: the shop from the "domain" cookie, the view from
// "vsf-locale", the currency from "vsf-currency" and the member; over HTTP through
// /mall/shop/view and, for the functions later endpoints use, called directly on a request.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/controller/mallController/base.h"
#include "app/dao/admin_configs.h"
#include "app/model/context.h"
#include "internal/http/request.h"
#include "tests/shop/shop_env.h"
#include "xerror/xerror.h"

namespace shoptest {
namespace {

// Shop 101 owns views 7, 9 and 12 and shop 202 owns view 20, so a lookup that ignores the shop
// would show up as a wrong id. The odd domains serve the decoding cases: 'A.example' is what
// "%41.example" decodes to, 'shop one.example' is what "shop+one.example" decodes to, and
// 'a%4.example' is stored literally so that a lookup with the undecoded cookie would wrongly
// succeed. 'zero.example' has a row, but with shop id 0, which must count as no shop.
void SeedStorefront(testsupport::ScratchDb& db) {
    db.Exec(
        "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, auto_trans, is_default) "
        "VALUES "
        "(7, 101, 'default', 'en-US', 'USD', 0, 1), (9, 101, 'France', 'fr-FR', 'EUR', 0, 0), "
        "(12, 101, 'Japan', 'ja-JP', 'JPY', 0, 0), (20, 202, 'default', 'en-US', 'USD', 0, 1);"
        "INSERT INTO mall_shop_domain (shop_id, domain) VALUES (101, 'a.example'), (101, 'A.example'), "
        "(101, 'shop one.example'), (101, 'a%4.example'), (0, 'zero.example'), (202, 'b.example')");
}

TEST_F(Shops, StorefrontViewsByDomain) {
    SeedStorefront(*db_);
    struct Case {
        std::string cookie;
        int code;
        std::string message;
    } cases[] = {
        {"vsf-locale=zh-CN", 2000, "no_url_find"},
        {"domain=; domain=a.example", 2000, "no_url_find"},
        {"domain=unknown.example", 2000, "no_shop_find"},
        {"domain=zero.example", 2000, "no_shop_find"},
        {"domain=a%4.example", 2000, "no_shop_find"},  // a malformed escape empties the value
        {"domain=%41.example", 0, "SUCCESS"},
        {"domain=shop+one.example", 0, "SUCCESS"},
        {"domain=\"a.example\"; domain=b.example", 0, "SUCCESS"},
    };
    // When a cookie name repeats, the first one wins even if it is empty: "domain=;
    // domain=a.example" gives no_url_find rather than shop 101. The quoted case also shows that
    // surrounding quotes are stripped from the value.
    for (const auto& c : cases) {
        int status = 0;
        Json r = Mall("/mall/shop/view", c.cookie + "; vsf-locale=zh-CN", &status);
        // Refusals also travel as HTTP 200; only the code in the envelope tells them apart.
        EXPECT_EQ(status, 200) << c.cookie;
        EXPECT_EQ(r["code"], c.code) << c.cookie << ": " << r.dump();
        EXPECT_EQ(r["message"], c.message) << c.cookie;
        if (c.code != 0) {
            EXPECT_TRUE(r["data"].is_null()) << c.cookie;
            continue;
        }
        std::vector<std::pair<int64_t, int>> views;
        for (const auto& v : r["data"]["list"]) views.emplace_back(v["view_id"], v["is_default"]);
        // The comparison is ordered, so the list must come back as 7, 9, 12. It holds all of the
        // shop's views although none is in zh-CN, the locale sent with each case.
        EXPECT_EQ(views, (std::vector<std::pair<int64_t, int>>{{7, 1}, {9, 0}, {12, 0}})) << c.cookie;
    }
}

// A storefront request carrying these Cookie headers, with its context, as the server builds
// them; `member` is the logged-in member's id (0: none).
struct Call {
    // ctx keeps a plain pointer to this member, so the context is usable only while this Call
    // lives and stays in place.
    http::Request request;
    std::shared_ptr<model::Context> ctx = std::make_shared<model::Context>();

    explicit Call(const std::vector<std::string>& cookies, int64_t member = 0) {
        http::Request::Init in;
        in.method = "POST";
        in.target = "/mall/probe";
        // Each string becomes a separate Cookie header; cookies meant to share one header must be
        // joined with "; " by the caller.
        for (const auto& c : cookies) in.headers.emplace_back("Cookie", c);
        request.Assign(std::move(in));
        ctx->Request = &request;
        if (member) {
            ctx->User = std::make_shared<model::Identity>();
            ctx->User->Id = member;
        }
        request.SetContext(ctx);
    }
    // The value, or the envelope the function wrote when it ended the request.
    template <class F>
    std::string Run(F f) {
        // Turns both outcomes into text so that one expected string covers them: view 9 gives "9",
        // a refusal gives "ended 2000 no_url_find". Only RequestEnded is caught; an xerror::Error
        // passes through to the test.
        try {
            return std::to_string(f(*ctx));
        } catch (const http::RequestEnded&) {
            Json env = Json::parse(request.Reply().Body());
            return "ended " + env["code"].dump() + " " + env["message"].get<std::string>();
        }
    }
};

TEST_F(Shops, StorefrontViewUserAndLocale) {
    SeedStorefront(*db_);
    struct Case {
        std::vector<std::string> cookies;
        std::string view;
        std::string locale;
    } cases[] = {
        {{"domain=a.example; vsf-locale=fr-FR"}, "9", "fr-FR"},
        {{"domain=a.example", "vsf-locale=ja-JP"}, "12", "ja-JP"},  // all Cookie headers count
        {{"domain=a.example; vsf-locale=en-US"}, "0", "en-US"},     // the default view's language
        {{"domain=a.example; vsf-locale=de-DE"}, "0", "de-DE"},     // no view in that language
        {{"domain=a.example; vsf-locale=fr-FR; vsf-locale=ja-JP"}, "9", "fr-FR"},
        {{"domain=a.example"}, "0", ""},
        {{"domain=b.example; vsf-locale=fr-FR"}, "0", "fr-FR"},     // another shop's language
        {{"vsf-locale=fr-FR"}, "ended 2000 no_url_find", "fr-FR"},  // the shop comes first
        {{"domain=nowhere.example"}, "ended 2000 no_shop_find", ""},
    };
    for (const auto& c : cases) {
        Call call(c.cookies);
        EXPECT_EQ(call.Run(mallController::GetViewId), c.view) << c.cookies[0];
        // Runs on the same context after GetViewId may have ended the request: the locale comes
        // from the cookie alone and needs no shop.
        EXPECT_EQ(mallController::GetLocale(*call.ctx), c.locale) << c.cookies[0];
    }
    Call anonymous({"domain=a.example"});
    EXPECT_EQ(anonymous.Run(mallController::GetUserId), "ended 61 Not Authorized");
    Call member({"domain=a.example"}, 77);
    EXPECT_EQ(member.Run(mallController::GetUserId), "77");
    model::Context background = model::Context::Background();
    EXPECT_THROW(mallController::GetShopId(background), xerror::Error);  // no request to answer
}

TEST_F(Shops, StorefrontCurrency) {
    // GetCurrency reports a refusal by throwing xerror::Error instead of ending the request, so
    // Run does not fit; the error code is returned as text in place of the currency.
    auto currency = [](const std::string& cookie) -> std::string {
        Call call({cookie});
        try {
            return mallController::GetCurrency(*call.ctx);
        } catch (const xerror::Error& e) {
            return std::to_string(e.Code());
        }
    };
    // Unset setting: only "USD".
    EXPECT_EQ(currency("vsf-currency=USD"), "USD");
    // The match is case-sensitive.
    EXPECT_EQ(currency("vsf-currency=usd"), "3503");
    EXPECT_EQ(currency("vsf-currency=EUR"), "3503");
    EXPECT_EQ(currency("vsf-currency="), "3503");
    // A missing cookie has its own code, 2300, while one that is present but empty is refused as a
    // wrong currency, 3503.
    EXPECT_EQ(currency("domain=a.example"), "2300");
    EXPECT_EQ(currency("vsf-currency=; vsf-currency=USD"), "3503");

    model::Context ctx = model::Context::Background();
    // EUR is listed under "view" but not under "pay", so its acceptance below shows that the
    // "view" list decides.
    dao::AdminConfigs.SetValue(ctx, "currency", R"({"pay":["USD"],"view":["USD","EUR"]})");
    EXPECT_EQ(currency("vsf-currency=EUR"), "EUR");
    EXPECT_EQ(currency("vsf-currency=JPY"), "3503");
    // The refusal carries the currencies offered now after its key (the catalogue's text names
    // the setting to change).
    Call jpy({"vsf-currency=JPY"});
    try {
        mallController::GetCurrency(*jpy.ctx);
        // Without this, a call that throws nothing would pass unnoticed.
        ADD_FAILURE() << "JPY accepted";
    } catch (const xerror::Error& e) {
        EXPECT_EQ(e.Message(), "QUOTE_CURRENCY_WRONG:: USD, EUR");
    }
    // EXPECT failures above do not stop the test, so this still runs after one; an ASSERT there
    // would leave the setting changed.
    dao::AdminConfigs.SetValue(ctx, "currency", "");
}

TEST(UrlDecode, StrictFormRefusesMalformedEscapes) {
    struct Case {
        std::string in;
        std::optional<std::string> strict;
        std::string lenient;
    } cases[] = {
        {"%41.example", "A.example", "A.example"},
        {"shop+one", "shop one", "shop one"},
        {"a%4.example", std::nullopt, "a%4.example"},
        {"end%4", std::nullopt, "end%4"},
        {"%zz", std::nullopt, "%zz"},
        {"100%", std::nullopt, "100%"},
        {"", "", ""},
    };
    // An escape needs two hex digits after the percent sign: "a%4.example" has a dot in second
    // place and "end%4" stops after one digit. The strict form then returns nullopt for the whole
    // input, while the lenient one keeps the text as written. Empty input is valid, so strict
    // returns an empty string, not nullopt.
    for (const auto& c : cases) {
        EXPECT_EQ(http::UrlDecodeStrict(c.in, true), c.strict) << c.in;
        EXPECT_EQ(http::UrlDecode(c.in, true), c.lenient) << c.in;
    }
}

}  // namespace
}  // namespace shoptest
