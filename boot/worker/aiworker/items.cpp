// The four item workers: goods, articles, a shop's categories and a shop's article categories.
// They share one road (ItemRoad) and differ only where the road says so.
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/dao/mall_articles.h"
#include "app/dao/mall_goods.h"
#include "app/dao/mall_shop_view.h"
#include "app/dao/mall_trans_task.h"
#include "app/dao/mall_trans_task_unique.h"
#include "app/service/admin/transtask.h"
#include "app/service/kfkservice/trans/trans.h"
#include "boot/worker/aiworker/aiworker.h"
#include "db/error.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"
#include "utility/timeutil/timeutil.h"

namespace worker::aiworker {
namespace {

// What one item worker does along the common road; a null text is a log line the worker does
// not write (or, for the balance, a log of its own it does not write).
struct ItemRoad {
    int xtype = 0;  // the tasks' xtype, the lock kind and the batch's task_type
    int64_t shopId = 0;
    int64_t itemId = 0;  // goods or article id, or the shop id for the category lists
    std::string lang;
    std::string time;
    int64_t maxWait = 0;  // ages 1..maxWait are waited out; 0: never waits
    const char* waitLog = nullptr;
    bool checkBalance = false;
    const char* balanceLog = nullptr;
    const char* viewsLog = nullptr;
    // Records the item's texts as tasks in the language; false skips the view.
    std::function<bool(model::Context&, const std::string& lang)> record;
    // Null: a failure to make the unique texts is ignored; else it is logged and skips the view.
    const char* uniqueLog = nullptr;
    const char* reuseLog = nullptr;    // before a text translated before is written back
    const char* pendingLog = nullptr;  // when a text joins the batch
    const char* queueLog = nullptr;    // the batch could not be queued
    const char* emptyLog = nullptr;    // nothing to translate in a language
    bool emptyLogNamesItem = false;    // the empty log names the item id after the shop id
};

std::string Num(int64_t n) { return std::to_string(n); }

// The message's age in whole seconds; none when it carries no readable time.
std::optional<int64_t> MessageAge(const std::string& time) {
    auto t = utility::DateTime::Parse(time);
    if (!t) return std::nullopt;
    return timeutil::NowUTC().unix - t->unix;
}

// Writes back the texts of one view language that were translated before and queues the rest.
void HandleLanguage(model::Context& ctx, const ItemRoad& road, const std::string& lang) {
    auto& tasks = service::admin::TransTask();
    if (!road.record(ctx, lang)) return;
    try {
        dao::MallTransTaskUnique.UniqueTransTask(ctx, road.xtype, road.itemId, lang);
    } catch (const std::exception& e) {
        if (road.uniqueLog) {
            utility::Error(std::string(road.uniqueLog) + " " + e.what());
            return;
        }
    }
    std::vector<entity::MallTransTaskUnique> batch;
    for (const auto& task : dao::MallTransTask.GetTransTaskByXtypeXid(ctx, road.xtype, road.itemId, lang)) {
        // The unique text UniqueTransTask gave the task; a task without one (or whose row cannot
        // be read) has nothing to be translated with and is left out.
        std::optional<entity::MallTransTaskUnique> unique;
        try {
            auto found =
                dao::MallTransTaskUnique.GetTransTaskByShopIdMd5Lang(ctx, task.ShopId, task.Md5, task.Lang);
            if (!found.Err) unique = std::move(found.Row);
        } catch (const std::exception& e) {
            utility::Error("GetTransTaskByShopIdMd5Lang err: task " + Num(task.Id) + " " + e.what());
            continue;
        }
        if (!unique) {
            utility::Error("GetTransTaskByShopIdMd5Lang: no unique text for task " + Num(task.Id));
            continue;
        }
        if (unique->Status == 1) {
            if (road.reuseLog) utility::Info(road.reuseLog);
            dao::MallTransTask.UpdateSubFromTransTask(ctx, task, *unique);
        } else {
            if (road.pendingLog) utility::Info(road.pendingLog);
            batch.push_back(std::move(*unique));
        }
    }
    if (batch.empty()) {
        std::string line = std::string(road.emptyLog) + " " + Num(road.shopId);
        if (road.emptyLogNamesItem) line += " " + Num(road.itemId);
        utility::Info(line + " " + lang);
        return;
    }
    try {
        tasks.JobAddWords(ctx, road.shopId, road.xtype, road.itemId, lang, batch);
    } catch (const std::exception& e) {
        utility::Error(std::string(road.queueLog) + e.what());
        throw;
    }
}

// Steps from the item lock on: lock, age wait, balance, views, then each target language.
void RunItemRoad(model::Context& ctx, const ItemRoad& road) {
    auto& tasks = service::admin::TransTask();
    try {
        tasks.Lock(ctx, road.xtype, road.itemId, road.shopId, "");
    } catch (const std::exception& e) {
        utility::Error(e.what());
        return;
    }
    service::admin::TransUnlock unlock(tasks, ctx, road.xtype, road.itemId, road.shopId, "");

    if (road.maxWait > 0) {
        if (auto age = MessageAge(road.time); age && *age >= 1 && *age <= road.maxWait) {
            utility::Info(std::string(road.waitLog) + " " + Num(*age) + "秒");
            timeutil::Sleep(*age);
        }
    }
    if (road.checkBalance) {
        try {
            tasks.CheckShopMoney(ctx, road.shopId);
        } catch (const std::exception& e) {
            if (road.balanceLog) utility::Error(std::string(road.balanceLog) + e.what());
            throw;
        }
    }
    std::optional<std::vector<entity::MallShopView>> views;
    try {
        views = dao::MallShopView.GetShopAllAutoTransView(ctx, road.shopId, road.lang);
    } catch (const std::exception& e) {
        if (road.viewsLog) utility::Error(std::string(road.viewsLog) + e.what());
        throw;
    }
    if (!views) return;
    for (const auto& view : *views) {
        // The default view holds the source texts.
        if (view.IsDefault == 1) continue;
        HandleLanguage(ctx, road, view.Language);
    }
}

// Whether the item row belongs to the message's shop; a message naming another shop's item is
// logged and dropped, so that no merchant can write over another shop's views.
template <class Dao>
bool ItemOfShop(model::Context& ctx, const Dao& table, std::string_view idColumn, int64_t itemId,
                int64_t shopId, const char* what) {
    auto owner =
        db::Mapped([&] { return table.Ctx(ctx).Where(idColumn, itemId).template Value<int64_t>("shop_id"); });
    if (owner && *owner == shopId) return true;
    utility::Error(std::string(what) + " shop " + Num(shopId) + " item " + Num(itemId) + " owner " +
                   (owner ? Num(*owner) : std::string("none")));
    return false;
}

// The category-list workers: the body decoded (a failure logged as `decodeLog` and thrown), then
// one road for the shop with no AI flag, wait or balance. `road` brings the worker's log texts;
// a failure to record the lists is ignored (what was recorded is translated).
using ListMaker = void (dao::MallTransTaskDao::*)(model::Context&, int64_t, const std::string&) const;
void RunShopListRoad(model::Context& ctx, const std::string& body, const char* decodeLog, int xtype,
                     ListMaker makeTasks, ItemRoad road) {
    kfkservice::trans::TaskShop msg;
    if (auto r = rec::FromJsonText(body, msg, rec::DecodeOptions{false}); !r) {
        utility::Error(decodeLog + r.error);
        throw std::runtime_error(r.error);
    }
    road.xtype = xtype;
    road.shopId = msg.ShopId;
    road.itemId = msg.ShopId;
    road.lang = msg.Lang;
    road.time = msg.Time;
    road.queueLog = "JobAddWords 出错， err：";
    road.record = [shopId = msg.ShopId, makeTasks](model::Context& c, const std::string& lang) {
        try {
            (dao::MallTransTask.*makeTasks)(c, shopId, lang);
        } catch (const std::exception&) {
            // Ignored: the lists' texts recorded before the failure are translated.
        }
        return true;
    };
    RunItemRoad(ctx, road);
}

}  // namespace

void GoodsWorker(model::Context& ctx, const std::string& body) {
    utility::Info("TransGoodsWorker： 1· 接收消息 " + body);
    kfkservice::trans::TaskGoods msg;
    if (auto r = rec::FromJsonText(body, msg, rec::DecodeOptions{false}); !r) {
        utility::Error("shopTransWorker_JSON_Unmarshal_Error:" + r.error);
        return;
    }
    if (!dao::MallGoods.AiEnable(ctx, msg.GoodsId)) {
        utility::Info("TransGoodsWorker2： 2· 商品未开启AI翻译 " + Num(msg.GoodsId));
        return;
    }
    if (!ItemOfShop(ctx, dao::MallGoods, dao::MallGoods.Columns().GoodId, msg.GoodsId, msg.ShopId,
                    "TransGoodsWorker： 商品不属于消息的商店"))
        return;
    ItemRoad road;
    road.xtype = dao::kTransGoods;
    road.shopId = msg.ShopId;
    road.itemId = msg.GoodsId;
    road.lang = msg.Lang;
    road.time = msg.Time;
    road.maxWait = 4;
    road.waitLog = "TransGoodsWorker延时";
    road.checkBalance = true;
    road.balanceLog = "TransGoodsWorker： 4· 校验商店余额，出错：";
    road.viewsLog = "TransGoodsWorker： 5· 根据商店ID查询对应视图语言，出错：";
    road.record = [&msg](model::Context& c, const std::string& lang) {
        service::admin::TransTask().AddGoodsTransTask(c, msg.ShopId, msg.GoodsId, lang);
        return true;
    };
    road.queueLog = "AddTransWordsJob出错， err：";
    road.emptyLog = "TransGoodsWorker：14· 没有要翻译的任务";
    road.emptyLogNamesItem = true;
    RunItemRoad(ctx, road);
}

void ArticleWorker(model::Context& ctx, const std::string& body) {
    kfkservice::trans::TaskArticle msg;
    if (auto r = rec::FromJsonText(body, msg, rec::DecodeOptions{false}); !r) {
        utility::Error("ArticleWorker: JSON_Unmarshal_Error:" + r.error);
        throw std::runtime_error(r.error);
    }
    const auto articleId = static_cast<int64_t>(msg.ArticleId);
    if (!dao::MallArticles.AiEnable(ctx, articleId)) {
        utility::Info("ArticleWorker： 2· 文章未开启AI翻译 " + Num(articleId));
        return;
    }
    if (!ItemOfShop(ctx, dao::MallArticles, dao::MallArticles.Columns().ArticleId, articleId, msg.ShopId,
                    "ArticleWorker： 文章不属于消息的商店"))
        return;
    ItemRoad road;
    road.xtype = dao::kTransArticle;
    road.shopId = msg.ShopId;
    road.itemId = articleId;
    road.lang = msg.Lang;
    road.time = msg.Time;
    road.maxWait = 49;
    road.waitLog = "TransArticleWorker延时";
    road.checkBalance = true;
    road.record = [&msg, articleId](model::Context& c, const std::string& lang) {
        try {
            dao::MallTransTask.AddArticlesWords(c, msg.ShopId, lang, articleId);
        } catch (const std::exception& e) {
            utility::Error(e.what());
            return false;
        }
        return true;
    };
    road.uniqueLog = "AddGoodsTransTask_UniqueGoodsTransTask_Error:";
    road.queueLog = "AddTransWordsJob出错， err：";
    road.emptyLog = "AddArticle：14· 没有要翻译的任务";
    road.emptyLogNamesItem = true;
    RunItemRoad(ctx, road);
}

void CatsWorker(model::Context& ctx, const std::string& body) {
    ItemRoad road;
    road.viewsLog = "CatsWorker： 5· 根据商店ID查询对应视图语言，出错：";
    road.emptyLog = "CatsWorker：14· 没有要翻译的任务";
    RunShopListRoad(ctx, body, "CatsWorker JSON_Unmarshal_Error:", dao::kTransCats,
                    &dao::MallTransTaskDao::AddCats, road);
}

void ArticleCatsWorker(model::Context& ctx, const std::string& body) {
    ItemRoad road;
    road.viewsLog = "ArticleCatsWorker： 根据商店ID查询对应视图语言，出错：";
    road.reuseLog = "ArticleCatsWorker： 11· 翻译任务状态为1，更新翻译任务表";
    road.pendingLog = "ArticleCatsWorker： 12· 翻译任务状态为0，添加到status1List中";
    road.emptyLog = "ArticleCatsWorker：14· 没有要翻译的任务";
    RunShopListRoad(ctx, body, "ArticleCatsWorker JSON_Unmarshal Error:", dao::kTransArticleCats,
                    &dao::MallTransTaskDao::AddArticleCats, road);
}

}  // namespace worker::aiworker
