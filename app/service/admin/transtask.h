// ITransTask: queues the automatic translation of saved shop content.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/model/context.h"

namespace service::admin {

class ITransTask {
public:
    virtual ~ITransTask() = default;
    // Publishes {"shop_id", "goods_id", "lang", "time"} on "trans_good"; a failure is logged
    // and thrown.
    virtual void JobAddGood(model::Context& ctx, int64_t shopId, int64_t goodsId, const std::string& lang) = 0;
    // Publishes {"shop_id", "article_id", "lang", "time"} on "trans_article"; a failure is
    // logged and thrown.
    virtual void JobAddArticle(model::Context& ctx, int64_t shopId, uint64_t articleId, const std::string& lang) = 0;
    // Publishes {"shop_id", "lang", "time"} on "trans_article_cats"; a failure is thrown.
    virtual void JobAddArticleCats(model::Context& ctx, int64_t shopId, const std::string& lang) = 0;
    // Publishes {"shop_id", "lang", "time"} on "trans_cats"; a failure is thrown.
    virtual void JobAddCats(model::Context& ctx, int64_t shopId, const std::string& lang) = 0;
};

ITransTask& TransTask();
void RegisterTransTask(std::shared_ptr<ITransTask> impl);

}  // namespace service::admin
