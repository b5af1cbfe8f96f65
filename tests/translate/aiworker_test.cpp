// The translation workers of the six translation topics, over the Redis-streams driver, the
// chat fake and the manual clock.
#include "boot/worker/aiworker/aiworker.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/service/admin/transtask.h"
#include "app/service/redisservice/pool.h"
#include "tests/support/schema.h"
#include "tests/translate/translate_env.h"
#include "utility/timeutil/timeutil.h"
#include "xerror/xerror.h"

namespace translatetest {
namespace {

namespace aw = worker::aiworker;
using WorkerFn = void (*)(model::Context&, const std::string&);

// Calls the workers directly as functions, so a test acts as the consumer that delivers each
// message. Effects are read back from four places: the task tables, the streams, the lock keys in
// Redis and the log text collected in logs_.
class AiWorkers : public Translate {
protected:
    void SetUp() override {
        Translate::SetUp();
        ClearContent();
        // Shop 7: its default view (automatic, yet never a target), fr-FR and de-DE.
        db_->Exec(
            "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, auto_trans, is_default) "
            "VALUES (20, 7, 'en', 'en-US', 'USD', 1, 1), (21, 7, 'fr', 'fr-FR', 'EUR', 1, 0), "
            "(22, 7, 'de', 'de-DE', 'EUR', 1, 0), (31, 8, 'fr', 'fr-FR', 'EUR', 1, 0);");
        // A test counts the messages of a stream, so entries left by an earlier test would make
        // those counts wrong.
        for (const char* topic :
             {"trans_good", "trans_article", "trans_cats", "trans_article_cats", "trans_words"})
            ClearStream(topic);
        // Makes a translation recognisable: the tests expect the source behind a language mark,
        // such as "[fr]Shirt" for "Shirt".
        answer_ = PrefixedValues;
        // The sink keeps a reference to logs_ and not a copy, so it has to leave the logger before
        // logs_ is destroyed. The _mt variant locks its writes, which matters once several worker
        // threads log at the same time.
        sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(logs_);
        spdlog::default_logger()->sinks().push_back(sink_);
    }
    // The default logger is global and outlives the fixture. A sink left in it would go on writing
    // into a destroyed stream during the next test.
    void TearDown() override {
        auto& sinks = spdlog::default_logger()->sinks();
        // Compares shared pointers, so only the sink of this test goes and the logger's own sinks
        // stay.
        std::erase(sinks, sink_);
    }

    static model::Context& ctx() {
        static model::Context c = model::Context::Background();
        return c;
    }
    // For queries that must yield a row: at(0) throws on an empty result, so a missing row fails
    // the test instead of reading past the end.
    static std::string One(const std::string& sql) { return testsupport::ColumnText(*db_, sql).at(0); }
    static std::vector<std::string> Col(const std::string& sql) { return testsupport::ColumnText(*db_, sql); }
    static service::admin::ITransTask& Tasks() { return service::admin::TransTask(); }
    // Asks Redis whether the lock key exists, which tells that someone holds the lock but not who.
    // The tests use kind 1 for goods, 3 for an article, 4 for a whole shop, and 5 with a language
    // suffix for a single text.
    static bool LockHeld(int kind, int64_t id, int64_t shop, const std::string& suffix) {
        return redisservice::DefaultPool()
                   ->Command("EXISTS",
                             redisservice::Key{service::admin::TransLockKey(kind, id, shop, suffix)})
                   .integer == 1;
    }
    std::string Logs() const { return logs_.str(); }

    // Goods 42 of shop 7: a title, a subtitle and a description, no properties.
    static void AddGoods(int64_t goods = 42, int64_t shop = kShop, int ai = 1) {
        db_->Exec("INSERT INTO mall_goods (good_id, shop_id, title, sub_title, `desc`, ai) VALUES (" +
                  std::to_string(goods) + ", " + std::to_string(shop) +
                  ", 'Shirt', 'Cotton', '<p>Soft</p>', " + std::to_string(ai) + ")");
    }
    // The content is empty, which leaves the title as the text to translate.
    static void AddArticle(int64_t article = 6, int64_t shop = kShop, int ai = 1) {
        db_->Exec("INSERT INTO mall_articles (article_id, shop_id, title, content, ai) VALUES (" +
                  std::to_string(article) + ", " + std::to_string(shop) + ", 'About', '', " +
                  std::to_string(ai) + ")");
    }
    // An empty lang asks for all target views of the shop, and an empty time makes the worker
    // start without waiting.
    static std::string GoodsBody(int64_t shop, int64_t goods, const std::string& lang,
                                 const std::string& time) {
        return Json{{"shop_id", shop}, {"goods_id", goods}, {"lang", lang}, {"time", time}}.dump();
    }
    static std::string ArticleBody(int64_t shop, int64_t article, const std::string& lang,
                                   const std::string& time) {
        return Json{{"shop_id", shop}, {"article_id", article}, {"lang", lang}, {"time", time}}.dump();
    }
    // The fixed time lies years back, so an age computed from it is never a matter of seconds.
    static std::string ShopBody(int64_t shop, const std::string& lang) {
        return Json{{"shop_id", shop}, {"lang", lang}, {"time", "2020-01-01 00:00:00"}}.dump();
    }
    // The one words batch queued since the streams were cleared.
    static std::string QueuedBatch() {
        auto sent = Stream("trans_words");
        // ASSERT_EQ cannot be used in a function that returns a value. The check is therefore
        // non-fatal, and the "{}" below keeps sent[0] from being read on an empty stream.
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? std::string("{}") : sent[0].dump();
    }

    // Declared before sink_ so that it is destroyed after it: members go in reverse order, and the
    // sink refers to this stream.
    std::ostringstream logs_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

// Goods messages younger than 5 s and article messages younger than 50 s wait; from the limit on
// they run at once. The wait equals the age, not the time left to the limit: a goods message of 3
// s waits 3 s and not 2 s, and an article message of 49 s waits 49 s.
TEST_F(AiWorkers, YoungMessagesWaitOutTheirAgeOnTheClock) {
    AddGoods();
    AddArticle();
    struct Case {
        const char* what;
        bool goods;
        int64_t age;  // -1: no time in the message
        int64_t waited;
    } cases[] = {
        {"goods 3 s", true, 3, 3},       {"goods 4 s", true, 4, 4},           {"goods 5 s", true, 5, 0},
        {"goods under 1 s", true, 0, 0}, {"goods without time", true, -1, 0}, {"article 49 s", false, 49, 49},
        {"article 50 s", false, 50, 0},  {"article 1 s", false, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto t0 = utility::DateTime::Now();
        // The wait is read as the difference of two readings of this clock, which starts at t0.
        // For the article of 49 s the message time is t0 - 49, and the clock must stand at t0 + 49
        // afterwards.
        timeutil::ManualClock clock(t0);
        const std::string time = c.age < 0 ? "" : utility::DateTime::FromUnix(t0.unix - c.age).Format();
        if (c.goods)
            aw::GoodsWorker(ctx(), GoodsBody(kShop, 42, "fr-FR", time));
        else
            aw::ArticleWorker(ctx(), ArticleBody(kShop, 6, "fr-FR", time));
        EXPECT_EQ(clock.Now().unix - t0.unix, c.waited);
        // Checked in both directions: the seconds appear in the log when the worker waited and
        // must be absent when it did not.
        EXPECT_EQ(Logs().find(std::to_string(c.age) + "秒") != std::string::npos, c.waited > 0) << Logs();
        // Goods lock under kind 1 and articles under kind 3. The lock must be free again after the
        // call, or the next case with the same item would meet it.
        EXPECT_FALSE(LockHeld(c.goods ? 1 : 3, c.goods ? 42 : 6, kShop, ""));
        // Empties the log so that the next case searches only its own lines.
        logs_.str("");
    }
}

// Covers three reasons to stop, each at a different point: the item's ai flag before the lock, the
// wrong shop before any write, and the empty balance after the lock was taken. The first two
// return quietly, while the third throws.
TEST_F(AiWorkers, ItemsThatAreOffOtherShopsOrUnpaidWriteNothing) {
    AddGoods(42, kShop, 0);
    AddArticle(6, kShop, 0);
    AddGoods(43, kShop);
    AddArticle(9, kShop);
    // Another worker holds the locks of the items that are off: they are never tried.
    Tasks().Lock(ctx(), 1, 42, kShop, "");
    // Article 6 is locked under kind 3, as goods 42 is under kind 1 above.
    Tasks().Lock(ctx(), 3, 6, kShop, "");
    EXPECT_NO_THROW(aw::GoodsWorker(ctx(), GoodsBody(kShop, 42, "", "")));
    EXPECT_NO_THROW(aw::ArticleWorker(ctx(), ArticleBody(kShop, 6, "", "")));
    EXPECT_NE(Logs().find("TransGoodsWorker2： 2· 商品未开启AI翻译 42"), std::string::npos) << Logs();
    EXPECT_NE(Logs().find("ArticleWorker： 2· 文章未开启AI翻译 6"), std::string::npos) << Logs();
    // The missing lock error shows that the ai flag is looked at before the lock is tried. With
    // the order reversed, the locks taken above would produce this error.
    EXPECT_EQ(Logs().find(xerror::LOCK_IN_USE.what()), std::string::npos) << Logs();
    // The lock belongs to the other worker, so a worker that drops the message must not release
    // it.
    EXPECT_TRUE(LockHeld(1, 42, kShop, ""));

    // Shop 8 naming shop 7's items: dropped before anything is locked or written.
    EXPECT_NO_THROW(aw::GoodsWorker(ctx(), GoodsBody(kOtherShop, 43, "", "")));
    EXPECT_NO_THROW(aw::ArticleWorker(ctx(), ArticleBody(kOtherShop, 9, "", "")));
    EXPECT_FALSE(LockHeld(1, 43, kOtherShop, ""));
    // Counts the task rows of both groups so far, the items that are off and those named by the
    // wrong shop.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_trans_task"), "0");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_trans_task_unique"), "0");
    EXPECT_TRUE(Stream("trans_words").empty());

    // A shop without balance: NO_MONEY, and the item lock is gone.
    SetMoney(kShop, "0");
    for (bool goods : {true, false}) {
        SCOPED_TRACE(goods ? "goods" : "article");
        // The line after the calls is reached only if the worker returns normally, so a missing
        // error fails the test. An exception of another type is not caught here and fails it as
        // well.
        try {
            if (goods)
                aw::GoodsWorker(ctx(), GoodsBody(kShop, 43, "", ""));
            else
                aw::ArticleWorker(ctx(), ArticleBody(kShop, 9, "", ""));
            ADD_FAILURE() << "no error";
        } catch (const xerror::Error& e) {
            EXPECT_EQ(e.Code(), 3508);
        }
        // The worker threw after taking the lock, so the release has to happen on the error path
        // too. Otherwise a redelivered message would find the item locked.
        EXPECT_FALSE(LockHeld(goods ? 1 : 3, goods ? 43 : 9, kShop, ""));
    }
    EXPECT_NE(Logs().find("TransGoodsWorker： 4· 校验商店余额，出错："), std::string::npos) << Logs();
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_trans_task"), "0");
}

// A view is a target if auto_trans is set and is_default is not. Of shop 7 that leaves views 21
// and 22, so an empty lang gives de-DE and fr-FR, while en-US of view 20 never appears.
TEST_F(AiWorkers, TargetViewsAreTheAutomaticNonDefaultOnes) {
    AddGoods();
    struct Case {
        const char* what;
        const char* lang;
        // The change is not undone between cases, so the case that switches the views off has to
        // stand last.
        const char* views;  // extra SQL on the views before the message
        std::vector<std::string> langs;
    } cases[] = {
        {"every view", "", "", {"de-DE", "fr-FR"}},
        {"one language", "fr-FR", "", {"fr-FR"}},
        {"only the default view is automatic",
         "",
         "UPDATE mall_shop_view SET auto_trans = 0 WHERE is_default = 0",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this the texts would already be known from the previous case: the language list
        // would show old rows, and nothing new would be queued.
        db_->Exec("DELETE FROM mall_trans_task; DELETE FROM mall_trans_task_unique;");
        // Tests the first character, so an empty string runs no SQL.
        if (*c.views) db_->Exec(c.views);
        ClearStream("trans_words");
        EXPECT_NO_THROW(aw::GoodsWorker(ctx(), GoodsBody(kShop, 42, c.lang, "")));
        EXPECT_EQ(Col("SELECT DISTINCT lang FROM mall_trans_task ORDER BY lang"), c.langs);
        std::vector<std::string> queued;
        // Collects one language per message, so comparing with langs also proves that each target
        // language gets exactly one batch.
        for (const auto& m : Stream("trans_words")) queued.push_back(m["lang"].get<std::string>());
        // Sorted because the expected lists are alphabetical and the order of the batches in the
        // stream is not what is tested.
        std::sort(queued.begin(), queued.end());
        EXPECT_EQ(queued, c.langs);
    }
}

// Runs each kind of item twice. The first time the item worker queues a batch, and WordsWorker
// translates it and fills the view. The second time the texts are known, so the item worker fills
// the view itself and queues nothing.
TEST_F(AiWorkers, TranslatedTextsAreWrittenBackWithoutAnEngine) {
    AddGoods();
    AddArticle();
    db_->Exec(
        "INSERT INTO mall_cats (cat_id, shop_id, name, ai) VALUES (1, 7, 'Shirts', 1);"
        "INSERT INTO mall_articles_cats (cat_id, shop_id, name, ai) VALUES (4, 7, 'Help', 1);");
    struct Case {
        const char* what;
        WorkerFn item;
        std::string body;
        // Also the kind of the item's lock, which is why LockHeld is called with it below.
        int taskType;
        // The category workers handle a whole shop at once, so their item id is the shop id.
        int64_t itemId;
        const char* view;  // the fr-FR view's text of the item
        const char* subTable;
        std::string emptyLog;
    } cases[] = {
        {"goods", aw::GoodsWorker, GoodsBody(kShop, 42, "fr-FR", ""), 1, 42,
         "SELECT title FROM mall_goods_sub WHERE good_id = 42 AND view_id = 21", "mall_goods_sub",
         "TransGoodsWorker：14· 没有要翻译的任务 7 42 fr-FR"},
        {"article", aw::ArticleWorker, ArticleBody(kShop, 6, "fr-FR", ""), 3, 6,
         "SELECT title FROM mall_articles_sub WHERE article_id = 6 AND view_id = 21", "mall_articles_sub",
         "AddArticle：14· 没有要翻译的任务 7 6 fr-FR"},
        {"categories", aw::CatsWorker, ShopBody(kShop, "fr-FR"), 2, kShop,
         "SELECT name FROM mall_cats_sub WHERE cat_id = 1 AND view_id = 21", "mall_cats_sub",
         "CatsWorker：14· 没有要翻译的任务 7 fr-FR"},
        {"article categories", aw::ArticleCatsWorker, ShopBody(kShop, "fr-FR"), 5, kShop,
         "SELECT name FROM mall_articles_cats_sub WHERE cat_id = 4 AND view_id = 21",
         "mall_articles_cats_sub", "ArticleCatsWorker：14· 没有要翻译的任务 7 fr-FR"},
    };
    // Runs parallel to cases: entry i is the source text of case i, so both must keep the same
    // order.
    const std::string source[] = {"Shirt", "About", "Shirts", "Help"};
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearStream("trans_words");
        c.item(ctx(), c.body);
        auto sent = Stream("trans_words");
        // Fatal, because sent[0] is read next.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]["task_type"], c.taskType);
        // The batch carries the id under goods_id for the other kinds too: article 6 travels as
        // goods_id 6.
        EXPECT_EQ(sent[0]["goods_id"], c.itemId);
        EXPECT_FALSE(LockHeld(c.taskType, c.itemId, kShop, ""));
        aw::WordsWorker(ctx(), sent[0].dump());
        EXPECT_EQ(One(c.view), "[fr]" + source[i]);

        // Saved again: every text is known, so the view is written from the stored translation.
        db_->Exec(std::string("DELETE FROM ") + c.subTable);
        // Taken after WordsWorker has called the engine, so an equal count later means that the
        // second run made no call.
        const size_t calls = CallCount();
        ClearStream("trans_words");
        logs_.str("");
        c.item(ctx(), c.body);
        EXPECT_TRUE(Stream("trans_words").empty());
        EXPECT_EQ(One(c.view), "[fr]" + source[i]);
        EXPECT_EQ(CallCount(), calls);
        EXPECT_NE(Logs().find(c.emptyLog), std::string::npos) << Logs();
        ++i;
    }
    // The log was last emptied before the second run of the last case, so this line must come from
    // ArticleCatsWorker filling the view from stored translations.
    EXPECT_NE(Logs().find("ArticleCatsWorker： 11· 翻译任务状态为1，更新翻译任务表"), std::string::npos);
}

// A batch holds several texts, each with its own lock per language. WordsWorker skips the ones it
// cannot lock and finishes the rest without throwing, so one busy text does not hold up the batch.
TEST_F(AiWorkers, WordsLockedElsewhereAreLeftToTheirWorker) {
    AddGoods();
    aw::GoodsWorker(ctx(), GoodsBody(kShop, 42, "fr-FR", ""));
    const std::string batch = QueuedBatch();
    // Sorted by id, so that ids[0] is the same text as the first status in the query below.
    const auto ids =
        Col("SELECT trans_task_uniqe_id FROM mall_trans_task_unique ORDER BY trans_task_uniqe_id");
    ASSERT_EQ(ids.size(), 3u);  // title, subtitle, description
    const int64_t a = std::stoll(ids[0]);

    // A is being translated by another worker: B and C are translated, stored and released.
    Tasks().Lock(ctx(), 5, a, kShop, "fr-FR");
    EXPECT_NO_THROW(aw::WordsWorker(ctx(), batch));
    // Status 0 is a text still to be translated and 1 one with a stored translation: A stays 0, B
    // and C become 1.
    EXPECT_EQ(Col("SELECT status FROM mall_trans_task_unique ORDER BY trans_task_uniqe_id"),
              (std::vector<std::string>{"0", "1", "1"}));
    // The subtitle and the description reach the view although the title is still open. In the
    // description only the text inside the tag is translated.
    EXPECT_EQ(One("SELECT CONCAT(sub_title, '|', `desc`) FROM mall_goods_sub WHERE good_id = 42"),
              "[fr]Cotton|<p>[fr]Soft</p>");
    // A's lock was taken by the test, so the worker must leave it in place, while it releases
    // those of B and C.
    EXPECT_TRUE(LockHeld(5, a, kShop, "fr-FR"));
    for (size_t k = 1; k < ids.size(); ++k) EXPECT_FALSE(LockHeld(5, std::stoll(ids[k]), kShop, "fr-FR"));

    // Every text locked elsewhere: nothing is translated, the message is acknowledged.
    db_->Exec("UPDATE mall_trans_task_unique SET status = 0");
    // Starts at 1 because A is still locked from above.
    for (size_t k = 1; k < ids.size(); ++k) Tasks().Lock(ctx(), 5, std::stoll(ids[k]), kShop, "fr-FR");
    const size_t calls = CallCount();
    EXPECT_NO_THROW(aw::WordsWorker(ctx(), batch));
    EXPECT_EQ(CallCount(), calls);
    for (const auto& id : ids) EXPECT_TRUE(LockHeld(5, std::stoll(id), kShop, "fr-FR"));

    // A batch with an empty task list is logged and dropped, not thrown.
    EXPECT_NO_THROW(
        aw::WordsWorker(ctx(), Json{{"shop_id", kShop}, {"lang", "fr-FR"}, {"tasks", Json::array()}}.dump()));
    EXPECT_NE(Logs().find("接收翻译任务不存在"), std::string::npos);
}

// Delivers both messages a second time, as a stream may do after a missed acknowledgement.
// Balance, engine calls and row counts must stay as the first delivery left them.
TEST_F(AiWorkers, ReplayedMessagesChangeNothingMore) {
    AddGoods();
    const std::string initial = Money(kShop);
    const std::string goods = GoodsBody(kShop, 42, "fr-FR", "");
    aw::GoodsWorker(ctx(), goods);
    const std::string batch = QueuedBatch();
    aw::WordsWorker(ctx(), batch);
    const std::string money = Money(kShop);
    // Shows that the first delivery was charged. Without it, the equal balance at the end would
    // also hold if nothing were ever charged.
    EXPECT_NE(money, initial);
    const size_t calls = CallCount();
    // Joins the row counts of four tables into one string, tasks:texts:logs:views, so a single
    // comparison notices a change in any of them.
    const auto counts = [] {
        return One(
            "SELECT CONCAT((SELECT COUNT(*) FROM mall_trans_task), ':', (SELECT COUNT(*) FROM "
            "mall_trans_task_unique), ':', (SELECT COUNT(*) FROM mall_trans_task_logs), ':', (SELECT "
            "COUNT(*) "
            "FROM mall_goods_sub))");
    };
    const std::string before = counts();

    aw::WordsWorker(ctx(), batch);
    // Emptied before the goods message is replayed, so a message found afterwards could only come
    // from the replay.
    ClearStream("trans_words");
    aw::GoodsWorker(ctx(), goods);
    EXPECT_TRUE(Stream("trans_words").empty());
    EXPECT_EQ(Money(kShop), money);
    EXPECT_EQ(CallCount(), calls);
    EXPECT_EQ(counts(), before);
}

// Four threads deliver the same batch at once. Some may fail on a lock, but no text may be
// translated twice.
TEST_F(AiWorkers, ConcurrentDeliveriesOfOneBatchTranslateEachTextOnce) {
    AddGoods();
    aw::GoodsWorker(ctx(), GoodsBody(kShop, 42, "fr-FR", ""));
    const std::string batch = QueuedBatch();
    std::vector<std::thread> workers;
    for (int k = 0; k < 4; ++k)
        workers.emplace_back([&] {
            // Each thread builds its own context, so the shared one of ctx() is not used from
            // several threads.
            model::Context c = model::Context::Background();
            // An exception that leaves a thread's function ends the whole process, so it has to be
            // caught here.
            try {
                aw::WordsWorker(c, batch);
            } catch (const std::exception&) {
                // The item-and-language lock of TransWords held by another delivery: redelivered.
            }
        });
    // The threads use batch by reference, so they must end before it goes out of scope. After the
    // join no other delivery is running.
    for (auto& w : workers) w.join();
    // Redeliveries of what failed translate nothing that is done.
    aw::WordsWorker(ctx(), batch);
    EXPECT_EQ(Col("SELECT status FROM mall_trans_task_unique"), (std::vector<std::string>{"1", "1", "1"}));
    // Three log rows with three different text ids: a text translated twice would give a fourth
    // row or a repeated id. MySQL returns a true comparison as 1.
    EXPECT_EQ(One("SELECT COUNT(DISTINCT trans_task_uniqe_id) = COUNT(*) AND COUNT(*) = 3 FROM "
                  "mall_trans_task_logs"),
              "1");
}

// Each worker gets a JSON object that is cut off. GoodsWorker swallows the error and returns,
// while the other five throw.
TEST_F(AiWorkers, UndecodableMessages) {
    struct Case {
        const char* what;
        WorkerFn worker;
        bool fails;
    } cases[] = {
        {"trans_good", aw::GoodsWorker, false}, {"trans_article", aw::ArticleWorker, true},
        {"trans_cats", aw::CatsWorker, true},   {"trans_article_cats", aw::ArticleCatsWorker, true},
        {"trans_shop", aw::ShopWorker, true},   {"trans_words", aw::WordsWorker, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool failed = false;
        try {
            c.worker(ctx(), "{\"shop_id\": ");
        } catch (const std::exception&) {
            failed = true;
        }
        EXPECT_EQ(failed, c.fails);
    }
    // Log texts are compared literally, and their punctuation differs from worker to worker.
    // WordsWorker has no entry here; only its exception is checked.
    for (const char* text : {"shopTransWorker_JSON_Unmarshal_Error:", "ArticleWorker: JSON_Unmarshal_Error:",
                             "CatsWorker JSON_Unmarshal_Error:", "ArticleCatsWorker JSON_Unmarshal Error:",
                             "ShopWorker_JSON_Unmarshal_Error:"})
        EXPECT_NE(Logs().find(text), std::string::npos) << text;
}

TEST_F(AiWorkers, AShopJobFansOutIntoItemJobs) {
    std::string sql;
    // Inserted from 125 down to 101, while the messages are expected in ascending id order. The
    // articles go in as 3, 1, 2 for the same reason.
    for (int g = 125; g >= 101; --g)
        sql += "INSERT INTO mall_goods (good_id, shop_id, title, ai) VALUES (" + std::to_string(g) +
               ", 7, 'G', 1);";
    // Goods 100 and article 4 belong to shop 8 and must not turn up in the messages of shop 7.
    sql +=
        "INSERT INTO mall_goods (good_id, shop_id, title) VALUES (100, 8, 'Other');"
        "INSERT INTO mall_articles (article_id, shop_id, title) VALUES (3, 7, 'A'), (1, 7, 'B'), (2, 7, "
        "'C'), "
        "(4, 8, 'D');";
    db_->Exec(sql);
    for (const char* t : {"trans_good", "trans_article", "trans_cats", "trans_article_cats"}) ClearStream(t);

    // The shop is being fanned out elsewhere: dropped.
    Tasks().Lock(ctx(), 4, kShop, kShop, "");
    EXPECT_NO_THROW(aw::ShopWorker(ctx(), ShopBody(kShop, "fr-FR")));
    EXPECT_TRUE(Stream("trans_good").empty());
    // Needed for the next call, which would otherwise be dropped like the one before.
    Tasks().UnLock(ctx(), 4, kShop, kShop, "");

    aw::ShopWorker(ctx(), ShopBody(kShop, "fr-FR"));
    std::vector<int64_t> goods;
    for (const auto& m : Stream("trans_good")) {
        EXPECT_EQ(m["shop_id"], kShop);
        EXPECT_EQ(m["lang"], "fr-FR");
        goods.push_back(m["goods_id"].get<int64_t>());
    }
    std::vector<int64_t> expected;
    for (int64_t g = 101; g <= 125; ++g) expected.push_back(g);
    EXPECT_EQ(goods, expected);
    // Categories get a single message for the shop, though the test inserts none. Article
    // categories get no message at all.
    EXPECT_EQ(Stream("trans_cats").size(), 1u);
    std::vector<int64_t> articles;
    for (const auto& m : Stream("trans_article")) articles.push_back(m["article_id"].get<int64_t>());
    EXPECT_EQ(articles, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_TRUE(Stream("trans_article_cats").empty());
    // The shop's lock is released once the messages are out, so a later job for the shop can run.
    EXPECT_FALSE(LockHeld(4, kShop, kShop, ""));
}

}  // namespace
}  // namespace translatetest
