// Goods rows: the overlay of a view's copy on the base row, the base row by id and the copies
// of goods in a view.
#include "app/service/admin/goods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/model/catalogue.h"
#include "tests/shop/shop_env.h"
#include "xerror/xerror.h"

namespace shoptest {
namespace {

// Checks how a good's base row and its per-view copy are read and merged. ReplaceGoods writes the
// copy into its first argument: a text or category replaces the base's when it is not empty or
// zero, while view_id and ai are taken as they are. The GoodsRows fixture then seeds base rows and
// copies and reads them through the Goods and GoodsSub services, with one merge of two rows that
// came from the database. A missing base row is an error, a single missing copy is an empty
// optional, and a list lookup that finds nothing is an error again.
TEST(ReplaceGoods, CopyOverBase) {
    model::GoodDetail base;
    base.good_id = 7;
    base.shop_id = 101;
    base.cat_id = 3;
    base.cid = 12;
    base.on_shelves = 1;
    base.weight = 2.5;
    base.sales_num = 9;
    base.ai = 1;
    for (auto m :
         {&model::GoodDetail::title, &model::GoodDetail::desc, &model::GoodDetail::note,
          &model::GoodDetail::video_url, &model::GoodDetail::image_url, &model::GoodDetail::image_url_1,
          &model::GoodDetail::image_url_2, &model::GoodDetail::image_url_3, &model::GoodDetail::image_url_4,
          &model::GoodDetail::slug, &model::GoodDetail::sub_title})
        base.*m = "base";

    struct Case {
        const char* what;
        std::string model::GoodDetail::*text;  // set to "copy" in the copy when not null
        int64_t catId;
        int32_t ai;
        std::string wantText;
        int64_t wantCat;
    } cases[] = {
        {"empty copy keeps every text, cat 0 keeps the category", nullptr, 0, 0, "base", 3},
        {"title", &model::GoodDetail::title, 5, 1, "copy", 5},
        {"desc", &model::GoodDetail::desc, 0, 0, "copy", 3},
        {"note", &model::GoodDetail::note, 0, 1, "copy", 3},
        {"video", &model::GoodDetail::video_url, 0, 0, "copy", 3},
        {"image", &model::GoodDetail::image_url, 0, 0, "copy", 3},
        {"image 1", &model::GoodDetail::image_url_1, 0, 0, "copy", 3},
        {"image 2", &model::GoodDetail::image_url_2, 0, 0, "copy", 3},
        {"image 3", &model::GoodDetail::image_url_3, 0, 0, "copy", 3},
        {"image 4", &model::GoodDetail::image_url_4, 0, 0, "copy", 3},
        {"slug", &model::GoodDetail::slug, 0, 0, "copy", 3},
        {"sub title", &model::GoodDetail::sub_title, 0, 0, "copy", 3},
    };
    for (const auto& c : cases) {
        // The base is copied afresh for each case because ReplaceGoods changes it in place. The
        // copy's cid, on_shelves and weight differ from the base's on purpose, so taking one of
        // them over would show below.
        model::GoodDetail b = base, s;
        s.view_id = 4;
        s.cat_id = c.catId;
        s.ai = c.ai;
        s.cid = 99;
        s.on_shelves = 2;
        s.weight = 8;
        if (c.text) s.*(c.text) = "copy";
        model::GoodDetail& r = model::ReplaceGoods(b, s);
        // The result is the first argument itself, not a new object.
        EXPECT_EQ(&r, &b) << c.what;
        EXPECT_EQ(b.view_id, 4) << c.what;
        EXPECT_EQ(b.cat_id, c.wantCat) << c.what;
        // Zero counts as a value here: the base has ai 1, and a copy with ai 0 turns it to 0,
        // unlike cat_id, where 0 means keep.
        EXPECT_EQ(b.ai, c.ai) << c.what;
        if (c.text) {
            EXPECT_EQ(b.*(c.text), c.wantText) << c.what;
        }
        // Everything else stays the base's.
        model::GoodDetail rest = b;
        // With the one replaced text put back, all eleven must read "base" again, so a copy that
        // spills into a second text, or empties one, breaks the joined string.
        if (c.text) rest.*(c.text) = "base";
        std::string texts = rest.title + rest.desc + rest.note + rest.video_url + rest.image_url +
                            rest.image_url_1 + rest.image_url_2 + rest.image_url_3 + rest.image_url_4 +
                            rest.slug + rest.sub_title;
        EXPECT_EQ(texts, "basebasebasebasebasebasebasebasebasebasebase") << c.what;
        EXPECT_EQ(b.good_id, 7);
        EXPECT_EQ(b.shop_id, 101);
        EXPECT_EQ(b.cid, 12);
        EXPECT_EQ(b.on_shelves, 1);
        EXPECT_EQ(b.weight, 2.5);
        EXPECT_EQ(b.sales_num, 9);
    }
}

class GoodsRows : public Shops {
protected:
    // Good 41's copy in view 9 has an empty title and category 0, so both must fall back to the
    // base. Good 42 has copies in views 8 and 9, while good 41 has none in view 8.
    void SetUp() override {
        Shops::SetUp();
        db_->Exec(
            "DELETE FROM mall_goods; DELETE FROM mall_goods_sub;"
            "INSERT INTO mall_goods (good_id, shop_id, cat_id, cid, title, `desc`, on_shelves, isgift, "
            "weight, "
            "sales_num, ai) VALUES (41, 101, 3, 12, 'Shirt', 'Cotton', 2, 1, 0.5, 6, 1), "
            "(42, 101, 3, 12, 'Cap', '', 1, 0, 0.1, 0, 0);"
            "INSERT INTO mall_goods_sub (good_id, shop_id, view_id, cat_id, title, `desc`, ai) VALUES "
            "(41, 101, 9, 0, '', 'Coton', 0), (42, 101, 9, 5, 'Casquette', '', 1), (42, 101, 8, 0, 'Mütze', "
            "'', 1)");
    }
    void TearDown() override { db_->Exec("DELETE FROM mall_goods; DELETE FROM mall_goods_sub"); }

    // Returns the code of the xerror::Error that f throws, or 0 when it throws nothing. Another
    // kind of exception passes through and fails the test.
    static int64_t CodeOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const xerror::Error& e) {
            return e.Code();
        }
        return 0;
    }
    model::Context ctx_ = model::Context::Background();
};

TEST_F(GoodsRows, Lookups) {
    auto g = service::admin::Goods().GetOne(ctx_, 41);
    EXPECT_EQ(g.title, "Shirt");
    EXPECT_EQ(g.view_id, 0);
    // Good 41 is stored with on_shelves 2 and as a gift, so the lookup by id filters on neither.
    EXPECT_EQ(g.on_shelves, 2);
    EXPECT_EQ(g.is_gift, 1);
    EXPECT_EQ(g.weight, 0.5);
    EXPECT_EQ(g.sales_num, 6);
    EXPECT_EQ(CodeOf([&] { service::admin::Goods().GetOne(ctx_, 999); }), 3602);

    auto copy = service::admin::GoodsSub().GetOne(ctx_, 41, 9);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->view_id, 9);
    EXPECT_EQ(copy->ai, 0);
    // The merge writes into g, and the next two checks read that merged row: the description comes
    // from the copy, the category from the base.
    EXPECT_EQ(model::ReplaceGoods(g, *copy).title, "Shirt");
    EXPECT_EQ(g.desc, "Coton");
    EXPECT_EQ(g.cat_id, 3);
    EXPECT_FALSE(service::admin::GoodsSub().GetOne(ctx_, 41, 8).has_value());

    // Id 999 has no copy and is left out without an error, since other ids were found. The ids are
    // sorted before comparing, so the order of the result is not part of the check.
    auto inView = service::admin::GoodsSub().GetByGoodIds(ctx_, {41, 42, 999}, 9);
    std::vector<int64_t> ids;
    for (const auto& d : inView) ids.push_back(d.good_id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int64_t>{41, 42}));
    EXPECT_EQ(CodeOf([&] { service::admin::GoodsSub().GetByGoodIds(ctx_, {41}, 8); }), 2201);
    // An empty id list ends in the same code as a view without copies.
    EXPECT_EQ(CodeOf([&] { service::admin::GoodsSub().GetByGoodIds(ctx_, {}, 9); }), 2201);
}

}  // namespace
}  // namespace shoptest
