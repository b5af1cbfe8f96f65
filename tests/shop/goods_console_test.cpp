// The console's goods: save, list, page, delete, shelving, view copies and the sales counters,
// in shops A and B over the real server, database and Redis streams.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/logic/admin/goodinfo/goodinfo.h"
#include "app/service/admin/goodinfo.h"
#include "app/service/admin/goods.h"
#include "tests/shop/shop_env.h"
#include "xerror/xerror.h"

namespace shoptest {
namespace {

// Parameter values that cannot be saved: the failure comes after the goods row is written.
class FailingValues : public logic::admin::sGoodInfoValues {
public:
    // Throws for whatever it is given, an empty list included. The error is a plain
    // std::runtime_error, so a save has to turn an exception it does not expect into an error
    // reply and undo its writes.
    void Add(model::Context&, const std::vector<entity::MallGoodInfoValues>&) override {
        throw std::runtime_error("values refused");
    }
};

// Fixture for the console's goods requests. The tests name its rows by fixed ids: goods 7 and 9,
// category 3 and views 2 and 3 belong to shop A (101); goods 8, category 4 and view 5 belong to
// shop B (202). Changing an id here means changing the expectations that repeat it.
class GoodsConsole : public Shops {
protected:
    // Clean empties the tables of this list and no others. A test that writes to another table has
    // to add it here, or its rows stay behind for the next test.
    static constexpr const char* kTables[] = {
        "mall_goods",     "mall_goods_sub",        "mall_skus",       "mall_skus_sub",
        "mall_sku_props", "mall_sku_props_sub",    "mall_sku_values", "mall_sku_values_sub",
        "mall_sku_tax",   "mall_good_info_values", "mall_good_infos", "mall_cats",
        "mall_uploads",   "mall_configs",          "mall_scats"};
    // Clean also runs before the inserts, because the ids are fixed and rows left by an
    // interrupted run would mix with the new ones.
    void SetUp() override {
        Shops::SetUp();
        Clean();
        // Goods 7 starts with 5 sales, the number SalesCounters counts from. Goods 9 carries the
        // pair 'amz' and 55, by which a re-import finds it. The standard category 12 and its
        // parameters 11 and 12 have no shop, so both shops may use them.
        db_->Exec(
            "INSERT INTO mall_shop_view (view_id, shop_id, name, language, currency) VALUES "
            "(2, 101, 'fr', 'fr-FR', 'EUR'), (3, 101, 'en', 'en-US', 'USD'), (5, 202, 'de', 'de-DE', 'EUR');"
            "INSERT INTO mall_cats (cat_id, shop_id, name) VALUES (3, 101, 'Shirts'), (4, 202, 'Caps');"
            "INSERT INTO mall_scats (cid, name) VALUES (12, 'Clothing');"
            "INSERT INTO mall_good_infos (info_id, cid, name) VALUES (11, 12, 'Material'), (12, 12, 'Fit');"
            "INSERT INTO mall_goods (good_id, shop_id, cat_id, cid, title, on_shelves, isgift, ai, "
            "from_platform, "
            "from_good_id, sales_num) VALUES (7, 101, 3, 12, 'Shirt', 1, 0, 1, '', 0, 5), "
            "(8, 202, 4, 12, 'Cap', 1, 0, 1, '', 0, 0), (9, 101, 3, 12, 'Imported', 1, 0, 1, 'amz', 55, 0);"
            "INSERT INTO mall_good_info_values (info_id, good_id, value) VALUES (11, 7, 'Cotton')");
        // The stream is outside the database, so Clean does not touch it; messages left there
        // would spoil the counts of the tests.
        ClearStream("trans_good");
    }
    void TearDown() override {
        Clean();
        ClearStream("trans_good");
    }
    // Joins one DELETE per table into a single string and sends it in one Exec, in the order of
    // kTables.
    static void Clean() {
        std::string sql;
        for (const char* t : kTables) sql += std::string("DELETE FROM ") + t + ";";
        db_->Exec(sql);
    }
    // Builds a save body that passes validation, then lays the members of extra over it. A member
    // is replaced whole, not merged: {"cat_id", 4} takes the place of 3. The body names shop A
    // unless extra says otherwise, even when shop B is the caller, so B's re-import case also
    // shows that the caller's shop wins over the body's.
    static Json Goods(const Json& extra) {
        Json body = {
            {"cat_id", 3}, {"shop_id", kShopA}, {"cid", 12}, {"title", "New shirt"}, {"on_shelves", 1}};
        for (auto it = extra.begin(); it != extra.end(); ++it) body[it.key()] = it.value();
        return body;
    }
    // For calls made straight to the service on the test's own thread; requests sent with Admin do
    // not use it.
    model::Context ctx_ = model::Context::Background();
};

// The code of a request that does not bind.
constexpr int64_t kBindCode = 1;

// The cases share one database and run in order, so the edits add up. Goods 7 is saved in view 2
// with ai 0, then in the default view, where the same ai 0 comes out as 1. Moving a case can
// therefore change what a later one starts from.
TEST_F(GoodsConsole, SaveInTheCallersShop) {
    // caller is the shop Admin sends the request for, while a shop_id inside extra is only what
    // the body claims. code 0 means the save succeeds, and row is read in that case only.
    struct Case {
        const char* what;
        int64_t caller;
        Json extra;
        int64_t code;
        // Checked on the saved row when the save succeeds: "<shop> <ai> <title>".
        std::string row;
    } cases[] = {
        {"new goods: ai forced to 1", kShopA, {{"ai", 0}}, 0, "101 1 New shirt"},
        {"body shop_id of B: saved in A", kShopA, {{"shop_id", kShopB}}, 0, "101 1 New shirt"},
        {"edit in view 2 keeps ai 0 on the base row",
         kShopA,
         {{"good_id", 7}, {"view_id", 2}, {"ai", 0}},
         0,
         "101 0 New shirt"},
        {"edit in the default view forces ai 1", kShopA, {{"good_id", 7}, {"ai", 0}}, 0, "101 1 New shirt"},
        {"new goods in view 3", kShopA, {{"view_id", 3}}, 3504, ""},
        {"missing category", kShopA, {{"cat_id", 99}}, 2203, ""},
        {"category of B", kShopA, {{"cat_id", 4}}, 2203, ""},
        {"goods of B", kShopA, {{"good_id", 8}}, 3504, ""},
        {"missing standard category", kShopA, {{"cid", 999999}}, 2201, ""},
        {"missing parameter",
         kShopA,
         {{"good_info_values", {{{"info_id", 999999}, {"value", "x"}}}}},
         2201,
         ""},
        {"negative parameter", kShopA, {{"good_info_values", {{{"info_id", -5}, {"value", "x"}}}}}, 2201, ""},
        {"title of blanks", kShopA, {{"title", "   "}}, kBindCode, ""},
        {"weight beyond its column", kShopA, {{"weight", 1e39}}, kBindCode, ""},
        {"weight that is no number", kShopA, {{"weight", "heavy"}}, kBindCode, ""},
        {"re-import edits A's row",
         kShopA,
         {{"from_platform", "amz"}, {"from_good_id", 55}},
         0,
         "101 1 New shirt"},
        {"re-import from B creates a goods",
         kShopB,
         {{"cat_id", 4}, {"from_platform", "amz"}, {"from_good_id", 55}},
         0,
         "202 1 New shirt"},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so that the single message expected below can only come from this
        // save.
        ClearStream("trans_good");
        // Counted anew for each case, since the successful saves before it have added rows.
        std::string before = One("SELECT COUNT(*) FROM mall_goods");
        Json r = Admin(c.caller, "/admin/good/add", Goods(c.extra));
        // Must stop the test on a mismatch: the lines below read good_id from the reply, which a
        // refused save need not carry.
        ASSERT_EQ(r["code"], c.code) << c.what << ": " << r.dump();
        auto messages = Stream("trans_good");
        // A refusal may neither add a goods nor announce one. The count does not notice an
        // existing row being changed, which is why the title of B's goods 8 is looked at after the
        // loop.
        if (c.code != 0) {
            EXPECT_EQ(One("SELECT COUNT(*) FROM mall_goods"), before) << c.what;
            EXPECT_TRUE(messages.empty()) << c.what;
            continue;
        }
        std::string id = std::to_string(r["data"]["good_id"].get<int64_t>());
        // Three columns are compared as one text: "101 0 New shirt" is shop 101, ai 0 and the
        // saved title.
        EXPECT_EQ(One("SELECT CONCAT(shop_id, ' ', ai, ' ', title) FROM mall_goods WHERE good_id = " + id),
                  c.row)
            << c.what;
        // Exactly one message for a save, whether it creates or edits; the assertion also guards
        // the reads of messages[0].
        ASSERT_EQ(messages.size(), 1u) << c.what;
        EXPECT_EQ(std::to_string(messages[0]["goods_id"].get<int64_t>()), id) << c.what;
        // The message has to name the shop that made the request, also where the body named B.
        EXPECT_EQ(messages[0]["shop_id"], c.caller) << c.what;
        // The language is empty even for the edit made in view 2.
        EXPECT_EQ(messages[0]["lang"], "") << c.what;
        // A save with a good_id edits that goods and answers the same id, not a new one.
        if (c.extra.contains("good_id")) {
            EXPECT_EQ(id, std::to_string(c.extra["good_id"].get<int64_t>())) << c.what;
        }
        if (c.extra.contains("from_good_id")) {
            // Compares two truths: for A the id must be 9, for B it must not be. The same platform
            // and number sent by B may not reach A's row, so an import is looked up within the
            // caller's shop.
            EXPECT_EQ(id == "9", c.caller == kShopA) << c.what << ": the earlier import is A's";
        }
    }
    // The "goods of B" case was refused with the title "New shirt" in its body; the old title
    // shows that nothing was written before the refusal.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_goods WHERE good_id = 8 AND title = 'Cap'"), "1");
}

// A save covers the goods row, its parameter values and the uploads made under a temporary number.
// The first half checks that they arrive together, the second that they vanish together when one
// step fails.
TEST_F(GoodsConsole, ValuesUploadsAndAllOrNothing) {
    // Both shops hold an upload under the same temporary number, so matching by the number alone
    // would also move B's file.
    db_->Exec(
        "INSERT INTO mall_uploads (id, good_id, shop_id, name, path) VALUES (1, 1234567890, 101, 'a.png', "
        "'p/a'), "
        "(2, 1234567890, 202, 'b.png', 'p/b')");
    Json saved = Admin(kShopA, "/admin/good/add",
                       Goods({{"good_info_values",
                               {{{"info_id", 11}, {"value", "Linen"}}, {{"info_id", 12}, {"value", "Slim"}}}},
                              {"tmp_id", 1234567890}}));
    ASSERT_EQ(saved["code"], 0) << saved.dump();
    std::string id = std::to_string(saved["data"]["good_id"].get<int64_t>());
    EXPECT_EQ(Column("SELECT CONCAT(info_id, ' ', value) FROM mall_good_info_values WHERE good_id = " + id +
                     " ORDER BY info_id"),
              (std::vector<std::string>{"11 Linen", "12 Slim"}));
    // Upload 1 now hangs on the new goods; upload 2, shop B's, keeps the temporary number.
    EXPECT_EQ(Column("SELECT good_id FROM mall_uploads ORDER BY id"),
              (std::vector<std::string>{id, "1234567890"}));

    // An edit with no values removes them all.
    ASSERT_EQ(Admin(kShopA, "/admin/good/add",
                    Goods({{"good_id", 7}, {"good_info_values", Json::array()}}))["code"],
              0);
    // SetUp gave goods 7 the value 'Cotton', so a count of 0 means a removal and not a table that
    // was empty from the start.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_good_info_values WHERE good_id = 7"), "0");

    // A failure after the row is written leaves nothing: no row, values or moved upload, no message.
    ClearStream("trans_good");
    // The first save moved upload 1 to its goods. It gets a fresh temporary number here, so that
    // the failing save has something to move and to give back.
    db_->Exec("UPDATE mall_uploads SET good_id = 1234567891 WHERE id = 1");
    // The registration is shared with the server answering Admin, not local to this test. While
    // the double is in place, both saves below reach the step that throws.
    service::admin::RegisterGoodInfoValues(std::make_shared<FailingValues>());
    Json failed = Admin(kShopA, "/admin/good/add",
                        Goods({{"title", "Half"},
                               {"good_info_values", {{{"info_id", 11}, {"value", "x"}}}},
                               {"tmp_id", 1234567891}}));
    // The edit needs its own check: undoing it means restoring the old columns of goods 9, not
    // just dropping a new row.
    Json failedEdit = Admin(
        kShopA, "/admin/good/add",
        Goods(
            {{"good_id", 9}, {"title", "Half"}, {"good_info_values", {{{"info_id", 11}, {"value", "x"}}}}}));
    // Put back before the checks, with no early return in between; otherwise the saves of later
    // tests would fail as well.
    service::admin::RegisterGoodInfoValues(std::make_shared<logic::admin::sGoodInfoValues>());
    // Only the failure is fixed here, not its code, since the thrown error carries none.
    EXPECT_NE(failed["code"], 0) << failed.dump();
    EXPECT_NE(failedEdit["code"], 0) << failedEdit.dump();
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_goods WHERE title = 'Half'"), "0");
    // The row had already been updated to "Half" when the values failed, so the old title shows
    // the rollback.
    EXPECT_EQ(One("SELECT title FROM mall_goods WHERE good_id = 9"), "Imported");
    EXPECT_EQ(One("SELECT good_id FROM mall_uploads WHERE id = 1"), "1234567891");
    EXPECT_TRUE(Stream("trans_good").empty());
}

// Lists what shop A sees in each view. Without a title, a view lays its copies over the base rows;
// with a title, the copies are searched first, and the base rows answer in view 0 when no copy
// matches.
TEST_F(GoodsConsole, ListInViews) {
    // Goods 20 and 7 have a copy in view 2 and goods 9 has none, so one list shows both kinds of
    // row. Gift 21 and B's goods 22 also contain "jeans" and have to be kept out by their own
    // conditions.
    db_->Exec(
        "INSERT INTO mall_goods (good_id, shop_id, cat_id, title, on_shelves, isgift) VALUES "
        "(20, 101, 3, 'Blue jeans', 1, 0), (21, 101, 3, 'Gift jeans', 1, 1), (22, 202, 4, 'B jeans', 1, 0);"
        "INSERT INTO mall_goods_sub (good_id, shop_id, view_id, title) VALUES (20, 101, 2, 'Jean bleu'), "
        "(7, 101, 2, 'Chemise');"
        "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids, price) VALUES (1, 101, 20, '1:1', 9.5), "
        "(2, 101, 20, '1:2', 3.25), (3, 101, 20, '1:3', 12)");
    // Turns each row into a text such as "20 Jean bleu v2", so one comparison covers the order,
    // the title shown and the view it came from.
    auto ids = [](const Json& r) {
        std::vector<std::string> out;
        for (const auto& g : r["data"]["list"])
            out.push_back(std::to_string(g["good_id"].get<int64_t>()) + " " + g["title"].get<std::string>() +
                          " v" + std::to_string(g["view_id"].get<int64_t>()));
        return out;
    };
    // total is the number of matches before paging. With a limit of 2, goods 20 and 9 fill the
    // first page and 7 stands alone on the second, yet the total stays 3.
    struct Case {
        const char* what;
        Json body;
        std::vector<std::string> want;
        int64_t total;
    } cases[] = {
        {"default view, non-gift, only A's",
         Json::object(),
         {"20 Blue jeans v0", "9 Imported v0", "7 Shirt v0"},
         3},
        {"gift -1 lists both",
         {{"is_gift", -1}},
         {"21 Gift jeans v0", "20 Blue jeans v0", "9 Imported v0", "7 Shirt v0"},
         4},
        {"body shop of B is replaced", {{"shop_id", kShopB}, {"title", "jeans"}}, {"20 Blue jeans v0"}, 1},
        {"view 2 without title: copies laid over",
         {{"view_id", 2}},
         {"20 Jean bleu v2", "9 Imported v0", "7 Chemise v2"},
         3},
        {"view 2 title matching a copy", {{"view_id", 2}, {"title", "bleu"}}, {"20 Jean bleu v2"}, 1},
        {"view 5 title matching no copy: base rows in view 0",
         {{"view_id", 5}, {"title", "jeans"}},
         {"20 Blue jeans v0"},
         1},
        {"second page", {{"page", 2}, {"limit", 2}}, {"7 Shirt v0"}, 3},
    };
    for (const auto& c : cases) {
        Json r = Admin(kShopA, "/admin/good/list", c.body);
        ASSERT_EQ(r["code"], 0) << c.what << ": " << r.dump();
        EXPECT_EQ(ids(r), c.want) << c.what;
        EXPECT_EQ(r["data"]["total_count"], c.total) << c.what;
    }
    Json r = Admin(kShopA, "/admin/good/list", {{"title", "Blue"}});
    ASSERT_EQ(r["data"]["list"].size(), 1u);
    // The SKUs cost 9.5, 3.25 and 12 in order of id. The lowest is neither first nor last, so
    // taking the price from an end of the list would not pass.
    EXPECT_EQ(r["data"]["list"][0]["price_min"], 3.25);
    EXPECT_EQ(r["data"]["list"][0]["price_max"], 12);
    EXPECT_EQ(r["data"]["list"][0]["skus"].size(), 3u);
    Json none = Admin(kShopA, "/admin/good/list", {{"title", "Shirt"}});
    ASSERT_EQ(none["data"]["list"].size(), 1u);
    // Goods 7 has no SKU here; both ends of the price range are then 0 and the goods is still
    // listed.
    EXPECT_EQ(none["data"]["list"][0]["price_min"], 0);
    EXPECT_EQ(none["data"]["list"][0]["price_max"], 0);
}

// Refusals come first, then the change of shelf, then the delete of goods 7, so that the counts at
// the end also show that the refused delete left goods 8 alone.
TEST_F(GoodsConsole, DeleteShelvesAndOtherShops) {
    // Gives goods 7 and goods 8 one row each in the tables that hang on a goods. The delete can
    // then be checked for leaving nothing of 7 and for taking nothing of 8.
    db_->Exec(
        "INSERT INTO mall_goods_sub (good_id, shop_id, view_id, title) VALUES (7, 101, 2, 'Chemise'), (8, "
        "202, 5, 'M');"
        "INSERT INTO mall_skus (sku_id, shop_id, good_id, props_ids) VALUES (1, 101, 7, '1:1'), (2, 202, 8, "
        "'2:2');"
        "INSERT INTO mall_skus_sub (sku_id, good_id, view_id, shop_id) VALUES (1, 7, 2, 101), (2, 8, 5, 202);"
        "INSERT INTO mall_sku_props (prop_id, prop_name, good_id, shop_id) VALUES (1, 'Colour', 7, 101), (2, "
        "'S', 8, 202);"
        "INSERT INTO mall_sku_props_sub (prop_id, good_id, view_id, prop_name) VALUES (1, 7, 2, 'C'), (2, 8, "
        "5, 'S');"
        "INSERT INTO mall_sku_values (value_id, prop_id, prop_value, good_id, shop_id) VALUES (1, 1, 'Red', "
        "7, 101), "
        "(2, 2, 'L', 8, 202);"
        "INSERT INTO mall_sku_values_sub (value_id, prop_id, good_id, view_id, prop_value) VALUES "
        "(1, 1, 7, 2, 'Rouge'), (2, 2, 8, 5, 'L');"
        "INSERT INTO mall_sku_tax (sku_id, country_code, tax, good_id, shop_id) VALUES (1, 'CN', 0.1, 7, "
        "101), "
        "(2, 'CN', 0.1, 8, 202)");
    // Two kinds of refusal are kept apart: 3504 for goods 8, which exists in the other shop, and
    // 3602 for goods 99, which does not exist.
    struct Case {
        const char* path;
        Json body;
        int64_t code;
    } cases[] = {
        {"/admin/good/delete", {{"good_id", 8}}, 3504},
        {"/admin/good/delete", {{"good_id", 99}}, 3602},
        {"/admin/good/info", {{"good_id", 8}}, 3504},
        {"/admin/good/info", {{"good_id", 99}}, 3602},
        {"/admin/good/on_shelves", {{"good_id", 8}, {"on_shelves", 2}}, 3504},
        {"/admin/good/on_shelves", {{"good_id", 99}, {"on_shelves", 2}}, 3602},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Admin(kShopA, c.path, c.body)["code"], c.code) << c.path << " " << c.body.dump();
    // The flag takes 2 but not 3. The refused value is sent first, and the row is read after the
    // accepted one.
    EXPECT_NE(Admin(kShopA, "/admin/good/on_shelves", {{"good_id", 7}, {"on_shelves", 3}})["code"], 0);
    EXPECT_EQ(Admin(kShopA, "/admin/good/on_shelves", {{"good_id", 7}, {"on_shelves", 2}})["code"], 0);
    EXPECT_EQ(One("SELECT on_shelves FROM mall_goods WHERE good_id = 7"), "2");

    ASSERT_EQ(Admin(kShopA, "/admin/good/delete", {{"good_id", 7}})["code"], 0);
    // A table added to the delete belongs in this list and in the inserts above, or the count of 1
    // for goods 8 fails.
    for (const char* t : {"mall_goods", "mall_goods_sub", "mall_skus", "mall_skus_sub", "mall_sku_props",
                          "mall_sku_props_sub", "mall_sku_values", "mall_sku_values_sub", "mall_sku_tax"}) {
        EXPECT_EQ(One(std::string("SELECT COUNT(*) FROM ") + t + " WHERE good_id = 7"), "0") << t;
        EXPECT_EQ(One(std::string("SELECT COUNT(*) FROM ") + t + " WHERE good_id = 8"), "1") << t;
    }
    // The parameter values are not part of the delete and outlive their goods; a change that
    // removes them as well shows up here.
    EXPECT_EQ(One("SELECT value FROM mall_good_info_values WHERE good_id = 7"), "Cotton");
}

// A view copy holds a goods' texts for one view. The refusals run while the table is empty, so a
// single count after them covers them all.
TEST_F(GoodsConsole, ViewCopies) {
    // Enough to name the goods but without any text, so that a case can leave out the content on
    // purpose.
    Json content = {{"cat_id", 3}, {"good_id", 7}, {"shop_id", kShopA}};
    // Works on a copy of content, so a case's changes, such as good_id 8, do not reach the next
    // one.
    auto with = [&](const Json& extra) {
        Json b = content;
        for (auto it = extra.begin(); it != extra.end(); ++it) b[it.key()] = it.value();
        return b;
    };
    // message is compared only where it is set. The missing view needs it because its code, 1, is
    // also the code of a request that does not bind.
    struct Case {
        const char* what;
        Json body;
        int64_t code;
        const char* message;
    } cases[] = {
        {"view 0", with({{"view_id", 0}, {"title", "T"}}), 3606, nullptr},
        {"no content field", with({{"view_id", 2}}), 3607, nullptr},
        {"a view of B", with({{"view_id", 5}, {"title", "T"}}), 3606, nullptr},
        {"a missing view", with({{"view_id", 77}, {"title", "T"}}), 1, "shop view data is null"},
        {"goods of B", with({{"good_id", 8}, {"view_id", 2}, {"title", "T"}}), 3504, nullptr},
    };
    for (const auto& c : cases) {
        Json r = Admin(kShopA, "/admin/good/sub/add", c.body);
        EXPECT_EQ(r["code"], c.code) << c.what << ": " << r.dump();
        if (c.message) {
            EXPECT_EQ(r["message"], c.message) << c.what;
        }
    }
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_goods_sub"), "0");
    // The same copy is saved twice, and the second save must replace the first: one row remains,
    // with the later title. Both bodies claim shop B and are still stored under 101.
    for (const char* title : {"Chemise", "Chemise bleue"}) {
        Json r = Admin(kShopA, "/admin/good/sub/add",
                       with({{"view_id", 2}, {"title", title}, {"shop_id", kShopB}}));
        ASSERT_EQ(r["code"], 0) << r.dump();
        EXPECT_EQ(r["data"]["good_id"], 7);
    }
    // No slug was sent, so the title is stored in its place, and it follows the title when that
    // changes.
    EXPECT_EQ(Column("SELECT CONCAT(shop_id, ' ', title, ' ', slug) FROM mall_goods_sub"),
              (std::vector<std::string>{"101 Chemise bleue Chemise bleue"}));
    // An empty text in the copy falls back to the base text.
    ASSERT_EQ(Admin(kShopA, "/admin/good/sub/add", with({{"view_id", 2}, {"desc", "Coton"}}))["code"], 0);
    Json page = Admin(kShopA, "/admin/good/info", {{"good_id", 7}, {"view_id", 2}});
    // The last save sent no title, and the page shows "Shirt" instead of "Chemise bleue": a save
    // replaces the copy's earlier texts and does not merge into them.
    EXPECT_EQ(page["data"]["title"], "Shirt");
    EXPECT_EQ(page["data"]["desc"], "Coton");
}

TEST_F(GoodsConsole, SalesCounters) {
    auto& goods = service::admin::Goods();
    // 5 sales less 8 gives -3: the counter is not held at zero.
    goods.DecrSalesNum(ctx_, 7, 8);
    EXPECT_EQ(One("SELECT sales_num FROM mall_goods WHERE good_id = 7"), "-3");
    // Twenty threads add 1 each to the same row: -3 + 20 = 17. A counter that was read and then
    // written back could lose some of the additions and end lower.
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int i = 0; i < 20; ++i)
        threads.emplace_back([&] {
            // Each thread has its own context, so ctx_ is not shared between them.
            model::Context ctx = model::Context::Background();
            try {
                service::admin::Goods().IncrSalesNum(ctx, 7, 1);
            } catch (const std::exception&) {
                // An exception leaving a thread's function would end the whole process, so it is
                // counted here and reported after the join.
                ++failures;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(One("SELECT sales_num FROM mall_goods WHERE good_id = 7"), "17");
}

}  // namespace
}  // namespace shoptest
