// The three sources on their own: the sourcing platform's pages and category names, the
// sku_properties entries, Shopify's variants, the Amazon stub's failure texts.
#include <gtest/gtest.h>

#include "app/service/syngoods/amazon/amazon.h"
#include "app/service/syngoods/qyn/qyn.h"
#include "app/service/syngoods/shopify/shopify.h"
#include "app/service/syngoods/tarvo/tarvo.h"
#include "tests/syngoods/syngoods_env.h"

namespace syngoodstest {
namespace {

// Builds a row in memory only, without the console's save and its url check, so each source has to
// cope with the url and data exactly as given. One set of credentials serves all three sources.
entity::AdminSynConfig Row(const std::string& type, const std::string& url, const std::string& data = "{}") {
    entity::AdminSynConfig row;
    row.ShopId = kShop;
    row.SynType = type;
    row.ApiUrl = url;
    row.AppKey = "partner";
    row.AppSecret = "s3cr&t";
    row.Token = "shpat_test";
    row.Data = data;
    return row;
}

// Runs the whole source against the fake platform. The number of item requests follows total_count
// in pages of ten: 10 needs one request, 11 needs two, 31 needs four. An absent or zero total
// still costs one request.
TEST_F(SynGoods, QynPagesAndCategoryNames) {
    struct Case {
        const char* what;
        // nullopt makes the fake leave total_count out of its answer, which is a different case
        // from sending 0.
        std::optional<int> total;
        size_t itemRequests;
    } cases[] = {
        {"absent", std::nullopt, 1}, {"zero", 0, 1}, {"ten", 10, 1}, {"eleven", 11, 2}, {"31", 31, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Moves the start of QynCalls to here, so the requests of earlier cases are not counted
        // again.
        Mark();
        {
            // The fake's handler takes the same mutex to read this state. The block must end
            // before the source is called, or the handler could not answer.
            std::lock_guard lk(qynMu_);
            qyn_.totalCount = c.total;
            qyn_.items =
                Json::array({{{"item_id", "1"}, {"category_id", 5}}, {{"item_id", "2"}, {"category_id", 6}}});
            // Two names for category 5 and none for 6: the last name wins, and a category without
            // an entry leaves the name empty instead of failing the item.
            qyn_.cats[5] = Json::array({{{"name", "first"}}, {{"name", "second"}}});
            qyn_.cats.erase(6);
        }
        auto goods =
            syngoods::qyn::SynQynPlatGoods(ctx_, Row("qyn", "https://qyn.test", R"({"store_id":"x"})"));
        // The fake hands out its items on page 1 only, so the count stays 2 however many further
        // pages are fetched.
        ASSERT_EQ(goods.size(), 2u);
        EXPECT_EQ(goods[0].CategoryName, "second");
        EXPECT_EQ(goods[1].CategoryName, "");
        auto items = QynCalls("/rest/v1/item/get");
        ASSERT_EQ(items.size(), c.itemRequests);
        // Pages count from 1, so the total of 31 must ask for 1, 2, 3 and 4 in that order.
        for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(Json::parse(items[i].body)["page_no"], i + 1);
        // store_id "x" reads as 0 in every query.
        EXPECT_EQ(Json::parse(items[0].body)["query"], "store_id:0,on_shelves:1");
        auto cats = QynCalls("/rest/v1/category/get");
        // One category request for each of the two items.
        ASSERT_EQ(cats.size(), 2u);
        EXPECT_EQ(Json::parse(cats[0].body)["query"], "store_id:0,cid:5");
        // The query travels twice, plain in the body and percent-encoded in the url, where %3A is
        // the colon and %2C the comma.
        EXPECT_NE(cats[0].target.find("query=store_id%3A0%2Ccid%3A5&page_size=100"), std::string::npos);
    }
    // Row data that is no JSON object fails the source before any request.
    Mark();
    // The text "nope" is not JSON at all, so there is no store_id to fall back from, unlike the
    // "x" above, which still sits in a valid object.
    EXPECT_THROW(syngoods::qyn::SynQynPlatGoods(ctx_, Row("qyn", "https://qyn.test", "nope")),
                 std::exception);
    // Mark has just hidden the token requests of the loop, so an empty list means this call did
    // not even ask for a token.
    EXPECT_TRUE(QynCalls("/public/openapi/token/get").empty());
    EXPECT_NE(Logs().find("同步配置解析失败"), std::string::npos);
}

TEST_F(SynGoods, SkuPropertyEntries) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // An entry counts only when a semicolon closes it and it has at least four fields; the third
    // and fourth become the pair. "1:2:Color:Red" has no semicolon and gives nothing, "1:2:Size;"
    // is too short and is skipped while the entry after it is still read, and a fifth field, as in
    // "1:2:a:b:c;", is ignored.
    struct Case {
        const char* text;
        Pairs pairs;
    } cases[] = {
        {"", {}},
        {"1:2:Color:Red", {}},
        {"1:2:Color:Red;1:3:Size", {{"Color", "Red"}}},
        {"1111:11:Color:Red;2222:12:Size:L;", {{"Color", "Red"}, {"Size", "L"}}},
        {"1:2:Size;3:4:Fit:Slim;", {{"Fit", "Slim"}}},
        {"1:2:a:b:c;", {{"a", "b"}}},
        {";;", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(syngoods::tarvo::ParseSkuProperties(c.text), c.pairs) << c.text;
}

TEST_F(SynGoods, ShopifyVariants) {
    using nlohmann::json;
    // A fourth option goes in although the variants carry values for three at most; "Extra" must
    // not show up in any property text.
    json options = json::array({{{"id", 1}, {"name", "Color"}},
                                {{"id", 2}, {"name", "Size"}},
                                {{"id", 3}, {"name", "Fit"}},
                                {{"id", 4}, {"name", "Extra"}}});
    json variants = json::array({{{"id", 11},
                                  {"product_id", 9},
                                  {"price", "19.90"},
                                  {"sku", "S-11"},
                                  {"barcode", "BC11"},
                                  {"inventory_quantity", 3},
                                  {"option1", "Red"},
                                  {"option2", "M"},
                                  {"option3", "Slim"}},
                                 {{"id", 12}, {"product_id", 9}, {"price", "5"}, {"option1", "Blue"}}});
    json images = json::array({{{"src", "https://cdn.test/a.png"}, {"variant_ids", {11}}},
                               {{"src", "https://cdn.test/b.png"}, {"variant_ids", {11}}}});
    // The first variant is complete. The second has no sku, barcode, stock, second or third
    // option, and no image naming its id 12, which exercises the fallbacks.
    auto skus = syngoods::shopify::handleSku(ctx_, variants, images, options);
    ASSERT_EQ(skus.size(), 2u);
    EXPECT_EQ(skus[0].SkuProperties, "1111:1:Color:Red;2222:2:Size:M;3333:3:Fit:Slim;");
    EXPECT_EQ(skus[0].ImgUrl, "https://cdn.test/b.png");  // the last image naming it
    EXPECT_EQ(skus[1].ImgUrl, "https://cdn.test/b.png");  // none of its own: the one before
    EXPECT_EQ(skus[0].SkuId, "11");
    EXPECT_EQ(skus[0].ItemId, "9");
    EXPECT_EQ(skus[0].SkuOuterId, "S-11");
    EXPECT_EQ(skus[0].BarCode, "BC11");
    // The price arrives as the text "19.90" and comes out as a number.
    EXPECT_DOUBLE_EQ(skus[0].SkuPrice, 19.9);
    EXPECT_EQ(skus[0].SkuStocks, 3);
    // An option without a value keeps its entry with an empty last field, so each sku has the same
    // three names in the same order.
    EXPECT_EQ(skus[1].SkuProperties, "1111:1:Color:Blue;2222:2:Size:;3333:3:Fit:;");
    // The names come from the options, so without options there are no entries, even though the
    // variants still carry values.
    EXPECT_EQ(syngoods::shopify::handleSku(ctx_, variants, images, json::array())[0].SkuProperties, "");
    // With the order reversed, variant 12 comes first and has neither an image of its own nor an
    // earlier one to take over, so the call must throw with exactly this text.
    try {
        syngoods::shopify::handleSku(ctx_, json::array({variants[1], variants[0]}), images, options);
        ADD_FAILURE() << "a first variant without an image";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "图片不存在");
    }

    // The product list of the shop's Admin API, at the checked address.
    shopifyReply_ = {200, json{{"products",
                                {{{"id", 9},
                                  {"title", "Mug"},
                                  {"body_html", "<p>mug</p>"},
                                  {"image", {{"src", "https://cdn.test/main.png"}}},
                                  {"images", images},
                                  {"options", options},
                                  {"variants", variants}}}}}
                              .dump()};
    // The url ends in a slash here, yet the request target checked below has a single one before
    // "admin".
    auto goods = syngoods::shopify::SynShopifyPlatGoods(ctx_, Row("shopify", "https://shop.myshopify.test/"));
    ASSERT_EQ(goods.size(), 1u);
    EXPECT_EQ(goods[0].ItemId, "9");
    EXPECT_EQ(goods[0].Title, "Mug");
    EXPECT_EQ(goods[0].Img, "https://cdn.test/main.png");
    EXPECT_EQ(goods[0].Description, "<p>mug</p>");
    // Neither the category nor the shelf state is in the reply above; the source fills in
    // "shopify" and 1 itself.
    EXPECT_EQ(goods[0].CategoryName, "shopify");
    EXPECT_EQ(goods[0].OnShelves, 1);
    EXPECT_EQ(goods[0].SkuList.size(), 2u);
    // The fake's list of requests grows over the suite, so the last one is the call just made.
    auto calls = shopifyFake_->Requests();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().target, "/admin/api/2024-01/products.json");
    EXPECT_EQ(calls.back().Header("X-Shopify-Access-Token"), "shpat_test");

    // A refused key must surface as an exception; an empty list would look like a shop without
    // products.
    shopifyReply_ = {401, R"({"errors":"[API] Invalid API key or access token"})"};
    EXPECT_THROW(syngoods::shopify::SynShopifyPlatGoods(ctx_, Row("shopify", "https://shop.myshopify.test")),
                 std::exception);
    // The host now resolves to loopback. This row never passed through the console's save, so the
    // source has to check the address itself at import time. The exception together with the
    // unchanged request count shows that nothing was sent to the shop.
    Answer("shop.myshopify.test", {{"127.0.0.1"}});
    const size_t before = shopifyFake_->Requests().size();
    EXPECT_THROW(syngoods::shopify::SynShopifyPlatGoods(ctx_, Row("shopify", "https://shop.myshopify.test")),
                 std::exception);
    EXPECT_EQ(shopifyFake_->Requests().size(), before);
}

TEST_F(SynGoods, AmazonStub) {
    // The text is searched in steps, and the first one that fails names the error: the status
    // code, then the body, then a body that parses to an object. "[1]" is valid JSON but no
    // object, so it ends like the HTML. When all steps pass, the status code and the errors are
    // joined into one JSON text.
    struct Text {
        const char* failure;
        const char* error;
    } texts[] = {
        {"connection refused", "未找到StatusCode"},
        {"StatusCode=403", "未找到Body"},
        {"StatusCode=500, Body=<html>", "解析Body失败"},
        {"StatusCode=500, Body=[1]", "解析Body失败"},
        {R"(StatusCode=403, Body={"errors":[{"code":"Unauthorized","message":"denied","details":""}]})",
         R"({"status_code":403,"errors":[{"code":"Unauthorized","message":"denied","details":""}]})"},
    };
    for (const auto& t : texts) EXPECT_EQ(syngoods::amazon::ErrorText(t.failure), t.error) << t.failure;

    // Folds the three outcomes into one string: empty for no goods, "goods" for some, otherwise
    // the exception's text.
    auto run = [&]() -> std::string {
        try {
            auto goods = syngoods::amazon::SynAmazonPlatGoods(ctx_, Row("amazon", ""));
            return goods.empty() ? "" : "goods";
        } catch (const std::exception& e) {
            return e.what();
        }
    };
    EXPECT_EQ(run(), "");
    auto calls = amazonFake_->Requests();
    ASSERT_FALSE(calls.empty());
    // The row's url is empty; keyword and marketplace come from the amazon section of the
    // fixture's config, with the space in "tea cup" sent as %20.
    EXPECT_EQ(calls.back().target,
              "/catalog/2022-04-01/items?keywords=tea%20cup&marketplaceIds=A1VC38T7YXB528");
    // The token too is the one from the config, not the "shpat_test" that Row puts in.
    EXPECT_EQ(calls.back().Header("x-amz-access-token"), "Atza|test");
    // The same shape as the last text above, but this time produced by a real HTTP reply passing
    // through the source.
    amazonReply_ = {403, R"({"errors":[{"code":"Unauthorized","message":"Access denied","details":""}]})"};
    EXPECT_EQ(
        run(),
        R"({"status_code":403,"errors":[{"code":"Unauthorized","message":"Access denied","details":""}]})");
    // With a body that is not JSON the status is lost: the text does not mention 503.
    amazonReply_ = {503, "<html>busy</html>"};
    EXPECT_EQ(run(), "解析Body失败");
}

}  // namespace
}  // namespace syngoodstest
