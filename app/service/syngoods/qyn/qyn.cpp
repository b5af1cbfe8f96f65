/*
 * Fetches a store's goods from the platform in a fixed order: configuration, token, item pages,
 * then a category name for the items one by one. Configuration carries the state between these
 * steps, and its Token stays empty until getToken has answered, so the later calls depend on that
 * order. The calls go through requestJson and share one reply type. Failures are logged and
 * rethrown at several levels, so one failed request leaves several log lines and no partial list.
 */
#include "app/service/syngoods/qyn/qyn.h"

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/service/admin/syn.h"
#include "utility/httpclient/httpclient.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"

namespace syngoods::qyn {
namespace {

using Json = nlohmann::ordered_json;

// Sent with the page requests and also used by getGoods to work out how many pages there are, so
// both uses must keep the same value.
constexpr int kPageSize = 10;
constexpr int kCatPageSize = 100;
// A fixed order makes the page numbers cut the same sequence on successive requests.
constexpr const char* kOrderBy = "item_id:desc";

// Filled by InitConfig except for Token, which SynQynPlatGoods adds afterwards.
struct Configuration {
    std::string UserName;
    std::string Secret;
    std::string ApiUrl;
    std::string Token;
    int64_t StoreId = 0;
    std::vector<std::string> ConnectTo;  // the checked address of ApiUrl's host
};

// One shape serves the three endpoints: the token call reads Token, the item pages read TotalCount
// and Items, and the category call reads ItemCats.
struct Response {
    int Err = 0;
    std::string Data;
    std::string Msg;
    std::string Token;
    int ExpiresIn = 0;
    int TotalCount = 0;
    std::vector<Goods> Items;
    std::vector<Category> ItemCats;
    static constexpr auto fields = std::tuple{
        rec::Field{"Err", &Response::Err},
        rec::Field{"Data", &Response::Data},
        rec::Field{"Msg", &Response::Msg},
        rec::Field{"token", &Response::Token},
        rec::Field{"expires_in", &Response::ExpiresIn},
        rec::Field{"total_count", &Response::TotalCount},
        rec::Field{"items", &Response::Items},
        rec::Field{"itemcats", &Response::ItemCats},
    };
};

struct StoreData {
    std::string store_id;
    static constexpr auto fields = std::tuple{rec::Field{"store_id", &StoreData::store_id}};
};

// Joins pairs in the given order, so page_no 2 and page_size 10 give "page_no=2&page_size=10".
// Values are encoded but keys are not, so keys must be plain literals.
std::string Query(std::initializer_list<std::pair<const char*, std::string>> values) {
    std::string q;
    for (const auto& [k, v] : values) {
        if (!q.empty()) q += "&";
        q += std::string(k) + "=" + httpclient::UrlEncode(v);
    }
    return q;
}

// Posts the JSON body to url?query at the checked address and decodes the reply; the HTTP
// status and the reply's Err and Msg are not examined.
Response requestJson(const Configuration& cfg, const std::string& path, const std::string& query,
                     const Json& body) {
    httpclient::Request req;
    req.method = "POST";
    req.url = cfg.ApiUrl + path + "?" + query;
    req.headers.emplace_back("Content-Type", "application/json");
    req.body = body.dump();
    // The connection goes to the address that was checked for ApiUrl's host, so the two must come
    // from the same row.
    req.connectTo = cfg.ConnectTo;
    req.timeout = std::chrono::seconds(30);
    httpclient::Response res;
    try {
        res = httpclient::Do(req);
    } catch (const std::exception& e) {
        // Prints the exception's text without adding req.url, because the query there carries the
        // secret or the token. The flush brings the line out even when stdout is buffered.
        std::printf("Error sending request: %s\n", e.what());
        std::fflush(stdout);
        throw;
    }
    Response out;
    // A reply that cannot be decoded becomes an exception, so callers do not mistake it for an
    // empty page.
    if (auto r = rec::FromJsonText(res.body, out); !r) throw std::runtime_error("invalid reply: " + r.error);
    return out;
}

Configuration InitConfig(model::Context&, const entity::AdminSynConfig& row) {
    Configuration cfg;
    StoreData data;
    Json j = Json::parse(row.Data, nullptr, false);
    // Text that is not a JSON object gets a failed result of its own, so both kinds of bad data
    // take the same error path.
    auto r = j.is_object() ? rec::Decode(j, data) : rec::DecodeResult{"invalid JSON"};
    if (!r) {
        utility::Error("同步配置解析失败:" + r.error);
        throw std::runtime_error(r.error);
    }
    cfg.UserName = row.AppKey;
    cfg.Secret = row.AppSecret;
    cfg.ApiUrl = row.ApiUrl;
    // The store id arrives as text. If it does not parse as an integer it becomes 0, and the item
    // and category queries then ask for store_id:0.
    if (!rec::detail::ParseInt(data.store_id, cfg.StoreId)) cfg.StoreId = 0;
    cfg.ConnectTo = service::admin::Syn().Target(row.ApiUrl).ConnectTo;
    return cfg;
}

std::string getToken(model::Context&, const Configuration& cfg) {
    try {
        // The credentials travel twice, in the query and in the JSON body, so a change to one
        // belongs in the other too.
        Response r = requestJson(cfg, "/public/openapi/token/get",
                                 Query({{"api_id", cfg.UserName}, {"api_secret", cfg.Secret}}),
                                 Json{{"api_id", cfg.UserName}, {"api_secret", cfg.Secret}});
        return r.Token;
    } catch (const std::exception& e) {
        utility::Error(std::string("获取token失败:") + e.what());
        throw;
    }
}

// Query and body repeat the same five values, with page number and size as text in the query and
// as numbers in the body. Pages count from 1.
Response ItemPage(const Configuration& cfg, const std::string& query, int page) {
    return requestJson(cfg, "/rest/v1/item/get",
                       Query({{"token", cfg.Token},
                              {"query", query},
                              {"page_no", std::to_string(page)},
                              {"page_size", std::to_string(kPageSize)},
                              {"order_by", kOrderBy}}),
                       Json{{"token", cfg.Token},
                            {"query", query},
                            {"page_no", page},
                            {"page_size", kPageSize},
                            {"order_by", kOrderBy}});
}

GoodsList getGoods(model::Context&, const Configuration& cfg) {
    const std::string query = "store_id:" + std::to_string(cfg.StoreId) + ",on_shelves:1";
    Response first;
    try {
        // The first page is fetched outside the loop because its TotalCount decides how many more
        // are needed.
        first = ItemPage(cfg, query, 1);
    } catch (const std::exception& e) {
        utility::Error(std::string("拉取商品失败:") + e.what());
        throw;
    }
    utility::Info("商品总数TotalCount:" + std::to_string(first.TotalCount));
    // Moving the items out leaves the integer TotalCount readable for the test below.
    GoodsList goods = std::move(first.Items);
    if (first.TotalCount > kPageSize) {
        // Rounds up: 25 goods give (25 + 9) / 10 = 3 pages, so 2 and 3 are still fetched, while 20
        // give 29 / 10 = 2.
        int pages = (first.TotalCount + kPageSize - 1) / kPageSize;
        utility::Info("商品拉取次数:" + std::to_string(pages));
        for (int page = 2; page <= pages; ++page) {
            utility::Info("第" + std::to_string(page) + "页");
            try {
                Response r = ItemPage(cfg, query, page);
                for (auto& g : r.Items) goods.push_back(std::move(g));
            } catch (const std::exception& e) {
                utility::Error(std::string("循环拉取商品失败:") + e.what());
                // Rethrowing drops the pages gathered so far, which keeps the result all or none.
                throw;
            }
        }
    }
    return goods;
}

std::string getCategory(model::Context&, const Configuration& cfg, int64_t categoryId) {
    const std::string query =
        "store_id:" + std::to_string(cfg.StoreId) + ",cid:" + std::to_string(categoryId);
    try {
        Response r = requestJson(
            cfg, "/rest/v1/category/get",
            Query({{"token", cfg.Token}, {"query", query}, {"page_size", std::to_string(kCatPageSize)}}),
            Json{{"token", cfg.Token}, {"query", query}, {"page_no", 1}, {"page_size", kCatPageSize}});
        // With several matches the last one gives the name; with no match the name is empty, which
        // is not an error.
        return r.ItemCats.empty() ? std::string() : r.ItemCats.back().Name;
    } catch (const std::exception& e) {
        utility::Error(std::string("拉取分类失败:") + e.what());
        throw;
    }
}

}  // namespace

GoodsList SynQynPlatGoods(model::Context& ctx, const entity::AdminSynConfig& row) {
    utility::Info("开始同步蓝隼平台商品");
    Configuration cfg;
    try {
        cfg = InitConfig(ctx, row);
    } catch (const std::exception& e) {
        utility::Error(std::string("初始化配置失败:") + e.what());
        throw;
    }
    utility::Info("初始化配置信息");
    // Must come before getGoods and getCategory, which send cfg.Token with their requests.
    cfg.Token = getToken(ctx, cfg);
    try {
        GoodsList goods = getGoods(ctx, cfg);
        // Goods that share a category are looked up again one after another. A store with 100
        // goods costs 1 token request, 10 pages and 100 category requests, in sequence.
        for (auto& g : goods) {
            try {
                g.CategoryName = getCategory(ctx, cfg, g.CategoryId);
            } catch (const std::exception& e) {
                utility::Error(std::string("获取分类名称失败:") + e.what());
                // One failed lookup gives up the goods already fetched. It is logged in
                // getCategory, here and in the outer handler.
                throw;
            }
        }
        return goods;
    } catch (const std::exception& e) {
        utility::Error(std::string("拉取商品失败:") + e.what());
        throw;
    }
}

}  // namespace syngoods::qyn
