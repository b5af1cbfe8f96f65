// Promotion codes on the preview and their uses by orders, against the real MariaDB and Redis:
// the service's own units, and POST /mall/benefit_code/operate over a real server with previews
// priced through /mall/order/preorder. Shops 1 (A) and 2 (B); goods 1 (SKUs 11 at 99.99 and
// 12 at 50) and gift socks 2 (SKUs 21 at 4 and 22 at 6) of A, tea 3 (SKU 31 at 20) of B.
#include "app/logic/mall/benefitcode/benefitcode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/dao/admin_configs.h"
#include "app/dao/mall_benefit_code.h"
#include "app/dao/mall_benefit_code_order_logs.h"
#include "app/dao/mall_benefit_condition.h"
#include "app/dao/mall_benefit_effect_scope_goods_list.h"
#include "app/dao/mall_benefit_scope_goods_list.h"
#include "app/domain/orderdomain/preorder/cache.h"
#include "app/model/entity/mall_benefit_code.h"
#include "app/model/entity/mall_benefit_condition.h"
#include "app/model/entity/mall_benefit_effect_scope_goods_list.h"
#include "app/model/entity/mall_benefit_scope_goods_list.h"
#include "app/service/admin/benefitcode.h"
#include "app/service/mall/member.h"
#include "app/service/redisservice/redisservice.h"
#include "db/database.h"
#include "internal/http/request.h"
#include "internal/http/server.h"
#include "internal/i18n/i18n.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/mysql_conn.h"
#include "tests/support/schema.h"
#include "tests/support/server.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace benefitcode_benefitcode_test {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kCookie = "domain=one.test; vsf-currency=USD";

std::string Amount(int64_t cents) { return R"({"type":0,"minThreshold":)" + std::to_string(cents) + "}"; }
std::string Count(int64_t n) { return R"({"type":1,"minThreshold":)" + std::to_string(n) + "}"; }

// A code: type 1 takes 10 % off every line of its shop, type 3 gives SKU 21 or 22 free for
// goods 1, type 4 takes the shipping fee.
struct CodeSpec {
    std::string text;
    int64_t shop = 1;
    int type = 4;
    std::string event = Amount(0);
    int overlay = 1;
    int publish = -1;
    int perUser = -1;
};

class BenefitCodeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = new testsupport::ScratchDb();
        testsupport::LoadSchema(*db_);
        prefix_ = testsupport::UniqueName("benefitcode_") + ":";
        testsupport::WriteTestConfig(
            db_->Name(), prefix_,
            "jwtmall:\n  sign: \"storefront-key-for-tests-0123456789abcd\"\n  expires: 3600\n");
        db::DB().Reload();
        internal::RegisterServices();
        i18n::SetLanguages({"zh-CN", "en-US", "fr-FR"}, testsupport::SourceDir() + "/i18n");
        server_ = testsupport::StartServer().release();
        model::Context ctx = model::Context::Background();
        dao::AdminConfigs.SetValue(ctx, "currency", R"({"pay":["USD"],"view":["USD"]})");
        std::string members, addresses;
        for (int m = 1; m <= 6; ++m) {
            const std::string id = std::to_string(m);
            members +=
                std::string(m > 1 ? "," : "") + "(" + id + ", 'm" + id + "', 'm" + id + "@x.test', 'abcdef')";
            addresses += std::string(m > 1 ? "," : "") + "(" + std::to_string(10 + m) + ", " + id +
                         ", 'US', 'NY', 'New York', 'M')";
        }
        const std::string rates =
            "'{\"quote_currency\":\"USD\",\"exchange_rates\":[{\"currency\":\"USD\",\"rate\":1},"
            "{\"currency\":\"GBP\",\"rate\":0.8}]}'";
        db_->Exec(
            "INSERT INTO mall_shops (shop_id, user_id, title, admin_emails, money, currency_setter) VALUES "
            "(1, 1, 'one', '', 0, " +
            rates + "), (2, 1, 'two', '', 0, " + rates +
            ");"
            "INSERT INTO mall_shop_domain (shop_id, domain) VALUES (1, 'one.test'), (2, 'two.test');"
            "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, is_default) VALUES "
            "(1, 1, 'default', 'en-US', 'USD', 1), (2, 2, 'default', 'en-US', 'USD', 1);"
            "INSERT INTO mall_configs (shop_id, name, lang, config, is_default) VALUES "
            "(1, 'PsCountry', 'en-US', '[{\"simple_speech\":\"US\"}]', 1),"
            "(2, 'PsCountry', 'en-US', '[{\"simple_speech\":\"US\"}]', 1);"
            "INSERT INTO mall_fare_template (fare_id, shop_id, fare_name, region) VALUES "
            "(1, 1, 't', '[\"US\"]');"
            "INSERT INTO mall_carry_mode (carry_id, shop_id, fare_id, carry_name, remark, billing_method, "
            "fixed_freight) VALUES (51, 1, 1, 'five', 'r', 1, 5);"
            "INSERT INTO mall_goods (good_id, shop_id, title, on_shelves, isgift) VALUES "
            "(1, 1, 'Shirt', 1, 0), (2, 1, 'Gift socks', 1, 0), (3, 2, 'Tea', 1, 0);"
            "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, price, stock_num) VALUES "
            "(11, 1, 1, '', 99.99, 99), (12, 1, 1, '', 50, 99), (21, 1, 2, '', 4, 99), (22, 1, 2, '', 6, 99),"
            "(31, 2, 3, '', 20, 99);"
            "INSERT INTO mall_members (member_id, nick, email, salt) VALUES " +
            members +
            ";"
            "INSERT INTO mall_address (address_id, member_id, country, state, city, first_name) VALUES " +
            addresses + ";");
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        testsupport::DropRedisKeys(prefix_);
        delete db_;
        db_ = nullptr;
    }

    // Writes the code with what its type needs; answers its id.
    static int AddCode(const CodeSpec& s) {
        model::Context ctx = model::Context::Background();
        entity::MallBenefitCode code;
        code.ShopId = s.shop;
        code.PromotionCode = s.text;
        code.BenefitType = s.type;
        code.BenefitEvent = s.event;
        code.ActivityStatus = 1;
        code.OverlayDiscountCode = s.overlay;
        code.EntitledCountryTargetSelection = "all";
        code.PrerequisiteShippingPriceRange = -1;
        code.MaxBenefitAmount = -1;
        code.MaxAccumulateNum = -1;
        code.PublishNum = s.publish;
        code.AcquirePerUserLimit = s.perUser;
        if (s.type == 3) {
            code.EffectScopeType = 1;
            code.BenefitScopeType = 3;
        }
        auto id = static_cast<int>(dao::MallBenefitCode.Ctx(ctx).InsertAndGetId(db::DataOf(code)));
        if (s.type == 1 || s.type == 3) {
            entity::MallBenefitCondition cond;
            cond.CodeId = id;
            cond.Discount = s.type == 1 ? 90 : 100;
            cond.OffPercent = s.type == 1 ? 10 : 0;
            cond.BenefitCount = 1;
            cond.BenefitScopeType = code.BenefitScopeType;
            cond.EffectScopeType = code.EffectScopeType;
            dao::MallBenefitCondition.Ctx(ctx).Insert(cond);
        }
        if (s.type == 3) {
            entity::MallBenefitEffectScopeGoodsList listed;
            listed.CodeId = id;
            listed.EffectScopeType = 1;
            listed.GoodId = 1;
            dao::MallBenefitEffectScopeGoodsList.Ctx(ctx).Insert(listed);
            for (int64_t sku : {21, 22}) {
                entity::MallBenefitScopeGoodsList candidate;
                candidate.CodeId = id;
                candidate.BenefitScopeType = 3;
                candidate.GoodId = 2;
                candidate.SkuId = sku;
                dao::MallBenefitScopeGoodsList.Ctx(ctx).Insert(candidate);
            }
        }
        return id;
    }
    static int64_t Number(const std::string& sql) {
        return std::stoll(testsupport::QueryText(*db_, sql).at(0).at(0).value());
    }
    static int64_t PublishNum(int id) {
        return Number("SELECT publish_num FROM mall_benefit_code WHERE id = " + std::to_string(id));
    }
    static int64_t Logs(const std::string& text) {
        return Number("SELECT COUNT(*) FROM mall_benefit_code_order_logs WHERE promo_code = '" + text + "'");
    }
    // The member's preview, written to the cache directly: one line of the shop at `price`.
    static void SetPreview(int64_t member, const std::string& serial, int64_t shop, double price) {
        model::Context ctx = model::Context::Background();
        dao::OrderComponent preview;
        preview.PreviewSerialId = serial;
        preview.MemberId = member;
        entity::MallOrder order;
        order.ShopId = shop;
        order.OrderId = "P" + std::to_string(member);
        order.PostFee = 5;
        preview.SubOrders = {order};
        entity::MallOrderItems line;
        line.ShopId = shop;
        line.OrderId = order.OrderId;
        line.GoodId = 1;
        line.SkuId = 11;
        line.Num = 1;
        line.Price = price;
        preview.OrderItems = {line};
        preorder::Cache(ctx).SetPreviewCredential(member, preview, 600);
        preorder::Cache(ctx).ClearPromo(member);
    }
    static dao::Order OrderOf(const std::string& id, int64_t shop, int64_t member) {
        dao::Order o;
        o.MallOrder.OrderId = id;
        o.MallOrder.ShopId = shop;
        o.MallOrder.MemberId = member;
        return o;
    }
    static dao::Promo Applied(int64_t shop, const std::string& text) {
        dao::Promo p;
        dao::PromoDetail d;
        d.ShopId = shop;
        d.PromoCode = text;
        d.PromoType = 4;
        d.PostSummary = 5;
        p.PromoDetails = {d};
        return p;
    }
    // The code of a call: 0 on success.
    template <class F>
    static int64_t CodeOf(F&& f) {
        try {
            f();
            return 0;
        } catch (const xerror::Error& e) {
            return e.Code();
        } catch (const http::ErrorWithResult& e) {
            try {
                std::rethrow_exception(e.Error());
            } catch (const xerror::Error& x) {
                return x.Code();
            }
        }
    }

    // The reply envelope of a storefront POST, as the member (0: without a token).
    static Json Post(const std::string& path, const Json& body, int64_t member) {
        httptest::Request req;
        req.method = "POST";
        req.target = path;
        req.body = body.dump();
        req.headers = {{"Content-Type", "application/json"}, {"Cookie", kCookie}};
        if (member) {
            model::Context ctx = model::Context::Background();
            req.headers.emplace_back("Authorization", "Bearer " + service::mall::MallMember().GenerateToken(
                                                                      ctx, {member, "en-US", "86"}));
        }
        auto r = httptest::Send(server_->Port(), req);
        EXPECT_EQ(r.status, 200) << r.body;
        return Json::parse(r.body, nullptr, false);
    }
    // Prices and caches the member's preview of (SKU, quantity) lines; answers the envelope.
    static Json Preorder(int64_t member, const std::string& serial,
                         const std::vector<std::pair<int, int>>& lines) {
        Json list = Json::array();
        for (const auto& [sku, num] : lines)
            list.push_back({{"sku_id", std::to_string(sku)}, {"num", num}, {"sku_prop", "one size"}});
        Json r = Post("/mall/order/preorder",
                      {{"preview_serial_id", serial},
                       {"fx_id", "7"},
                       {"shopping_list", list},
                       {"address_id", std::to_string(10 + member)},
                       {"express", Json::array()}},
                      member);
        EXPECT_EQ(r["code"], 0) << r.dump();
        return r;
    }
    static Json Operate(int64_t member, const std::string& serial, const std::string& text,
                        const std::string& operate = "use", const Json& gifts = nullptr) {
        Json body{{"promotion_code", text},
                  {"adv_pay_id", "a1"},
                  {"preview_serial_id", serial},
                  {"operate", operate}};
        if (!gifts.is_null()) body["gift_items_summary"] = gifts;
        return Post("/mall/benefit_code/operate", body, member);
    }
    // The codes in the member's promotion cache for the serial, in order (none when it is absent).
    static std::vector<std::string> Cached(int64_t member, const std::string& serial) {
        model::Context ctx = model::Context::Background();
        std::vector<std::string> out;
        try {
            for (const auto& d : preorder::Cache(ctx).GetPromo(member, serial).PromoDetails)
                out.push_back(d.PromoCode);
        } catch (const xerror::Error&) {
        }
        return out;
    }
    // The shop's order of the member's cached preview, as placement would create it.
    static dao::Order PlacedOrder(int64_t member, int64_t shop) {
        model::Context ctx = model::Context::Background();
        dao::OrderComponent preview = preorder::Cache(ctx).GetPreviewCredential(member);
        dao::Order o;
        for (const auto& sub : preview.SubOrders)
            if (sub.ShopId == shop) o.MallOrder = sub;
        o.MallOrder.MemberId = member;
        for (const auto& line : preview.OrderItems)
            if (line.OrderId == o.MallOrder.OrderId) o.OrderItem.push_back(line);
        EXPECT_FALSE(o.MallOrder.OrderId.empty()) << "no order of shop " << shop;
        return o;
    }

    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline std::string prefix_;
    static inline http::Server* server_ = nullptr;
    logic::mall::sMallBenefitCode codes_;
};
// Ten orders at once on a code with three uses: three logs, seven refusals, never below zero;
// a repeated or concurrent "del" gives back one use per deleted log only.
TEST_F(BenefitCodeTest, UsesNeverExceedTheLimitAndDelGivesBackOnce) {
    int id = AddCode({.text = "LIM3", .publish = 3});
    std::atomic<int> usedUp{0}, ok{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 10; ++i)
        threads.emplace_back([&, i] {
            model::Context ctx = model::Context::Background();
            dao::Promo applied = Applied(1, "LIM3");
            int64_t code = CodeOf([&] {
                codes_.PromoLog(ctx, "use", 100 + i, OrderOf("L" + std::to_string(i), 1, 100 + i), &applied);
            });
            if (code == 4027) ++usedUp;
            if (code == 0) ++ok;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 3);
    EXPECT_EQ(usedUp.load(), 7);
    EXPECT_EQ(Logs("LIM3"), 3);
    EXPECT_EQ(PublishNum(id), 0);
    auto logged = testsupport::QueryText(
        *db_,
        "SELECT order_id, member_id FROM mall_benefit_code_order_logs WHERE promo_code = 'LIM3' ORDER BY id");
    ASSERT_EQ(logged.size(), 3u);
    model::Context ctx = model::Context::Background();
    codes_.PromoLog(ctx, "del", 0, OrderOf(logged[0][0].value(), 1, 0), nullptr);
    codes_.PromoLog(ctx, "del", 0, OrderOf(logged[0][0].value(), 1, 0), nullptr);
    EXPECT_EQ(PublishNum(id), 1);
    std::thread a([&] {
        model::Context c = model::Context::Background();
        codes_.PromoLog(c, "del", 0, OrderOf(logged[1][0].value(), 1, 0), nullptr);
    });
    std::thread b([&] {
        model::Context c = model::Context::Background();
        codes_.PromoLog(c, "del", 0, OrderOf(logged[1][0].value(), 1, 0), nullptr);
    });
    a.join();
    b.join();
    EXPECT_EQ(PublishNum(id), 2);
    EXPECT_EQ(Logs("LIM3"), 1);
}

// Unlimited codes stay -1; a replayed "use" of one order logs once; only the order's shop is logged.
TEST_F(BenefitCodeTest, UnlimitedStaysAndOnlyTheOrdersShopIsLogged) {
    int id = AddCode({.text = "FREE"});
    model::Context ctx = model::Context::Background();
    dao::Promo applied = Applied(1, "FREE");
    codes_.PromoLog(ctx, "use", 7, OrderOf("U1", 1, 7), &applied);
    codes_.PromoLog(ctx, "use", 7, OrderOf("U1", 1, 7), &applied);
    codes_.PromoLog(ctx, "use", 7, OrderOf("U2", 2, 7), &applied);
    EXPECT_EQ(Logs("FREE"), 1);
    EXPECT_EQ(PublishNum(id), -1);
    codes_.PromoLog(ctx, "del", 7, OrderOf("U1", 1, 7), nullptr);
    EXPECT_EQ(Logs("FREE"), 0);
    EXPECT_EQ(PublishNum(id), -1);
}

// Applying codes: the shop's own row of a shared text, 4059, thresholds, reuse, del, expiry, the lock.
TEST_F(BenefitCodeTest, OperateAppliesTheCodeOfTheShopInThePreview) {
    model::Context ctx = model::Context::Background();
    const int64_t member = 501;
    AddCode({.text = "SAVE10"});
    AddCode({.text = "SAVE10", .shop = 2});
    AddCode({.text = "ONLYA"});
    int min = AddCode({.text = "MIN100", .shop = 2, .event = Amount(10000)});
    std::vector<entity::MallOrderItems> none;
    SetPreview(member, "s1", 2, 99.99);
    EXPECT_EQ(CodeOf([&] { codes_.Operate(ctx, "NOPE", member, "s1", 1, none, "use"); }), 4010);
    EXPECT_EQ(CodeOf([&] { codes_.Operate(ctx, "ONLYA", member, "s1", 1, none, "use"); }), 4059);
    EXPECT_EQ(CodeOf([&] { codes_.Operate(ctx, "SAVE10", member, "s0", 1, none, "use"); }), 3011);
    EXPECT_EQ(CodeOf([&] { codes_.Operate(ctx, "SAVE10", member, "s1", 1, none, "del"); }), 4029);
    try {
        codes_.Operate(ctx, "MIN100", member, "s1", 1, none, "use");
        ADD_FAILURE() << "no threshold refusal";
    } catch (const http::ErrorWithResult& e) {
        const dao::Promo* p = e.Result().As<dao::Promo>();
        ASSERT_NE(p, nullptr);
        EXPECT_DOUBLE_EQ(p->MinAmount, 100.00);
        EXPECT_DOUBLE_EQ(p->Amount, 99.99);
        EXPECT_EQ(p->Currency, "");
    }
    // In the shopper's currency at the shop's rate, named; a currency the shop has no rate for
    // leaves the shop's own amounts.
    struct Case {
        const char* currency;
        double min, amount;
        const char* named;
    } inCurrency[] = {{"GBP", 80.00, 79.99, "GBP"}, {"JPY", 100.00, 99.99, ""}};
    for (const auto& c : inCurrency) {
        try {
            codes_.Operate(ctx, "MIN100", member, "s1", 1, none, "use", c.currency);
            ADD_FAILURE() << "no threshold refusal";
        } catch (const http::ErrorWithResult& e) {
            const dao::Promo* p = e.Result().As<dao::Promo>();
            ASSERT_NE(p, nullptr);
            EXPECT_DOUBLE_EQ(p->MinAmount, c.min) << c.currency;
            EXPECT_DOUBLE_EQ(p->Amount, c.amount) << c.currency;
            EXPECT_EQ(p->Currency, c.named);
        }
    }
    dao::Promo got = codes_.Operate(ctx, "SAVE10", member, "s1", 1, none, "use");
    ASSERT_EQ(got.PromoDetails.size(), 1u);
    EXPECT_EQ(got.PromoDetails[0].ShopId, 2);
    EXPECT_EQ(CodeOf([&] { codes_.Operate(ctx, "SAVE10", member, "s1", 1, none, "use"); }), 4013);
    // The lock held by another operation of the member.
    preorder::Cache cache(ctx);
    std::string token = cache.TryLockPromo("Operate_" + std::to_string(member));
    EXPECT_EQ(CodeOf([&] { codes_.Operate(ctx, "SAVE10", member, "s1", 1, none, "del"); }), 3013);
    cache.FreePromoLock("Operate_" + std::to_string(member), token);
    codes_.Operate(ctx, "SAVE10", member, "s1", 1, none, "del");
    EXPECT_EQ(cache.GetPromo(member, "s1").PromoDetails.size(), 0u);
    // At 100.00 the threshold is met; at its end time the code has expired.
    SetPreview(member, "s2", 2, 100.00);
    EXPECT_EQ(CodeOf([&] { codes_.Operate(ctx, "MIN100", member, "s2", 1, none, "use"); }), 0);
    db_->Exec("UPDATE mall_benefit_code SET end_time = '2030-01-01 00:00:00' WHERE id = " +
              std::to_string(min));
    timeutil::ManualClock clock(utility::DateTime::FromUnix(1893456000));  // 2030-01-01 00:00:00 UTC
    EXPECT_EQ(CodeOf([&] { codes_.Operate(ctx, "MIN100", member, "s2", 1, none, "del"); }), 4012);
    EXPECT_EQ(CodeOf([&] { codes_.GetAllProInfo(ctx, member, "s2", 1); }), 4012);
    EXPECT_EQ(CodeOf([&] { codes_.GetAllProInfo(ctx, member, "s2", 1); }), 2400);
    cache.ClearPreviewCache(member);
}

// The request record's checks, before any member state is read.
TEST_F(BenefitCodeTest, OperateRequestIsValidated) {
    const Json full{
        {"promotion_code", "ANY"}, {"adv_pay_id", "a1"}, {"preview_serial_id", "v1"}, {"operate", "use"}};
    struct Case {
        const char* name;
        const char* field;
        Json value;  // null: left out
        const char* message;
    };
    const Case cases[] = {
        {"no code", "promotion_code", nullptr, "折扣码不能为空"},
        {"empty code", "promotion_code", "", "折扣码不能为空"},
        {"no prepay id", "adv_pay_id", nullptr, "预支付ID不能为空"},
        {"no preview serial", "preview_serial_id", nullptr, "预览流水号不能为空"},
        {"no operate", "operate", nullptr, "折扣码操作不能为空"},
        {"another operate", "operate", "drop", "必须是使用、删除"},
    };
    for (const auto& c : cases) {
        Json body = full;
        if (c.value.is_null())
            body.erase(c.field);
        else
            body[c.field] = c.value;
        Json r = Post("/mall/benefit_code/operate", body, 1);
        EXPECT_EQ(r["code"], 1) << c.name;
        EXPECT_EQ(r["message"], c.message) << c.name << ": " << r.dump();
        EXPECT_TRUE(r["data"].is_null()) << c.name;
    }
    EXPECT_EQ(Post("/mall/benefit_code/operate", full, 0)["code"], 61);
}

// Unmet thresholds answer their figures in the message; reaching one exactly is enough.
TEST_F(BenefitCodeTest, ThresholdRefusalsShowTheirFigures) {
    AddCode({.text = "AMT100", .event = Amount(10000)});
    AddCode({.text = "CNT3", .event = Count(3)});
    struct Case {
        const char* code;
        std::vector<std::pair<int, int>> lines;
        int64_t expected;
        const char* message;
    };
    const Case cases[] = {
        // The amounts in the shopper's currency (vsf-currency), named.
        {"AMT100", {{11, 1}}, 4018, "订单金额99.99 USD未达到优惠码最低使用金额100.00 USD"},
        {"AMT100", {{12, 2}}, 0, ""},
        {"CNT3", {{12, 2}}, 4020, "订单商品数量2件，未达到优惠码最低3件"},
        {"CNT3", {{12, 1}, {11, 2}}, 0, ""},
    };
    int serial = 0;
    for (const auto& c : cases) {
        const std::string s = "t" + std::to_string(++serial);
        SCOPED_TRACE(s);
        Preorder(2, s, c.lines);
        Json r = Operate(2, s, c.code);
        ASSERT_EQ(r["code"], c.expected) << r.dump();
        if (c.expected == 0) {
            EXPECT_EQ(r["data"]["data"]["promo_details"][0]["promo_code"], c.code);
            EXPECT_EQ(Cached(2, s), std::vector<std::string>{c.code});
        } else {
            EXPECT_EQ(r["message"], c.message);
            EXPECT_TRUE(r["data"].is_null()) << r.dump();
            EXPECT_TRUE(Cached(2, s).empty());
        }
    }
}

// Which codes go together, the code of the preview's shop, and a failure leaving the cache as it was.
TEST_F(BenefitCodeTest, CombinationAndShopRules) {
    AddCode({.text = "SOLO", .overlay = 0});
    AddCode({.text = "PAIR1"});
    AddCode({.text = "PAIR2"});
    AddCode({.text = "ONLYB", .shop = 2});
    struct Case {
        const char* name;
        std::vector<const char*> codes;  // applied in turn; all but the last succeed
        int64_t last;
    };
    const Case cases[] = {
        {"a second code over a non-combining one", {"SOLO", "PAIR1"}, 4014},
        {"a non-combining code over a combining one", {"PAIR1", "SOLO"}, 4015},
        {"the same code twice", {"PAIR1", "PAIR1"}, 4013},
        {"two combining codes", {"PAIR1", "PAIR2"}, 0},
        {"a code of a shop without an order in the preview", {"ONLYB"}, 4059},
        {"no such code", {"NOPE"}, 4010},
    };
    int serial = 0;
    for (const auto& c : cases) {
        const std::string s = "c" + std::to_string(++serial);
        SCOPED_TRACE(c.name);
        Preorder(3, s, {{12, 1}});
        std::vector<std::string> before;
        for (size_t i = 0; i + 1 < c.codes.size(); ++i) {
            ASSERT_EQ(Operate(3, s, c.codes[i])["code"], 0);
            before.push_back(c.codes[i]);
        }
        Json r = Operate(3, s, c.codes.back());
        EXPECT_EQ(r["code"], c.last) << r.dump();
        if (c.last == 0) before.push_back(c.codes.back());
        EXPECT_EQ(Cached(3, s), before);
    }
    // Both shops define the text: a preview of B's goods applies B's row.
    AddCode({.text = "SHARED"});
    AddCode({.text = "SHARED", .shop = 2});
    Json priced = Preorder(3, "c-b", {{31, 1}});
    Json r = Operate(3, "c-b", "SHARED");
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_EQ(r["data"]["data"]["promo_details"][0]["shop_id"], 2);
    EXPECT_EQ(r["data"]["data"]["promo_details"][0]["post_summary"],
              priced["data"]["order"]["orders"]["2"]["post_fee"]);
}

// A limit of one use per member counts the member's logged uses; closing the order frees it again.
TEST_F(BenefitCodeTest, PerMemberLimitCountsLoggedUses) {
    int id = AddCode({.text = "ONCE", .publish = 5, .perUser = 1});
    model::Context ctx = model::Context::Background();
    Preorder(4, "l1", {{12, 1}});
    ASSERT_EQ(Operate(4, "l1", "ONCE")["code"], 0);
    dao::Order placed = PlacedOrder(4, 1);
    codes_.PromoLog(ctx, "use", 4, placed, nullptr);
    EXPECT_EQ(Logs("ONCE"), 1);
    EXPECT_EQ(PublishNum(id), 4);
    Preorder(4, "l2", {{12, 1}});
    EXPECT_EQ(Operate(4, "l2", "ONCE")["code"], 4026);
    codes_.PromoLog(ctx, "del", 4, placed, nullptr);
    EXPECT_EQ(Logs("ONCE"), 0);
    EXPECT_EQ(PublishNum(id), 5);
    EXPECT_EQ(Operate(4, "l2", "ONCE")["code"], 0);
}

// Buy X get Y: the candidates first, then the shopper's choice, a new choice replacing it, the
// rebuilt preview carrying the gift, its use logged from the gift line, and its removal.
TEST_F(BenefitCodeTest, GiftCodeEndToEnd) {
    AddCode({.text = "GIFT", .type = 3});
    Preorder(5, "g1", {{12, 2}});
    Json r = Operate(5, "g1", "GIFT");
    ASSERT_EQ(r["code"], 0) << r.dump();
    const Json& offer = r["data"]["data"]["promo_details"][0];
    ASSERT_EQ(offer["gift_goods"].size(), 2u) << r.dump();
    EXPECT_FALSE(offer.contains("gift_items_summary"));
    EXPECT_TRUE(Cached(5, "g1").empty());
    EXPECT_EQ(Operate(5, "g1", "GIFT", "del")["code"], 4029);

    auto choose = [](int sku) { return Json::array({{{"sku_id", sku}, {"num", 1}}}); };
    r = Operate(5, "g1", "GIFT", "use", choose(21));
    ASSERT_EQ(r["code"], 0) << r.dump();
    const Json& chosen = r["data"]["data"]["promo_details"][0];
    EXPECT_TRUE(chosen["gift_goods"].is_null());
    ASSERT_EQ(chosen["gift_items_summary"].size(), 1u);
    EXPECT_EQ(chosen["gift_items_summary"][0]["sku_id"], 21);
    EXPECT_EQ(chosen["gift_items_summary"][0]["is_gift"], 1);
    EXPECT_EQ(chosen["gift_items_summary"][0]["discount"], 4);
    // Another choice replaces the cached entry.
    ASSERT_EQ(Operate(5, "g1", "GIFT", "use", choose(22))["code"], 0);
    model::Context ctx = model::Context::Background();
    auto gifts = [&] { return preorder::Cache(ctx).GetPromo(5, "g1").PromoDetails.at(0).GiftItemsSummary; };
    EXPECT_EQ(Cached(5, "g1"), std::vector<std::string>{"GIFT"});
    ASSERT_EQ(gifts().size(), 1u);
    EXPECT_EQ(gifts()[0].SkuId, 22);
    // A gift the code does not offer (the shirt itself): 4058, naming it; the choice stays.
    Json refused = Operate(5, "g1", "GIFT", "use", choose(12));
    EXPECT_EQ(refused["code"], 4058) << refused.dump();
    EXPECT_NE(refused["message"].get<std::string>().find("Shirt"), std::string::npos) << refused.dump();
    EXPECT_EQ(refused["message"].get<std::string>().find("{goods_name}"), std::string::npos);
    ASSERT_EQ(gifts().size(), 1u);
    EXPECT_EQ(gifts()[0].SkuId, 22);

    // The rebuilt preview re-applies the choice and shows the gift line.
    Json priced = Preorder(5, "g1", {{12, 2}});
    const Json& items = priced["data"]["order"]["orders"]["1"]["order_item"];
    ASSERT_EQ(items.size(), 2u) << priced.dump();
    EXPECT_EQ(items[1]["sku_id"], 22);
    EXPECT_EQ(items[1]["is_gift"], 1);
    ASSERT_EQ(gifts().size(), 1u);
    EXPECT_EQ(gifts()[0].SkuId, 22);

    dao::Order placed = PlacedOrder(5, 1);
    codes_.PromoLog(ctx, "use", 5, placed, nullptr);
    const std::string order = "'" + placed.MallOrder.OrderId + "'";
    auto logged = testsupport::QueryText(
        *db_, "SELECT benefit_type, discount FROM mall_benefit_code_order_logs WHERE order_id = " + order);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0][0], "3");
    EXPECT_EQ(std::stod(logged[0][1].value()), 6);
    auto lines = testsupport::QueryText(
        *db_,
        "SELECT sku_id, num, discount FROM mall_benefit_code_order_items_logs WHERE order_id = " + order);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][0], "22");
    EXPECT_EQ(lines[0][1], "1");
    EXPECT_EQ(std::stod(lines[0][2].value()), 6);

    r = Operate(5, "g1", "GIFT", "del");
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_TRUE(r["data"]["data"].is_null()) << r.dump();
    EXPECT_TRUE(Cached(5, "g1").empty());
}

// Two operations of one member at the same moment: while the first holds the member's lock
// (stalled on the code table), the second is refused at once; the first then ends normally and
// frees the lock.
TEST_F(BenefitCodeTest, SimultaneousOperationsOfOneMember) {
    AddCode({.text = "RACE"});
    Preorder(6, "r1", {{12, 1}});
    auto stall = testsupport::MysqlConnect(db_->Params(), db_->Name().c_str());
    testsupport::MysqlRun(stall.get(), "LOCK TABLES mall_benefit_code WRITE");
    Json first;
    std::thread t([&] { first = Operate(6, "r1", "RACE"); });
    redisservice::RedisService rs;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool held = false;
    while (!(held = rs.Get("Operate_6").has_value()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Json second;
    if (held) second = Operate(6, "r1", "RACE");  // else it would wait on the stalled table too
    testsupport::MysqlRun(stall.get(), "UNLOCK TABLES");
    t.join();
    ASSERT_TRUE(held) << "the first operation never took the lock";
    EXPECT_EQ(second["code"], 3013) << second.dump();
    EXPECT_EQ(first["code"], 0) << first.dump();
    EXPECT_FALSE(rs.Get("Operate_6"));
    EXPECT_EQ(Cached(6, "r1"), std::vector<std::string>{"RACE"});
    EXPECT_EQ(Operate(6, "r1", "RACE")["code"], 4013);
}

// A checkout over two shops with a code of A: A's order is logged with the per-unit entries,
// B's order not at all.
TEST_F(BenefitCodeTest, TwoShopCheckoutLogsTheCodesShopOnly) {
    AddCode({.text = "PCT10", .type = 1});
    Preorder(1, "m1", {{12, 2}, {31, 1}});
    Json r = Operate(1, "m1", "PCT10");
    ASSERT_EQ(r["code"], 0) << r.dump();
    const Json& entry = r["data"]["data"]["promo_details"][0]["items_level_summary"];
    ASSERT_EQ(entry.size(), 1u) << r.dump();
    EXPECT_EQ(entry[0]["SkuId"], 12);
    EXPECT_EQ(entry[0]["Discount"], 5);
    Json priced = Preorder(1, "m1", {{12, 2}, {31, 1}});
    EXPECT_EQ(priced["data"]["order"]["orders"]["1"]["order_item"][0]["total_payment"], 90) << priced.dump();
    EXPECT_EQ(priced["data"]["order"]["orders"]["2"]["order_item"][0]["total_payment"], 20);

    model::Context ctx = model::Context::Background();
    dao::Order a = PlacedOrder(1, 1), b = PlacedOrder(1, 2);
    codes_.PromoLog(ctx, "use", 1, a, nullptr);
    codes_.PromoLog(ctx, "use", 1, b, nullptr);
    auto logged = testsupport::QueryText(*db_,
                                         "SELECT order_id, shop_id, member_id, discount FROM "
                                         "mall_benefit_code_order_logs WHERE promo_code = 'PCT10'");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0][0], a.MallOrder.OrderId);
    EXPECT_EQ(logged[0][1], "1");
    EXPECT_EQ(logged[0][2], "1");
    EXPECT_EQ(std::stod(logged[0][3].value()), 10);  // 5 off each of the 2 units
    auto lines = testsupport::QueryText(*db_,
                                        "SELECT order_id, sku_id, num, discount FROM "
                                        "mall_benefit_code_order_items_logs WHERE order_id IN ('" +
                                            a.MallOrder.OrderId + "', '" + b.MallOrder.OrderId + "')");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][0], a.MallOrder.OrderId);
    EXPECT_EQ(lines[0][1], "12");
    EXPECT_EQ(lines[0][2], "2");
    EXPECT_EQ(std::stod(lines[0][3].value()), 5);
}

// A storefront currency the platform does not offer: 3503 in the shopper's language, naming the
// setting to change and the currencies offered now.
TEST_F(BenefitCodeTest, UnofferedCurrencyNamesTheSetting) {
    for (const char* locale : {"zh-CN", "en-US", "fr-FR"}) {
        httptest::Request req;
        req.method = "POST";
        req.target = "/mall/order/preorder";
        req.body = R"({"preview_serial_id":"c1"})";
        req.headers = {{"Content-Type", "application/json"},
                       {"Cookie", std::string("domain=one.test; vsf-currency=EUR; vsf-locale=") + locale}};
        model::Context ctx = model::Context::Background();
        req.headers.emplace_back("Authorization",
                                 "Bearer " + service::mall::MallMember().GenerateToken(ctx, {1, "en-US", "86"}));
        Json r = Json::parse(httptest::Send(server_->Port(), req).body, nullptr, false);
        EXPECT_EQ(r["code"], 3503) << r.dump();
        const std::string text = r["message"];
        EXPECT_NE(text.find(R"("currency")"), std::string::npos) << locale << ": " << text;
        EXPECT_NE(text.find(R"("view")"), std::string::npos) << locale << ": " << text;
        EXPECT_TRUE(text.ends_with(": USD")) << locale << ": " << text;
    }
}

// The code statistics count what the orders were given off: each line's per-unit discount
// times its quantity, so discount_amount grows by each order's discount as the preview priced it.
TEST_F(BenefitCodeTest, StatisticsCountEveryUnitOff) {
    AddCode({.text = "UNITS10", .type = 1});
    struct Case {
        int64_t member;
        std::vector<std::pair<int, int>> lines;  // (SKU, quantity)
        double discount;                         // the order's discount
    } cases[] = {
        {2, {{11, 1}}, 10},                      // 99.99: 10.00 off
        {3, {{12, 2}}, 10},                      // 50: 5 off each
        {4, {{21, 3}}, 1.2},                     // 4: 0.40 off each
        {5, {{11, 1}, {12, 2}, {22, 3}}, 21.8},  // 10 + 2 x 5 + 3 x 0.60
    };
    model::Context ctx = model::Context::Background();
    auto& stats = service::admin::BenefitCode();
    const double before = stats.Statistics(ctx, 1).DiscountAmount;
    double given = 0;
    for (const auto& c : cases) {
        const std::string serial = "units" + std::to_string(c.member);
        Preorder(c.member, serial, c.lines);
        Json r = Operate(c.member, serial, "UNITS10");
        ASSERT_EQ(r["code"], 0) << r.dump();
        Json priced = Preorder(c.member, serial, c.lines);
        const Json& order = priced["data"]["order"]["orders"]["1"];
        EXPECT_DOUBLE_EQ(order["discount"].get<double>(), c.discount) << priced.dump();
        dao::Order placed = PlacedOrder(c.member, 1);
        const double was = stats.Statistics(ctx, 1).DiscountAmount;
        codes_.PromoLog(ctx, "use", c.member, placed, nullptr);
        EXPECT_NEAR(stats.Statistics(ctx, 1).DiscountAmount - was, c.discount, 1e-9) << c.member;
        given += order["discount"].get<double>();
    }
    EXPECT_NEAR(stats.Statistics(ctx, 1).DiscountAmount - before, given, 1e-9);
}

}  // namespace
}  // namespace benefitcode_benefitcode_test
