/*
 * Queues translation jobs and carries out the queued ones. The JobAdd methods put the shop,
 * language and current time into a record and send it through SendMsg2Kafka under a job name.
 * AddGoodsTransTask gathers the texts of one goods item in ordered data-layer steps. TransWords
 * sends short texts as one JSON prompt and HTML texts one by one, then logs the tokens per task.
 * These last two first take a Redis lock for the item and stop if that throws.
 */
#include "app/logic/admin/transtask/transtask.h"

#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "app/com/config/langname.h"
#include "app/dao/mall_trans_task.h"
#include "app/dao/mall_trans_task_logs.h"
#include "app/dao/mall_trans_task_unique.h"
#include "app/service/admin/translate.h"
#include "app/service/job/job.h"
#include "app/service/kfkservice/trans/trans.h"
#include "app/service/redisservice/redisservice.h"
#include "utility/datetime.h"
#include "utility/logger.h"
#include "utility/record/record_json.h"

namespace logic::admin {

namespace transtask {

// The map runs by number, but the JSON object sorts its keys as text, so the ids 9 and 10 come out
// as "10", "9".
std::string PlainObject(const std::map<int64_t, std::string>& texts) {
    nlohmann::json obj = nlohmann::json::object();  // members kept sorted by name
    for (const auto& [id, words] : texts) obj[std::to_string(id)] = words;
    // The replace handler turns invalid UTF-8 into U+FFFD, where the default one would throw.
    const std::string raw = obj.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    out.reserve(raw.size());
    // Safe to do on the finished JSON, because these three characters are not part of its syntax
    // and can only stand inside strings, where a parser reads the escapes back.
    for (char c : raw) {
        if (c == '<') {
            out += "\\u003c";
        } else if (c == '>') {
            out += "\\u003e";
        } else if (c == '&') {
            out += "\\u0026";
        } else {
            out += c;
        }
    }
    return out;
}

// The first part goes before the language name and the second after it. Both are string literals,
// so the pointers stay valid after the return.
std::pair<const char*, const char*> PromptFrame(int taskType) {
    switch (taskType) {
        case dao::kTransGoods:
            return {"这是一个电商平台的goods数据，请将下面结构中的值翻译成",
                    ",这是k,v结构，v里面可能有Markdown格式的内容，严格按照原格式返回给我,不需要任何注解。"};
        case dao::kTransCats:
            return {"将以下列表中的值翻译成",
                    "，这是一个电商网站的cat列表，这是k,v结构，严格按照原格式返回给我,不需要任何注解。"};
        case dao::kTransArticle:
            return {"将以下列表中的值翻译成",
                    "，这是一个网站的article数据，这是k,v结构，严格按照原格式返回给我,不需要任何注解。"};
        default:
            return {"将以下列表中的值翻译成", "，这是k,v结构，严格按照原格式返回给我,不需要任何注解。"};
    }
}

}  // namespace transtask

namespace {

std::string Now() { return utility::DateTime::Now().Format(); }

// The translations of the reply to the plain prompt: the object's non-empty text members that
// name a text that was asked for. A reply that is not one JSON object gives none.
void ReadPlainReply(const std::string& reply, const std::map<int64_t, std::string>& asked,
                    adminForm::DataTransTaskRes& res) {
    // A reply wrapped in a code fence or in explaining words is dropped here, and so is one with
    // white space around the object.
    if (reply.size() < 2 || reply.front() != '{' || reply.back() != '}') return;
    auto obj = nlohmann::json::parse(reply, nullptr, false);
    if (!obj.is_object()) return;
    // Walks the questions and not the reply, so results come in id order and an id the engine left
    // out is skipped without losing the others.
    for (const auto& [id, words] : asked) {
        auto it = obj.find(std::to_string(id));
        if (it == obj.end() || !it->is_string()) continue;
        std::string text = it->get<std::string>();
        if (text.empty()) continue;
        // Only the id and the words are filled; the type name and the time stay empty.
        res.TranslatedWords.push_back(adminForm::Task{"", id, std::move(text), ""});
    }
}

}  // namespace

void sTransTask::SendMsg2Kafka(model::Context& ctx, const rec::Json& record, std::string_view name) {
    job::SendJson(ctx, record.dump(), name);
}

void sTransTask::JobAddGood(model::Context& ctx, int64_t shopId, int64_t goodsId, const std::string& lang) {
    try {
        SendMsg2Kafka(ctx, rec::ToJson(kfkservice::trans::TaskGoods{shopId, goodsId, lang, Now()}),
                      "trans_good");
    } catch (const std::exception& e) {
        utility::Error(std::string("JobAddGood 4· 投递到kafka失败 ") + e.what());
        throw;
    }
}

void sTransTask::JobAddArticle(model::Context& ctx, int64_t shopId, uint64_t articleId,
                               const std::string& lang) {
    // Built outside the try so that the handler can log the message that failed.
    kfkservice::trans::TaskArticle msg{shopId, articleId, lang, Now()};
    try {
        SendMsg2Kafka(ctx, rec::ToJson(msg), "trans_article");
    } catch (const std::exception& e) {
        utility::Error(std::string("JobAddArticle 4· 投递到kafka失败 ") + e.what() + " " +
                       rec::ToJson(msg).dump() + " trans_article");
        throw;
    }
}

// A failed send passes straight to the caller with no log line from here; the same holds for
// JobAddCats and JobAddShop.
void sTransTask::JobAddArticleCats(model::Context& ctx, int64_t shopId, const std::string& lang) {
    SendMsg2Kafka(ctx, rec::ToJson(kfkservice::trans::TaskShop{shopId, lang, Now()}), "trans_article_cats");
}

void sTransTask::JobAddCats(model::Context& ctx, int64_t shopId, const std::string& lang) {
    SendMsg2Kafka(ctx, rec::ToJson(kfkservice::trans::TaskShop{shopId, lang, Now()}), "trans_cats");
}

void sTransTask::JobAddShop(model::Context& ctx, int64_t shopId, const std::string& lang) {
    SendMsg2Kafka(ctx, rec::ToJson(kfkservice::trans::TaskShop{shopId, lang, Now()}), "trans_shop");
}

void sTransTask::JobAddWords(model::Context& ctx, int64_t shopId, int taskType, int64_t itemId,
                             const std::string& lang, const std::vector<entity::MallTransTaskUnique>& rows) {
    // An empty list is logged and sends nothing, and the caller gets no error.
    if (rows.empty()) {
        utility::Error("JobAddWords 0· 任务为空");
        return;
    }
    adminForm::DataTransTask msg;
    msg.ShopId = shopId;
    msg.Lang = lang;
    msg.TaskType = taskType;
    // Carries the item's id whatever the task type is. TransWords later builds its lock from it.
    msg.GoodsId = itemId;
    msg.Time = Now();
    // The type name has to travel along, because TransWords decides by it whether the words are
    // HTML.
    for (const auto& r : rows) msg.Tasks.push_back({r.TypeName, r.TransTaskUniqeId, r.Words, Now()});
    SendMsg2Kafka(ctx, rec::ToJson(msg), "trans_words");
}

void sTransTask::AddGoodsTransTask(model::Context& ctx, int64_t shopId, int64_t goodsId,
                                   const std::string& lang) {
    constexpr int kKind = 10000;
    try {
        Lock(ctx, kKind, goodsId, shopId, "");
    } catch (const std::exception&) {
        // A lock that cannot be taken ends the call silently, so a caller cannot tell this from a
        // finished run.
        return;
    }
    // Created only after Lock has returned, so a failed Lock is not followed by a release of that
    // key.
    service::admin::TransUnlock unlock(*this, ctx, kKind, goodsId, shopId, "");
    // The order counts: the three steps that add words come before UniqueTransTask. The first
    // failure stops the rest and is only logged, with the step's label in front.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"AddGoodsTransTask_AddOneGoodsWords_Error:",
         [&] { dao::MallTransTask.AddOneGoodsWords(ctx, goodsId, lang); }},
        {"AddGoodsTransTask_AddOneGoodsSkuValuesWords_Error:",
         [&] { dao::MallTransTask.AddOneGoodsSkuValuesWords(ctx, goodsId, lang); }},
        {"AddGoodsTransTask_AddOneGoodsSkuPropsWords_Error:",
         [&] { dao::MallTransTask.AddOneGoodsSkuPropsWords(ctx, goodsId, lang); }},
        {"AddGoodsTransTask_UniqueGoodsTransTask_Error:",
         [&] { dao::MallTransTaskUnique.UniqueTransTask(ctx, dao::kTransGoods, goodsId, lang); }},
    };
    for (const auto& [what, step] : steps) {
        try {
            step();
        } catch (const std::exception& e) {
            utility::Error(std::string(what) + " " + e.what());
            return;
        }
    }
}

service::admin::TransWordsResult sTransTask::TransWords(model::Context& ctx, adminForm::DataTransTask* msg) {
    // Nothing to do gives neither a result nor an error.
    if (msg == nullptr || msg->Tasks.empty()) return {};
    // With the language in the suffix, the lock request differs for each target language of the
    // same item.
    const std::string suffix = msg->Lang + "_go_trans";
    try {
        Lock(ctx, msg->TaskType, msg->GoodsId, msg->ShopId, suffix);
    } catch (const std::exception&) {
        // Errors are handed back in the result and not thrown, so the caller has to look at the
        // second member.
        return {std::nullopt, std::current_exception()};
    }
    service::admin::TransUnlock unlock(*this, ctx, msg->TaskType, msg->GoodsId, msg->ShopId, suffix);

    std::map<int64_t, std::string> plain;
    std::map<int64_t, std::string> html;
    for (const auto& t : msg->Tasks) {
        // Empty words go to neither list, though TransTaskLogs still writes a row for them. If an
        // id occurs twice in one list, the later words win.
        if (t.Words.empty()) continue;
        auto& list = (t.TypeName == "article_content" || t.TypeName == "goods_desc") ? html : plain;
        list[t.TransTaskUniqueId] = t.Words;
    }

    adminForm::DataTransTaskRes res;
    auto& translator = service::admin::Translate();
    if (!plain.empty()) {
        const auto [opening, closing] = transtask::PromptFrame(msg->TaskType);
        adminForm::TranslateIn in;
        in.ShopId = msg->ShopId;
        in.Lang = msg->Lang;
        in.Words = std::string(opening) + config::GetLangCnName(ctx, msg->Lang) + closing +
                   transtask::PlainObject(plain);
        adminForm::TranslateOut out;
        try {
            out = translator.Translator(ctx, in);
        } catch (const std::exception& e) {
            utility::Error(std::string("翻译任务出错1, err: ") + e.what());
            // On this failure the result holds the untranslated tasks beside the error, so the
            // error must be checked before the words are used. The HTML texts are not tried and no
            // log rows are written.
            res.TranslatedWords = msg->Tasks;
            return {std::move(res), std::current_exception()};
        }
        ReadPlainReply(out.TranslatedWord, plain, res);
        // Sets the count, to which the HTML loop adds, so the plain texts must come first.
        msg->Tokens = out.Usage ? out.Usage->TotalTokens : 0;
    }
    for (const auto& [id, words] : html) {
        try {
            auto out = translator.TransHtml(ctx, msg->ShopId, msg->Lang, words);
            if (out.Usage) msg->Tokens += out.Usage->TotalTokens;
            // A document without any text comes back empty: writing that would blank the view.
            if (out.Text.empty()) continue;
            res.TranslatedWords.push_back(adminForm::Task{"", id, std::move(out.Text), ""});
        } catch (const std::exception& e) {
            // One failed document does not stop the others; its id is simply absent from the
            // result.
            utility::Error(std::string("翻译任务出错3, err: ") + e.what());
        }
    }
    try {
        TransTaskLogs(ctx, *msg);
    } catch (const std::exception&) {
        // The translations are finished by now, so they are returned together with the logging
        // error.
        return {std::move(res), std::current_exception()};
    }
    return {std::move(res), nullptr};
}

// Shares the tokens out by text length. With 100 tokens and texts of 30 and 60 bytes, the rows get
// 33 and 66: fractions are cut off, so the rows can add up to less than the total.
void sTransTask::TransTaskLogs(model::Context& ctx, const adminForm::DataTransTask& msg) {
    const int64_t total = GetWordsLen(msg.Tasks);
    const auto now = utility::DateTime::Now();
    std::vector<entity::MallTransTaskLogs> rows;
    rows.reserve(msg.Tasks.size());
    for (const auto& t : msg.Tasks) {
        entity::MallTransTaskLogs row;
        row.TransTaskUniqeId = t.TransTaskUniqueId;
        // Guards the division when all texts are empty; the rows are then written without a
        // computed share.
        if (total > 0)
            row.Tokens =
                static_cast<int32_t>(static_cast<double>(msg.Tokens) *
                                     (static_cast<double>(t.Words.size()) / static_cast<double>(total)));
        row.UpdateTime = now;
        row.ShopId = msg.ShopId;
        rows.push_back(row);
    }
    dao::MallTransTaskLogs.AddTransLogs(ctx, rows);
}

// Counts bytes and not characters, the same measure that TransTaskLogs takes for each text, so the
// shares fit the total.
int64_t sTransTask::GetWordsLen(const std::vector<adminForm::Task>& tasks) {
    int64_t n = 0;
    for (const auto& t : tasks) n += static_cast<int64_t>(t.Words.size());
    return n;
}

void sTransTask::CheckShopMoney(model::Context& ctx, int64_t shopId) {
    service::admin::Translate().CheckShopMoney(ctx, shopId);
}

// Callers take a normal return as the lock being held and an exception as a refusal.
void sTransTask::Lock(model::Context&, int kind, int64_t itemId, int64_t shopId, const std::string& suffix) {
    redisservice::NewRedisService().TryLock(service::admin::TransLockKey(kind, itemId, shopId, suffix), 5);
}

// Needs the same four values as Lock to arrive at the same key. A failed delete is logged and not
// thrown, so it cannot replace the result or error of the work just done.
void sTransTask::UnLock(model::Context&, int kind, int64_t itemId, int64_t shopId,
                        const std::string& suffix) {
    const std::string key = service::admin::TransLockKey(kind, itemId, shopId, suffix);
    try {
        redisservice::NewRedisService().Delete(key);
    } catch (const std::exception& e) {
        utility::Error("释放锁失败:" + key + " err:" + e.what());
    }
}

}  // namespace logic::admin
