// The texts a cart add stores: the goods' title and the SKU's property names and values in the
// shopper's view, a view's empty text falling back to the base one, a value that is gone
// leaving its name unpaired, and a SKU none of whose values is left refused even when the
// member's row of it is there; a member without a member row to lock adds and raises alike.
#include <gtest/gtest.h>

#include <string>

#include "app/dao/admin_configs.h"
#include "app/model/context.h"
#include "tests/memberlists/lists_env.h"

namespace carttexts {
namespace {

using liststest::Json;

constexpr const char* kEnglish = "domain=one.test; vsf-currency=USD";
constexpr const char* kFrench = "domain=one.test; vsf-locale=fr-FR; vsf-currency=USD";
constexpr const char* kGerman = "domain=one.test; vsf-locale=de-DE; vsf-currency=USD";

// Shop 1 with views 1 (en-US), 2 (fr-FR) and 3 (de-DE). Goods 1 "Shirt" (French title empty,
// German "Hemd"), properties Colour (French "Couleur") and Size (French empty), values Red
// (French "Rouge", German "Rot"), L (French empty) and XL. SKU 101 is Red L, 102 names a
// value that is gone (Red and 29), 103 only gone values, 104 Red twice with XL.
class CartTexts : public liststest::Lists {
protected:
    void SetUp() override {
        Lists::SetUp();
        db_->Exec(
            "DELETE FROM mall_cart; DELETE FROM mall_shop_view; DELETE FROM mall_goods_sub; "
            "DELETE FROM mall_sku_props; DELETE FROM mall_sku_values; DELETE FROM mall_sku_props_sub; "
            "DELETE FROM mall_sku_values_sub;"
            "UPDATE mall_shops SET currency_setter = '{\"quote_currency\":\"USD\",\"exchange_rates\":["
            "{\"currency\":\"USD\",\"rate\":1}]}' WHERE shop_id = 1;"
            "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, is_default) VALUES "
            "(1, 1, 'default', 'en-US', 'USD', 1), (2, 1, 'France', 'fr-FR', 'USD', 0), "
            "(3, 1, 'Germany', 'de-DE', 'USD', 0);"
            "INSERT INTO mall_goods (good_id, shop_id, title, on_shelves, isgift) VALUES (1, 1, 'Shirt', 1, 0);"
            "INSERT INTO mall_goods_sub (good_id, shop_id, view_id, title) VALUES (1, 1, 2, ''), (1, 1, 3, 'Hemd');"
            "INSERT INTO mall_sku_props (prop_id, prop_name, good_id, shop_id) VALUES "
            "(1, 'Colour', 1, 1), (2, 'Size', 1, 1);"
            "INSERT INTO mall_sku_props_sub (prop_id, prop_name, good_id, view_id) VALUES "
            "(1, 'Couleur', 1, 2), (2, '', 1, 2);"
            "INSERT INTO mall_sku_values (value_id, prop_id, prop_value, good_id, shop_id) VALUES "
            "(11, 1, 'Red', 1, 1), (21, 2, 'L', 1, 1), (22, 2, 'XL', 1, 1);"
            "INSERT INTO mall_sku_values_sub (value_id, prop_id, prop_value, good_id, view_id) VALUES "
            "(11, 1, 'Rouge', 1, 2), (21, 2, '', 1, 2), (11, 1, 'Rot', 1, 3);"
            "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, price, stock_num, sku_image) VALUES "
            "(101, 1, 1, '1:11;2:21', 10, 9, ''), (102, 1, 1, '1:11;2:29', 10, 9, ''), "
            "(103, 1, 1, '1:19;2:29', 10, 9, ''), (104, 1, 1, '1:11;1:11;2:22', 10, 9, '')");
        model::Context ctx = model::Context::Background();
        dao::AdminConfigs.SetValue(ctx, "currency", R"({"pay":["USD"],"view":["USD"]})");
    }

    Json Add(int64_t member, int64_t sku, const char* cookie) {
        return Mall("/mall/cart/add", {{"good_id", 1}, {"sku_id", sku}, {"num", 1}}, TokenOf(member), cookie);
    }
    std::string Stored(int64_t member, int64_t sku) {
        return One("SELECT CONCAT(title, '|', attr_name, '|', attr_value, '|', num) FROM mall_cart WHERE member_id = " +
                   std::to_string(member) + " AND sku_id = " + std::to_string(sku));
    }
};

TEST_F(CartTexts, StoresTheTextsOfTheShoppersView) {
    struct Case {
        const char* name;
        int64_t member;
        int64_t sku;
        const char* cookie;
        std::string stored;
    } cases[] = {
        {"default view: the base texts", 1, 101, kEnglish, "Shirt|Colour;Size;|Red;L;|1"},
        {"French: empty title and texts fall back", 2, 101, kFrench, "Shirt|Couleur;Size;|Rouge;L;|1"},
        {"German: the title and the one value it has", 3, 101, kGerman, "Hemd|Colour;Size;|Rot;L;|1"},
        {"a value gone: the names pair with the values left", 1, 102, kFrench, "Shirt|Couleur;|Rouge;|1"},
        {"a value twice", 1, 104, kEnglish, "Shirt|Colour;Size;|Red;XL;|1"},
    };
    for (const auto& c : cases) {
        Json r = Add(c.member, c.sku, c.cookie);
        EXPECT_EQ(r["code"], 0) << c.name << ": " << r.dump();
        EXPECT_EQ(Stored(c.member, c.sku), c.stored) << c.name;
    }
    // A second add raises the row and keeps its texts, whatever the view.
    ASSERT_EQ(Add(1, 101, kGerman)["code"], 0);
    EXPECT_EQ(Stored(1, 101), "Shirt|Colour;Size;|Red;L;|2");
}

TEST_F(CartTexts, ASkuWithoutItsValuesIsRefusedEvenWithARow) {
    EXPECT_EQ(Add(1, 103, kEnglish)["code"], 2201);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_cart"), "0");
    db_->Exec(
        "INSERT INTO mall_cart (id, member_id, sku_id, num, shop_id, good_id, title, attr_name, attr_value) "
        "VALUES (7, 1, 103, 1, 1, 1, 'Shirt', '', '')");
    EXPECT_EQ(Add(1, 103, kEnglish)["code"], 2201);
    EXPECT_EQ(One("SELECT num FROM mall_cart WHERE id = 7"), "1");
    db_->Exec("DELETE FROM mall_cart");
}

TEST_F(CartTexts, AMemberWithoutAMemberRowAddsAndRaises) {
    for (int i = 0; i < 2; ++i) ASSERT_EQ(Add(9, 101, kEnglish)["code"], 0) << i;
    ASSERT_EQ(Add(9, 104, kEnglish)["code"], 0);
    EXPECT_EQ(Stored(9, 101), "Shirt|Colour;Size;|Red;L;|2");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_cart WHERE member_id = 9"), "2");
    db_->Exec("DELETE FROM mall_cart");
}

}  // namespace
}  // namespace carttexts
