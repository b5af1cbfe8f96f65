// The shop worker: a shop-wide translation job fanned out into one job per goods, one for the
// categories and one per article.
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/dao/mall_articles.h"
#include "app/dao/mall_goods.h"
#include "app/model/entity/mall_articles.h"
#include "app/service/admin/transtask.h"
#include "app/service/kfkservice/trans/trans.h"
#include "boot/worker/aiworker/aiworker.h"
#include "db/error.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"

namespace worker::aiworker {
namespace {

constexpr int kShopLockKind = 4;
constexpr int64_t kShopWalkPage = 10;

// Hands every row of the shop in `table` to `job`, by ascending `idColumn`, a page of ten at a
// time (each page above the last id of the one before). Ends at the first empty page, at the
// first job that fails (quietly: the producer logs its own failure) or at a failed read
// (logged as `readLog` with the coded error).
template <class Row, class Dao, class IdOf, class Job>
void WalkShopRows(model::Context& ctx, const Dao& table, std::string_view idColumn, int64_t shopId,
                  const char* readLog, IdOf idOf, Job job) {
    int64_t after = 0;
    for (;;) {
        std::vector<Row> page;
        try {
            page = db::Mapped([&] {
                return table.Ctx(ctx)
                    .Fields(std::string(idColumn) + ", shop_id")
                    .Where("shop_id", shopId)
                    .WhereGT(idColumn, after)
                    .OrderAsc(idColumn)
                    .Limit(kShopWalkPage)
                    .template All<Row>();
            });
        } catch (const std::exception& e) {
            utility::Error(std::string(readLog) + e.what());
            return;
        }
        if (page.empty()) return;
        for (const auto& row : page) {
            try {
                job(row);
            } catch (const std::exception&) {
                return;
            }
        }
        after = idOf(page.back());
    }
}

}  // namespace

void ShopWorker(model::Context& ctx, const std::string& body) {
    kfkservice::trans::TaskShop msg;
    if (auto r = rec::FromJsonText(body, msg, rec::DecodeOptions{false}); !r) {
        utility::Error("ShopWorker_JSON_Unmarshal_Error:" + r.error);
        throw std::runtime_error(r.error);
    }
    auto& tasks = service::admin::TransTask();
    try {
        tasks.Lock(ctx, kShopLockKind, msg.ShopId, msg.ShopId, "");
    } catch (const std::exception& e) {
        utility::Info(e.what());
        return;
    }
    service::admin::TransUnlock unlock(tasks, ctx, kShopLockKind, msg.ShopId, msg.ShopId, "");

    WalkShopRows<entity::MallGoods>(
        ctx, dao::MallGoods, dao::MallGoods.Columns().GoodId, msg.ShopId, "ShopWorker 读取商品出错：",
        [](const entity::MallGoods& g) { return g.GoodId; },
        [&](const entity::MallGoods& g) { tasks.JobAddGood(ctx, g.ShopId, g.GoodId, msg.Lang); });
    try {
        tasks.JobAddCats(ctx, msg.ShopId, msg.Lang);
    } catch (const std::exception&) {
        // The item jobs go on without the categories' one.
    }
    WalkShopRows<entity::MallArticles>(
        ctx, dao::MallArticles, dao::MallArticles.Columns().ArticleId, msg.ShopId,
        "ShopWorker 读取文章出错：", [](const entity::MallArticles& a) { return a.ArticleId; },
        [&](const entity::MallArticles& a) {
            tasks.JobAddArticle(ctx, a.ShopId, static_cast<uint64_t>(a.ArticleId), msg.Lang);
        });
}

}  // namespace worker::aiworker
