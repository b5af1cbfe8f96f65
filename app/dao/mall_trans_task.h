// The accessor of `mall_trans_task` (translation tasks of shop content) and its one instance. The
// generated part is app/dao/internal/mall_trans_task.h; the hand-written queries of this table go
// here.
//
// A task is one piece of shop content to be translated into one language: its kind (type_name),
// the item it belongs to (xtype, xid), the row that holds the text (type_id), the text and its
// key (md5 = md5hex(lang + shop id + text)). Equal keys of a shop share one row of
// `mall_trans_task_unique`, which is translated once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/dao/internal/mall_trans_task.h"
#include "app/model/context.h"
#include "app/model/entity/mall_trans_task.h"
#include "app/model/entity/mall_trans_task_unique.h"

namespace dao {

// Task types (the xtype column).
inline constexpr int kTransGoods = 1;
inline constexpr int kTransCats = 2;
inline constexpr int kTransArticle = 3;
inline constexpr int kTransArticleCats = 5;

// The text key of a text of a shop in a language: the 32 lower-case hex digits of
// md5(lang + shop id in decimal + text).
std::string TransTaskMd5(std::string_view lang, int64_t shopId, std::string_view words);

class MallTransTaskDao : public internal::MallTransTaskDao {
public:
    // Task makers: one task (status 0) per text of the item, each passed to UpsertTransTask; the
    // first failure ends the maker. A missing item makes no task.
    // The goods' non-empty title, subtitle and description (type 1).
    void AddOneGoodsWords(model::Context& ctx, int64_t goodsId, const std::string& lang) const;
    // Every property name of the goods, empty ones included.
    void AddOneGoodsSkuPropsWords(model::Context& ctx, int64_t goodsId, const std::string& lang) const;
    // Every property value of the goods, empty ones included.
    void AddOneGoodsSkuValuesWords(model::Context& ctx, int64_t goodsId, const std::string& lang) const;
    // The article's non-empty title and content (type 3).
    void AddArticlesWords(model::Context& ctx, int64_t shopId, const std::string& lang,
                          int64_t articleId) const;
    // The names of the shop's categories with ai 1 (type 2).
    void AddCats(model::Context& ctx, int64_t shopId, const std::string& lang) const;
    // The names of the shop's article categories with ai 1 (type 5).
    void AddArticleCats(model::Context& ctx, int64_t shopId, const std::string& lang) const;

    // Writes the task over the row of the same shop, type, item, language, kind and source row
    // (new text and key, reopened to status 0), or inserts it. A task without shop is logged
    // and not written.
    void UpsertTransTask(model::Context& ctx, const entity::MallTransTask& task) const;
    // All tasks of the item in the language.
    std::vector<entity::MallTransTask> GetTransTaskByXtypeXid(model::Context& ctx, int xtype, int64_t xid,
                                                              const std::string& lang) const;
    // Closes (status 1) every task of each task's shop, language and key, in order; a task
    // without shop is logged and ends the walk without error.
    void UpdateTransTaskSetStatus1(model::Context& ctx,
                                   const std::vector<entity::MallTransTask>& tasks) const;
    // Copies a translation done before into the view row of one task (the task stays open). A
    // unique text not translated yet is logged and skipped; a shop without a view in the
    // language is logged and skipped; a view row kept by hand (ai 0) keeps its text. A property
    // value that is gone fails with "data is null".
    void UpdateSubFromTransTask(model::Context& ctx, const entity::MallTransTask& task,
                                const entity::MallTransTaskUnique& unique) const;
    // Writes a fresh translation into the view rows of every task with the unique text's shop,
    // language and key, and closes those tasks. A shop without a view in the language is logged
    // and skipped; view rows kept by hand (ai 0) keep their text; a property value that is gone
    // is skipped.
    void UpdateFromUnique2Task2Sub(model::Context& ctx, const entity::MallTransTaskUnique& unique) const;
};

extern MallTransTaskDao MallTransTask;

}  // namespace dao
