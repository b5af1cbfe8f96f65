// The store side of the product import: the goods of a source are written through the system's
// own console API under server.domain, with the token of the merchant who started the import,
// so that every write passes the console's validation and permission checks. Only the shop
// category is made in process. Every call throws std::runtime_error (or httpclient::Error) on a
// failure the run must stop at.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/model/context.h"
#include "app/service/syngoods/public/public.h"

namespace syngoods::tarvo {

// server.domain with one trailing "/" removed, then "/admin" and the path. Each call logs "api"
// with the URL and "data" with the body or query (never the token), sends the token as the
// Authorization header exactly as given, on a connection of its own, and answers the reply
// body whatever the HTTP status. No server.domain: nothing is sent ("server.domain not set").
std::string MockHttpPost(model::Context& ctx, const std::string& path, const std::string& json,
                         const std::string& token);
std::string MockHttpGet(model::Context& ctx, const std::string& path,
                        const std::vector<std::pair<std::string, std::string>>& query,
                        const std::string& token);

// The terminated entries of sku_properties as (name, value); an entry of fewer than four
// ":"-separated fields is skipped with a log line.
std::vector<std::pair<std::string, std::string>> ParseSkuProperties(const std::string& text);

// Files the goods under the shop category of its category_name (made when missing).
int64_t AddCat(model::Context& ctx, int64_t shopId, const Goods& goods);
// Writes each goods item in order: category, goods (found again by platform and source id),
// SKUs, stock, tax rate. A goods-add reply with a code other than 0 stops with its message.
void AddGoods(model::Context& ctx, int64_t shopId, const GoodsList& goods, const std::string& token,
              const std::string& platform);
void AddSku(model::Context& ctx, int64_t shopId, const std::vector<Skus>& skus, int64_t goodId,
            const std::string& token);
void AddStock(model::Context& ctx, int64_t shopId, int64_t goodId, const std::vector<Skus>& skus,
              const std::string& token);
void AddRate(model::Context& ctx, int64_t shopId, int64_t goodId, const std::vector<Skus>& skus,
             const std::string& token);

}  // namespace syngoods::tarvo
