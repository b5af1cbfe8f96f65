#include "app/logic/admin/transtask/transtask.h"

#include <exception>
#include <string>

#include "app/service/job/job.h"
#include "app/service/kfkservice/trans/trans.h"
#include "utility/datetime.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"

namespace logic::admin {

void sTransTask::JobAddGood(model::Context& ctx, int64_t shopId, int64_t goodsId, const std::string& lang) {
    try {
        job::SendMsg(ctx, kfkservice::trans::TaskGoods{shopId, goodsId, lang, utility::DateTime::Now().Format()},
                     "trans_good");
    } catch (const std::exception& e) {
        utility::Error(std::string("JobAddGood 4· 投递到kafka失败 ") + e.what());
        throw;
    }
}

void sTransTask::JobAddArticle(model::Context& ctx, int64_t shopId, uint64_t articleId, const std::string& lang) {
    kfkservice::trans::TaskArticle msg{shopId, articleId, lang, utility::DateTime::Now().Format()};
    try {
        job::SendMsg(ctx, msg, "trans_article");
    } catch (const std::exception& e) {
        utility::Error(std::string("JobAddArticle 4· 投递到kafka失败 ") + e.what() + " " + rec::ToJson(msg).dump() +
                       " trans_article");
        throw;
    }
}

namespace {

void SendShopTask(model::Context& ctx, int64_t shopId, const std::string& lang, const char* topic) {
    job::SendMsg(ctx, kfkservice::trans::TaskShop{shopId, lang, utility::DateTime::Now().Format()}, topic);
}

}  // namespace

void sTransTask::JobAddArticleCats(model::Context& ctx, int64_t shopId, const std::string& lang) {
    SendShopTask(ctx, shopId, lang, "trans_article_cats");
}

void sTransTask::JobAddCats(model::Context& ctx, int64_t shopId, const std::string& lang) {
    SendShopTask(ctx, shopId, lang, "trans_cats");
}

}  // namespace logic::admin
