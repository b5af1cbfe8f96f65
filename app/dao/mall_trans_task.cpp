/*
 * Keeps one task row per shop text and target language, and carries finished translations back
 * into the per-language view tables. The makers read a source row and pass each text through
 * NewTask to UpsertTransTask, which keys the row by its place and stores the text with its md5.
 * That md5, with shop and language, links tasks to a unique text. On the way back ViewOf finds the
 * shop's view for the language and WriteIntoView picks the table from the task's kind, so the
 * kinds the makers write must match those it tests.
 */
#include "app/dao/mall_trans_task.h"

#include <optional>

#include "app/dao/mall_articles.h"
#include "app/dao/mall_articles_cats.h"
#include "app/dao/mall_articles_cats_sub.h"
#include "app/dao/mall_articles_sub.h"
#include "app/dao/mall_cats.h"
#include "app/dao/mall_cats_sub.h"
#include "app/dao/mall_goods.h"
#include "app/dao/mall_goods_sub.h"
#include "app/dao/mall_shop_view.h"
#include "app/dao/mall_sku_props.h"
#include "app/dao/mall_sku_props_sub.h"
#include "app/dao/mall_sku_values.h"
#include "app/dao/mall_sku_values_sub.h"
#include "app/model/do/mall_trans_task.h"
#include "app/model/entity/mall_articles.h"
#include "app/model/entity/mall_articles_cats.h"
#include "app/model/entity/mall_cats.h"
#include "app/model/entity/mall_goods.h"
#include "app/model/entity/mall_sku_props.h"
#include "app/model/entity/mall_sku_values.h"
#include "db/error.h"
#include "utility/datetime.h"
#include "utility/digest/digest.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"

namespace dao {

// Joins the parts without separators in the order language, shop id, text: "en", 12 and "Shoes"
// hash as "en12Shoes". Tasks and unique texts are matched by the stored result, so another order
// or format would cut new keys off from the rows already kept.
std::string TransTaskMd5(std::string_view lang, int64_t shopId, std::string_view words) {
    std::string text(lang);
    text += std::to_string(shopId);
    text += words;
    return digest::Hex(digest::Md5(text));
}

namespace {

// A new open task of one text.
entity::MallTransTask NewTask(int64_t shopId, int xtype, int64_t xid, const char* typeName, int64_t typeId,
                              const std::string& words, const std::string& lang) {
    entity::MallTransTask t;
    t.ShopId = shopId;
    t.Xtype = xtype;
    t.Xid = xid;
    t.TypeName = typeName;
    t.TypeId = typeId;
    t.Words = words;
    // The key is derived here from the same shop, language and words as the row, so the four
    // agree.
    t.Md5 = TransTaskMd5(lang, shopId, words);
    t.Lang = lang;
    t.Status = 0;
    t.UpdateTime = utility::DateTime::Now();
    return t;
}

// The view of the shop in the language; none (logged with the unique text) when the shop has
// no such view.
std::optional<int64_t> ViewOf(model::Context& ctx, const entity::MallTransTaskUnique& unique) {
    auto view = MallShopView.GetViewIdByLanguage(ctx, unique.ShopId, unique.Lang);
    // Callers treat an empty result as a reason to stop without an error, so this log line is the
    // trace that a translation had nowhere to go.
    if (!view) {
        utility::Error("unique: " + rec::ToJson(unique).dump());
        return std::nullopt;
    }
    return view->ViewId;
}

// Writes `words` into the view row of the task's text with the writers that leave rows kept by
// hand unchanged. `valueMustExist`: a property value that is gone fails ("data is null") rather
// than being skipped.
void WriteIntoView(model::Context& ctx, const entity::MallTransTask& task, int64_t viewId,
                   const std::string& words, bool valueMustExist) {
    // A kind that matches no branch writes nothing and raises nothing; a new kind in a maker needs
    // its own branch here.
    const std::string& kind = task.TypeName;
    if (kind == "goods_title" || kind == "goods_sub_title" || kind == "goods_desc") {
        // One branch serves three kinds: only the column named by the kind is given a value, and
        // the other two texts are left unset in the record.
        do_::MallGoodsSub r;
        r.GoodId = task.Xid;
        r.ViewId = viewId;
        r.ShopId = task.ShopId;
        (kind == "goods_title" ? r.Title : kind == "goods_sub_title" ? r.SubTitle : r.Desc) = words;
        MallGoodsSub.UpsertGoodsSubAiIs1(ctx, {r});
    } else if (kind == "sku_prop_name") {
        do_::MallSkuPropsSub r;
        // For property names and values Xid holds the goods and TypeId the property or value row,
        // unlike the goods texts, where both hold the goods id.
        r.PropId = task.TypeId;
        r.ViewId = viewId;
        r.PropName = words;
        r.GoodId = task.Xid;
        MallSkuPropsSub.UpdateSkuPropsAiIs1(ctx, {r});
    } else if (kind == "sku_prop_value") {
        // The task does not store the property a value belongs to, so it is read from the value
        // row before the view row can be filled.
        std::optional<int64_t> propId;
        if (valueMustExist) {
            propId = MallSkuValues.Info(ctx, task.TypeId).PropId;
        } else {
            const auto& c = MallSkuValues.Columns();
            propId = db::Mapped([&] {
                return MallSkuValues.Ctx(ctx).Where(c.ValueId, task.TypeId).Value<int64_t>(c.PropId);
            });
            // An empty result means the value row has gone; the text is dropped so that a caller
            // walking many tasks can go on to the next.
            if (!propId) return;
        }
        do_::MallSkuValuesSub r;
        r.ValueId = task.TypeId;
        r.ViewId = viewId;
        r.PropValue = words;
        r.PropId = *propId;
        r.GoodId = task.Xid;
        MallSkuValuesSub.UpdatePropValueAiIs1(ctx, {r});
    } else if (kind == "cat_name") {
        do_::MallCatsSub r;
        // TypeId is the category here; Xid of such a task is the shop.
        r.CatId = task.TypeId;
        r.ViewId = viewId;
        r.ShopId = task.ShopId;
        r.Name = words;
        MallCatsSub.UpsertCatsSubAiIs1(ctx, {r});
    } else if (kind == "article_title" || kind == "article_content") {
        do_::MallArticlesSub r;
        r.ArticleId = task.TypeId;
        r.ViewId = viewId;
        r.ShopId = task.ShopId;
        (kind == "article_title" ? r.Title : r.Content) = words;
        r.CreateTime = utility::DateTime::Now();
        MallArticlesSub.UpsertArticlesSubAiIs1(ctx, {r});
    } else if (kind == "article_cat_name") {
        do_::MallArticlesCatsSub r;
        r.CatId = task.TypeId;
        r.ViewId = viewId;
        r.ShopId = task.ShopId;
        r.Name = words;
        MallArticlesCatsSub.UpsertCatsSubAiIs1(ctx, {r});
    }
}

}  // namespace

// Makes up to three tasks from one read of the goods row; all share Xtype, Xid and TypeId and
// differ only in TypeName, which keeps them apart in UpsertTransTask.
void MallTransTaskDao::AddOneGoodsWords(model::Context& ctx, int64_t goodsId, const std::string& lang) const {
    const auto& c = MallGoods.Columns();
    auto goods =
        db::Mapped([&] { return MallGoods.Ctx(ctx).Where(c.GoodId, goodsId).First<entity::MallGoods>(); });
    if (!goods) return;
    // Holds pointers into `goods`, so the texts are not copied for the table; `goods` must outlive
    // the loop.
    const std::pair<const char*, const std::string*> texts[] = {
        {"goods_title", &goods->Title}, {"goods_sub_title", &goods->SubTitle}, {"goods_desc", &goods->Desc}};
    for (const auto& [kind, words] : texts) {
        // An empty text makes no task, and a task made earlier for that text is left as it stands.
        if (words->empty()) continue;
        UpsertTransTask(ctx, NewTask(goods->ShopId, kTransGoods, goodsId, kind, goods->GoodId, *words, lang));
    }
}

// Files each name under the goods (Xid) with the property as TypeId, so one lookup by type and
// goods returns these tasks together with those of the title and the values.
void MallTransTaskDao::AddOneGoodsSkuPropsWords(model::Context& ctx, int64_t goodsId,
                                                const std::string& lang) const {
    const auto& c = MallSkuProps.Columns();
    auto props = db::Mapped(
        [&] { return MallSkuProps.Ctx(ctx).Where(c.GoodId, goodsId).All<entity::MallSkuProps>(); });
    for (const auto& p : props)
        UpsertTransTask(
            ctx, NewTask(p.ShopId, kTransGoods, p.GoodId, "sku_prop_name", p.PropId, p.PropName, lang));
}

// Works as AddOneGoodsSkuPropsWords does, with the value row as TypeId; WriteIntoView later uses
// that id to find the property.
void MallTransTaskDao::AddOneGoodsSkuValuesWords(model::Context& ctx, int64_t goodsId,
                                                 const std::string& lang) const {
    const auto& c = MallSkuValues.Columns();
    auto values = db::Mapped(
        [&] { return MallSkuValues.Ctx(ctx).Where(c.GoodId, goodsId).All<entity::MallSkuValues>(); });
    for (const auto& v : values)
        UpsertTransTask(
            ctx, NewTask(v.ShopId, kTransGoods, v.GoodId, "sku_prop_value", v.ValueId, v.PropValue, lang));
}

// The article must match both shop and id, so an id belonging to another shop makes no task.
void MallTransTaskDao::AddArticlesWords(model::Context& ctx, int64_t shopId, const std::string& lang,
                                        int64_t articleId) const {
    const auto& c = MallArticles.Columns();
    auto article = db::Mapped([&] {
        return MallArticles.Ctx(ctx)
            .Where(c.ShopId, shopId)
            .Where(c.ArticleId, articleId)
            .First<entity::MallArticles>();
    });
    if (!article) return;
    if (!article->Title.empty())
        UpsertTransTask(
            ctx, NewTask(shopId, kTransArticle, articleId, "article_title", articleId, article->Title, lang));
    if (!article->Content.empty())
        UpsertTransTask(ctx, NewTask(shopId, kTransArticle, articleId, "article_content", articleId,
                                     article->Content, lang));
}

// The item of these tasks is the shop itself: Xid is the shop id and TypeId the category.
// GetTransTaskByXtypeXid with kTransCats and the shop id therefore returns the whole set for a
// language.
void MallTransTaskDao::AddCats(model::Context& ctx, int64_t shopId, const std::string& lang) const {
    const auto& c = MallCats.Columns();
    auto cats = db::Mapped(
        [&] { return MallCats.Ctx(ctx).Where(c.ShopId, shopId).Where(c.Ai, 1).All<entity::MallCats>(); });
    for (const auto& cat : cats)
        UpsertTransTask(ctx,
                        NewTask(cat.ShopId, kTransCats, cat.ShopId, "cat_name", cat.CatId, cat.Name, lang));
}

// Uses the shop as the item, as AddCats does; the separate Xtype keeps both sets apart although
// their Xid is equal.
void MallTransTaskDao::AddArticleCats(model::Context& ctx, int64_t shopId, const std::string& lang) const {
    const auto& c = MallArticlesCats.Columns();
    auto cats = db::Mapped([&] {
        return MallArticlesCats.Ctx(ctx)
            .Where(c.ShopId, shopId)
            .Where(c.Ai, 1)
            .All<entity::MallArticlesCats>();
    });
    for (const auto& cat : cats)
        UpsertTransTask(
            ctx, NewTask(shopId, kTransArticleCats, shopId, "article_cat_name", cat.CatId, cat.Name, lang));
}

// The place of a text identifies its task, not the text itself. If the title of goods 7 changes
// from "Cap" to "Hat", the same row takes the new words and md5 and opens again, so the old
// wording leaves no second task for that language.
void MallTransTaskDao::UpsertTransTask(model::Context& ctx, const entity::MallTransTask& task) const {
    if (task.ShopId == 0) {
        utility::Error("InsertTransTask_info: " + rec::ToJson(task).dump());
        return;
    }
    db::Mapped([&] {
        auto same = Ctx(ctx)
                        .Where(columns.ShopId, task.ShopId)
                        .Where(columns.Xtype, task.Xtype)
                        .Where(columns.Xid, task.Xid)
                        .Where(columns.Lang, task.Lang)
                        .Where(columns.TypeName, task.TypeName)
                        .Where(columns.TypeId, task.TypeId);
        // The id is read first to choose between update and insert; an empty result means no such
        // task yet.
        if (auto id = same.Value<int64_t>(columns.Id)) {
            // Only these four columns are set, as the rest were just matched. Status returns to 0
            // even if the text is unchanged, so making a task again always asks for its
            // translation again.
            do_::MallTransTask reopen;
            reopen.Md5 = task.Md5;
            reopen.Words = task.Words;
            reopen.UpdateTime = utility::DateTime::Now();
            reopen.Status = 0;
            Ctx(ctx).Where(columns.Id, *id).Update(reopen);
            // Leaves only the lambda, which here also ends the method without reaching the insert.
            return;
        }
        do_::MallTransTask row;
        row.ShopId = task.ShopId;
        row.Xtype = task.Xtype;
        row.Xid = task.Xid;
        row.TypeName = task.TypeName;
        row.TypeId = task.TypeId;
        row.Words = task.Words;
        row.Md5 = task.Md5;
        row.Lang = task.Lang;
        row.Status = task.Status;
        // A caller may leave the time unset; the row then gets the current time.
        row.UpdateTime = task.UpdateTime ? *task.UpdateTime : utility::DateTime::Now();
        Ctx(ctx).Insert(row);
    });
}

std::vector<entity::MallTransTask> MallTransTaskDao::GetTransTaskByXtypeXid(model::Context& ctx, int xtype,
                                                                            int64_t xid,
                                                                            const std::string& lang) const {
    return db::Mapped([&] {
        return Ctx(ctx)
            .Where(columns.Xid, xid)
            .Where(columns.Xtype, xtype)
            .Where(columns.Lang, lang)
            .All<entity::MallTransTask>();
    });
}

// Matches by shop, language and md5 rather than by id, so one entry closes every task with the
// same text: two goods both titled "Hat" are closed by either of them.
void MallTransTaskDao::UpdateTransTaskSetStatus1(model::Context& ctx,
                                                 const std::vector<entity::MallTransTask>& tasks) const {
    for (const auto& t : tasks) {
        if (t.ShopId == 0) {
            utility::Error("UpdateTrans Task info: " + rec::ToJson(t).dump());
            // Tasks earlier in the list are already closed at this point, each by its own
            // statement; later ones are not touched.
            return;
        }
        do_::MallTransTask done;
        done.Status = 1;
        done.UpdateTime = utility::DateTime::Now();
        db::Mapped([&] {
            Ctx(ctx)
                .Where(columns.ShopId, t.ShopId)
                .Where(columns.Lang, t.Lang)
                .Where(columns.Md5, t.Md5)
                .Update(done);
        });
    }
}

// Serves a single task whose text already has a translation. It changes only the view row; closing
// the task is left to the caller, for instance through UpdateTransTaskSetStatus1.
void MallTransTaskDao::UpdateSubFromTransTask(model::Context& ctx, const entity::MallTransTask& task,
                                              const entity::MallTransTaskUnique& unique) const {
    // Both tests are needed: without them an untranslated text could put empty words into the
    // view.
    if (unique.Status == 0 || unique.TranslatedWords.empty()) {
        utility::Error("翻译状态不正确或者结果为空 " + rec::ToJson(unique).dump());
        return;
    }
    auto view = ViewOf(ctx, unique);
    if (!view) return;
    WriteIntoView(ctx, task, *view, unique.TranslatedWords, true);
}

// Fans one translation out to all places that use the text: if a title and a category name share
// shop, language and key, both view rows are written from the one result.
void MallTransTaskDao::UpdateFromUnique2Task2Sub(model::Context& ctx,
                                                 const entity::MallTransTaskUnique& unique) const {
    // Looked up before any task is closed, so the tasks of a shop without this view stay as they
    // were.
    auto view = ViewOf(ctx, unique);
    if (!view) return;
    // Status is not part of the filter, so tasks closed earlier are read too and their view rows
    // written again.
    auto tasks = db::Mapped([&] {
        return Ctx(ctx)
            .Where(columns.ShopId, unique.ShopId)
            .Where(columns.Lang, unique.Lang)
            .Where(columns.Md5, unique.Md5)
            .All<entity::MallTransTask>();
    });
    if (tasks.empty()) return;
    UpdateTransTaskSetStatus1(ctx, tasks);
    // Passing false lets a property value deleted since its task was made be skipped, so the
    // remaining tasks still get their words.
    for (const auto& t : tasks) WriteIntoView(ctx, t, *view, unique.TranslatedWords, false);
}

}  // namespace dao
