// Promotion codes on the preview and their uses by orders, against the real MariaDB and Redis.
#include "app/logic/mall/benefitcode/benefitcode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/dao/mall_benefit_code.h"
#include "app/dao/mall_benefit_code_order_logs.h"
#include "app/domain/orderdomain/preorder/cache.h"
#include "app/model/entity/mall_benefit_code.h"
#include "db/database.h"
#include "internal/http/request.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "tests/support/schema.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace {

class BenefitCodeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = new testsupport::ScratchDb();
        testsupport::LoadSchema(*db_);
        prefix_ = testsupport::UniqueName("benefitcode_") + ":";
        testsupport::WriteTestConfig(db_->Name(), prefix_, "");
        db::DB().Reload();
        internal::RegisterServices();
    }
    static void TearDownTestSuite() {
        testsupport::DropRedisKeys(prefix_);
        delete db_;
        db_ = nullptr;
    }

    // A free-shipping code of a shop with an amount threshold in cents; answers its id.
    static int AddCode(int64_t shop, const std::string& text, int publishNum, int perUser = -1,
                       int64_t cents = 0, int overlay = 1) {
        model::Context ctx = model::Context::Background();
        entity::MallBenefitCode code;
        code.ShopId = shop;
        code.PromotionCode = text;
        code.BenefitType = 4;
        code.BenefitEvent = R"({"type":0,"minThreshold":)" + std::to_string(cents) + "}";
        code.ActivityStatus = 1;
        code.OverlayDiscountCode = overlay;
        code.EntitledCountryTargetSelection = "all";
        code.PrerequisiteShippingPriceRange = -1;
        code.MaxBenefitAmount = -1;
        code.PublishNum = publishNum;
        code.AcquirePerUserLimit = perUser;
        return static_cast<int>(dao::MallBenefitCode.Ctx(ctx).InsertAndGetId(db::DataOf(code)));
    }
    static int64_t PublishNum(int id) {
        return std::stoll(
            testsupport::QueryText(
                *db_, "SELECT publish_num FROM mall_benefit_code WHERE id = " + std::to_string(id))[0][0]
                .value());
    }
    static int64_t Logs(const std::string& text) {
        return std::stoll(testsupport::QueryText(
                              *db_, "SELECT COUNT(*) FROM mall_benefit_code_order_logs WHERE promo_code = '" +
                                        text + "'")[0][0]
                              .value());
    }
    // The member's preview: one line of the shop at `price`.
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

    static testsupport::ScratchDb* db_;
    static std::string prefix_;
    logic::mall::sMallBenefitCode codes_;
};

testsupport::ScratchDb* BenefitCodeTest::db_ = nullptr;
std::string BenefitCodeTest::prefix_;

// Ten orders at once on a code with three uses: three logs, seven refusals, never below zero;
// a repeated or concurrent "del" gives back one use per deleted log only.
TEST_F(BenefitCodeTest, UsesNeverExceedTheLimitAndDelGivesBackOnce) {
    int id = AddCode(1, "LIM3", 3);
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
    int id = AddCode(1, "FREE", -1);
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
    AddCode(1, "SAVE10", -1, -1, 0);
    AddCode(2, "SAVE10", -1, -1, 0);
    AddCode(1, "ONLYA", -1);
    int min = AddCode(2, "MIN100", -1, -1, 10000);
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

}  // namespace
