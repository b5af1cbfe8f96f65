// ITransTask: queues the automatic translation of shop content, turns goods into translation
// tasks, translates batches of texts and offers the locks and the balance check of the
// translation workers.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/form/adminForm/transtask.h"
#include "app/model/context.h"
#include "app/model/entity/mall_trans_task_unique.h"
#include "utility/record/record_json.h"

namespace service::admin {

// What TransWords answers: the translations (none for an empty batch or a lock it could not
// take) and the failure, if any, that came with them.
struct TransWordsResult {
    std::optional<adminForm::DataTransTaskRes> Res;
    std::exception_ptr Err;
    // Throws the failure, if any.
    void Rethrow() const {
        if (Err) std::rethrow_exception(Err);
    }
};

class ITransTask {
public:
    virtual ~ITransTask() = default;
    // Publishes {"shop_id", "goods_id", "lang", "time"} on "trans_good"; a failure is logged
    // and thrown.
    virtual void JobAddGood(model::Context& ctx, int64_t shopId, int64_t goodsId,
                            const std::string& lang) = 0;
    // Publishes {"shop_id", "article_id", "lang", "time"} on "trans_article"; a failure is
    // logged and thrown.
    virtual void JobAddArticle(model::Context& ctx, int64_t shopId, uint64_t articleId,
                               const std::string& lang) = 0;
    // Publishes {"shop_id", "lang", "time"} on "trans_article_cats"; a failure is thrown.
    virtual void JobAddArticleCats(model::Context& ctx, int64_t shopId, const std::string& lang) = 0;
    // Publishes {"shop_id", "lang", "time"} on "trans_cats"; a failure is thrown.
    virtual void JobAddCats(model::Context& ctx, int64_t shopId, const std::string& lang) = 0;
    // Publishes {"shop_id", "lang", "time"} on "trans_shop"; a failure is thrown.
    virtual void JobAddShop(model::Context& ctx, int64_t shopId, const std::string& lang) = 0;
    // Publishes the unique texts as one batch on "trans_words"; none: logged, nothing sent.
    virtual void JobAddWords(model::Context& ctx, int64_t shopId, int taskType, int64_t itemId,
                             const std::string& lang,
                             const std::vector<entity::MallTransTaskUnique>& rows) = 0;
    // Records the goods' texts as tasks in the language and folds them into unique texts, under
    // a lock of its own (held: nothing done). Failures are logged, not thrown.
    virtual void AddGoodsTransTask(model::Context& ctx, int64_t shopId, int64_t goodsId,
                                   const std::string& lang) = 0;
    // Publishes the encoded record on the topic of `name`; the send failure is thrown.
    virtual void SendMsg2Kafka(model::Context& ctx, const rec::Json& record, std::string_view name) = 0;
    // Translates a batch: the plain texts in one prompt, HTML texts one by one; fills the
    // batch's tokens and records them per text (TransTaskLogs). LOCK_IN_USE when the batch's
    // item and language are being translated.
    virtual TransWordsResult TransWords(model::Context& ctx, adminForm::DataTransTask* msg) = 0;
    // Spreads the batch's tokens over its texts by source length, one usage row per text, in
    // one statement.
    virtual void TransTaskLogs(model::Context& ctx, const adminForm::DataTransTask& msg) = 0;
    // The sum of the byte lengths of the texts.
    virtual int64_t GetWordsLen(const std::vector<adminForm::Task>& tasks) = 0;
    // NO_MONEY (3508) when the shop's balance is 0 or less.
    virtual void CheckShopMoney(model::Context& ctx, int64_t shopId) = 0;
    // Takes "trans_lock_<shop>_<kind>_<item>_<suffix>" for 5 s without waiting; LOCK_IN_USE
    // when it is held.
    virtual void Lock(model::Context& ctx, int kind, int64_t itemId, int64_t shopId,
                      const std::string& suffix) = 0;
    // Removes the lock key; a failure is logged.
    virtual void UnLock(model::Context& ctx, int kind, int64_t itemId, int64_t shopId,
                        const std::string& suffix) = 0;
};

// Releases a translation lock taken before it (UnLock with the same four values) when the
// scope ends, on every way out.
class TransUnlock {
public:
    TransUnlock(ITransTask& tasks, model::Context& ctx, int kind, int64_t itemId, int64_t shopId,
                std::string suffix)
        : tasks_(tasks),
          ctx_(ctx),
          kind_(kind),
          itemId_(itemId),
          shopId_(shopId),
          suffix_(std::move(suffix)) {}
    ~TransUnlock() { tasks_.UnLock(ctx_, kind_, itemId_, shopId_, suffix_); }
    TransUnlock(const TransUnlock&) = delete;
    TransUnlock& operator=(const TransUnlock&) = delete;

private:
    ITransTask& tasks_;
    model::Context& ctx_;
    int kind_;
    int64_t itemId_;
    int64_t shopId_;
    std::string suffix_;
};

// The key of a translation lock.
std::string TransLockKey(int kind, int64_t itemId, int64_t shopId, const std::string& suffix);

ITransTask& TransTask();
void RegisterTransTask(std::shared_ptr<ITransTask> impl);

}  // namespace service::admin
