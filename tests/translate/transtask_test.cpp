// The translation task store, the translation tasks (locks, batch translation, usage rows) and
// the console's translation job endpoints.
#include "app/logic/admin/transtask/transtask.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/dao/mall_trans_task.h"
#include "app/dao/mall_trans_task_unique.h"
#include "app/service/admin/transtask.h"
#include "app/service/redisservice/pool.h"
#include "tests/support/schema.h"
#include "tests/translate/translate_env.h"

namespace translatetest {
namespace {

// Adds one fr-FR view to each of the two shops and helpers for the two ways a translation reaches
// a view: UpdateFromUnique2Task2Sub, which starts from the stored text and serves its tasks, and
// UpdateSubFromTransTask, which copies a stored translation for one task.
class TransTasks : public Translate {
protected:
    void SetUp() override {
        // The base must run first: it clears answer_, which is set again below, and renews the
        // shops the views belong to.
        Translate::SetUp();
        ClearContent();
        db_->Exec(
            "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency, auto_trans) VALUES "
            "(21, 7, 'fr', 'fr-FR', 'EUR', 1), (31, 8, 'fr', 'fr-FR', 'EUR', 1);");
        answer_ = PrefixedValues;
    }
    // The first row's value; at(0) throws when the query finds nothing, so a missing row fails the
    // test.
    static std::string One(const std::string& sql) { return testsupport::ColumnText(*db_, sql).at(0); }
    static std::vector<std::string> Col(const std::string& sql) { return testsupport::ColumnText(*db_, sql); }
    // A goods of a shop with a title, a description and one property with one value.
    static void AddGoods(int64_t goods, int64_t shop, const std::string& title) {
        // Child ids are the goods id with digits appended: goods 42 gets property 421 "Color",
        // property 422 with an empty name, and value 4211 "Red" under 421. The title goes into the
        // SQL unescaped, so it must not contain a quote.
        const std::string g = std::to_string(goods), s = std::to_string(shop);
        db_->Exec("INSERT INTO mall_goods (good_id, shop_id, title, sub_title, `desc`, ai) VALUES (" + g +
                  ", " + s + ", '" + title +
                  "', '', '<p>Soft</p>', 1);"
                  "INSERT INTO mall_sku_props (prop_id, prop_name, good_id, shop_id) VALUES (" +
                  g + "1, 'Color', " + g + ", " + s + "), (" + g + "2, '', " + g + ", " + s +
                  ");"
                  "INSERT INTO mall_sku_values (value_id, prop_id, prop_value, good_id, shop_id) VALUES (" +
                  g + "11, " + g + "1, 'Red', " + g + ", " + s + ");");
    }
    // Finds the text's row by shop, the MD5 key and fr-FR. A failed lookup is reported with the
    // words but does not stop the test; the row returned is then an empty one.
    static entity::MallTransTaskUnique Unique(int64_t shop, const std::string& words) {
        auto u = dao::MallTransTaskUnique.GetTransTaskByShopIdMd5Lang(
            ctx(), shop, dao::TransTaskMd5("fr-FR", shop, words), "fr-FR");
        EXPECT_FALSE(u.Err) << words;
        return u.Row;
    }
    // Expects exactly one task of this kind and id in whatever language, so it does not fit once
    // the same goods has tasks in two languages.
    static entity::MallTransTask TaskOf(const std::string& kind, int64_t typeId) {
        auto rows = dao::MallTransTask.Ctx(ctx())
                        .Where("type_name", kind)
                        .Where("type_id", typeId)
                        .All<entity::MallTransTask>();
        EXPECT_EQ(rows.size(), 1u) << kind;
        return rows.empty() ? entity::MallTransTask{} : rows[0];
    }
    // Stores a translation as the words worker does and writes it into the views.
    static void Translated(int64_t shop, const std::string& words, const std::string& translation) {
        // The translation is stored before the write-back, and the copy passed on carries status
        // 1, meaning translated.
        auto u = Unique(shop, words);
        u.TranslatedWords = translation;
        dao::MallTransTaskUnique.UpdateTransTask(ctx(), u);
        u.Status = 1;
        dao::MallTransTask.UpdateFromUnique2Task2Sub(ctx(), u);
    }
    // One context shared by the tests of this fixture on the main thread; code that runs in other
    // threads makes its own.
    static model::Context& ctx() {
        static model::Context c = model::Context::Background();
        return c;
    }
    // The prompt the fake took last.
    static std::string LastPrompt() {
        // Returns the whole prompt, opening included. The fake's list spans the suite, so call it
        // only after the test has sent a request, or it shows an earlier test's prompt.
        auto calls = Calls();
        return calls.empty() ? ""
                             : Json::parse(calls.back().body)["messages"][0]["content"].get<std::string>();
    }
    static service::admin::ITransTask& Tasks() { return service::admin::TransTask(); }
};

// Language, shop and text are joined without separators. The database computes the expected hash,
// independently of the code under test.
TEST_F(TransTasks, TheTextKeyIsTheMd5OfLanguageShopAndText) {
    EXPECT_EQ(dao::TransTaskMd5("en-US", 7, "Hello"), One("SELECT MD5('en-US7Hello')"));
}

// Follows one goods through a first save, a translation, an unchanged save, the copy into the view
// and a changed title. Tasks are reopened by a save, while the unique row with its translation is
// kept.
TEST_F(TransTasks, SavingTwiceReopensOneTaskPerTextAndTheCopyNeedsNoEngine) {
    AddGoods(42, kShop, "Shirt");
    Tasks().AddGoodsTransTask(ctx(), kShop, 42, "fr-FR");
    // Title and description (the empty subtitle makes none), the value, both property names
    // (the empty one included).
    EXPECT_EQ(
        Col("SELECT CONCAT(type_name, ':', type_id, ':', xid, ':', status) FROM mall_trans_task ORDER BY "
            "type_name, type_id"),
        (std::vector<std::string>{"goods_desc:42:42:0", "goods_title:42:42:0", "sku_prop_name:421:42:0",
                                  "sku_prop_name:422:42:0", "sku_prop_value:4211:42:0"}));
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_trans_task_unique WHERE status = 0"), "5");
    Translated(kShop, "Shirt", "Chemise");
    EXPECT_EQ(One("SELECT status FROM mall_trans_task WHERE type_name = 'goods_title'"), "1");

    Tasks().AddGoodsTransTask(ctx(), kShop, 42, "fr-FR");  // saved again, unchanged
    // Five tasks still, and a status sum of 0 means that the title task, 1 a moment ago, is open
    // again.
    EXPECT_EQ(One("SELECT CONCAT(COUNT(*), ':', SUM(status)) FROM mall_trans_task"), "5:0");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_trans_task_unique"), "5");
    auto title = Unique(kShop, "Shirt");
    EXPECT_EQ(title.Status, 1);
    EXPECT_EQ(title.TranslatedWords, "Chemise");

    // Emptying the view table first proves that the row read below was written by the copy and not
    // left by Translated.
    db_->Exec("DELETE FROM mall_goods_sub");
    dao::MallTransTask.UpdateSubFromTransTask(ctx(), TaskOf("goods_title", 42), title);
    // View 21 is the fr-FR view of shop 7, found from the task's shop and language.
    EXPECT_EQ(One("SELECT CONCAT(good_id, ':', view_id, ':', shop_id, ':', title) FROM mall_goods_sub"),
              "42:21:7:Chemise");
    EXPECT_EQ(CallCount(), 0u);
    EXPECT_EQ(One("SELECT status FROM mall_trans_task WHERE type_name = 'goods_title'"),
              "0");  // left to the worker

    // A changed title is a new text: a new unique row beside the old one.
    db_->Exec("UPDATE mall_goods SET title = 'Blouse' WHERE good_id = 42");
    Tasks().AddGoodsTransTask(ctx(), kShop, 42, "fr-FR");
    // The five earlier texts plus "Blouse"; the row for "Shirt" stays, although the title task now
    // holds the new words.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_trans_task_unique"), "6");
    EXPECT_EQ(One("SELECT words FROM mall_trans_task WHERE type_name = 'goods_title'"), "Blouse");
}

// Three goods share a title across two shops. Since the key includes the shop, there are two
// unique rows, one for each shop.
TEST_F(TransTasks, OneTextPerShopServesEveryGoodsOfTheShop) {
    AddGoods(42, kShop, "Same");
    AddGoods(43, kShop, "Same");
    AddGoods(50, kOtherShop, "Same");
    for (auto [shop, goods] : {std::pair{kShop, 42}, {kShop, 43}, {kOtherShop, 50}})
        Tasks().AddGoodsTransTask(ctx(), shop, goods, "fr-FR");
    EXPECT_EQ(
        Col("SELECT CONCAT(shop_id, ':', COUNT(*)) FROM mall_trans_task_unique WHERE words = 'Same' GROUP "
            "BY shop_id ORDER BY shop_id"),
        (std::vector<std::string>{"7:1", "8:1"}));
    // One write-back fills the view rows of both goods of shop 7, and the task of shop 8 must stay
    // open.
    Translated(kShop, "Same", "Pareil");
    EXPECT_EQ(Col("SELECT CONCAT(good_id, ':', view_id, ':', title) FROM mall_goods_sub ORDER BY good_id"),
              (std::vector<std::string>{"42:21:Pareil", "43:21:Pareil"}));
    EXPECT_EQ(One("SELECT status FROM mall_trans_task WHERE shop_id = 8 AND type_name = 'goods_title'"), "0");
}

// Makers that race for the same text must end with a single row, and those that lose the race must
// get the id of that row instead of an error.
TEST_F(TransTasks, ConcurrentMakersOfOneTextShareOneUniqueRow) {
    do_::MallTransTaskUnique row;
    row.ShopId = kShop;
    row.Lang = "fr-FR";
    row.Words = "Shirt";
    row.TypeName = "goods_title";
    row.Md5 = dao::TransTaskMd5("fr-FR", kShop, "Shirt");
    row.Status = 0;
    // The race depends on timing, so it is repeated 20 times, each round from an empty table.
    for (int round = 0; round < 20; ++round) {
        db_->Exec("DELETE FROM mall_trans_task_unique");
        // Sized up front, so each thread writes to its own element and no lock is needed.
        std::vector<int64_t> ids(4);
        std::vector<std::thread> makers;
        for (size_t i = 0; i < ids.size(); ++i)
            makers.emplace_back([&, i] {
                model::Context c = model::Context::Background();
                try {
                    // An exception that escaped a thread would end the whole process, so it is
                    // turned into a test failure here. The id then stays 0 and fails the
                    // comparison below as well.
                    ids[i] = dao::MallTransTaskUnique.AddUniqueTransTask(c, row).TransTaskUniqeId.value_or(0);
                } catch (const std::exception& e) {
                    ADD_FAILURE() << e.what();
                }
            });
        for (auto& t : makers) t.join();
        ASSERT_EQ(One("SELECT COUNT(*) FROM mall_trans_task_unique"), "1");
        const std::string id = One("SELECT trans_task_uniqe_id FROM mall_trans_task_unique");
        for (int64_t got : ids) EXPECT_EQ(std::to_string(got), id);
    }
}

// Rows with ai = 0, rows of another shop and the empty content of article 6 make no task. That
// leaves three tasks: one category, one article title and one article category.
TEST_F(TransTasks, CategoriesAndArticlesMakeTheirTasks) {
    db_->Exec(
        "INSERT INTO mall_cats (cat_id, shop_id, name, ai) VALUES (1, 7, 'Shirts', 1), (2, 7, 'Hats', 0), "
        "(3, 8, "
        "'Caps', 1);"
        "INSERT INTO mall_articles_cats (cat_id, shop_id, name, ai) VALUES (4, 7, 'Help', 1), (5, 7, 'News', "
        "0);"
        "INSERT INTO mall_articles (article_id, shop_id, title, content, ai) VALUES (6, 7, 'About', '', 1), "
        "(9, 8, "
        "'Other', 'x', 1);");
    dao::MallTransTask.AddCats(ctx(), kShop, "fr-FR");
    dao::MallTransTask.AddArticleCats(ctx(), kShop, "fr-FR");
    dao::MallTransTask.AddArticlesWords(ctx(), kShop, "fr-FR", 6);
    dao::MallTransTask.AddArticlesWords(ctx(), kShop, "fr-FR", 9);  // another shop's article: none
    // The xid is the shop for both category kinds (7) and the article for article texts (6), while
    // type_id names the row that holds the text.
    EXPECT_EQ(
        Col("SELECT CONCAT(xtype, ':', xid, ':', type_name, ':', type_id, ':', words) FROM mall_trans_task "
            "ORDER BY xtype"),
        (std::vector<std::string>{"2:7:cat_name:1:Shirts", "3:6:article_title:6:About",
                                  "5:7:article_cat_name:4:Help"}));
}

// A view row with ai = 0 is kept by hand. Each of six text kinds goes through both write paths
// twice: once without a view row, where a translation must appear, and once with a hand-kept row,
// whose text must survive.
TEST_F(TransTasks, AHandKeptViewRowKeepsItsTextOnBothPaths) {
    AddGoods(42, kShop, "Shirt");
    db_->Exec(
        "INSERT INTO mall_cats (cat_id, shop_id, name, ai) VALUES (1, 7, 'Shirts', 1);"
        "INSERT INTO mall_articles_cats (cat_id, shop_id, name, ai) VALUES (4, 7, 'Help', 1);"
        "INSERT INTO mall_articles (article_id, shop_id, title, content, ai) VALUES (6, 7, 'About', "
        "'<p>Us</p>', "
        "1);");
    Tasks().AddGoodsTransTask(ctx(), kShop, 42, "fr-FR");
    dao::MallTransTask.AddCats(ctx(), kShop, "fr-FR");
    dao::MallTransTask.AddArticleCats(ctx(), kShop, "fr-FR");
    dao::MallTransTask.AddArticlesWords(ctx(), kShop, "fr-FR", 6);
    // The Add calls above make tasks; these calls make the unique rows that Unique looks up below.
    // The id argument is the tasks' xid: the shop for categories, the article for article texts.
    dao::MallTransTaskUnique.UniqueTransTask(ctx(), dao::kTransCats, kShop, "fr-FR");
    dao::MallTransTaskUnique.UniqueTransTask(ctx(), dao::kTransArticleCats, kShop, "fr-FR");
    dao::MallTransTaskUnique.UniqueTransTask(ctx(), dao::kTransArticle, 6, "fr-FR");
    // The kind and id select the task, the words select the unique row, and the two statements act
    // on the same view row.
    struct Case {
        const char* kind;
        int64_t typeId;
        const char* words;
        const char* handRow;  // the view row kept by hand
        const char* read;     // what the view holds
    } cases[] = {
        {"goods_title", 42, "Shirt",
         "INSERT INTO mall_goods_sub (good_id, shop_id, view_id, title, ai) VALUES (42, 7, 21, 'Main', 0)",
         "SELECT title FROM mall_goods_sub WHERE good_id = 42 AND view_id = 21"},
        {"sku_prop_name", 421, "Color",
         "INSERT INTO mall_sku_props_sub (prop_id, prop_name, good_id, view_id, ai) VALUES (421, 'Main', 42, "
         "21, 0)",
         "SELECT prop_name FROM mall_sku_props_sub WHERE prop_id = 421 AND view_id = 21"},
        {"sku_prop_value", 4211, "Red",
         "INSERT INTO mall_sku_values_sub (value_id, prop_id, prop_value, good_id, view_id, ai) VALUES "
         "(4211, 421, "
         "'Main', 42, 21, 0)",
         "SELECT prop_value FROM mall_sku_values_sub WHERE value_id = 4211 AND view_id = 21"},
        {"cat_name", 1, "Shirts",
         "INSERT INTO mall_cats_sub (cat_id, shop_id, name, view_id, ai) VALUES (1, 7, 'Main', 21, 0)",
         "SELECT name FROM mall_cats_sub WHERE cat_id = 1 AND view_id = 21"},
        {"article_content", 6, "<p>Us</p>",
         "INSERT INTO mall_articles_sub (article_id, shop_id, view_id, content, ai) VALUES (6, 7, 21, "
         "'Main', 0)",
         "SELECT content FROM mall_articles_sub WHERE article_id = 6 AND view_id = 21"},
        {"article_cat_name", 4, "Help",
         "INSERT INTO mall_articles_cats_sub (cat_id, shop_id, view_id, name, ai) VALUES (4, 7, 21, 'Main', "
         "0)",
         "SELECT name FROM mall_articles_cats_sub WHERE cat_id = 4 AND view_id = 21"},
    };
    // The read statement also serves as the delete: everything before " FROM " is replaced, so
    // "SELECT title FROM mall_goods_sub WHERE ..." becomes "DELETE FROM mall_goods_sub WHERE ...".
    // Without that delete the hand-kept row would meet the one written just before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        auto u = Unique(kShop, c.words);
        u.TranslatedWords = std::string("[fr]") + c.words;
        dao::MallTransTaskUnique.UpdateTransTask(ctx(), u);
        u.Status = 1;
        // No view row yet: both paths write one.
        dao::MallTransTask.UpdateSubFromTransTask(ctx(), TaskOf(c.kind, c.typeId), u);
        EXPECT_EQ(One(c.read), u.TranslatedWords);
        dao::MallTransTask.UpdateFromUnique2Task2Sub(ctx(), u);
        EXPECT_EQ(One(c.read), u.TranslatedWords);
        // The write-back closes the task, so its status is 1 now.
        EXPECT_EQ(TaskOf(c.kind, c.typeId).Status, 1);
        // A row kept by hand stays on both paths.
        db_->Exec(std::string(c.read).replace(0, std::string(c.read).find(" FROM "), "DELETE") + ";" +
                  c.handRow);
        dao::MallTransTask.UpdateSubFromTransTask(ctx(), TaskOf(c.kind, c.typeId), u);
        dao::MallTransTask.UpdateFromUnique2Task2Sub(ctx(), u);
        // A translation written over the row by either path would show here as the "[fr]" text.
        EXPECT_EQ(One(c.read), "Main");
    }
}

// Covers what may be absent: the unique row, the shop's view in the language, and the source row
// of a text.
TEST_F(TransTasks, MissingRowsAndViews) {
    // "0123" is no text's MD5. The lookup does not throw; it returns the error beside a row of
    // zeros, so callers have to check Err before using the row.
    auto none = dao::MallTransTaskUnique.GetTransTaskByShopIdMd5Lang(ctx(), kShop, "0123", "fr-FR");
    ASSERT_TRUE(none.Err);
    EXPECT_EQ(none.Err->Code(), 2201);
    EXPECT_EQ(none.Row.TransTaskUniqeId, 0);
    EXPECT_EQ(none.Row.Status, 0);
    EXPECT_FALSE(dao::MallTransTaskUnique.GetTransTaskUnique(ctx(), 999999));

    AddGoods(42, kShop, "Shirt");
    Tasks().AddGoodsTransTask(ctx(), kShop, 42, "ja-JP");  // the shop has no view in ja-JP
    auto u = dao::MallTransTaskUnique.GetTransTaskByShopIdMd5Lang(
        ctx(), kShop, dao::TransTaskMd5("ja-JP", kShop, "Red"), "ja-JP");
    ASSERT_FALSE(u.Err);
    // The translation exists in this copy alone, which is enough because the write paths take the
    // row as an argument.
    u.Row.Status = 1;
    u.Row.TranslatedWords = "赤";
    // Both streams are captured, so the check for the log line does not depend on which of them
    // the logger writes to.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(dao::MallTransTask.UpdateFromUnique2Task2Sub(ctx(), u.Row));
    EXPECT_NO_THROW(dao::MallTransTask.UpdateSubFromTransTask(ctx(), TaskOf("sku_prop_value", 4211), u.Row));
    const std::string logged =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("unique: "), std::string::npos) << logged;
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_sku_values_sub"), "0");
    // With no view to write to, the task stays open instead of being counted as done.
    EXPECT_EQ(TaskOf("sku_prop_value", 4211).Status, 0);

    // A property value gone: skipped by the fresh write-back, an error on the copy path.
    Tasks().AddGoodsTransTask(ctx(), kShop, 42, "fr-FR");
    db_->Exec("DELETE FROM mall_sku_values");
    // The unique row outlives the deleted property value, so the lookup still succeeds.
    auto red = Unique(kShop, "Red");
    red.Status = 1;
    red.TranslatedWords = "Rouge";
    EXPECT_NO_THROW(dao::MallTransTask.UpdateFromUnique2Task2Sub(ctx(), red));
    // Value 4211 now has a ja-JP and an fr-FR task, so TaskOf would find two rows; the language
    // picks the right one.
    auto task = dao::MallTransTask.Ctx(ctx())
                    .Where("type_name", "sku_prop_value")
                    .Where("lang", "fr-FR")
                    .One<entity::MallTransTask>();
    // The copy path reports the missing source row by throwing, whereas the write-back above
    // passed over it quietly.
    try {
        dao::MallTransTask.UpdateSubFromTransTask(ctx(), task, red);
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "data is null");
    }
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_sku_values_sub"), "0");
}

// Shop 7 and goods 42 are fixed, so a batch in fr-FR of the default type works under the lock
// trans_lock_7_1_42_fr-FR_go_trans. Each task lists its kind, unique id and words, with the last
// field left empty.
adminForm::DataTransTask Batch(std::vector<adminForm::Task> tasks, int type = 1) {
    adminForm::DataTransTask msg;
    msg.ShopId = kShop;
    msg.Lang = "fr-FR";
    msg.TaskType = type;
    msg.GoodsId = 42;
    msg.Tasks = std::move(tasks);
    return msg;
}

// A lock is taken at once or refused at once, and it expires by itself so that a holder that died
// cannot block the goods for long.
TEST_F(TransTasks, LocksAreShortAndNeverWaited) {
    Tasks().Lock(ctx(), 1, 42, kShop, "en-US_go_trans");
    auto pool = redisservice::DefaultPool();
    // The key is built from shop, task type, goods and suffix, though Lock takes type and goods
    // before the shop.
    auto ttl = pool->Command("TTL", redisservice::Key{"trans_lock_7_1_42_en-US_go_trans"});
    EXPECT_GT(ttl.integer, 0);
    EXPECT_LE(ttl.integer, 5);
    // The second taker gets code 2100 even within the same context: the lock is not reentrant.
    try {
        Tasks().Lock(ctx(), 1, 42, kShop, "en-US_go_trans");
        ADD_FAILURE() << "taken twice";
    } catch (const xerror::Error& e) {
        EXPECT_EQ(e.Code(), 2100);
    }
    auto msg = Batch({{"goods_title", 1, "Shirt", ""}});
    // TransWords names its lock after the message's language plus "_go_trans", so the language has
    // to match the lock held above.
    msg.Lang = "en-US";
    auto held = Tasks().TransWords(ctx(), &msg);
    // The refusal comes back in the result, without a translation, and is thrown only when the
    // caller asks through Rethrow.
    EXPECT_FALSE(held.Res);
    ASSERT_TRUE(held.Err);
    EXPECT_THROW(held.Rethrow(), xerror::Error);
    EXPECT_EQ(CallCount(), 0u);
    Tasks().UnLock(ctx(), 1, 42, kShop, "en-US_go_trans");
    EXPECT_EQ(pool->Command("EXISTS", redisservice::Key{"trans_lock_7_1_42_en-US_go_trans"}).integer, 0);
    // The goods task maker gives way to a holder of its own lock.
    AddGoods(42, kShop, "Shirt");
    // The task maker's lock uses type 10000 and an empty suffix. When it is held, the maker
    // returns without an error and without adding tasks.
    Tasks().Lock(ctx(), 10000, 42, kShop, "");
    Tasks().AddGoodsTransTask(ctx(), kShop, 42, "fr-FR");
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_trans_task"), "0");
    Tasks().UnLock(ctx(), 10000, 42, kShop, "");
}

// Mixes two plain texts, an empty one and a description. The plain texts share one prompt as an
// object keyed by unique id, the empty text is left out, and the HTML goes in a call of its own.
TEST_F(TransTasks, ABatchIsOnePlainPromptAndOneHtmlCallPerDocument) {
    auto msg = Batch({{"goods_title", 9, "a<b & c>", ""},
                      {"sku_prop_value", 10, "Red", ""},
                      {"sku_prop_name", 11, "", ""},
                      {"goods_desc", 12, "<p>Soft</p>", ""}});
    auto out = Tasks().TransWords(ctx(), &msg);
    ASSERT_FALSE(out.Err);
    ASSERT_EQ(CallCount(), 2u);  // the plain texts, then the description's one chunk
    // callsBefore_ is the index of this test's first request in the suite-wide list.
    const std::string plain = Json::parse(Calls()[callsBefore_].body)["messages"][0]["content"];
    EXPECT_NE(plain.find("这是一个电商平台的goods数据，请将下面结构中的值翻译成"), std::string::npos);
    EXPECT_NE(plain.find(R"({"10":"Red","9":"a\u003cb \u0026 c\u003e"})"), std::string::npos) << plain;
    EXPECT_NE(LastPrompt().find("Soft"), std::string::npos);
    ASSERT_TRUE(out.Res);
    std::vector<std::string> got;
    for (const auto& t : out.Res->TranslatedWords)
        got.push_back(std::to_string(t.TransTaskUniqueId) + "=" + t.Words);
    // Results follow the order of the batch, not the sorted keys of the prompt, and the escaped
    // characters are back in their plain form.
    EXPECT_EQ(got, (std::vector<std::string>{"9=[fr]a<b & c>", "10=[fr]Red", "12=<p>[fr]Soft</p>"}));
    EXPECT_EQ(msg.Tokens, 2000);
    // The plain call's 1000 tokens are shared by byte length, 8 for the first text and 3 for
    // "Red": 1000 * 8 / 11 gives 727 and 1000 * 3 / 11 gives 272, both rounded down. The empty
    // text is logged with 0, and the description bears its own call's 1000.
    EXPECT_EQ(
        Col("SELECT CONCAT(trans_task_uniqe_id, ':', tokens, ':', shop_id) FROM mall_trans_task_logs ORDER "
            "BY trans_task_uniqe_id"),
        (std::vector<std::string>{"9:727:7", "10:272:7", "11:0:7", "12:1000:7"}));

    // The same batch again comes from the translator's cache and still counts its tokens.
    db_->Exec("DELETE FROM mall_trans_task_logs");
    // Reset, so that the 2000 below can only come from the second run.
    msg.Tokens = 0;
    ASSERT_FALSE(Tasks().TransWords(ctx(), &msg).Err);
    EXPECT_EQ(CallCount(), 2u);
    EXPECT_EQ(msg.Tokens, 2000);
}

// A reply is used only when it is a complete JSON object that starts at its first character; a
// leading space already rules it out. In a good object, empty values and ids the batch did not ask
// for are dropped, so just "1" survives in the first case. None of this is reported as an error.
TEST_F(TransTasks, RepliesThatAreNoObjectTranslateNothing) {
    struct Case {
        const char* reply;
        std::vector<std::string> got;
    } cases[] = {
        {R"({"1":"Un","2":"","7":"Sept"})", {"1=Un"}},
        {R"( {"1":"Un"})", {}},
        {"Un", {}},
        {R"({"1":"Un")", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        testsupport::DropRedisKeys(prefix_);  // no cached reply
        answer_ = [&](const std::string&) { return std::string(c.reply); };
        auto msg = Batch({{"cat_name", 1, "One", ""}, {"cat_name", 2, "Two", ""}}, 2);
        auto out = Tasks().TransWords(ctx(), &msg);
        ASSERT_FALSE(out.Err);
        std::vector<std::string> got;
        for (const auto& t : out.Res->TranslatedWords)
            got.push_back(std::to_string(t.TransTaskUniqueId) + "=" + t.Words);
        EXPECT_EQ(got, c.got);
        // Task type 2 selects the category wording of the prompt.
        EXPECT_NE(LastPrompt().find("，这是一个电商网站的cat列表"), std::string::npos);
    }
}

// Each text gets tokens * length / total length, rounded down: lengths 30 and 70 split 1000 into
// 300 and 700, while three equal texts get 333 each and the odd token is not assigned. When the
// total length is 0, each row gets 0.
TEST_F(TransTasks, TokensAreSharedBySourceLength) {
    struct Case {
        std::vector<size_t> lengths;
        int64_t tokens;
        std::vector<std::string> rows;
    } cases[] = {
        {{30, 70}, 1000, {"1:300", "2:700"}},
        {{1, 1, 1}, 1000, {"1:333", "2:333", "3:333"}},
        {{0, 0}, 1000, {"1:0", "2:0"}},
    };
    for (const auto& c : cases) {
        db_->Exec("DELETE FROM mall_trans_task_logs");
        std::vector<adminForm::Task> tasks;
        // Unique ids count from 1, which is the order the expected rows are listed in.
        for (size_t i = 0; i < c.lengths.size(); ++i)
            tasks.push_back({"cat_name", static_cast<int64_t>(i + 1), std::string(c.lengths[i], 'x'), ""});
        auto msg = Batch(tasks);
        msg.Tokens = c.tokens;
        Tasks().TransTaskLogs(ctx(), msg);
        EXPECT_EQ(Col("SELECT CONCAT(trans_task_uniqe_id, ':', tokens) FROM mall_trans_task_logs ORDER BY "
                      "trans_task_uniqe_id"),
                  c.rows);
    }
    // Lengths are counted in bytes, not characters: "abc" is 3 and "é" is 2 in UTF-8.
    EXPECT_EQ(Tasks().GetWordsLen({{"", 1, "abc", ""}, {"", 2, "é", ""}}), 5);
}

// Goes from batches with nothing to translate, which succeed without a call, to an engine failure
// in a batch with both plain and HTML texts.
TEST_F(TransTasks, EmptyBatchesAndTranslatorFailures) {
    auto empty = Batch({{"goods_title", 1, "", ""}, {"goods_desc", 2, "", ""}});
    auto out = Tasks().TransWords(ctx(), &empty);
    ASSERT_FALSE(out.Err);
    EXPECT_TRUE(out.Res->TranslatedWords.empty());
    EXPECT_EQ(CallCount(), 0u);
    // Empty texts still get a usage row each, with 0 tokens.
    EXPECT_EQ(Col("SELECT CONCAT(trans_task_uniqe_id, ':', tokens) FROM mall_trans_task_logs ORDER BY 1"),
              (std::vector<std::string>{"1:0", "2:0"}));
    // A null message is tolerated and gives a result without translations.
    EXPECT_FALSE(Tasks().TransWords(ctx(), nullptr).Res);
    // A description without any text: nothing sent, and no empty translation to blank the view.
    auto images = Batch({{"goods_desc", 3, "<img src=\"a.png\">", ""}});
    out = Tasks().TransWords(ctx(), &images);
    ASSERT_FALSE(out.Err);
    EXPECT_TRUE(out.Res->TranslatedWords.empty());
    EXPECT_EQ(CallCount(), 0u);

    // Removes the rows of the empty batches, so that the count of 0 below shows the failed batch
    // logged no usage.
    db_->Exec("DELETE FROM mall_trans_task_logs");
    mode_ = "status";
    auto msg = Batch({{"goods_title", 1, "Shirt", ""}, {"goods_desc", 2, "<p>Soft</p>", ""}});
    // Keeps the engine error the translator prints out of the test output.
    testing::internal::CaptureStdout();
    out = Tasks().TransWords(ctx(), &msg);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(out.Err);
    try {
        out.Rethrow();
    } catch (const xerror::Error& e) {
        EXPECT_EQ(e.Code(), 7200);
    }
    ASSERT_TRUE(out.Res);
    // On failure the result carries both the error and the untranslated source texts, so a caller
    // that ignored Err would store "Shirt" as its own translation.
    ASSERT_EQ(out.Res->TranslatedWords.size(), 2u);  // the batch's own texts
    EXPECT_EQ(out.Res->TranslatedWords[0].Words, "Shirt");
    // The plain texts go first, and their failure ends the batch before the HTML call.
    EXPECT_EQ(CallCount(), 1u);  // the description was not tried
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_trans_task_logs"), "0");
    auto pool = redisservice::DefaultPool();
    // The lock must be released on the failure path too, or a retry would be refused until it
    // expired.
    EXPECT_EQ(pool->Command("EXISTS", redisservice::Key{"trans_lock_7_1_42_fr-FR_go_trans"}).integer, 0);
}

// An empty list queues no message at all, while two texts travel together in one message.
TEST_F(TransTasks, WordsBatchesAreQueued) {
    Tasks().JobAddWords(ctx(), kShop, 1, 42, "fr-FR", {});
    EXPECT_TRUE(Stream("trans_words").empty());
    // The entity's field is spelled TransTaskUniqeId, but the queued message uses
    // trans_task_unique_id.
    entity::MallTransTaskUnique a, b;
    a.TransTaskUniqeId = 5;
    a.TypeName = "goods_title";
    a.Words = "Shirt";
    b.TransTaskUniqeId = 3;
    b.TypeName = "sku_prop_value";
    b.Words = "Red";
    Tasks().JobAddWords(ctx(), kShop, 1, 42, "fr-FR", {a, b});
    auto sent = Stream("trans_words");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["shop_id"], kShop);
    EXPECT_EQ(sent[0]["task_type"], 1);
    EXPECT_EQ(sent[0]["goods_id"], 42);
    // Usage starts at 0 in the message and is added up when the batch is translated.
    EXPECT_EQ(sent[0]["tokens"], 0);
    ASSERT_EQ(sent[0]["tasks"].size(), 2u);
    // The tasks keep the order given by the caller: id 5 comes before id 3.
    EXPECT_EQ(sent[0]["tasks"][0]["trans_task_unique_id"], 5);
    EXPECT_EQ(sent[0]["tasks"][1]["words"], "Red");
}

// The shop is taken from the caller's token. A shop_id in the body is ignored, goods of another
// shop are refused with the same code 3602 as missing goods, and a token for shop 0 gets 61.
TEST_F(TransTasks, ConsoleJobsActInTheCallersShop) {
    AddGoods(42, kShop, "Shirt");
    AddGoods(50, kOtherShop, "Cap");
    struct Case {
        const char* what;
        // The shop the token is made for; 0 stands for a caller without a shop.
        int64_t caller;
        const char* path;
        Json body;
        // The envelope's code, as the HTTP status is 200 for refusals too.
        int64_t code;
        const char* topic;
        Json queued;  // shop_id, goods_id (when a goods job) and lang of the message
    } cases[] = {
        {"another shop's goods",
         kShop,
         "/admin/trans_task/add_good_job",
         {{"goods_id", 50}, {"lang", "fr-FR"}},
         3602,
         "trans_good",
         nullptr},
        {"a missing goods",
         kShop,
         "/admin/trans_task/add_good_job",
         {{"goods_id", 99}, {"lang", "fr-FR"}},
         3602,
         "trans_good",
         nullptr},
        {"no shop",
         0,
         "/admin/trans_task/add_good_job",
         {{"goods_id", 42}, {"lang", "fr-FR"}},
         61,
         "trans_good",
         nullptr},
        {"a goods id that is no number",
         kShop,
         "/admin/trans_task/add_good_job",
         {{"goods_id", "x"}},
         1,
         "trans_good",
         nullptr},
        {"own goods",
         kShop,
         "/admin/trans_task/add_good_job",
         {{"goods_id", 42}, {"lang", "fr-FR"}, {"time", 1700000000}},
         0,
         "trans_good",
         {{"shop_id", kShop}, {"goods_id", 42}, {"lang", "fr-FR"}}},
        {"own shop, every view",
         kShop,
         "/admin/trans_task/add_shop_job",
         {{"lang", ""}, {"shop_id", kOtherShop}, {"time", "now"}},
         0,
         "trans_shop",
         {{"shop_id", kShop}, {"lang", ""}}},
        {"shop job without shop",
         0,
         "/admin/trans_task/add_shop_job",
         {{"lang", "fr-FR"}},
         61,
         "trans_shop",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the messages of earlier cases on this topic, so the counts below belong to this
        // case alone.
        ClearStream(c.topic);
        Json r = Admin(c.caller, c.path, c.body);
        EXPECT_EQ(r["code"], c.code) << r.dump();
        auto sent = Stream(c.topic);
        // A null expectation marks a refused job, which must leave the topic empty.
        if (c.queued.is_null()) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        // The stream yields ordered JSON; parsing it again gives the type of the expected value,
        // in which key order does not matter.
        Json got = Json::parse(sent[0].dump());
        EXPECT_TRUE(got.contains("time"));
        // The time has to be there, but its value is not compared. With it gone, the equality
        // below also rejects extra fields, such as a goods_id in a shop job.
        got.erase("time");
        EXPECT_EQ(got, c.queued);
    }
}

}  // namespace
}  // namespace translatetest
