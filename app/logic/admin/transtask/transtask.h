// sTransTask: the translation job producers, the goods task maker, the batch translation with
// its usage rows, and the locks of the translation workers.
#pragma once

#include <map>
#include <utility>

#include "app/service/admin/transtask.h"

namespace logic::admin {

class sTransTask : public service::admin::ITransTask {
public:
    void JobAddGood(model::Context& ctx, int64_t shopId, int64_t goodsId, const std::string& lang) override;
    void JobAddArticle(model::Context& ctx, int64_t shopId, uint64_t articleId,
                       const std::string& lang) override;
    void JobAddArticleCats(model::Context& ctx, int64_t shopId, const std::string& lang) override;
    void JobAddCats(model::Context& ctx, int64_t shopId, const std::string& lang) override;
    void JobAddShop(model::Context& ctx, int64_t shopId, const std::string& lang) override;
    void JobAddWords(model::Context& ctx, int64_t shopId, int taskType, int64_t itemId,
                     const std::string& lang, const std::vector<entity::MallTransTaskUnique>& rows) override;
    void AddGoodsTransTask(model::Context& ctx, int64_t shopId, int64_t goodsId,
                           const std::string& lang) override;
    void SendMsg2Kafka(model::Context& ctx, const rec::Json& record, std::string_view name) override;
    service::admin::TransWordsResult TransWords(model::Context& ctx, adminForm::DataTransTask* msg) override;
    void TransTaskLogs(model::Context& ctx, const adminForm::DataTransTask& msg) override;
    int64_t GetWordsLen(const std::vector<adminForm::Task>& tasks) override;
    void CheckShopMoney(model::Context& ctx, int64_t shopId) override;
    void Lock(model::Context& ctx, int kind, int64_t itemId, int64_t shopId,
              const std::string& suffix) override;
    void UnLock(model::Context& ctx, int kind, int64_t itemId, int64_t shopId,
                const std::string& suffix) override;
};

namespace transtask {

// The plain texts of a batch as the prompt's object: member names the unique ids in decimal,
// sorted as text, "<", ">" and "&" written as \u003c, \u003e and \u0026.
std::string PlainObject(const std::map<int64_t, std::string>& texts);
// The prompt's opening and closing for a task type.
std::pair<const char*, const char*> PromptFrame(int taskType);

}  // namespace transtask

}  // namespace logic::admin
