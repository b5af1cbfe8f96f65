// The checkout's one-statement read of its SKUs with their goods and the view's texts answers
// what the goods service's three reads answer: the same rows, the same overlays and the same
// failures in the same order.
#include "app/domain/orderdomain/preorder/catalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/service/admin/skus.h"
#include "db/database.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "tests/support/suites.h"
#include "utility/record/record_json.h"

namespace checkoutcatalogue {
namespace {

class CheckoutCatalogue : public testsupport::SchemaSuite {
protected:
    static void SetUpTestSuite() {
        SchemaSuite::SetUpTestSuite();
        prefix_ = testsupport::UniqueName("catalogue_") + ":";
        testsupport::WriteTestConfig(db_->Name(), prefix_);
        db::DB().Reload();
        internal::RegisterServices();
        db_->Exec(
            "INSERT INTO mall_goods (good_id, shop_id, title, weight, on_shelves, isgift) VALUES "
            "(1, 1, 'Shirt', 2.5, 1, 0), (3, 1, 'Scarf', 1, 2, 0), (4, 2, 'Mug', 0, 1, 1);"
            "INSERT INTO mall_goods_sub (good_id, shop_id, view_id, title, cat_id) VALUES "
            "(1, 1, 5, 'Chemise', 7), (3, 1, 6, 'Echarpe', 0), (4, 2, 5, '', 0);"
            "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, price, stock_num, sku_image) VALUES "
            "(90, 1, 1, '4:11', 9.99, 2, 'a.png'), (91, 1, 3, '', 4, 3, ''), (92, 1, 999, '', 1, 1, ''), "
            "(93, 1, 1, '4:12', 5, 0, ''), (94, 2, 4, '', 2, 8, 'm.png');");
    }
    static void TearDownTestSuite() {
        testsupport::DropRedisKeys(prefix_);
        SchemaSuite::TearDownTestSuite();
    }

    static std::string Joined(const std::map<int64_t, std::string>& rows) {
        std::string out = "{";
        for (const auto& [id, row] : rows) out += std::to_string(id) + ":" + row + ";";
        return out;
    }
    // The read's rows by SKU id as JSON (the SKU row and the goods as the view shows it), or
    // its failure's text.
    static std::string Checkout(const std::vector<int64_t>& ids, int64_t view) {
        model::Context ctx = model::Context::Background();
        try {
            std::map<int64_t, std::string> out;
            for (const auto& s : preorder::CheckoutSkus(ctx, ids, view))
                out[s.Sku.SkuId] = rec::ToJson(s.Sku).dump() + rec::ToJson(s.Goods).dump();
            return Joined(out);
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    static std::string Service(const std::vector<int64_t>& ids, int64_t view) {
        model::Context ctx = model::Context::Background();
        try {
            std::map<int64_t, std::string> out;
            for (const auto& s : service::admin::Skus().GetBySkuIdsViewId(ctx, ids, view))
                out[s.Content.Sku.SkuId] = rec::ToJson(s.Content.Sku).dump() + rec::ToJson(s.Goods).dump();
            return Joined(out);
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    static inline std::string prefix_;
};

TEST_F(CheckoutCatalogue, AnswersAsTheGoodsServiceDoes) {
    struct Case {
        std::vector<int64_t> ids;
        int64_t view;
        std::string failure;  // empty: rows
    } cases[] = {
        {{90, 91}, 5, ""},             // 90's goods has texts of view 5, 91's only of view 6
        {{91, 90, 404, 94}, 6, ""},    // a missing id left out; 94's goods has an empty copy in 5
        {{94, 90, 94}, 5, ""},         // an id twice, an empty copy of the view
        {{90}, 0, ""},
        {{91, 93}, 5, "out of stock"},
        {{91, 92}, 5, "product does not exist"},
        {{92, 93}, 5, "out of stock"},  // stock is checked before the goods
        {{404}, 5, "sku信息不存在"},
        {{}, 5, "sku信息不存在"},
    };
    for (const auto& c : cases) {
        std::string label;
        for (auto id : c.ids) label += std::to_string(id) + " ";
        label += "in view " + std::to_string(c.view);
        std::string got = Checkout(c.ids, c.view);
        EXPECT_EQ(got, Service(c.ids, c.view)) << label;
        if (!c.failure.empty()) {
            EXPECT_EQ(got, c.failure) << label;
        } else {
            EXPECT_EQ(got.front(), '{') << label << ": " << got;
        }
    }
    // The overlay itself: the view's title and category over the base row, the weight kept.
    model::Context ctx = model::Context::Background();
    auto rows = preorder::CheckoutSkus(ctx, {90, 91}, 5);
    ASSERT_EQ(rows.size(), 2u);
    std::map<int64_t, const preorder::CheckoutSku*> byId;
    for (const auto& r : rows) byId[r.Sku.SkuId] = &r;
    EXPECT_EQ(byId.at(90)->Goods.title, "Chemise");
    EXPECT_EQ(byId.at(90)->Goods.view_id, 5);
    EXPECT_EQ(byId.at(90)->Goods.weight, 2.5);
    EXPECT_EQ(byId.at(90)->Sku.SkuImage, "a.png");
    EXPECT_EQ(byId.at(91)->Goods.title, "Scarf");
    EXPECT_EQ(byId.at(91)->Goods.view_id, 0);
}

}  // namespace
}  // namespace checkoutcatalogue
