// The console's order export and import over the real server: the spreadsheet fetched once behind
// the console token and read back cell by cell (local storage keeps it in the shop's private
// export folder, never in the published uploads folder), the filter, the shop rule, the failures
// that keep or leave no file, and the import's checks before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/dao/admin_configs.h"
#include "app/logic/admin/order/order.h"
#include "app/utils/exportfile.h"
#include "app/model/context.h"
#include "tests/shop/shop_env.h"
#include "tests/support/fake_http.h"
#include "tests/support/xlsx_reader.h"
#include "utility/cfgutil/cfgutil.h"
#include "utility/datetime.h"
#include "utility/httpclient/httpclient.h"
#include "xerror/xerror.h"

namespace shoptest {
namespace {

using testsupport::XlsxSheet;

// Order tables are emptied whole, while admin_configs loses only its 'oss' row. SetUp and TearDown
// both run this, so tests may count whole tables or read mall_order without a WHERE clause.
constexpr const char* kTransferClean =
    "DELETE FROM mall_order; DELETE FROM mall_order_items; DELETE FROM mall_prepay_details;"
    "DELETE FROM mall_members; DELETE FROM admin_configs WHERE name = 'oss';";

// The export's columns, as a merchant's spreadsheet tools expect them.
const std::vector<std::string> kExportTitles = {
    "订单号",   "用户ID",   "用户昵称",     "用户邮箱", "商品标题", "商品规格",   "是否赠品",     "售价货币",
    "商品售价", "商品数量", "商品支付金额", "订单总价", "优惠金额", "邮费",       "邮费税",       "保险费",
    "保险税费", "税费",     "支付金额",     "支付货币", "卖家备注", "买家备注",   "支付方式",     "订单状态",
    "国家",     "省/区",    "市",           "区/县",    "详细地址", "联系人姓名", "联系人手机号", "姓名",
    "证件号",   "币值",     "支付流水号",   "快递公司", "快递单号", "下单时间", "邮编",
};

// The request with one member set (or replaced).
Json WithMember(Json body, const char* key, Json value) {
    // body is taken by value, so a case table can derive many variants from one Period() or
    // Record() without changing the source.
    body[key] = std::move(value);
    return body;
}

// Runs exports against two shops, seeding rows by SQL and going through the HTTP routes as a
// console user would. A typical test adds orders, calls Export, then passes the reply to Stored,
// which fetches the file and parses it. That fetch removes the file from the shop's folder, so
// checks on Files() that expect it must come before Stored.
class OrderTransfer : public Shops {
protected:
    static void SetUpTestSuite() {
        // The domain ends in a slash while kFetch has a single slash before "admin", so NameOf
        // also proves that the server joins the two without doubling it. It has to be set before
        // the base set-up runs.
        serverYaml_ = "  domain: \"https://files.example/\"\n";
        Shops::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        // The string is static and outlives this suite, so it is emptied to keep the domain out of
        // suites that run later in the same process.
        serverYaml_.clear();
        Shops::TearDownTestSuite();
    }
    void SetUp() override {
        Shops::SetUp();
        db_->Exec(kTransferClean);
        uploads_ = cfgutil::Get("server.serverRoot") + "/uploads/";
        std::filesystem::create_directories(uploads_);
        // Export folders are not under the uploads path and the SQL clean-up does not reach them.
        // A file left by an earlier run would break the exact comparisons on Files().
        for (int64_t shop : {kShopA, kShopB}) std::filesystem::remove_all(Folder(shop));
    }
    void TearDown() override {
        db_->Exec(kTransferClean);
        // This removes the whole configured server root, not just uploads, so the root must point
        // at a directory the tests own.
        std::filesystem::remove_all(cfgutil::Get("server.serverRoot"));
        for (int64_t shop : {kShopA, kShopB}) std::filesystem::remove_all(Folder(shop));
    }
    static std::string Folder(int64_t shop) { return exportfile::kFolder + std::to_string(shop) + "/"; }

    // Inserts an order whose amounts agree: 120.5 - 3.25 + 10 + 0.8 + 2 + 0.16 + 5.5 = 135.71. The
    // transaction and shipment ids are built from the order id, so a cell can be traced to its
    // order. Arguments go into the SQL text as they are and must not contain a single quote.
    static void AddOrder(const std::string& id, int64_t shop, const std::string& status, int64_t member,
                         const std::string& created, int payWay = 2, const std::string& currency = "CNY") {
        db_->Exec(
            "INSERT INTO mall_order (order_id, shop_id, member_id, status, pay_way_id, currency, "
            "create_time, "
            "total_count, discount, post_fee, post_fee_tax, insurance_fee, insurance_tax, tax_fee, payment, "
            "user_note, member_note, country, state, city, apartment, street, zip_code, first_name, last_name, phone, "
            "id_name, id_number, transaction_id, logistics_name, shipment_id) VALUES ('" +
            id + "', " + std::to_string(shop) + ", " + std::to_string(member) + ", '" + status + "', " +
            std::to_string(payWay) + ", '" + currency + "', '" + created +
            "', 120.5, 3.25, 10, 0.8, 2, 0.16, 5.5, 135.71, 'seller', 'buyer', 'CN', 'Zhejiang', 'Hangzhou', "
            "'Xihu', '1 Lake Rd', '310000', 'Wei', 'Zhang', '13800000000', 'Zhang Wei', '330100199001011234', 'T-" +
            id + "', 'SF', 'SF-" + id + "')");
    }
    // The line total follows from the fixed values: 3 * 19.99 = 59.97. Only the title and the gift
    // flag vary, so the title is what tells the items of one order apart.
    static void AddItem(const std::string& order, int64_t shop, const std::string& title, int gift) {
        db_->Exec(
            "INSERT INTO mall_order_items (order_id, shop_id, good_id, sku_id, num, price, discount, "
            "total_payment, title, sku_prop, is_gift, img_url) VALUES ('" +
            order + "', " + std::to_string(shop) + ", 5, 50, 3, 19.99, 0, 59.97, '" + title +
            "', 'colour:red', " + std::to_string(gift) + ", 'https://img.example/a.png')");
    }
    // The detail is tied to its order by detail_id. Its currencies (USD, JPY) and amount (1500.5)
    // differ on purpose from the order's own CNY and 135.71, so a test can see which of the two
    // rows a column was filled from.
    static void AddDetail(const std::string& order) {
        db_->Exec(
            "INSERT INTO mall_prepay_details (prepay_id, detail_id, quote_currency, trans_currency, "
            "exchange_rate, trans_amount) VALUES ('p-" +
            order + "', '" + order + "', 'USD', 'JPY', 150, 1500.5)");
    }

    static Json Export(int64_t shop, Json body) { return Admin(shop, "/admin/order/export", body); }
    // The default period is one second short of 31 days, which keeps it inside the default limit
    // on an export's length.
    static Json Period(const std::string& status = "All") {
        return {
            {"start_time", "2026-01-01 00:00:00"}, {"end_time", "2026-01-31 23:59:59"}, {"status", status}};
    }
    // The files in a folder (the shop's private export folder by default).
    static std::set<std::string> Files(const std::string& folder) {
        std::set<std::string> out;
        // directory_iterator throws on a missing path. Reading a missing folder as empty lets "no
        // file was left" hold whether or not the server ever made the folder.
        if (!std::filesystem::exists(folder)) return out;
        for (const auto& e : std::filesystem::directory_iterator(folder)) out.insert(e.path().filename());
        return out;
    }
    static std::set<std::string> Files(int64_t shop = kShopA) { return Files(Folder(shop)); }
    static constexpr const char* kFetch = "https://files.example/admin/order/export/file?name=";
    // The file name of an export's reply.
    static std::string NameOf(const Json& reply) {
        // The reply must be a successful one: it is const here, so a missing "data" or "oss_url"
        // is not created by the subscript. Callers check the code or the member first.
        const std::string url = reply["data"]["oss_url"];
        EXPECT_EQ(url.substr(0, std::strlen(kFetch)), kFetch) << url;
        // EXPECT_EQ does not stop the function, and substr throws when its start lies past the
        // end. The min turns a URL shorter than the 51-character prefix into an empty name, so the
        // test reports a failure instead of an exception.
        return url.substr(std::min(url.size(), std::strlen(kFetch)));
    }
    static httptest::Reply Fetch(int64_t shop, const std::string& name) {
        // Any shop other than kShopA gets shop B's token. The name goes into the query unescaped,
        // which works because export names are hex digits plus ".xlsx".
        return Send(shop == kShopA ? tokenA_ : tokenB_, "GET", "/admin/order/export/file?name=" + name, "");
    }
    // The file of an export's reply, fetched by its shop (which takes it) and read back ("data"
    // sheet).
    XlsxSheet Stored(const Json& reply, int64_t shop = kShopA) const {
        auto r = Fetch(shop, NameOf(reply));
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.Header("Content-Type"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
        EXPECT_TRUE(Files(uploads_).empty());  // never in the published folder
        return testsupport::ReadXlsx(r.body, "data");
    }
    // Column A of rows 2 onwards (blank cells as "").
    static std::vector<std::string> OrderColumn(const XlsxSheet& s) {
        std::vector<std::string> out;
        // The order id stands only on the first row of an order, so an order with three items
        // reads as its id followed by two empty strings. The result therefore checks both the
        // order of the rows and the number of items.
        for (int r = 2; r <= s.rows; ++r) out.push_back(s.Text("A" + std::to_string(r)));
        return out;
    }

    std::string uploads_;
};

TEST_F(OrderTransfer, ExportWritesOneRowPerItemOfTheShopsOrders) {
    // Only member 7 exists. Order A-2 below names member 99, which has no row here, to show that a
    // missing member does not drop the order.
    db_->Exec("INSERT INTO mall_members (member_id, nick, email) VALUES (7, 'Ann', 'ann@example.com')");
    AddOrder("A-1", kShopA, "ORDER_WAIT_SHIP", 7, "2026-01-05 08:09:10");
    AddItem("A-1", kShopA, "gift", 1);
    AddItem("A-1", kShopA, "second", 0);
    AddItem("A-1", kShopA, "third", 0);
    AddDetail("A-1");
    AddOrder("A-2", kShopA, "ORDER_WAIT_PAYMENT", 99, "2026-01-06 00:00:00", 1);  // member gone, unpaid
    AddItem("A-2", kShopA, "unpaid", 0);
    AddDetail("A-2");
    // The creation time equals the end of the period to the second, so this order also proves that
    // the end bound is included.
    AddOrder("A-3", kShopA, "ORDER_COMPLETED", 7, "2026-01-31 23:59:59", 3, "EUR");  // imported: no detail
    AddItem("A-3", kShopA, "imported", 0);
    AddOrder("A-4", kShopA, "ORDER_WAIT_SHIP", 7, "2026-01-07 00:00:00");  // no items: no row
    AddOrder("A-5", kShopA, "ORDER_WAIT_SHIP", 7, "2026-02-01 00:00:00");  // after the period
    AddItem("A-5", kShopA, "late", 0);
    AddOrder("B-1", kShopB, "ORDER_WAIT_SHIP", 7, "2026-01-05 00:00:00");
    AddItem("B-1", kShopB, "other shop", 0);
    AddDetail("B-1");

    Json r = Export(kShopA, Period());
    ASSERT_EQ(r["code"], 0) << r.dump();
    const std::string name = NameOf(r);  // one "/" after the domain
    // 32 hex digits plus the five characters of ".xlsx" make 37.
    EXPECT_EQ(name.size(), 37u);
    // The first character outside the hex set must be at index 32, the dot. This fixes the length
    // of the random part and its lower case together.
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 32u);
    EXPECT_EQ(Files(), std::set<std::string>{name});  // kept privately for its caller

    // Another shop's caller gets nothing, and the file stays for its own.
    Json other = Json::parse(Fetch(kShopB, name).body, nullptr, false);
    EXPECT_EQ(other["code"], xerror::NO_DATA.Code()) << other.dump();
    EXPECT_EQ(Files(), std::set<std::string>{name});
    XlsxSheet s = Stored(r);
    // Handed out once.
    EXPECT_TRUE(Files().empty());
    EXPECT_EQ(Json::parse(Fetch(kShopA, name).body, nullptr, false)["code"], xerror::NO_DATA.Code());
    EXPECT_EQ(s.sheets, std::vector<std::string>{"data"});
    std::vector<std::string> titles;
    for (const auto& ref : s.RowRefs(1)) titles.push_back(s.Text(ref));
    EXPECT_EQ(titles, kExportTitles);
    // A-1 takes rows 2 to 4, A-2 row 5 and A-3 row 6; the cell references below depend on this
    // layout. A-4 has no items, A-5 is too late and B-1 belongs to the other shop, so none of them
    // appears.
    EXPECT_EQ(OrderColumn(s), (std::vector<std::string>{"A-1", "", "", "A-2", "A-3"}));

    // The first item row of A-1 fills every column.
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"C2", "Ann"},
        {"D2", "ann@example.com"},
        {"E2", "gift"},
        {"F2", "colour:red"},
        {"G2", "是"},
        {"H2", "USD"},
        {"T2", "JPY"},
        {"U2", "seller"},
        {"V2", "buyer"},
        {"W2", "贝宝支付"},
        {"X2", "ORDER_WAIT_SHIP"},
        {"Y2", "CN"},
        {"Z2", "Zhejiang"},
        {"AA2", "Hangzhou"},
        {"AB2", "Xihu"},
        {"AC2", "1 Lake Rd"},
        {"AD2", "ZhangWei"},
        {"AE2", "13800000000"},
        {"AF2", "Zhang Wei"},
        {"AG2", "330100199001011234"},
        {"AH2", "USD"},
        {"AI2", "T-A-1"},
        {"AJ2", "SF"},
        {"AK2", "SF-A-1"},
        {"AL2", "2026-01-05 08:09:10"},
        {"AM2", "310000"},  // the postcode, as text
    };
    // Where a prepay detail exists, its quote currency wins over the order's: H2 and AH2 are USD
    // though the order says CNY. AD2 joins last name and first name without a space, giving
    // "ZhangWei".
    for (const auto& [ref, text] : texts) EXPECT_EQ(s.Text(ref), text) << ref;
    const std::vector<std::pair<std::string, double>> numbers = {
        {"B2", 7},  {"I2", 19.99}, {"J2", 3}, {"K2", 59.97}, {"L2", 120.5}, {"M2", 3.25},
        {"N2", 10}, {"O2", 0.8},   {"P2", 2}, {"Q2", 0.16},  {"R2", 5.5},   {"S2", 1500.5},
    };
    // S2 is the detail's trans_amount, 1500.5, and not the order's payment of 135.71. The
    // comparison allows for the rounding of a decimal that went through the file as text.
    for (const auto& [ref, value] : numbers) EXPECT_DOUBLE_EQ(s.Number(ref), value) << ref;
    // The 26 texts, the 12 numbers and the order id in A2 add up to these 39 cells, so no column
    // goes unchecked.
    EXPECT_EQ(s.RowRefs(2).size(), 39u);

    // Further items of A-1: columns E to K only.
    for (int row : {3, 4}) {
        const std::string n = std::to_string(row);
        // Comparing the references, not the texts, shows that the order's columns have no cells at
        // all on these rows. Sums over an order column thus count each order once.
        EXPECT_EQ(s.RowRefs(row),
                  (std::vector<std::string>{"E" + n, "F" + n, "G" + n, "H" + n, "I" + n, "J" + n, "K" + n}));
        EXPECT_EQ(s.Text("G" + n), "否");
        EXPECT_EQ(s.Text("H" + n), "USD");
    }
    EXPECT_EQ(s.Text("E3"), "second");
    EXPECT_EQ(s.Text("E4"), "third");

    // A-2: unpaid (no pay way although one is set), its member gone.
    EXPECT_EQ(s.Text("W5"), "");
    // At returns null when the row has no such cell, which is stricter than Text giving an empty
    // string. The member id in B5 is still written, since it comes from the order itself.
    EXPECT_EQ(s.At("C5"), nullptr);
    EXPECT_EQ(s.At("D5"), nullptr);
    EXPECT_DOUBLE_EQ(s.Number("B5"), 99);
    // A-3: imported, in its own currency, nothing paid through a prepay; pay way 3 has no name.
    EXPECT_EQ(s.Text("H6"), "EUR");
    EXPECT_EQ(s.Text("AH6"), "EUR");
    EXPECT_EQ(s.At("S6"), nullptr);
    EXPECT_EQ(s.At("T6"), nullptr);
    EXPECT_EQ(s.Text("W6"), "");
    EXPECT_EQ(s.Text("AL6"), "2026-01-31 23:59:59");

    // Shop B's file holds its own order only.
    Json b = Export(kShopB, Period());
    ASSERT_EQ(b["code"], 0) << b.dump();
    EXPECT_EQ(OrderColumn(Stored(b, kShopB)), std::vector<std::string>{"B-1"});
}

TEST_F(OrderTransfer, ExportFilters) {
    AddOrder("A-1", kShopA, "ORDER_WAIT_SHIP", 7, "2026-01-05 00:00:00");
    AddOrder("A-2", kShopA, "ORDER_WAIT_RECEIPT", 8, "2026-01-06 00:00:00");
    AddOrder("A-3", kShopA, "ORDER_WAIT_SHIP", 8, "2026-01-07 00:00:00");
    AddOrder("B-1", kShopB, "ORDER_WAIT_SHIP", 7, "2026-01-05 00:00:00");
    // Each order needs an item, because an order without one yields no row and every case would
    // then look filtered. The first letter of the id picks the shop.
    for (const char* id : {"A-1", "A-2", "A-3", "B-1"}) AddItem(id, id[0] == 'A' ? kShopA : kShopB, "t", 0);
    struct Case {
        const char* what;
        Json body;
        std::vector<std::string> orders;  // empty: NO_DATA
    };
    // The table also covers input forms: a date without a time is accepted as a bound, and the
    // last case leaves out the status altogether, which selects as "All" does. Both ends of that
    // last period fall exactly on an order and both orders are expected.
    const std::vector<Case> cases = {
        {"every status", Period(), {"A-1", "A-2", "A-3"}},
        {"empty status", Period(""), {"A-1", "A-2", "A-3"}},
        {"one status", Period("ORDER_WAIT_SHIP"), {"A-1", "A-3"}},
        {"one member", WithMember(Period(), "member_id", 8), {"A-2", "A-3"}},
        {"member 0 filters nothing", WithMember(Period(), "member_id", 0), {"A-1", "A-2", "A-3"}},
        {"one order", WithMember(Period(), "order_id", "A-2"), {"A-2"}},
        {"another shop's order", WithMember(Period(), "order_id", "B-1"), {}},
        {"no order of the status", Period("ORDER_REFUNDED"), {}},
        {"end before the orders",
         {{"start_time", "2026-01-01"}, {"end_time", "2026-01-04 23:59:59"}, {"status", "All"}},
         {}},
        {"end included",
         {{"start_time", "2026-01-06 00:00:00"}, {"end_time", "2026-01-07 00:00:00"}},
         {"A-2", "A-3"}},
    };
    std::set<std::string> names;
    for (const auto& c : cases) {
        Json r = Export(kShopA, c.body);
        // Names are collected before the code is checked, so a refused export that still returned
        // an address would be counted too. The guard is needed because NameOf expects the member
        // to exist.
        if (r["data"].is_object() && r["data"].contains("oss_url")) names.insert(NameOf(r));
        if (c.orders.empty()) {
            EXPECT_EQ(r["code"], xerror::NO_DATA.Code()) << c.what << r.dump();
            EXPECT_FALSE(r.contains("data") && r["data"].is_object() && r["data"].contains("oss_url"))
                << c.what;
        } else {
            ASSERT_EQ(r["code"], 0) << c.what << r.dump();
            EXPECT_EQ(OrderColumn(Stored(r)), c.orders) << c.what;
        }
    }
    // Every successful export made its own file, taken by its fetch; two never share a name.
    EXPECT_EQ(names.size(), 7u);
    EXPECT_TRUE(Files().empty());
}

// More orders than the read batches (500 orders each) that are read at once (4): every order
// once, in order, each member's nick wherever the member appears again in a later batch.
TEST_F(OrderTransfer, ExportStreamsOrdersAcrossReadBatches) {
    // Four batches of 500 cover 2000 orders, so 2100 forces a fifth batch after the first four.
    constexpr int kOrders = 2100;
    db_->Exec(
        "INSERT INTO mall_members (member_id, nick, email) VALUES (1, 'one', 'one@example.com'), "
        "(2, 'two', 'two@example.com')");
    std::string orders, items;
    std::vector<std::string> ids;
    for (int i = 0; i < kOrders; ++i) {
        // Starting at 1000 keeps each id at four digits (M-1000 to M-3099), so sorting them as
        // text gives the same sequence as sorting by number.
        const std::string id = "M-" + std::to_string(1000 + i);
        ids.push_back(id);
        // Members alternate, so both occur in each batch. The shop id 101 written into the SQL is
        // kShopA.
        orders += std::string(i ? "," : "") + "('" + id + "', 101, " + std::to_string(i % 2 + 1) +
                  ", 'ORDER_WAIT_SHIP', '2026-01-05 00:00:00')";
        items += std::string(i ? "," : "") + "('" + id + "', 101, 't', 1)";
    }
    // All rows go in as one statement per table, which avoids thousands of round trips to the
    // database.
    db_->Exec("INSERT INTO mall_order (order_id, shop_id, member_id, status, create_time) VALUES " + orders);
    db_->Exec("INSERT INTO mall_order_items (order_id, shop_id, title, num) VALUES " + items);
    Json r = Export(kShopA, Period());
    ASSERT_EQ(r["code"], 0) << r.dump();
    XlsxSheet s = Stored(r);
    EXPECT_EQ(OrderColumn(s), ids);
    // Order i sits on row i + 2, so even rows belong to member 1. The rows chosen lie around batch
    // edges: 502 holds order 500, the first of the second batch, while 2001 and 2002 hold orders
    // 1999 and 2000, the last of the fourth batch and the first of the fifth.
    for (int row : {2, 3, 502, 503, 2001, 2002, 2100, 2101})
        EXPECT_EQ(s.Text("C" + std::to_string(row)), row % 2 == 0 ? "one" : "two") << row;
}

TEST_F(OrderTransfer, ExportRefusesBadInputAndKeepsOrLeavesNoFile) {
    AddOrder("A-1", kShopA, "ORDER_WAIT_SHIP", 7, "2026-01-05 00:00:00");
    AddItem("A-1", kShopA, "t", 0);
    struct Case {
        const char* what;
        Json body;
        int64_t code;
        const char* message;
    };
    // One valid order is present, so a bad bound that was silently ignored would produce a file
    // and be caught below. A null message means only the code is compared.
    const std::vector<Case> cases = {
        {"no start", {{"end_time", "2026-01-31 00:00:00"}}, 1, "开始时间不能为空"},
        {"no end", {{"start_time", "2026-01-01 00:00:00"}}, 1, "结束时间不能为空"},
        {"start not a time",
         {{"start_time", "yesterday"}, {"end_time", "2026-01-31"}},
         1,
         "开始时间格式不正确"},
        {"end not a time",
         {{"start_time", "2026-01-01"}, {"end_time", "2026-13-45"}},
         1,
         "结束时间格式不正确"},
        {"member not a number", WithMember(Period(), "member_id", "seven"), 1, nullptr},
    };
    for (const auto& c : cases) {
        Json r = Export(kShopA, c.body);
        EXPECT_EQ(r["code"], c.code) << c.what << r.dump();
        if (c.message) {
            EXPECT_EQ(r["message"], c.message) << c.what;
        }
    }
    EXPECT_TRUE(Files().empty());

    // A fresh checkout has neither the uploads folder nor the export folder: the export needs
    // the first not at all and makes the second.
    std::filesystem::remove_all(uploads_);
    // Adding an empty std::string turns the folder constant into a string for the call. This
    // removes the parent of all shops' export folders, so the export has to create more than one
    // level.
    std::filesystem::remove_all(exportfile::kFolder + std::string());
    Json r = Export(kShopA, Period());
    ASSERT_EQ(r["code"], 0) << r.dump();
    EXPECT_FALSE(std::filesystem::exists(uploads_));
    EXPECT_EQ(Files(), std::set<std::string>{NameOf(r)});

    // An export not fetched in time goes with the next export (or fetch).
    const std::string stale = Folder(kShopA) + NameOf(r);
    // The file is aged by moving its modification time back by the allowed life plus one minute,
    // so the test need not wait. The extra minute keeps the file clearly past the limit.
    std::filesystem::last_write_time(
        stale, std::filesystem::file_time_type::clock::now() - exportfile::kExportLife - std::chrono::minutes(1));
    Json fresh = Export(kShopA, Period());
    ASSERT_EQ(fresh["code"], 0) << fresh.dump();
    EXPECT_EQ(Files(), std::set<std::string>{NameOf(fresh)});
    // Fetching takes the file away, so the folder is empty before the failing export and the
    // single file found afterwards must be its own.
    Stored(fresh);

    // A storage that cannot be reached fails the export and keeps the working file, privately,
    // for the sweep.
    model::Context ctx = model::Context::Background();
    // The address parts are empty, so the upload fails without any network traffic leaving the
    // test. The setting goes through the DAO and not through SQL because the server in this
    // process reads a cached copy.
    dao::AdminConfigs.SetValue(ctx, "oss", R"({"oss_type":"aliOss","ali_oss":{"bucket":"","endpoint":""}})");
    r = Export(kShopA, Period());
    // Back to local storage with no copy of the setting left in this process's cache.
    dao::AdminConfigs.SetValue(ctx, "oss", R"({"oss_type":"local"})");
    // The checks wait until local storage is restored: a failing ASSERT returns at once and would
    // otherwise leave the broken storage cached for the next test.
    EXPECT_EQ(r["code"], 1) << r.dump();
    auto kept = Files();
    // This must be an ASSERT, since the lines below dereference kept.begin().
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(uploads_ + *kept.begin()));
    std::ifstream in(Folder(kShopA) + *kept.begin(), std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(OrderColumn(testsupport::ReadXlsx(bytes, "data")), std::vector<std::string>{"A-1"});
}

// One export covers at most `order.exportMaxDays` days (31 unless set): a longer period is
// refused with its code before any order is read, and leaves no file; the setting moves the bound.
TEST_F(OrderTransfer, ExportRefusesAPeriodLongerThanTheSetting) {
    AddOrder("A-1", kShopA, "ORDER_WAIT_SHIP", 7, "2026-01-05 00:00:00");
    AddItem("A-1", kShopA, "t", 0);
    auto period = [](const char* from, const char* to) {
        return Json{{"start_time", from}, {"end_time", to}, {"status", "All"}};
    };
    struct Case {
        const char* what;
        Json body;
        int64_t code;
    };
    const int64_t tooLong = 3109;  // ORDER_EXPORT_RANGE_TOO_LONG
    // The limit is inclusive and counted in seconds: midnight on 1 January to midnight on 1
    // February is exactly 31 * 86400 = 2678400 seconds and passes, one second more does not. A
    // reversed period is not too long; it simply matches nothing.
    const std::vector<Case> cases = {
        {"31 days to the second", period("2026-01-01 00:00:00", "2026-02-01 00:00:00"), 0},
        {"a second more", period("2026-01-01 00:00:00", "2026-02-01 00:00:01"), tooLong},
        {"a quarter", period("2026-01-01", "2026-03-31 23:59:59"), tooLong},
        {"end before start", period("2026-02-01", "2026-01-01"), xerror::NO_DATA.Code()},
    };
    for (const auto& c : cases) {
        Json r = Export(kShopA, c.body);
        EXPECT_EQ(r["code"], c.code) << c.what << r.dump();
        if (r["code"] == 0) Stored(r);  // fetched: the file goes
    }
    EXPECT_TRUE(Files().empty());
    // The quarter refused above lasts 90 days less a second (31 + 28 + 31), so a limit of 100 lets
    // the same request through.
    Configure(kMainDomain, "order:\n  exportMaxDays: 100\n");
    Json quarter = Export(kShopA, period("2026-01-01", "2026-03-31 23:59:59"));
    ASSERT_EQ(quarter["code"], 0) << quarter.dump();
    EXPECT_EQ(OrderColumn(Stored(quarter)), std::vector<std::string>{"A-1"});
}

// With a bucket configured the file goes there under "tarvo/<shop>/<UTC date>/<name>": two
// exports of one day share the prefix, never the name, and leave no local file.
TEST_F(OrderTransfer, ExportToABucketUnderTheShopsDatedKey) {
    AddOrder("A-1", kShopA, "ORDER_WAIT_SHIP", 7, "2026-01-05 00:00:00");
    AddItem("A-1", kShopA, "t", 0);
    const std::string host = "bkt.oss-test.example.com";
    testsupport::FakeHttpServer bucket(
        [](const testsupport::HttpExchange&) {
            return testsupport::HttpReply{200, ""};
        },
        true, {host});
    httpclient::Routing routing;
    // The entry reads as host, port, then the address and port really used. The exporter still
    // builds and signs for the public host name on 443 while the connection ends at the local
    // server, whose certificate must therefore be trusted through caPem.
    routing.connectTo.push_back(host + ":443:127.0.0.1:" + std::to_string(bucket.Port()));
    routing.caPem = bucket.CertPem();
    httpclient::SetRouting(routing);
    model::Context ctx = model::Context::Background();
    dao::AdminConfigs.SetValue(
        ctx, "oss",
        R"({"oss_type":"aliOss","ali_oss":{"endpoint":"oss-test.example.com","bucket":"bkt",)"
        R"("access_key_id":"id1","access_key_secret":"secretKey1"}})");
    // The key holds the current date, and midnight may pass during the exports. Taking the day
    // before and after lets either one match.
    const std::string dayBefore = utility::DateTime::Now().FormatDate();
    Json first = Export(kShopA, Period());
    Json second = Export(kShopA, Period());
    const std::string dayAfter = utility::DateTime::Now().FormatDate();
    // Storage and routing are both reset before the first ASSERT, because an early return would
    // leave later tests sending their files to a server that no longer exists.
    dao::AdminConfigs.SetValue(ctx, "oss", "");
    httpclient::SetRouting({});

    ASSERT_EQ(first["code"], 0) << first.dump();
    ASSERT_EQ(second["code"], 0) << second.dump();
    auto puts = bucket.Requests();
    ASSERT_EQ(puts.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const auto& put = puts[i];
        EXPECT_EQ(put.method, "PUT");
        // "/tarvo/101/" is 11 characters and the date 10, so for "/tarvo/101/2026-01-05/x.xlsx"
        // this yields "2026-01-05", and the name starts at index 22.
        const std::string day = put.target.substr(11, 10);  // after "/tarvo/101/"
        EXPECT_TRUE(day == dayBefore || day == dayAfter) << put.target;
        const std::string prefix = "/tarvo/101/" + day + "/";
        ASSERT_EQ(put.target.substr(0, prefix.size()), prefix) << put.target;
        const std::string name = put.target.substr(prefix.size());
        EXPECT_EQ(name.size(), 37u) << name;
        EXPECT_EQ(name.substr(32), ".xlsx");
        // For a bucket the reply holds the object's own address, not the console's fetch route, so
        // NameOf and Stored do not apply here. The exports ran one after the other, so the first
        // PUT belongs to the first reply.
        EXPECT_EQ((i == 0 ? first : second)["data"]["oss_url"], "https://" + host + put.target);
        EXPECT_EQ(OrderColumn(testsupport::ReadXlsx(put.body, "data")), std::vector<std::string>{"A-1"});
    }
    EXPECT_NE(puts[0].target, puts[1].target);
    EXPECT_TRUE(Files().empty());
}

class OrderImport : public OrderTransfer {
protected:
    // The id, order_id and shop_id are deliberately wrong: the import must replace them with a new
    // id, the record's order id and the caller's shop. The amounts agree: 2 * 19.99 - 0.5 = 39.48.
    static Json Item(const std::string& title, const std::string& img) {
        return {{"id", 999},      {"order_id", "ignored"}, {"shop_id", kShopB},
                {"good_id", 5},   {"sku_id", 50},          {"num", 2},
                {"price", 19.99}, {"discount", 0.5},       {"total_payment", 39.48},
                {"title", title}, {"img_url", img},        {"sku_prop", "size:M"},
                {"tax_fee", 1.2}, {"is_gift", 0}};
    }
    // Gives a record that imports cleanly, so each bad case needs to change just one member. The
    // shop_id of shop B and the creation time in 2020 are traps that the import must not store.
    // The payment follows from 39.98 - 0.5 + 8 = 47.48.
    static Json Record(const std::string& id) {
        return {{"order_id", id},
                {"total_count", 39.98},
                {"discount", 0.5},
                {"post_fee", 8},
                {"payment", 47.48},
                {"pay_way_id", 2},
                {"status", "ORDER_WAIT_SHIP"},
                {"shop_id", kShopB},
                {"country", "FR"},
                {"zip_code", "NW1 6XE"},
                {"phone", "0600000000"},
                {"first_name", "Marie"},
                {"last_name", "Curie"},
                {"currency", "EUR"},
                {"paid_time", "2026-01-10 09:00:00"},
                {"create_time", "2020-01-01 00:00:00"},
                {"order_items", Json::array({Item("first", "https://img.example/1.png"),
                                             Item("second", "http://img.example/2.png")})}};
    }
    static int64_t Count(const std::string& table) {
        return std::stoll(One("SELECT COUNT(*) FROM " + table));
    }
};

TEST_F(OrderImport, StoresTheOrderInTheCallersShop) {
    // Reading the clock before and after the request brackets the creation time, so the test can
    // tell the server's time from the 2020 value in the record.
    const int64_t before = utility::DateTime::Now().unix;
    Json r = Admin(kShopA, "/admin/order/import", Record("EXT-1"));
    ASSERT_EQ(r["code"], 0) << r.dump();
    const int64_t after = utility::DateTime::Now().unix;
    // The order_id in the reply is the numeric key of the new row, not the external "EXT-1" that
    // was sent.
    EXPECT_EQ(std::to_string(r["data"]["order_id"].get<int64_t>()),
              One("SELECT id FROM mall_order WHERE order_id = 'EXT-1'"));
    // CONCAT_WS skips NULL values, so an unset ship_time would vanish from the text; IFNULL makes
    // it visible as "none". The expected 101 is the caller's shop, though the record named shop B.
    EXPECT_EQ(
        One("SELECT CONCAT_WS('|', shop_id, status, pay_way_id, currency, total_count, payment, zip_code, "
            "member_id, pickup_order, paid_time, IFNULL(ship_time, 'none')) FROM mall_order"),
        "101|ORDER_WAIT_SHIP|2|EUR|39.98|47.48|NW1 6XE|0|1|2026-01-10 09:00:00|none");
    const int64_t created = std::stoll(One("SELECT UNIX_TIMESTAMP(create_time) FROM mall_order"));
    EXPECT_GE(created, before);
    EXPECT_LE(created, after);
    // The comparison id <> 999 yields 1 when the item got a key of its own. The items must carry
    // the same creation second as their order.
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', order_id, shop_id, title, num, price, id <> 999, "
                     "UNIX_TIMESTAMP(create_time)) FROM mall_order_items ORDER BY id"),
              (std::vector<std::string>{"EXT-1|101|first|2|19.99|1|" + std::to_string(created),
                                        "EXT-1|101|second|2|19.99|1|" + std::to_string(created)}));

    // Listed and exported in its own currency.
    Json list = Admin(kShopA, "/admin/order/list", Json::object());
    ASSERT_EQ(list["data"]["list"].size(), 1u) << list.dump();
    EXPECT_EQ(list["data"]["list"][0]["currency"], "EUR");
    EXPECT_EQ(list["data"]["list"][0]["order_item"].size(), 2u);
    // The day is taken from the stored time and not from the clock, so the period still covers the
    // order if midnight passes in between.
    const auto today = utility::DateTime::FromUnix(created).FormatDate();
    Json e = Export(kShopA, {{"start_time", today + " 00:00:00"}, {"end_time", today + " 23:59:59"}});
    ASSERT_EQ(e["code"], 0) << e.dump();
    XlsxSheet s = Stored(e);
    EXPECT_EQ(OrderColumn(s), (std::vector<std::string>{"EXT-1", ""}));
    EXPECT_EQ(s.Text("H2"), "EUR");
    EXPECT_EQ(s.Text("AH2"), "EUR");
    EXPECT_EQ(s.At("S2"), nullptr);
    EXPECT_EQ(s.Text("W2"), "贝宝支付");
    EXPECT_EQ(s.Text("AM2"), "NW1 6XE");
    // The record named shop B, so an empty list there confirms that the caller's token alone
    // decided the owner.
    EXPECT_EQ(Admin(kShopB, "/admin/order/list", Json::object())["data"]["list"].size(), 0u);

    // A file of the time postcodes were numbers: the number reads as its digits.
    ASSERT_EQ(Admin(kShopA, "/admin/order/import", WithMember(Record("EXT-2"), "zip_code", 75001))["code"], 0);
    EXPECT_EQ(One("SELECT zip_code FROM mall_order WHERE order_id = 'EXT-2'"), "75001");
}

TEST_F(OrderImport, RefusesBadInputAndWritesNothing) {
    AddOrder("A-1", kShopA, "ORDER_WAIT_SHIP", 7, "2026-01-05 00:00:00");
    AddOrder("B-1", kShopB, "ORDER_WAIT_SHIP", 7, "2026-01-05 00:00:00");
    AddItem("A-1", kShopA, "t", 0);
    Json ftp = Record("NEW-1");
    // The bad address is on the second item, so an import that wrote items while checking them
    // would leave the first one behind and change the counts.
    ftp["order_items"][1]["img_url"] = "ftp://img.example/2.png";
    Json shortUrl = Record("NEW-1");
    shortUrl["order_items"][0]["img_url"] = "htt";
    Json noId = Record("NEW-1");
    noId.erase("order_id");
    struct Case {
        const char* what;
        Json body;
        int64_t code;
        const char* message;  // checked when set
    };
    // An order id is unique over all shops: B-1 is refused to shop A even though A cannot see that
    // order. The pay way cases test both sides of the allowed 1 and 2.
    const std::vector<Case> cases = {
        {"an id of the shop", Record("A-1"), xerror::DATA_EXISTS.Code(), nullptr},
        {"an id of another shop", Record("B-1"), xerror::DATA_EXISTS.Code(), nullptr},
        {"ftp image on the second item", ftp, xerror::ORDER_IMPORT_ITEM_IMG_URL_ERROR.Code(), nullptr},
        {"image address too short", shortUrl, xerror::ORDER_IMPORT_ITEM_IMG_URL_ERROR.Code(), nullptr},
        {"pay way 3", WithMember(Record("NEW-1"), "pay_way_id", 3), 1, "支付方式只能是1或2"},
        {"pay way 0", WithMember(Record("NEW-1"), "pay_way_id", 0), 1, "支付方式只能是1或2"},
        {"unknown status", WithMember(Record("NEW-1"), "status", "FOO"),
         xerror::REQUEST_PARAMETER_WRONG.Code(), nullptr},
        {"no status", WithMember(Record("NEW-1"), "status", ""), xerror::REQUEST_PARAMETER_WRONG.Code(),
         nullptr},
        {"no order id", noId, 1, "订单号不能为空"},
        {"zip code longer than any", WithMember(Record("NEW-1"), "zip_code", std::string(21, '7')), 1, nullptr},
        {"paid time not a time", WithMember(Record("NEW-1"), "paid_time", "soon"), 1, nullptr},
    };
    for (const auto& c : cases) {
        Json r = Admin(kShopA, "/admin/order/import", c.body);
        EXPECT_EQ(r["code"], c.code) << c.what << r.dump();
        if (c.message) {
            EXPECT_EQ(r["message"], c.message) << c.what;
        }
        // Counting inside the loop ties a stray row to the case that wrote it. The two seeded
        // orders and the one item must be all there is after each refusal.
        EXPECT_EQ(Count("mall_order"), 2) << c.what;
        EXPECT_EQ(Count("mall_order_items"), 1) << c.what;
    }
    // The clash on B-1 must not move the existing order to the caller's shop, which the counts
    // alone would not show.
    EXPECT_EQ(One("SELECT shop_id FROM mall_order WHERE order_id = 'B-1'"), "202");
}

TEST_F(OrderImport, OneOfManyConcurrentImportsOfAnIdIsStored) {
    constexpr int kImports = 8;
    // The threads only add to these atomics and the assertions run after the join, so the outcome
    // is judged as a whole whichever import wins.
    std::atomic<int> stored{0}, exists{0}, other{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kImports; ++i)
        threads.emplace_back([&] {
            Json r = Admin(kShopA, "/admin/order/import", Record("RACE-1"));
            if (r["code"] == 0)
                ++stored;
            else if (r["code"] == xerror::DATA_EXISTS.Code())
                ++exists;
            else
                ++other;
        });
    // The threads hold references to the counters, so all must finish before the counters are read
    // or go out of scope.
    for (auto& t : threads) t.join();
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(exists, kImports - 1);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(Count("mall_order"), 1);
    // One record has two items. More than two would mean that a losing import wrote its items
    // before it was refused.
    EXPECT_EQ(Count("mall_order_items"), 2);
}

}  // namespace
}  // namespace shoptest
