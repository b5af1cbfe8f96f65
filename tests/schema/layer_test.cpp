// The data layer on the generated tables with their production collation and keys: exact
// comparison of codes and keys, the keys the business code relies on, strict widths, record
// defaults, updates that leave keys alone, and the session the pool sets up.
#include <gtest/gtest.h>

#include <memory>

#include "app/dao/admin_configs.h"
#include "app/dao/admin_trans.h"
#include "app/dao/mall_after_sales.h"
#include "app/dao/mall_goods.h"
#include "app/dao/mall_shop_configs.h"
#include "app/dao/mall_sku_tax.h"
#include "app/dao/mall_trans_task_unique.h"
#include "app/dao/mall_warehouse_priority_shipping.h"
#include "app/dao/mall_warehouse_stock.h"
#include "app/model/context.h"
#include "app/model/entity/mall_goods.h"
#include "app/model/entity/mall_order.h"
#include "db/error.h"
#include "tests/support/env.h"
#include "tests/support/schema.h"

namespace schema_layer_test {
namespace {

class Layer : public testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = std::make_unique<testsupport::ScratchDb>();
        testsupport::LoadSchema(*db_);
        testsupport::WriteTestConfig(db_->Name(), testsupport::UniqueName("layer:"));
        db::DB().Reload();
    }
    static void TearDownTestSuite() {
        db::DB().Configure(db::Config{});  // closes the pool's connections before the drop
        db_.reset();
    }

    // The coded error of a failing write (0 when it succeeds).
    template <class F>
    static int64_t Code(F&& f) {
        try {
            db::Mapped(std::forward<F>(f));
        } catch (const xerror::Error& e) {
            return e.Code();
        }
        return 0;
    }

    model::Context ctx = model::Context::Background();
    static std::unique_ptr<testsupport::ScratchDb> db_;
};
std::unique_ptr<testsupport::ScratchDb> Layer::db_;

TEST_F(Layer, CodesAndKeysCompareExactly) {
    // The platform's "CN" tax row and a shop's "cn" row are two rows, and each finds only itself.
    auto tax = dao::MallSkuTax.Ctx(ctx);
    tax.Insert(db::Data{{"sku_id", 1}, {"country_code", "CN"}, {"tax", 0.13}});
    EXPECT_EQ(Code([&] { tax.Insert(db::Data{{"sku_id", 1}, {"country_code", "cn"}, {"tax", 0.2}}); }), 0);
    EXPECT_EQ(tax.Where("sku_id", 1).Where("country_code", "CN").Count(), 1);
    EXPECT_DOUBLE_EQ(*tax.Where("country_code", "CN").Value<double>("tax"), 0.13);

    // Two emoji setting names of one shop, and "Save" beside "save ".
    auto cfg = dao::MallShopConfigs.Ctx(ctx);
    for (const char* name : {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", "Save", "save "})
        EXPECT_EQ(Code([&] { cfg.Insert(db::Data{{"shop_id", 5}, {"name", name}, {"data", name}}); }), 0) << name;
    EXPECT_EQ(*cfg.Where("shop_id", 5).Where("name", "\xF0\x9F\x98\x81").Value<std::string>("data"),
              "\xF0\x9F\x98\x81");
    EXPECT_EQ(*cfg.Where("shop_id", 5).Where("name", "save ").Value<std::string>("data"), "save ");
    EXPECT_EQ(cfg.Where("shop_id", 5).Where("name", "SAVE").Count(), 0);

    dao::AdminConfigs.Ctx(ctx).Insert(db::Data{{"name", "Lang"}, {"value", "x"}});
    EXPECT_EQ(dao::AdminConfigs.Ctx(ctx).Where("name", "lang").Count(), 1);  // the seed row only
    // Free text keeps the general collation.
    dao::MallGoods.Ctx(ctx).Insert(db::Data{{"shop_id", 5}, {"title", "Red Shirt"}});
    EXPECT_EQ(dao::MallGoods.Ctx(ctx).Where("title", "red shirt").Count(), 1);
}

TEST_F(Layer, KeysTheBusinessCodeReliesOnRefuseDuplicates) {
    struct Case {
        const char* name;
        std::function<void()> write;
    } cases[] = {
        {"mall_warehouse_priority_shipping (shop_id, weight)",
         [&] { dao::MallWarehousePriorityShipping.Ctx(ctx).Insert(db::Data{{"shop_id", 3}, {"weight", 1}, {"warehouse_id", 9}}); }},
        {"mall_warehouse_stock (warehouse_id, sku_id)",
         [&] { dao::MallWarehouseStock.Ctx(ctx).Insert(db::Data{{"warehouse_id", 9}, {"sku_id", 3}}); }},
        {"mall_sku_tax (sku_id, country_code)",
         [&] { dao::MallSkuTax.Ctx(ctx).Insert(db::Data{{"sku_id", 3}, {"country_code", "US"}, {"state_code", "CA"}}); }},
        {"admin_trans (name, lang)",
         [&] { dao::AdminTrans.Ctx(ctx).Insert(db::Data{{"name", "Save"}, {"lang", "fr-FR"}, {"value", "x"}}); }},
        {"mall_trans_task_unique (shop_id, md5)",
         [&] { dao::MallTransTaskUnique.Ctx(ctx).Insert(db::Data{{"shop_id", 3}, {"md5", "abc"}, {"lang", "en"}}); }},
    };
    for (auto& c : cases) {
        EXPECT_EQ(Code(c.write), 0) << c.name;
        EXPECT_EQ(Code(c.write), xerror::DATA_EXISTS.Code()) << c.name;
    }
}

TEST_F(Layer, StatusWidthsHoldWhatIsWrittenAndLongerValuesAreErrors) {
    auto as = dao::MallAfterSales.Ctx(ctx);
    as.Insert(db::Data{{"after_sale_id", "AS1"}, {"order_id", "O1"}, {"status", "processing"}});
    EXPECT_EQ(*as.Where("after_sale_id", "AS1").Value<std::string>("status"), "processing");
    // Strict session: too long is an error (1406), never a cut value.
    try {
        as.Where("after_sale_id", "AS1").Update(db::Data{{"status", std::string(40, 'x')}});
        ADD_FAILURE() << "an over-long value was accepted";
    } catch (const db::DbError& e) {
        EXPECT_EQ(e.Number(), 1406u) << e.what();
    }
    db::Result mode = db::DB().Query("SELECT @@SESSION.sql_mode, @@SESSION.time_zone");
    std::string sqlMode = mode.At(0, 0).text;
    EXPECT_NE(sqlMode.find("STRICT_ALL_TABLES"), std::string::npos) << sqlMode;
    EXPECT_EQ(sqlMode.find("NO_AUTO_VALUE_ON_ZERO"), std::string::npos) << sqlMode;
    EXPECT_EQ(mode.At(0, 1).text, "+00:00");
}

TEST_F(Layer, RecordDefaultsFollowTheColumnDefaults) {
    entity::MallGoods g;
    EXPECT_EQ(g.OnShelves, 1);
    EXPECT_EQ(g.Ai, 1);
    entity::MallOrder o;
    EXPECT_EQ(o.PickupOrder, 1);
    EXPECT_EQ(o.IdType, 1);
    // A record written as made stores what an insert without the column would.
    g.ShopId = 6;
    g.Title = "from a record";
    int64_t id = dao::MallGoods.Ctx(ctx).InsertAndGetId(g);
    dao::MallGoods.Ctx(ctx).Insert(db::Data{{"shop_id", 6}, {"title", "from data"}});
    auto shelves = dao::MallGoods.Ctx(ctx).Where("shop_id", 6).Array<int64_t>("on_shelves");
    EXPECT_EQ(shelves, (std::vector<int64_t>{1, 1}));

    // An update from a row record never writes the key: GoodId 0 stays out.
    entity::MallGoods change;
    change.Title = "renamed";
    change.ShopId = 6;
    EXPECT_EQ(dao::MallGoods.Ctx(ctx).Where("good_id", id).Update(change), 1);
    EXPECT_EQ(dao::MallGoods.Ctx(ctx).Where("good_id", id).Count(), 1);
    EXPECT_EQ(*dao::MallGoods.Ctx(ctx).Where("good_id", id).Value<std::string>("title"), "renamed");
    EXPECT_EQ(dao::MallGoods.Ctx(ctx).Where("good_id", 0).Count(), 0);
}

}  // namespace
}  // namespace schema_layer_test
