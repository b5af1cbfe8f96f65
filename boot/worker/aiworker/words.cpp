// The words worker: one batch of unique texts of one item and language translated, each result
// stored in its unique text row and spread to every task and view that waits for the same text.
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/dao/mall_trans_task.h"
#include "app/dao/mall_trans_task_unique.h"
#include "app/form/adminForm/transtask.h"
#include "app/service/admin/transtask.h"
#include "boot/worker/aiworker/aiworker.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace worker::aiworker {
namespace {

// The per-text lock kind (the id is the unique text's).
constexpr int kTextLockKind = 5;

// The per-text locks this worker took, released on every way out.
class TextLocks {
public:
    TextLocks(model::Context& ctx, const adminForm::DataTransTask& msg)
        : ctx_(ctx), shopId_(msg.ShopId), lang_(msg.Lang) {}
    ~TextLocks() {
        for (int64_t id : ids_) service::admin::TransTask().UnLock(ctx_, kTextLockKind, id, shopId_, lang_);
    }
    TextLocks(const TextLocks&) = delete;
    TextLocks& operator=(const TextLocks&) = delete;

    // Takes the text's lock; false when another worker holds it. A lock that fails for another
    // reason counts as taken (and is released like the others).
    bool Take(int64_t uniqueId) {
        try {
            service::admin::TransTask().Lock(ctx_, kTextLockKind, uniqueId, shopId_, lang_);
        } catch (const xerror::Error& e) {
            if (e.Code() == xerror::LOCK_IN_USE.Code()) return false;
        } catch (const std::exception&) {
        }
        ids_.push_back(uniqueId);
        return true;
    }

private:
    model::Context& ctx_;
    int64_t shopId_;
    std::string lang_;
    std::vector<int64_t> ids_;
};

// Whether the unique text is translated already: a batch delivered again, or queued twice for
// the same text, must not be translated (and paid for) twice. An unreadable row counts as not.
bool AlreadyTranslated(model::Context& ctx, int64_t uniqueId) {
    try {
        auto row = dao::MallTransTaskUnique.GetTransTaskUnique(ctx, uniqueId);
        return row && row->Status == 1;
    } catch (const std::exception&) {
        return false;
    }
}

// Stores one translation in its unique text row and spreads it to the tasks and views of the
// same shop, language and text. Failures are logged; the other texts go on.
void StoreTranslation(model::Context& ctx, const adminForm::Task& done) {
    std::optional<entity::MallTransTaskUnique> row;
    try {
        row = dao::MallTransTaskUnique.GetTransTaskUnique(ctx, done.TransTaskUniqueId);
    } catch (const std::exception& e) {
        utility::Error(std::string("GetTransTaskUnique, err:") + e.what());
        return;
    }
    if (!row) {
        utility::Error("GetTransTaskUnique, unique is nil");
        return;
    }
    row->TranslatedWords = done.Words;
    try {
        dao::MallTransTaskUnique.UpdateTransTask(ctx, *row);
        row->Status = 1;
    } catch (const std::exception& e) {
        utility::Error(std::string("UpdateTransTaskSetStatus1, err:") + e.what());
    }
    try {
        dao::MallTransTask.UpdateFromUnique2Task2Sub(ctx, *row);
    } catch (const std::exception& e) {
        utility::Error(std::string("UpdateFromUnique2Task2Sub, err:") + e.what());
    }
}

}  // namespace

void WordsWorker(model::Context& ctx, const std::string& body) {
    adminForm::DataTransTask msg;
    if (auto r = rec::FromJsonText(body, msg, rec::DecodeOptions{false}); !r)
        throw std::runtime_error(r.error);
    if (msg.Tasks.empty()) {
        utility::Info("接收翻译任务不存在");
        return;
    }

    // A text whose lock another worker holds is being translated there.
    TextLocks locks(ctx, msg);
    std::vector<adminForm::Task> batch;
    for (auto& task : msg.Tasks) {
        if (!locks.Take(task.TransTaskUniqueId)) continue;
        if (AlreadyTranslated(ctx, task.TransTaskUniqueId)) continue;
        batch.push_back(std::move(task));
    }
    msg.Tasks = std::move(batch);
    if (msg.Tasks.empty()) return;

    auto result = service::admin::TransTask().TransWords(ctx, &msg);
    try {
        result.Rethrow();
    } catch (const std::exception& e) {
        utility::Error(std::string("翻译单词logic出错, err:") + e.what());
        throw;
    }
    if (!result.Res) return;
    for (const auto& done : result.Res->TranslatedWords) StoreTranslation(ctx, done);
}

}  // namespace worker::aiworker
