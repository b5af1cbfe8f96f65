/*
 * Writes source goods into the shop through console HTTP calls. AddGoods drives the run and takes
 * each item through category, goods, SKUs, stock and tax rate before the next one starts. The
 * good_id from the /good/add reply links the steps: AddSku files the SKUs under it, then AddStock
 * and AddRate read them back through StoredSkus to learn their sku_id, so AddSku has to run first.
 * Replies share one envelope, opened by Decode where the code is judged by the caller and by
 * DataOrThrow where a non-zero code ends the run. An exception leaves the writes already made in
 * place.
 */
#include "app/service/syngoods/tarvo/tarvo.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/form/adminForm/goods.h"
#include "app/form/adminForm/sku.h"
#include "app/model/catalogue.h"
#include "app/service/admin/cats.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/httpclient/httpclient.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace syngoods::tarvo {
namespace {

using Json = nlohmann::ordered_json;

// The console's reply envelope; a body that is not a JSON object is an error.
struct Envelope {
    int64_t code = 0;
    std::string message;
    Json data;
};

Envelope Decode(const std::string& body) {
    Json j = Json::parse(body, nullptr, false);
    // With exceptions switched off, unparsable text gives a discarded value, which is no object
    // either, so both cases end in this throw. The quoted body is cut to 200 bytes.
    if (!j.is_object()) throw std::runtime_error("invalid console reply: " + body.substr(0, 200));
    Envelope e;
    // A field that is absent or of another type keeps its default, so a reply without an integer
    // code counts as code 0.
    if (auto it = j.find("code"); it != j.end() && it->is_number_integer()) e.code = it->get<int64_t>();
    if (auto it = j.find("message"); it != j.end() && it->is_string()) e.message = it->get<std::string>();
    if (auto it = j.find("data"); it != j.end()) e.data = *it;
    return e;
}

// The reply's data, or its message as the error when the code is not 0.
Json DataOrThrow(const std::string& body) {
    Envelope e = Decode(body);
    if (e.code != 0) throw std::runtime_error(e.message);
    return e.data;
}

// Answers 0 for a missing key, a non-number or a non-object; a fractional number is cut towards
// zero, so 12.9 gives 12.
int64_t IntAt(const Json& obj, const char* key) {
    if (!obj.is_object()) return 0;
    auto it = obj.find(key);
    if (it == obj.end()) return 0;
    if (it->is_number_integer()) return it->get<int64_t>();
    if (it->is_number()) return static_cast<int64_t>(it->get<double>());
    return 0;
}

// Answers empty text for a missing or non-string value, so in the SKU matching a stored SKU
// without a barcode equals a source SKU whose barcode is empty.
std::string TextAt(const Json& obj, const char* key) {
    if (!obj.is_object()) return {};
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The path must bring its own leading slash, as none is inserted: base "host/" with "/good/add"
// gives "host/admin/good/add".
std::string ConsoleUrl(const std::string& path) {
    std::string base = cfgutil::Get("server.domain");
    if (base.empty()) {
        utility::Error("server.domain not set");
        throw std::runtime_error("server.domain not set");
    }
    if (base.back() == '/') base.pop_back();
    return base + "/admin" + path;
}

// The token is added only here, after the callers have logged the request. The 60 s limit counts
// per call, so a whole import may take much longer.
std::string Send(httpclient::Request req, const std::string& token) {
    req.headers.emplace_back("Authorization", token);
    req.keepAlive = false;
    req.timeout = std::chrono::seconds(60);
    return httpclient::Do(req).body;
}

// A console write whose reply is only logged; a reply that is no envelope is an error.
void PostAndLog(model::Context& ctx, const std::string& path, const Json& body, const std::string& token,
                const char* what) {
    std::string reply = MockHttpPost(ctx, path, body.dump(), token);
    // Called only for its throw on a malformed reply; the code is not looked at, so a refusal by
    // the console is logged and the run goes on.
    Decode(reply);
    utility::Info(std::string(what) + ":" + reply);
}

// The stored SKUs of the goods (sku_id, barcode, out_id) from its detail.
Json StoredSkus(model::Context& ctx, int64_t goodId, const std::string& token) {
    Json data =
        DataOrThrow(MockHttpPost(ctx, "/good/info", Json{{"good_id", goodId}, {"view_id", 0}}.dump(), token));
    // Data without a "skus" array becomes an empty array, so the callers' loops simply have
    // nothing to do.
    if (data.is_object())
        if (auto it = data.find("skus"); it != data.end() && it->is_array()) return *it;
    return Json::array();
}

}  // namespace

std::string MockHttpPost(model::Context&, const std::string& path, const std::string& json,
                         const std::string& token) {
    httpclient::Request req;
    req.method = "POST";
    req.url = ConsoleUrl(path);
    utility::Info("api:" + req.url);
    utility::Info("data:" + json);
    req.body = json;
    if (!json.empty()) req.headers.emplace_back("Content-Type", "application/json");
    return Send(std::move(req), token);
}

std::string MockHttpGet(model::Context&, const std::string& path,
                        const std::vector<std::pair<std::string, std::string>>& query,
                        const std::string& token) {
    std::string q;
    for (const auto& [k, v] : query) {
        // The separator goes before each pair but the first: shop_id 7 alone gives "shop_id=7",
        // and a second pair would follow after "&".
        if (!q.empty()) q += "&";
        q += httpclient::UrlEncode(k) + "=" + httpclient::UrlEncode(v);
    }
    httpclient::Request req;
    req.url = ConsoleUrl(path) + "?" + q;
    utility::Info("api:" + req.url);
    utility::Info("data:" + q);
    return Send(std::move(req), token);
}

// Takes the third and fourth field of each entry. "1:10:Color:Red;2:20:Size:L" yields only (Color,
// Red), because the last entry has no closing ";". Further fields are dropped: "1:10:Size:4:3;"
// yields (Size, 4).
std::vector<std::pair<std::string, std::string>> ParseSkuProperties(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    // The step to the next entry sits in the loop header, so the "continue" for a short entry
    // still moves on.
    for (size_t end = text.find(';'); end != std::string::npos;
         start = end + 1, end = text.find(';', start)) {
        std::string entry = text.substr(start, end - start);
        std::vector<std::string> parts;
        size_t from = 0;
        for (size_t c = entry.find(':'); c != std::string::npos; from = c + 1, c = entry.find(':', from))
            parts.push_back(entry.substr(from, c - from));
        // The rest after the last ":" is a field too, possibly an empty one: "1:10:Color:" has
        // four fields and gives an empty value.
        parts.push_back(entry.substr(from));
        if (parts.size() < 4) {
            utility::Info("sku_properties entry skipped:" + entry);
            continue;
        }
        out.emplace_back(parts[2], parts[3]);
    }
    return out;
}

int64_t AddCat(model::Context& ctx, int64_t shopId, const Goods& goods) {
    model::CatDetail cat;
    cat.shop_id = shopId;
    cat.name = goods.CategoryName;
    try {
        return service::admin::Cats().Add(ctx, cat);
    } catch (const std::exception& e) {
        // Logged and passed on with its type unchanged; AddGoods catches it too, so one failure
        // appears twice in the log.
        utility::Error(std::string("入库Cat信息失败:") + e.what());
        throw;
    }
}

void AddGoods(model::Context& ctx, int64_t shopId, const GoodsList& goods, const std::string& token,
              const std::string& platform) {
    for (const auto& g : goods) {
        utility::Info("开始处理商品信息:" + g.Title);
        int64_t catId = 0;
        try {
            catId = AddCat(ctx, shopId, g);
        } catch (const std::exception& e) {
            utility::Error(std::string("入库Cat信息失败:") + e.what());
            throw;
        }
        utility::Info("分类添加完成:" + g.CategoryName);

        adminForm::GoodAddReq add;
        add.cat_id = catId;
        add.from_platform = platform;
        // An ItemId that ParseInt rejects is sent as source id 0, and the item is still imported.
        if (!rec::detail::ParseInt(g.ItemId, add.from_good_id)) add.from_good_id = 0;
        add.shop_id = shopId;
        add.title = g.Title;
        add.desc = g.Description;
        add.image_url = g.Img;
        add.image_url_1 = g.Img1;
        add.image_url_2 = g.Img2;
        add.image_url_3 = g.Img3;
        add.image_url_4 = g.Img4;
        add.slug = g.Title;
        add.on_shelves = g.OnShelves;
        add.sub_title = g.Note;
        add.weight = g.Weight;
        Json data = DataOrThrow(MockHttpPost(ctx, "/good/add", rec::ToJson(add).dump(), token));
        // The console's own id, not the source's ItemId; the three steps below write under it.
        int64_t goodId = IntAt(data, "good_id");
        utility::Info("商品信息处理完成:" + g.Title);
        utility::Info("商品sku处理开始:" + g.Title);

        try {
            AddSku(ctx, shopId, g.SkuList, goodId, token);
        } catch (const std::exception& e) {
            utility::Error(std::string("入库sku信息失败:") + e.what());
            throw;
        }
        utility::Info("商品sku处理完成");
        utility::Info("商品库存处理开始");
        try {
            // Needs the SKUs that AddSku has just filed, since sku_id is known only from reading
            // the goods back.
            AddStock(ctx, shopId, goodId, g.SkuList, token);
        } catch (const std::exception& e) {
            utility::Error(std::string("入库库存信息失败:") + e.what());
            throw;
        }
        utility::Info("库存信息处理完成");
        utility::Info("商品税率处理开始");
        try {
            AddRate(ctx, shopId, goodId, g.SkuList, token);
        } catch (const std::exception& e) {
            utility::Error(std::string("入库税率信息失败:") + e.what());
            throw;
        }
        utility::Info("商品税率处理完成");
    }
}

// Removes the properties the goods already have, then creates a property and a value for each pair
// of each SKU, and finally sends all SKUs in one /sku/add request that refers to those ids.
void AddSku(model::Context& ctx, int64_t shopId, const std::vector<Skus>& skus, int64_t goodId,
            const std::string& token) {
    Json props = DataOrThrow(
        MockHttpPost(ctx, "/sku/props/list", Json{{"good_id", goodId}, {"view_id", 0}}.dump(), token));
    if (props.is_object())
        if (auto it = props.find("props"); it != props.end() && it->is_array())
            for (const auto& p : *it)
                MockHttpPost(ctx, "/sku/prop/delete",
                             Json{{"good_id", goodId}, {"prop_id", IntAt(p, "prop_id")}}.dump(), token);

    adminForm::SkuAddReq add;
    add.shop_id = shopId;
    add.good_id = goodId;
    for (const auto& sku : skus) {
        service::admin::SkuAddParam param;
        // A name shared by several SKUs is posted again for each of them, and the pair uses the id
        // from that very reply. The order of the pairs in the text is kept in prop_ids.
        for (const auto& [name, value] : ParseSkuProperties(sku.SkuProperties)) {
            Json prop =
                Decode(
                    MockHttpPost(
                        ctx, "/sku/props/add",
                        Json{{"good_id", goodId}, {"view_id", 0}, {"prop_id", 0}, {"prop_name", name}}.dump(),
                        token))
                    .data;
            // A missing or negative id becomes 0: a reply with prop_id -1 is used as 0.
            int64_t propId = std::max<int64_t>(0, IntAt(prop, "prop_id"));
            // Has to follow the property call, because the value is filed under the propId taken
            // from its reply.
            Json val = Decode(MockHttpPost(ctx, "/sku/value/add",
                                           Json{{"good_id", goodId},
                                                {"view_id", 0},
                                                {"prop_id", propId},
                                                {"prop_value", value},
                                                {"ai", 0}}
                                               .dump(),
                                           token))
                           .data;
            int64_t valueId = std::max<int64_t>(0, IntAt(val, "value_id"));
            service::admin::PropId pair;
            pair.prop_id = propId;
            pair.value_id = valueId;
            param.prop_ids.push_back(pair);
        }
        param.price = sku.SkuPrice;
        param.out_id = sku.SkuOuterId;
        param.barcode = sku.BarCode;
        param.tax_rate = sku.TaxRate;
        param.sku_image = sku.ImgUrl;
        add.skus_data.push_back(std::move(param));
    }
    std::string reply = MockHttpPost(ctx, "/sku/add", rec::ToJson(add).dump(), token);
    utility::Info("AddSkuResp:" + reply);
}

// Puts the stock of each matching SKU into the first warehouse the console lists for the shop;
// without a warehouse it returns and the import carries on.
void AddStock(model::Context& ctx, int64_t shopId, int64_t goodId, const std::vector<Skus>& skus,
              const std::string& token) {
    // The console answers a shop without warehouses with NO_DATA: that is the empty list.
    Envelope read = Decode(MockHttpGet(ctx, "/warehouse/read", {{"shop_id", std::to_string(shopId)}}, token));
    // Has to come before the general check, which would otherwise turn a shop without warehouses
    // into a failed import.
    if (read.code == xerror::NO_DATA.Code()) return;
    if (read.code != 0) throw std::runtime_error(read.message);
    const Json& houses = read.data;
    // The order of the tests matters: "list" may be read from a const object only once it is known
    // to exist, and front() needs a non-empty array.
    if (!houses.is_object() || !houses.contains("list") || !houses["list"].is_array() ||
        houses["list"].empty())
        return;
    const Json& first = houses["list"].front();
    uint64_t warehouseId = 0;
    if (auto it = first.find("warehouse_id"); it != first.end() && it->is_number_integer())
        warehouseId = it->get<uint64_t>();
    // Each stored SKU is compared with each source SKU, and both barcode and out_id must agree. A
    // SKU without a partner is passed over without an error, while two source SKUs with the same
    // pair both post for the same sku_id.
    for (const auto& stored : StoredSkus(ctx, goodId, token))
        for (const auto& sku : skus)
            if (TextAt(stored, "barcode") == sku.BarCode && TextAt(stored, "out_id") == sku.SkuOuterId)
                PostAndLog(ctx, "/warehouse/stock/create",
                           Json{{"shop_id", shopId},
                                {"ware_house_id", warehouseId},
                                {"sku_id", IntAt(stored, "sku_id")},
                                {"stock_quantity", sku.SkuStocks}},
                           token, "添加库存返回信息");
}

void AddRate(model::Context& ctx, int64_t, int64_t goodId, const std::vector<Skus>& skus,
             const std::string& token) {
    // Reads the stored SKUs afresh and matches them as AddStock does; a source SKU with a tax rate
    // of 0 or less gets no record.
    for (const auto& stored : StoredSkus(ctx, goodId, token))
        for (const auto& sku : skus)
            if (sku.TaxRate > 0 && TextAt(stored, "barcode") == sku.BarCode &&
                TextAt(stored, "out_id") == sku.SkuOuterId)
                PostAndLog(ctx, "/tax_rate/create",
                           Json{{"id", 0},
                                {"sku_id", IntAt(stored, "sku_id")},
                                {"country_code", "CN"},
                                {"StateCode", ""},
                                {"tax", sku.TaxRate}},
                           token, "添加税率返回信息");
}

}  // namespace syngoods::tarvo
