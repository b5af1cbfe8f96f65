/*
 * Reads one reply of a shop's products and turns it into goods with their SKUs.
 * SynShopifyPlatGoods checks the address, sends the request and walks the products, leaving the
 * variants to handleSku. The small JSON readers turn absent or wrongly typed fields into empty
 * values, so an incomplete product does not throw by itself; a missing variant image does, and
 * that ends the whole fetch.
 */
#include "app/service/syngoods/shopify/shopify.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/service/admin/syn.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/datetime.h"
#include "utility/httpclient/httpclient.h"

namespace syngoods::shopify {
namespace {

using Json = nlohmann::json;

// Integers come back as decimal text, so an id of 7 gives "7". Null, booleans, arrays and objects
// give an empty string.
std::string Text(const Json& obj, const char* key) {
    if (!obj.is_object()) return {};
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
    if (it->is_number()) return it->dump();
    return {};
}

// A number written as a string counts as absent and gives 0.
int64_t Int(const Json& obj, const char* key) {
    if (!obj.is_object()) return 0;
    auto it = obj.find(key);
    return it != obj.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

// Answers a reference into obj, so obj must outlive its use. The static empty array gives the
// fallback a lifetime that is long enough.
const Json& List(const Json& obj, const char* key) {
    static const Json empty = Json::array();
    if (!obj.is_object()) return empty;
    auto it = obj.find(key);
    return it != obj.end() && it->is_array() ? *it : empty;
}

}  // namespace

std::vector<Skus> handleSku(model::Context&, const Json& variants, const Json& images, const Json& options) {
    static const char* const kPrefix[] = {"1111:", "2222:", "3333:"};
    static const char* const kOption[] = {"option1", "option2", "option3"};
    std::vector<Skus> out;
    // Declared outside the variant loop so that a variant without an image inherits the previous
    // one's. If image A names variant 11 and nothing names 12, both get A.
    std::string src;
    for (const auto& v : variants) {
        const int64_t variantId = Int(v, "id");
        // There is no break on a match, so a later image naming the same variant replaces an
        // earlier one.
        for (const auto& img : images)
            for (const auto& named : List(img, "variant_ids"))
                if (named.is_number_integer() && named.get<int64_t>() == variantId) src = Text(img, "src");
        if (src.empty()) throw std::runtime_error("图片不存在");
        std::string props;
        size_t n = 0;
        for (const auto& o : options) {
            // Stops before n runs past the three entries of kPrefix and kOption.
            if (n == 3) break;
            // For a first option with id 7, name Size and variant value L this appends
            // "1111:7:Size:L;". The closing semicolon matters, as text after the last one is
            // dropped.
            props += std::string(kPrefix[n]) + Text(o, "id") + ":" + Text(o, "name") + ":" +
                     Text(v, kOption[n]) + ";";
            ++n;
        }
        Skus sku;
        sku.SkuId = std::to_string(variantId);
        sku.ItemId = std::to_string(Int(v, "product_id"));
        sku.ImgUrl = src;
        sku.BarCode = Text(v, "barcode");
        sku.SkuOuterId = Text(v, "sku");
        sku.SkuProperties = props;
        // stod throws on empty or non-numeric text, and the price then becomes 0 instead of ending
        // the import.
        try {
            sku.SkuPrice = std::stod(Text(v, "price"));
        } catch (const std::exception&) {
            sku.SkuPrice = 0;
        }
        sku.SkuStocks = static_cast<int>(Int(v, "inventory_quantity"));
        out.push_back(std::move(sku));
    }
    return out;
}

GoodsList SynShopifyPlatGoods(model::Context& ctx, const entity::AdminSynConfig& row) {
    service::admin::SynTarget target = service::admin::Syn().Target(row.ApiUrl);
    std::string base = target.Url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::string version = cfgutil::Get("shopify.apiVersion");
    if (version.empty()) version = kDefaultApiVersion;

    httpclient::Request req;
    req.url = base + "/admin/api/" + httpclient::UrlEncode(version) + "/products.json";
    req.headers.emplace_back("X-Shopify-Access-Token", row.Token);
    req.headers.emplace_back("Accept", "application/json");
    // Connects to the address Target checked, while the URL keeps the shop's host.
    req.connectTo = target.ConnectTo;
    req.timeout = std::chrono::seconds(30);
    httpclient::Response res = httpclient::Do(req);
    if (res.status < 200 || res.status >= 300)
        throw std::runtime_error("shopify products: HTTP " + std::to_string(res.status));
    Json body = Json::parse(res.body, nullptr, false);
    if (!body.is_object()) throw std::runtime_error("shopify products: invalid reply");

    GoodsList goods;
    // A reply without a products array runs this loop zero times and gives an empty list.
    for (const auto& p : List(body, "products")) {
        Goods g;
        g.SkuList = handleSku(ctx, List(p, "variants"), List(p, "images"), List(p, "options"));
        g.ItemId = std::to_string(Int(p, "id"));
        g.Title = Text(p, "title");
        // A null image is not an object, so Text leaves Img empty.
        if (auto it = p.find("image"); it != p.end()) g.Img = Text(*it, "src");
        g.Description = Text(p, "body_html");
        g.CategoryName = "shopify";
        g.OnShelves = 1;
        // This is the time of the import, not a date taken from the product.
        g.CreatedAt = utility::DateTime::Now().Format();
        goods.push_back(std::move(g));
    }
    return goods;
}

}  // namespace syngoods::shopify
