// One import run end to end: the trigger's message through the worker, the connection rows read
// back through the console, the sourcing platform's goods written through the console.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/service/syngoods/syngoods.h"
#include "tests/syngoods/syngoods_env.h"

namespace syngoodstest {
namespace {

// A qyn connection of shop 101 saved through the console.
void SaveQyn(const std::string& synType = "qyn") {
    // The ampersand in the secret is deliberate test data: it shows whether the secret is encoded
    // in the URL, where it must appear as s3cr%26t.
    Json r = SynGoods::Admin("/admin/synconfig/save", {{"api_url", "https://qyn.test"},
                                                       {"syntype", synType},
                                                       {"app_key", "partner"},
                                                       {"app_secret", "s3cr&t"},
                                                       {"data", R"({"store_id":"7"})"}});
    ASSERT_EQ(r["code"], 0) << r.dump();
}

// Two SKUs whose property strings give four usable pairs: Color:Red and Size:L for B1, Color:Blue
// and Size:M for B2. "9:9:Fit" has too few fields, and "7:7:Cut:Wide" lacks its closing semicolon.
// Only B1 has a tax rate above 0. The expected request counts below follow from these values, so a
// change here changes them too.
Json Item() {
    return {{"item_id", "5001"},
            {"title", "Green tea"},
            {"category_id", 5},
            {"img", "https://img.test/t.png"},
            {"img_1", "https://img.test/t1.png"},
            {"note", "spring harvest"},
            {"description", "<p>fine</p>"},
            {"on_shelves", 1},
            {"weight", 1.5},
            {"skus",
             {{{"barcode", "B1"},
               {"sku_outer_id", "O1"},
               {"sku_properties", "1:2:Color:Red;1:3:Size:L;"},
               {"sku_price", 9.5},
               {"sku_stocks", 4},
               {"tax_rate", 0.13},
               {"imgurl", "https://img.test/r.png"}},
              {{"barcode", "B2"},
               {"sku_outer_id", "O2"},
               {"sku_properties", "1:2:Color:Blue;9:9:Fit;1:3:Size:M;7:7:Cut:Wide"},
               {"sku_price", 10},
               {"sku_stocks", 6},
               {"tax_rate", 0}}}}};
}

size_t Count(const std::vector<std::string>& paths, const std::string& p) {
    return static_cast<size_t>(std::count(paths.begin(), paths.end(), p));
}

TEST_F(SynGoods, ImportWritesThroughTheConsole) {
    SaveQyn();
    // With this warehouse the run sends stock; the second import below deletes it to see the step
    // left out.
    db_->Exec(
        "INSERT INTO mall_warehouse (warehouse_id, shop_id, name, status) VALUES (7001, 101, 'Main', 1)");
    {
        std::lock_guard lk(qynMu_);
        qyn_.totalCount = 1;
        qyn_.items = Json::array({Item()});
        qyn_.cats[5] = Json::array({{{"cid", 1}, {"name", "Drinks"}}, {{"cid", 5}, {"name", "Teas"}}});
    }
    // The check at fetch time gets a public address; any later lookup would get loopback.
    Answer("qyn.test", {{kQynIp}, {"127.0.0.1"}});
    // The header value starts with "Bearer ", seven characters, so substr(7) is the bare token.
    // The message must not contain it and carries only a reference to it.
    const std::string auth = MerchantAuth();
    std::string body = Trigger();
    ASSERT_EQ(body.find(auth.substr(7)), std::string::npos);
    const std::string ref = Json::parse(body)["token"].get<std::string>();
    Work(body);

    std::vector<std::string> expected = {"/synconfig/list", "/good/add", "/sku/props/list"};
    // One round for each usable property pair of Item, two SKUs with two each. Each property is
    // added before its value.
    for (int pair = 0; pair < 4; ++pair) expected.insert(expected.end(), {"/sku/props/add", "/sku/value/add"});
    // Stock is created once for each SKU, but the tax rate only once, as the second SKU has a rate
    // of 0. The order is compared too, so the goods are read again before the stock step and
    // before the tax step.
    expected.insert(expected.end(), {"/sku/add", "/warehouse/read", "/good/info", "/warehouse/stock/create",
                                     "/warehouse/stock/create", "/good/info", "/tax_rate/create"});
    EXPECT_EQ(ConsolePaths(), expected) << Logs();
    EXPECT_EQ(Lookups("qyn.test"), 1);  // the connection went to the address checked once

    // The goods, filed under the shop category of the last category entry's name.
    EXPECT_EQ(One("SELECT CONCAT_WS('|', g.shop_id, g.from_platform, g.from_good_id, g.title, c.name, g.cid) "
                  "FROM mall_goods g JOIN mall_cats c ON c.cat_id = g.cat_id"),
              "101|qyn|5001|Green tea|Teas|0");
    // The outer id of the platform's SKU is kept as out_id beside its barcode.
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', barcode, out_id) FROM mall_skus ORDER BY barcode"),
              (std::vector<std::string>{"B1|O1", "B2|O2"}));
    EXPECT_EQ(
        Column(
            "SELECT CONCAT_WS('|', s.barcode, w.warehouse_id, w.stock_quantity) FROM mall_warehouse_stock w "
            "JOIN mall_skus s ON s.sku_id = w.sku_id ORDER BY s.barcode"),
        (std::vector<std::string>{"B1|7001|4", "B2|7001|6"}));
    // The "CN" rate is refused by the console (9000): logged, nothing stored.
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_sku_tax"), "0");
    const std::string logs = Logs();
    EXPECT_NE(logs.find("添加税率返回信息"), std::string::npos);
    EXPECT_NE(logs.find("9000"), std::string::npos);
    // This line is logged although the rate was refused, so a refusal does not break off the tax
    // step.
    EXPECT_NE(logs.find("商品税率处理完成"), std::string::npos);
    EXPECT_NE(logs.find("sku_properties entry skipped"), std::string::npos) << "9:9:Fit has three fields";
    // Unlike the entry with three fields, which leaves a line in the log, the cut-off one must not
    // show up as a property at all.
    EXPECT_EQ(logs.find(R"("prop_name":"Cut")"), std::string::npos) << "an unterminated entry is dropped";
    // Neither the merchant's token nor the connection's secret reaches the log; the secret
    // went URL-encoded.
    EXPECT_EQ(logs.find(auth.substr(7)), std::string::npos);
    EXPECT_EQ(logs.find("s3cr&t"), std::string::npos);
    auto tokenCalls = QynCalls("/public/openapi/token/get");
    ASSERT_EQ(tokenCalls.size(), 1u);
    // The secret travels twice: encoded in the query, where a bare ampersand would start a new
    // parameter, and as it is in the JSON body.
    EXPECT_NE(tokenCalls[0].target.find("api_id=partner&api_secret=s3cr%26t"), std::string::npos);
    EXPECT_EQ(Json::parse(tokenCalls[0].body)["api_secret"], "s3cr&t");
    auto itemCalls = QynCalls("/rest/v1/item/get");
    ASSERT_EQ(itemCalls.size(), 1u);
    // Decoded, the query reads "store_id:7,on_shelves:1": the store comes from the connection's
    // data, and only goods on the shelves are asked for.
    EXPECT_NE(itemCalls[0].target.find("token=tk-1&query=store_id%3A7%2Con_shelves%3A1&page_no=1&page_size=10"
                                       "&order_by=item_id%3Adesc"),
              std::string::npos)
        << itemCalls[0].target;
    // The reference is gone with the run.
    EXPECT_FALSE(syngoods::TokenOf(ref));

    // A second import updates the same goods and rebuilds its properties; without a warehouse
    // no stock is sent.
    const std::string goodId = One("SELECT good_id FROM mall_goods");
    // Taken before the second run, which must send one delete request for each property row stored
    // by the first.
    const std::string propsBefore = One("SELECT COUNT(*) FROM mall_sku_props WHERE good_id = " + goodId);
    db_->Exec("DELETE FROM mall_warehouse");
    // The counts below are of the second run alone: the first sent a /good/add too, and still 1 is
    // expected.
    Mark();
    Answer("qyn.test", {{kQynIp}});
    Work(Trigger());
    auto paths = ConsolePaths();
    // An update uses the same path as a new goods; that the row count and good_id stay the same
    // shows that nothing was added.
    EXPECT_EQ(Count(paths, "/good/add"), 1u);
    EXPECT_EQ(One("SELECT COUNT(*) FROM mall_goods"), "1");
    EXPECT_EQ(One("SELECT good_id FROM mall_goods"), goodId);
    EXPECT_EQ(std::to_string(Count(paths, "/sku/prop/delete")), propsBefore);
    // No warehouse: no stock request, the tax step still runs.
    EXPECT_EQ(Count(paths, "/warehouse/stock/create"), 0u);
    // The first run read the goods twice, for the stock and for the tax. With the stock step left
    // out, one read remains.
    EXPECT_EQ(Count(paths, "/good/info"), 1u) << Logs();
    EXPECT_EQ(Count(paths, "/tax_rate/create"), 1u);  // the SKU with tax_rate 0 sends none
}

// Runs the worker once for each way an import can end early. Each case prepares its rows and
// answers the message to work on, then names a text the log must hold and the exact console
// requests. Common to all of them: no goods are stored and the token reference is gone afterwards.
TEST_F(SynGoods, RunEndings) {
    const std::string domain = Domain();
    // Inserts the row by SQL and not through the console's save, so that a case can hand the
    // worker any type or address.
    auto qynRow = [](const std::string& type, const std::string& url = "https://qyn.test") {
        db_->Exec("INSERT INTO admin_syn_config (shop_id, syn_type, api_url, app_key, data) VALUES (101, '" +
                  type + "', '" + url + "', 'partner', '{\"store_id\":\"7\"}')");
    };
    // Builds the message by hand, for the cases whose reference does not come from Trigger.
    auto message = [](const std::string& ref) { return Json{{"shop_id", kShop}, {"token", ref}}.dump(); };
    struct Case {
        const char* what;
        std::function<std::string()> arrange;  // answers the message
        const char* log;
        std::vector<std::string> paths;
    };
    const std::vector<std::string> listOnly = {"/synconfig/list"};
    const Case cases[] = {
        {"no rows", [] { return Trigger(); }, "不存在配置信息", listOnly},
        {"letter case and empty types skipped",
         [&] {
             // Neither row counts as a qyn connection: the type is compared with its letter case,
             // and an empty one is passed over. The run lists the rows and fetches nothing.
             qynRow("QYN");
             qynRow("");
             return Trigger();
         },
         "同步商品主入口", listOnly},
        {"expired merchant token",
         [&] {
             qynRow("qyn");
             // The reference resolves, but the token behind it is no good, so the run ends as if
             // there were no rows, although a qyn row was just inserted.
             return message(syngoods::KeepToken("Bearer expired.token.value", 60));
         },
         "不存在配置信息", listOnly},
        {"unknown reference", [&] { return message(std::string(64, 'f')); }, "同步令牌不存在或已过期", {}},
        {"trailing slash of server.domain",
         [&] {
             // The request path must still be "/synconfig/list", without a doubled slash.
             SetDomain(domain + "/");
             return Trigger();
         },
         "不存在配置信息", listOnly},
        {"empty server.domain",
         [&] {
             // The message is made while the domain is still set, so that only the worker meets
             // the empty one. It stops before its first console request.
             std::string m = Trigger();
             SetDomain("");
             return m;
         },
         "server.domain not set",
         {}},
        {"address checked again at fetch time",
         [&] {
             qynRow("qyn", "https://evil.test");
             // The name resolves to a private address, so the run lists the connection but never
             // asks for its goods.
             Answer("evil.test", {{"10.0.0.7"}});
             return Trigger();
         },
         "同步蓝隼平台商品失败", listOnly},
        {"goods add refused",
         [&] {
             qynRow("qyn");
             Json item = Item();
             // The item is otherwise that of the import test. The run gets as far as /good/add,
             // and after the refusal no property, SKU or stock request follows.
             item["on_shelves"] = 0;
             std::lock_guard lk(qynMu_);
             qyn_.items = Json::array({item});
             qyn_.cats[5] = Json::array({{{"name", "Teas"}}});
             return Trigger();
         },
         "入库商品失败",
         {"/synconfig/list", "/good/add"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework calls SetUp once for the whole test; calling it again for each case keeps
        // the rows, requests and log lines of one case out of the checks of the next.
        SetUp();
        std::string m = c.arrange();
        Work(m);
        EXPECT_NE(Logs().find(c.log), std::string::npos) << Logs();
        EXPECT_EQ(ConsolePaths(), c.paths) << Logs();
        // Only the last case reaches the platform's goods. It is recognised by its name, so
        // renaming it in the table means changing this line too.
        EXPECT_EQ(QynCalls("/rest/v1/item/get").size(), std::string(c.what) == "goods add refused" ? 1u : 0u);
        EXPECT_EQ(One("SELECT COUNT(*) FROM mall_goods"), "0");
        // The reference must be gone after a failed run as well as after a good one; the unknown
        // one never existed.
        EXPECT_FALSE(syngoods::TokenOf(Json::parse(m)["token"].get<std::string>()));
    }
    // Some cases changed the domain, so the one read at the start is put back.
    SetDomain(domain);

    // A body that is no message is the handler's error.
    EXPECT_THROW(Work("not json"), std::exception);
    // Valid JSON is not enough: here the shop is a text and the token a number, and the handler
    // throws as it does for a body that cannot be parsed.
    EXPECT_THROW(Work(R"({"shop_id":"x","token":1})"), std::exception);
}

}  // namespace
}  // namespace syngoodstest
