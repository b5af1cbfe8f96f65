/*
 * Runs a product import and looks after the merchant token it needs. KeepToken stores the token in
 * Redis and hands out a random reference; SynMain later trades that reference for the token, lists
 * the shop's connections, fetches goods from the matching platform and passes them to
 * tarvo::AddGoods. Rows are handled one after another and the first failure ends the run, while
 * goods added for earlier rows stay. The token's Redis entry is deleted when a run that found it
 * ends.
 */
#include "app/service/syngoods/syngoods.h"

#include <openssl/rand.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "app/service/admin/syn.h"
#include "app/service/redisservice/pool.h"
#include "app/service/syngoods/amazon/amazon.h"
#include "app/service/syngoods/qyn/qyn.h"
#include "app/service/syngoods/shopify/shopify.h"
#include "app/service/syngoods/tarvo/tarvo.h"
#include "utility/logger.h"

namespace syngoods {
namespace {

// Storing, reading and deleting build the key here, so they agree on it.
std::string TokenKey(const std::string& ref) { return "syn_goods_token:" + ref; }

// A reference is 64 hexadecimal digits; anything else is never looked up.
bool WellFormed(const std::string& ref) {
    // Upper-case digits are refused too, matching the lower-case alphabet KeepToken writes with.
    return ref.size() == 64 && std::all_of(ref.begin(), ref.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

std::string KeepToken(const std::string& token, int64_t ttlSeconds) {
    unsigned char b[32];
    if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("no random source for a token reference");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string ref;
    // Each byte gives two digits, high half first: 0xA7 becomes "a7", and 32 bytes make the 64
    // characters WellFormed asks for.
    for (unsigned char c : b) {
        ref.push_back(kHex[c >> 4]);
        ref.push_back(kHex[c & 15]);
    }
    const std::string key = TokenKey(ref);
    // Redis rejects an expiry of zero or less, so a ttlSeconds of 0 or -5 is raised to 1. Setting
    // the expiry in the same command leaves no moment at which the token is stored without one.
    auto r = redisservice::DefaultPool()->Command("SET", redisservice::Key{key}, token, "EX",
                                                  std::max<int64_t>(1, ttlSeconds));
    // Without this the caller would get a reference that has no token behind it.
    if (r.IsError()) throw std::runtime_error(r.str);
    return ref;
}

std::optional<std::string> TokenOf(const std::string& ref) {
    if (!WellFormed(ref)) return std::nullopt;
    const std::string key = TokenKey(ref);
    auto r = redisservice::DefaultPool()->Command("GET", redisservice::Key{key});
    // An error reply is treated like a missing key, so the caller cannot tell them apart.
    // Exceptions from the pool pass through to the caller.
    if (r.IsNil() || r.IsError()) return std::nullopt;
    return r.Text();
}

void ForgetToken(const std::string& ref) {
    if (!WellFormed(ref)) return;
    const std::string key = TokenKey(ref);
    // The reply is not examined; an entry that was not deleted still goes when its expiry is
    // reached.
    redisservice::DefaultPool()->Command("DEL", redisservice::Key{key});
}

void SynMain(model::Context& ctx, int64_t shopId, const std::string& tokenRef) {
    utility::Info("同步商品主入口");
    std::optional<std::string> token;
    try {
        token = TokenOf(tokenRef);
    } catch (const std::exception& e) {
        utility::Error(std::string("同步令牌读取失败:") + e.what());
        // Returns before the Forget guard exists, so the stored token stays until it expires.
        return;
    }
    if (!token) {
        utility::Info("同步令牌不存在或已过期");
        return;
    }
    // Deletes the reference on whichever return follows. The handler is needed because an
    // exception leaving a destructor would terminate the process. The run keeps working with its
    // own copy in token.
    struct Forget {
        const std::string& ref;
        ~Forget() {
            try {
                ForgetToken(ref);
            } catch (const std::exception& e) {
                utility::Error(std::string("同步令牌删除失败:") + e.what());
            }
        }
    } forget{tokenRef};

    nlohmann::json reply;
    try {
        reply =
            nlohmann::json::parse(tarvo::MockHttpPost(ctx, "/synconfig/list", "", *token), nullptr, false);
    } catch (const std::exception&) {
        return;  // the list could not be read: the run ends without a line of its own
    }
    if (!reply.is_object()) return;
    // Points into reply, which must stay alive and unchanged while the loop below runs.
    const nlohmann::json* list = nullptr;
    if (auto d = reply.find("data"); d != reply.end() && d->is_object())
        if (auto l = d->find("list"); l != d->end() && l->is_array()) list = &*l;
    if (!list || list->empty()) {
        utility::Info("不存在配置信息");
        return;
    }

    for (const auto& listed : *list) {
        // The contains test comes first because operator[] on a const object requires the key to
        // exist. An entry that is no object yields an empty type and is skipped.
        std::string synType = listed.contains("syn_type") && listed["syn_type"].is_string()
                                  ? listed["syn_type"].get<std::string>()
                                  : "";
        if (synType != "amazon" && synType != "shopify" && synType != "qyn") continue;
        // A missing or non-integer id becomes 0, which skips the read below and leaves rows empty,
        // so the entry is passed over.
        int64_t id =
            listed.contains("id") && listed["id"].is_number_integer() ? listed["id"].get<int64_t>() : 0;
        // The list answers the secrets masked; the row itself is read in process.
        std::vector<entity::AdminSynConfig> rows;
        try {
            if (id > 0) rows = service::admin::Syn().List(ctx, shopId, id);
        } catch (const std::exception& e) {
            utility::Error(std::string("读取配置失败:") + e.what());
            return;
        }
        if (rows.empty()) continue;  // deleted since it was listed
        const entity::AdminSynConfig& row = rows.front();

        GoodsList goods;
        // The fetch finishes before anything of this row is stored, so a source that fails halfway
        // adds nothing for it.
        try {
            if (synType == "amazon")
                goods = amazon::SynAmazonPlatGoods(ctx, row);
            else if (synType == "shopify")
                goods = shopify::SynShopifyPlatGoods(ctx, row);
            else
                goods = qyn::SynQynPlatGoods(ctx, row);
        } catch (const std::exception& e) {
            if (synType == "amazon")
                utility::Error(std::string("同步亚马逊平台商品失败:") + e.what());
            else if (synType == "shopify")
                utility::Error(e.what());
            else
                utility::Error(std::string("同步蓝隼平台商品失败:") + e.what());
            return;
        }
        try {
            // Stores this row's goods before the next row is read; a failure here also leaves the
            // remaining rows unprocessed.
            tarvo::AddGoods(ctx, shopId, goods, *token, synType);
        } catch (const std::exception& e) {
            utility::Error(std::string("入库商品失败:") + e.what());
            return;
        }
    }
}

}  // namespace syngoods
