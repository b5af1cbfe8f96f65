// The promotion rules against a scratch database and Redis: a preview of two shops over the
// categories 4 -> 9 -> 10 (10's parent is 9, 9's parent is 4), codes written through their
// accessors, the member's promotion record through the checkout cache.
#include "app/dao/promo.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/dao/benefit_code.h"
#include "app/dao/mall_benefit_code.h"
#include "app/dao/mall_benefit_condition.h"
#include "app/dao/mall_benefit_effect_scope_goods_list.h"
#include "app/dao/mall_benefit_scope_goods_list.h"
#include "app/domain/orderdomain/preorder/cache.h"
#include "app/service/promoservice/promoservice.h"
#include "db/database.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "tests/support/schema.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace promo_promo_test {
namespace {

using Json = nlohmann::ordered_json;
using Items = std::vector<std::pair<int64_t, double>>;

// The rule object looks up the cached promotion record by this member and keeps it only when the
// record's serial equals kSerial. Preview, Rule and the records of the replay test therefore share
// both values; changing one in a single place makes a record count as none.
constexpr int64_t kMember = 7;
constexpr const char* kSerial = "serial-1";

// A preview line: shop, goods, SKU, quantity, unit price.
struct Line {
    int64_t shop;
    int64_t good;
    int64_t sku;
    int num;
    double price;
};

// Builds two sub-orders whatever the lines say: o1 of shop 1 with the fee and country given, and
// o2 of shop 2 with a fixed fee of 6. The second order lets a test see that a code of shop 1
// leaves another shop's fee and lines alone.
dao::OrderComponent Preview(const std::vector<Line>& lines, double fee1 = 15,
                            const std::string& country = "US") {
    dao::OrderComponent p;
    p.PreviewSerialId = kSerial;
    p.PreviewId = "preview_7";
    p.MemberId = kMember;
    entity::MallOrder o1;
    o1.OrderId = "o1";
    o1.ShopId = 1;
    o1.PostFee = fee1;
    o1.Country = country;
    // Copied after the country is set, so both orders carry it; the id, shop and fee are then
    // replaced.
    entity::MallOrder o2 = o1;
    o2.OrderId = "o2";
    o2.ShopId = 2;
    o2.PostFee = 6;
    p.SubOrders = {o1, o2};
    for (const auto& l : lines) {
        entity::MallOrderItems it;
        // Any shop other than 1 lands in o2, so a line is expected to name shop 1 or 2.
        it.OrderId = l.shop == 1 ? "o1" : "o2";
        it.ShopId = l.shop;
        it.GoodId = l.good;
        it.SkuId = l.sku;
        it.Num = l.num;
        it.Price = l.price;
        p.OrderItems.push_back(it);
    }
    return p;
}

// What a code is made of; the defaults are a type-1 code of shop 1 over every line.
struct CodeSpec {
    // Picks the rule that Apply runs: 1 percentage off, 2 fixed amount off, 3 gifts, 4 shipping.
    int type = 1;
    // Which lines of the order the code works on: 0 every line of the shop, 1 listed goods, 2
    // listed categories, 3 listed SKUs. Other numbers match nothing.
    int effectScope = 0;
    // Which gifts a type-3 code offers: 1 any SKU of a listed goods, 2 goods of a listed category,
    // 3 listed SKUs.
    int benefitScope = 0;
    // Percent taken off the price: 15 on 9.99 is 1.4985, which becomes 1.50. The discount field is
    // the share still paid, so 15 goes with 85.
    int offPercent = 0;
    int discount = 100;
    // In hundredths of the currency: 1000 takes 10.00 off.
    int benefitAmount = 0;
    int benefitCount = 0;
    // In whole currency units, unlike benefitAmount: 1 cuts a discount of 1.50 down to 1.00, and
    // -1 sets no cap.
    int maxBenefit = -1;
    // With 1, a fixed amount is granted once at order level instead of once on each matching line.
    int orderUseLimit = 0;
    int maxAccumulate = -1;
    // In hundredths, like benefitAmount: 1000 waives at most 10.00 of the fee, -1 the whole fee.
    int shipRange = -1;
    // With "all" the country list is not consulted, so the empty default still admits an order to
    // the US. With "entitled" the order's country has to be in the list.
    std::string selection = "all";
    std::string countries = "[]";
    // Type 0 measures money, with minThreshold in hundredths, so 100 asks for 1.00. Type 1
    // measures the number of items, and minThreshold is then a plain count.
    std::string event = R"({"type":0,"minThreshold":100})";
    std::vector<entity::MallBenefitEffectScopeGoodsList> list;
    std::vector<entity::MallBenefitScopeGoodsList> candidates;
};

// A row for effect scope 1, matched by goods id. The code id and the scope type stay unset here
// because AddCode fills them in when it writes the row.
entity::MallBenefitEffectScopeGoodsList ListGoods(int64_t good) {
    entity::MallBenefitEffectScopeGoodsList r;
    r.GoodId = good;
    return r;
}
entity::MallBenefitEffectScopeGoodsList ListCategory(int32_t cat) {
    entity::MallBenefitEffectScopeGoodsList r;
    r.CategoryId = cat;
    return r;
}
// A gift the code may give. Which argument counts depends on benefitScope: the goods for 1, the
// category for 2, the SKU for 3.
entity::MallBenefitScopeGoodsList Candidate(int64_t good, int64_t sku = 0, int64_t cat = 0) {
    entity::MallBenefitScopeGoodsList r;
    r.GoodId = good;
    r.SkuId = sku;
    r.TargetId = cat;
    return r;
}

// Shares one database, one Redis prefix and one code counter over the suite. Tests add codes but
// never remove them, so the isolation between tests rests on the unique code texts and on clearing
// the member's cached record where it matters.
class PromoRulesTest : public ::testing::Test {
protected:
    // The order counts: the scratch database and its tables come first, the config then names that
    // database and the Redis prefix, and Reload follows so that the accessors work on it. The rows
    // are inserted last, into the tables LoadSchema made.
    static void SetUpTestSuite() {
        db_ = new testsupport::ScratchDb();
        testsupport::LoadSchema(*db_);
        prefix_ = testsupport::UniqueName("promo_") + ":";
        testsupport::WriteTestConfig(db_->Name(), prefix_, "");
        db::DB().Reload();
        internal::RegisterServices();
        // Some rows exist for one edge case. Goods 8 points at category 99, which has no row.
        // Goods 3 and 6 belong to shop 2. SKU 51 pairs property ids with value ids, so '9:20;4:11'
        // reads as Size L and Colour Red. Goods 5 has a title in view 1 and an empty one in view
        // 2, which makes the goods' own title show through.
        db_->Exec(
            "INSERT INTO mall_cats (cat_id, shop_id, name, p_cat_id) VALUES "
            "(4, 1, 'Clothes', 0), (9, 1, 'Shirts', 4), (10, 1, 'Linen shirts', 9), (20, 1, 'Home', 0);"
            "INSERT INTO mall_goods (good_id, shop_id, cat_id, title, on_shelves) VALUES "
            "(1, 1, 10, 'Shirt', 1), (2, 1, 20, 'Mug', 1), (3, 2, 10, 'Tea', 1), (5, 1, 10, 'Gift socks', 1),"
            "(6, 2, 10, 'Other socks', 1), (8, 1, 99, 'Lost', 1);"
            "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, price, stock_num, sku_image) VALUES "
            "(11, 1, 1, '', 9.99, 9, 's11.png'), (12, 1, 1, '', 10, 9, 's12.png'), (21, 1, 2, '', 8, 9, ''),"
            "(31, 2, 3, '', 10, 9, ''), (51, 1, 5, '9:20;4:11', 4, 9, 'socks.png'), (52, 1, 5, '', 6, 9, ''),"
            "(61, 2, 6, '', 5, 9, '');"
            "INSERT INTO mall_goods_sub (good_id, shop_id, view_id, title) VALUES "
            "(5, 1, 1, 'Socks in view 1'), (5, 1, 2, '');"
            "INSERT INTO mall_sku_props (prop_id, prop_name, good_id, shop_id) VALUES "
            "(9, 'Size', 5, 1), (4, 'Colour', 5, 1);"
            "INSERT INTO mall_sku_values (value_id, prop_id, prop_value, good_id, shop_id) VALUES "
            "(20, 9, 'L', 5, 1), (11, 4, 'Red', 5, 1);");
    }
    static void TearDownTestSuite() {
        // The keys all start with this run's unique prefix, so dropping by prefix leaves the keys
        // of other runs in the same Redis alone.
        testsupport::DropRedisKeys(prefix_);
        delete db_;
        db_ = nullptr;
    }

    // Writes the code, its condition and its lists; answers its text.
    static std::string AddCode(const CodeSpec& s) {
        model::Context ctx = model::Context::Background();
        entity::MallBenefitCode code;
        // Every code belongs to shop 1; lines and gifts of shop 2 in the tables therefore have to
        // be left out or refused.
        code.ShopId = 1;
        // Counting up gives C1, C2 and so on, so two specs with equal contents still become two
        // separate codes.
        code.PromotionCode = "C" + std::to_string(++codes_);
        code.BenefitType = s.type;
        code.BenefitEvent = s.event;
        code.ActivityStatus = 1;
        code.PrerequisiteShippingPriceRange = s.shipRange;
        code.MaxBenefitAmount = s.maxBenefit;
        code.EntitledCountryTargetSelection = s.selection;
        code.EntitledCountryIdList = s.countries;
        code.OrderUseLimit = s.orderUseLimit;
        code.PublishNum = -1;
        code.AcquirePerUserLimit = -1;
        code.MaxAccumulateNum = s.maxAccumulate;
        code.BenefitScopeType = s.benefitScope;
        code.EffectScopeType = s.effectScope;
        // The code goes in first because the condition and both lists refer to it by the generated
        // id.
        auto id = static_cast<int32_t>(dao::MallBenefitCode.Ctx(ctx).InsertAndGetId(code));
        entity::MallBenefitCondition cond;
        cond.CodeId = id;
        cond.BenefitAmount = s.benefitAmount;
        cond.Discount = s.discount;
        cond.OffPercent = s.offPercent;
        cond.BenefitCount = s.benefitCount;
        // The scope types are stored on the code as well as on its condition; both come from the
        // same spec so that they cannot disagree.
        cond.BenefitScopeType = s.benefitScope;
        cond.EffectScopeType = s.effectScope;
        dao::MallBenefitCondition.Ctx(ctx).Insert(cond);
        // Taken by value: the spec is const and may be reused for another code, so the id and
        // scope are set on a copy.
        for (auto row : s.list) {
            row.CodeId = id;
            row.EffectScopeType = s.effectScope;
            dao::MallBenefitEffectScopeGoodsList.Ctx(ctx).Insert(row);
        }
        for (auto row : s.candidates) {
            row.CodeId = id;
            row.BenefitScopeType = s.benefitScope;
            dao::MallBenefitScopeGoodsList.Ctx(ctx).Insert(row);
        }
        return code.PromotionCode;
    }

    // The member's cached promotion record is read while the rule is being built. A test that
    // wants a record in effect has to call SetPromo before Rule, not after it.
    static promoservice::Promo Rule(const CodeSpec& s) {
        model::Context ctx = model::Context::Background();
        return promoservice::NewPromoFormPromoCode(ctx, AddCode(s), kMember, kSerial);
    }

    // Runs the code's rule on the preview (gifts for type 3); the failure code, 0 when none,
    // -1 for a failure without code.
    static int64_t Apply(const promoservice::Promo& rule, dao::OrderComponent& preview, dao::PromoDetail& out,
                         const std::vector<entity::MallOrderItems>& gifts = {}, std::string* plain = nullptr,
                         int64_t viewId = 1) {
        model::Context ctx = model::Context::Background();
        auto threshold = dao::Person::Parse(rule.CodeRow.BenefitEvent);
        EXPECT_TRUE(threshold.has_value());
        try {
            // Types 1 and 2 write line or order discounts, 3 writes gifts and 4 a shipping
            // discount, all into out. The gifts and the view matter to type 3 alone.
            switch (rule.CodeRow.BenefitType) {
                case 1:
                    rule.NoFixedDiscount(ctx, preview, *threshold, out);
                    break;
                case 2:
                    rule.FixedAmountDiscount(ctx, preview, *threshold, out);
                    break;
                case 3:
                    rule.FullDelivery(ctx, preview, *threshold, gifts, viewId, out);
                    break;
                default:
                    rule.FreeShipping(preview, *threshold, out);
                    break;
            }
            return 0;
        } catch (const xerror::Error& e) {
            return e.Code();
        } catch (const promoservice::GiftNotOffered& e) {
            // A refused gift is reported with the goods' name, not with a code, so the code is
            // supplied here and the name handed back through plain. The gift table then compares
            // both.
            if (plain) *plain = e.GoodName();
            return xerror::DISCOUNT_ITEM_MATCHING_ERROR.Code();
        } catch (const std::exception& e) {
            // The message is the one thing that tells such failures apart, so it is handed back
            // for the caller to compare.
            if (plain) *plain = e.what();
            return -1;
        }
    }

    // Keeps the order and any duplicates, because a goods listed twice is expected to give two
    // equal entries for one SKU.
    static Items ItemsOf(const dao::PromoDetail& d) {
        Items out;
        for (const auto& e : d.ItemsLevelSummaries) out.emplace_back(e.SkuId, e.Discount);
        return out;
    }

    // Static, since the suite set-up fills them before any test object exists; inline lets them be
    // defined inside the class.
    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline std::string prefix_;
    static inline int codes_ = 0;
};

// Pins the JSON form of the cached record. An order-level sum of zero, an empty gift list and an
// unset gift category are left out, while a zero shipping sum stays as 0 and unset gift goods stay
// as null.
TEST(PromoRecords, CacheJsonAndThreshold) {
    dao::Promo promo;
    promo.PreviewSerialId = "s";
    dao::PromoDetail d;
    d.ShopId = 1;
    d.PromoCode = "TEN";
    d.PromoType = 1;
    d.ItemsLevelSummaries.push_back({11, 1.5});
    promo.PromoDetails.push_back(d);
    Json j = rec::ToJson(promo);
    const Json& dj = j["promo_details"][0];
    EXPECT_EQ(dj["items_level_summary"][0], (Json{{"SkuId", 11}, {"Discount", 1.5}}));
    EXPECT_FALSE(dj.contains("order_level_summary"));
    EXPECT_FALSE(dj.contains("gift_items_summary"));
    EXPECT_FALSE(dj.contains("gift_category"));
    EXPECT_EQ(dj["post_summary"], 0);
    ASSERT_TRUE(dj.contains("gift_goods"));
    EXPECT_TRUE(dj["gift_goods"].is_null());

    // benefit_event: JSON numbers only.
    auto ok = dao::Person::Parse(R"({"type":1,"minThreshold":3})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->Type, 1);
    EXPECT_EQ(ok->MinThreshold, 3);
    // Numbers written as strings, a fraction, a missing threshold, an array in place of an object,
    // empty text and cut-off JSON all have to give no value, not a threshold of zero.
    for (const char* bad : {R"({"type":"0","minThreshold":"100"})", R"({"type":0,"minThreshold":"100"})",
                            R"({"type":0,"minThreshold":1.5})", R"({"type":0})", R"([0,100])", "", "{"})
        EXPECT_FALSE(dao::Person::Parse(bad)) << bad;
}

// Types 1, 2 and 4 and the scoped pairings, one table.
TEST_F(PromoRulesTest, RuleTable) {
    // The specs are copied from one another, so each differs from its source in just the fields
    // its case is about.
    CodeSpec pct;
    pct.offPercent = 15;
    pct.discount = 85;
    CodeSpec capped = pct;
    capped.maxBenefit = 1;
    CodeSpec tooMuch = pct;
    // 150 % of 9.99 is 14.985, more than the price, so the line gets no entry instead of a
    // negative price.
    tooMuch.offPercent = 150;
    CodeSpec fixed;
    fixed.type = 2;
    fixed.benefitAmount = 1000;
    CodeSpec once = fixed;
    once.orderUseLimit = 1;
    CodeSpec twice = pct;
    twice.effectScope = 1;
    // The same goods in two rows: the discount is granted per matching row, and each line of goods
    // 1 is expected twice.
    twice.list = {ListGoods(1), ListGoods(1)};
    CodeSpec parent = pct;
    parent.effectScope = 2;
    // The shirt is in category 10, whose parent is 9. Category 9 therefore matches it, while
    // category 4, one level further up, does not.
    parent.list = {ListCategory(9)};
    CodeSpec grandparent = parent;
    grandparent.list = {ListCategory(4)};
    CodeSpec bySku = fixed;
    bySku.effectScope = 3;
    bySku.list = {entity::MallBenefitEffectScopeGoodsList{}};
    bySku.list[0].SkuId = 12;
    CodeSpec unknownScope = pct;
    unknownScope.effectScope = 7;
    CodeSpec lostCategory = pct;
    lostCategory.effectScope = 2;
    lostCategory.list = {ListCategory(9)};
    CodeSpec ship;
    ship.type = 4;
    ship.shipRange = 1000;
    CodeSpec shipAll = ship;
    shipAll.shipRange = -1;
    CodeSpec entitled = shipAll;
    entitled.selection = "entitled";
    entitled.countries = R"(["FR","DE"])";
    CodeSpec entitledUs = entitled;
    entitledUs.countries = R"(["FR","US"])";
    CodeSpec badList = entitled;
    // Not JSON, so decoding fails with an exception that carries no code of its own, and Apply
    // answers -1.
    badList.countries = "FR";

    // One row of the table: the code, the lines and shop 1's fee go in; the line discounts, the
    // order discount, the waived shipping and Apply's answer are expected back.
    struct Case {
        const char* name;
        CodeSpec spec;
        std::vector<Line> lines;
        double fee;
        Items items;
        double orderLevel;
        double post;
        int64_t error;
    };
    const Line shirt{1, 1, 11, 1, 9.99};
    // The fixed amount is compared with the line's price: 10.00 off 8.00 is dropped, while 10.00
    // off exactly 10.00 is kept and makes the line free. In the case of the goods listed twice,
    // entries follow the lines first and the list rows second, hence 11, 11, 12, 12. Error 2201
    // comes from goods 8, whose category 99 cannot be found.
    const Case cases[] = {
        {"15 % of 9.99 rounds half up", pct, {shirt}, 15, {{11, 1.5}}, 0, 0, 0},
        {"capped at max_benefit_amount", capped, {shirt}, 15, {{11, 1}}, 0, 0, 0},
        {"a discount above the price is skipped", tooMuch, {shirt}, 15, {}, 0, 0, 0},
        {"10.00 off a line of 8.00 is skipped", fixed, {{1, 2, 21, 1, 8}}, 15, {}, 0, 0, 0},
        {"10.00 off a line of exactly 10.00", fixed, {{1, 1, 12, 1, 10}}, 15, {{12, 10}}, 0, 0, 0},
        {"once per order over three lines",
         once,
         {{1, 1, 11, 1, 9.99}, {1, 1, 12, 2, 10}, {1, 2, 21, 1, 8}},
         15,
         {},
         10,
         0,
         0},
        {"a goods listed twice pairs twice",
         twice,
         {shirt, {1, 1, 12, 1, 10}, {1, 2, 21, 1, 8}},
         15,
         {{11, 1.5}, {11, 1.5}, {12, 1.5}, {12, 1.5}},
         0,
         0,
         0},
        {"category 10 matches its parent 9", parent, {shirt, {1, 2, 21, 1, 8}}, 15, {{11, 1.5}}, 0, 0, 0},
        {"never the grandparent 4", grandparent, {shirt}, 15, {}, 0, 0, 0},
        {"SKU scope", bySku, {{1, 1, 12, 1, 10}, {1, 1, 11, 1, 10}}, 15, {{12, 10}}, 0, 0, 0},
        {"an unknown scope pairs nothing", unknownScope, {shirt}, 15, {}, 0, 0, 0},
        {"a goods whose category is gone", lostCategory, {{1, 8, 81, 1, 5}}, 15, {}, 0, 0, 2201},
        {"a line of another shop never counts", pct, {{2, 3, 31, 1, 10}}, 15, {}, 0, 0, 0},
        {"shipping capped at 10.00", ship, {shirt}, 15, {}, 0, 10, 0},
        {"shipping under the cap", ship, {shirt}, 8, {}, 0, 8, 0},
        {"the whole fee", shipAll, {shirt}, 15, {}, 0, 15, 0},
        {"country not entitled", entitled, {shirt}, 15, {}, 0, 0, 4057},
        {"country entitled", entitledUs, {shirt}, 15, {}, 0, 15, 0},
        {"an undecodable country list", badList, {shirt}, 15, {}, 0, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new code and a new preview for every row, so no case sees what an earlier one wrote.
        auto rule = Rule(c.spec);
        auto preview = Preview(c.lines, c.fee);
        dao::PromoDetail d;
        ASSERT_EQ(Apply(rule, preview, d), c.error);
        EXPECT_EQ(ItemsOf(d), c.items);
        EXPECT_EQ(d.OrderLevelSummary, c.orderLevel);
        EXPECT_EQ(d.PostSummary, c.post);
        // An unknown scope is not a failure, as Apply still answers 0. It differs from a code that
        // merely found no line to discount: that one leaves the item list empty but does fill in
        // its code, shop and type.
        if (c.error != 0 || c.spec.effectScope == 7) {
            EXPECT_EQ(d.PromoCode, "");  // a failure or an unknown scope leaves the detail empty
        } else {
            EXPECT_EQ(d.PromoCode, rule.Code);
            EXPECT_EQ(d.ShopId, 1);
            EXPECT_EQ(d.PromoType, c.spec.type);
        }
    }
}

// Covers the two measures that are compared with a code's threshold. PriceMinThreshold also writes
// TotalPayment into the preview it is given, which is why the preview is inspected after the call.
TEST_F(PromoRulesTest, Measures) {
    model::Context ctx = model::Context::Background();
    CodeSpec twice;
    twice.effectScope = 1;
    twice.list = {ListGoods(1), ListGoods(1)};
    auto rule = Rule(twice);
    // The first line comes to 3 x 10.005 = 30.015, chosen to show the rounding; the second is of
    // shop 1 but not listed, the third of shop 2.
    auto preview = Preview({{1, 1, 12, 3, 10.005}, {1, 2, 21, 2, 8}, {2, 3, 31, 4, 10}});
    // A line named by two rows counts once; only its own line total (30.015 -> 30.02).
    EXPECT_EQ(promoservice::PriceMinThreshold(ctx, rule.CodeRow, preview), 30.02);
    EXPECT_EQ(preview.OrderItems[0].TotalPayment, 30.02);
    EXPECT_EQ(preview.OrderItems[1].TotalPayment, 16);  // every line of the shop gets its total
    EXPECT_EQ(preview.OrderItems[2].TotalPayment, 0);   // other shops' lines are left alone
    EXPECT_EQ(promoservice::NumMinThreshold(ctx, rule.CodeRow, preview), 3);

    auto all = Rule(CodeSpec{});
    // The rounded line totals are added up: 30.02 + 16 = 46.02. The sum is a floating-point one,
    // hence the tolerant comparison.
    EXPECT_DOUBLE_EQ(promoservice::PriceMinThreshold(ctx, all.CodeRow, preview), 46.02);
    // Quantities, not lines: 3 + 2 of shop 1, without the 4 of shop 2.
    EXPECT_EQ(promoservice::NumMinThreshold(ctx, all.CodeRow, preview), 5);

    CodeSpec unknown;
    unknown.effectScope = 5;
    auto none = Rule(unknown);
    EXPECT_EQ(promoservice::PriceMinThreshold(ctx, none.CodeRow, preview), 0);
    EXPECT_EQ(promoservice::NumMinThreshold(ctx, none.CodeRow, preview), 0);
}

// Type 3: multiplier, prices and the gift lines accepted against the candidates, one table.
TEST_F(PromoRulesTest, GiftTable) {
    // The starting point for the gift cases: every full 100.00 spent on goods 1 earns one gift at
    // 10 % off. The order below has 25 x 10 = 250.00, which holds two full steps, so the gift line
    // gets 2 pieces.
    CodeSpec base;
    base.type = 3;
    base.effectScope = 1;
    base.list = {ListGoods(1)};
    base.benefitScope = 3;
    // SKU 61 is listed although it belongs to shop 2: it shows up among the candidates but is
    // refused when chosen, since the code is of shop 1.
    base.candidates = {Candidate(5, 51), Candidate(6, 61)};
    base.offPercent = 10;
    base.discount = 90;
    base.benefitCount = 1;
    base.event = R"({"type":0,"minThreshold":10000})";
    CodeSpec capped = base;
    capped.maxAccumulate = 3;
    CodeSpec free = base;
    free.discount = 100;
    free.offPercent = 0;
    CodeSpec zero = base;
    // With no threshold there is nothing to divide by, so benefit_count itself is the quantity,
    // here 2.
    zero.event = R"({"type":0,"minThreshold":0})";
    zero.benefitCount = 2;
    CodeSpec count = base;
    // Counts items instead of money: 25 pieces hold two full tens, so the gift quantity is again
    // 2.
    count.event = R"({"type":1,"minThreshold":10})";
    CodeSpec byGoods = base;
    byGoods.benefitScope = 1;
    // Only the goods is named, so either of its SKUs may be chosen. SKU 52 costs 6: 0.60 off
    // leaves 5.40, and two pieces make 10.80.
    byGoods.candidates = {Candidate(5)};
    CodeSpec byCategory = base;
    byCategory.benefitScope = 2;
    byCategory.candidates = {Candidate(5, 0, 9)};
    CodeSpec byGrandparent = byCategory;
    byGrandparent.candidates = {Candidate(5, 0, 4)};

    // Apart from the SKU, what the shopper sends is deliberately wrong: another goods, an unknown
    // shop, a price of 0 and a quantity of 50. The checks further down fail if any of it reaches
    // the resulting gift line.
    auto gift = [](int64_t sku) {
        entity::MallOrderItems g;
        g.SkuId = sku;
        g.GoodId = 1;
        g.ShopId = 99;
        g.Title = "FREE";
        g.ImgUrl = "free.png";
        g.Price = 0;
        g.Num = 50;
        return g;
    };
    struct Case {
        const char* name;
        CodeSpec spec;
        std::vector<int64_t> skus;
        // Both prices below follow from it: SKU 51 costs 4, the discount is 0.40 per piece, and
        // the total is (4 - 0.4) x 2 = 7.20.
        int num;           // of every gift line
        double discount;   // of the first
        double total;      // of the first
        std::string prop;  // of the first
        int64_t error;
    };
    // Colour comes first although the SKU's props_ids name Size first, so the text does not keep
    // the order stored with the SKU.
    const std::string colourSize = R"({"Colour":"Red","Size":"L"})";
    const Case cases[] = {
        {"250.00 over 100.00 gives twice", base, {51}, 2, 0.4, 7.2, colourSize, 0},
        {"max_accumulate_num 3 gives once", capped, {51}, 1, 0.4, 3.6, colourSize, 0},
        {"discount 100 is free", free, {51}, 2, 4, 0, colourSize, 0},
        {"threshold 0 gives benefit_count", zero, {51}, 2, 0.4, 7.2, colourSize, 0},
        {"count threshold 10 over 25 items", count, {51}, 2, 0.4, 7.2, colourSize, 0},
        {"candidate goods", byGoods, {52}, 2, 0.6, 10.8, "{}", 0},
        {"candidate category 9 holds goods in 10", byCategory, {51}, 2, 0.4, 7.2, colourSize, 0},
        {"never the grandparent category", byGrandparent, {51}, 0, 0, 0, "", 4058},
        {"a SKU outside the candidates", base, {52}, 0, 0, 0, "", 4058},
        {"a candidate SKU of another shop", base, {61}, 0, 0, 0, "", 4058},
        {"a second line for one candidate", base, {51, 51}, 0, 0, 0, "", 4058},
        {"a second line for another candidate goods SKU", byGoods, {51, 52}, 0, 0, 0, "", 4058},
        {"a SKU that does not exist", base, {999}, 0, 0, 0, "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rule = Rule(c.spec);
        // The second line is neither of shop 1 nor of goods 1, so it adds nothing to the 250.00 or
        // to the 25 pieces.
        auto preview = Preview({{1, 1, 12, 25, 10}, {2, 3, 31, 5, 10}});
        std::vector<entity::MallOrderItems> gifts;
        for (auto sku : c.skus) gifts.push_back(gift(sku));
        dao::PromoDetail d;
        std::string plain;
        ASSERT_EQ(Apply(rule, preview, d, gifts, &plain), c.error);
        if (c.error == -1) {
            EXPECT_EQ(plain, promoservice::kNoGiftSku);
        }
        if (c.error == 4058) {
            // The refused gift named as the shopper sees it (SKU 51: the view's copy of the socks).
            EXPECT_FALSE(plain.empty());
            // In the cases with two gifts the first is acceptable and the second is the one
            // refused, so the name belongs to the last SKU sent.
            if (c.skus.back() == 51) {
                EXPECT_EQ(plain, "Socks in view 1");
            }
        }
        if (c.error != 0) {
            EXPECT_EQ(d.PromoCode, "");
            continue;
        }
        ASSERT_EQ(d.GiftItemsSummary.size(), c.skus.size());
        const auto& line = d.GiftItemsSummary[0];
        EXPECT_EQ(line.Num, c.num);
        // The discount is per piece, whereas the total covers the whole quantity: a free SKU 51
        // shows a discount of 4 and a total of 0.
        EXPECT_EQ(line.Discount, c.discount);
        EXPECT_DOUBLE_EQ(line.TotalPayment, c.total);
        EXPECT_EQ(line.SkuProp, c.prop);
        // The catalogue's goods, shop, title and image replace what the shopper sent.
        EXPECT_EQ(line.GoodId, 5);
        EXPECT_EQ(line.ShopId, 1);
        EXPECT_EQ(line.Title, "Socks in view 1");  // the view's copy
        EXPECT_EQ(line.ImgUrl, c.skus[0] == 51 ? "socks.png" : "");
        EXPECT_EQ(line.IsGift, 1);
        EXPECT_EQ(line.OrderId, "preview_7");
        EXPECT_EQ(line.Price, c.skus[0] == 51 ? 4 : 6);
        EXPECT_TRUE(d.ItemsLevelSummaries.empty());
        EXPECT_EQ(d.PostSummary, 0);
        ASSERT_TRUE(d.GiftGoods.has_value());
        // The offer lists every candidate, not just the chosen one, and includes the goods of shop
        // 2.
        ASSERT_EQ(d.GiftGoods->size(), c.spec.candidates.size());
        EXPECT_EQ((*d.GiftGoods)[0].Goods.title, "Socks in view 1");
    }
    // A view whose copy has no title, and no view: the goods' own title.
    for (int64_t view : {2, 0}) {
        auto rule = Rule(base);
        auto preview = Preview({{1, 1, 12, 25, 10}});
        dao::PromoDetail d;
        ASSERT_EQ(Apply(rule, preview, d, {gift(51)}, nullptr, view), 0);
        ASSERT_EQ(d.GiftItemsSummary.size(), 1u);
        EXPECT_EQ(d.GiftItemsSummary[0].Title, "Gift socks");
    }
}

// Applies a gift code before the shopper has chosen: with no gift lines passed, the rule answers
// the goods to choose from and leaves the gift summary empty.
TEST_F(PromoRulesTest, GiftCandidatesWithoutChoiceAndCategoryCheck) {
    CodeSpec code;
    code.type = 3;
    code.effectScope = 2;
    code.list = {ListCategory(20)};
    code.benefitScope = 1;
    code.candidates = {Candidate(5), Candidate(6)};
    code.benefitCount = 1;
    code.offPercent = 10;
    code.discount = 90;
    auto rule = Rule(code);
    // No line lies in category 20.
    auto shirts = Preview({{1, 1, 12, 1, 10}});
    dao::PromoDetail d;
    // The shirt is in category 10, so nothing in the order qualifies and the code is refused with
    // 4023 before any candidate is offered.
    EXPECT_EQ(Apply(rule, shirts, d), 4023);
    // A mug (category 20) of the shop: the candidates' goods pages, no gift lines yet.
    auto mugs = Preview({{1, 2, 21, 1, 8}});
    // One mug at 8.00 passes the default threshold of 1.00.
    ASSERT_EQ(Apply(rule, mugs, d), 0);
    ASSERT_TRUE(d.GiftGoods.has_value());
    ASSERT_EQ(d.GiftGoods->size(), 2u);
    EXPECT_EQ((*d.GiftGoods)[1].Goods.title, "Other socks");
    // Goods 5 comes with both of its SKUs, 51 and 52, since the candidate names no SKU.
    EXPECT_EQ((*d.GiftGoods)[0].skus.size(), 2u);
    EXPECT_TRUE(d.GiftItemsSummary.empty());
    // Another effect scope is not served.
    CodeSpec all = code;
    all.effectScope = 0;
    auto allRule = Rule(all);
    // No failure is raised for scope 0; the empty code in the detail is what shows that the rule
    // did not apply.
    ASSERT_EQ(Apply(allRule, mugs, d), 0);
    EXPECT_EQ(d.PromoCode, "");
}

// Follows codes already accepted for a preview: a rule object loads them from the cache, and
// DiscountOrderInfo takes their discounts off a copy of the preview before the next code is worked
// out.
TEST_F(PromoRulesTest, ReplayOfTheCachedCodes) {
    model::Context ctx = model::Context::Background();
    preorder::Cache cache(ctx);
    CodeSpec pct;
    pct.offPercent = 50;
    pct.discount = 50;

    // Without a record for the serial the rule object carries an empty one and changes nothing.
    cache.ClearPromo(kMember);
    auto fresh = Rule(pct);
    EXPECT_EQ(fresh.Cache.PreviewSerialId, kSerial);
    EXPECT_TRUE(fresh.Cache.PromoDetails.empty());
    auto preview = Preview({{1, 1, 11, 1, 9.99}});
    auto same = fresh.DiscountOrderInfo(ctx, preview);
    EXPECT_EQ(same.OrderItems[0].Price, 9.99);
    EXPECT_EQ(same.SubOrders[0].PostFee, 15);

    // A goods-scope code whose goods was listed twice, and a shipping code of the whole fee.
    dao::Promo record;
    record.PreviewSerialId = kSerial;
    dao::PromoDetail twice;
    twice.ShopId = 1;
    twice.PromoCode = "TWICE";
    twice.PromoType = 1;
    // Both entries are for SKU 11, and each is taken off in turn: 9.99 - 1.50 - 1.50 = 6.99.
    twice.ItemsLevelSummaries = {{11, 1.5}, {11, 1.5}};
    dao::PromoDetail ship;
    ship.ShopId = 1;
    ship.PromoCode = "SHIP";
    ship.PromoType = 4;
    ship.PostSummary = 15;
    // Holds the same SKU entries under shop 2. If the shop were not compared, the shirt of shop 1
    // would drop by another 3.00.
    dao::PromoDetail otherShop = twice;
    otherShop.ShopId = 2;
    record.PromoDetails = {twice, ship, otherShop};
    cache.SetPromo(kMember, &record, 60);
    auto rule = Rule(pct);
    ASSERT_EQ(rule.Cache.PromoDetails.size(), 3u);
    auto replayed = rule.DiscountOrderInfo(ctx, preview);
    EXPECT_EQ(replayed.OrderItems[0].Price, 6.99);
    // The cached 15 cancels shop 1's fee of 15 exactly, while shop 2 keeps its 6 because the
    // shipping code is not its own.
    EXPECT_EQ(replayed.SubOrders[0].PostFee, 0);
    EXPECT_EQ(replayed.SubOrders[1].PostFee, 6);
    EXPECT_EQ(preview.OrderItems[0].Price, 9.99);  // the given preview is left alone
    // The next code sees the reduced price: 50 % of 6.99 = 3.495 -> 3.50.
    dao::PromoDetail d;
    ASSERT_EQ(Apply(rule, replayed, d), 0);
    EXPECT_EQ(ItemsOf(d), (Items{{11, 3.5}}));

    // A cached shipping discount above the current fee.
    auto cheaper = Preview({{1, 1, 11, 1, 9.99}}, 14.99);
    EXPECT_THROW(
        {
            try {
                rule.DiscountOrderInfo(ctx, cheaper);
            } catch (const xerror::Error& e) {
                // The inner handler checks the code and throws the error on, so that EXPECT_THROW
                // can still check the type.
                EXPECT_EQ(e.Code(), 4024);
                throw;
            }
        },
        xerror::Error);

    // A record of another serial counts as none.
    record.PreviewSerialId = "serial-2";
    cache.SetPromo(kMember, &record, 60);
    EXPECT_TRUE(Rule(pct).Cache.PromoDetails.empty());
    // The member is shared with the other tests, so no record is left behind for them.
    cache.ClearPromo(kMember);
}

}  // namespace
}  // namespace promo_promo_test
