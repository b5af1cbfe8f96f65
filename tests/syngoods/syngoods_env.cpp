/*
 * Runs the product import end to end against a scratch database, a real console server and local
 * fakes for the three sources. A test posts to the console with Admin, takes the queued message
 * from Trigger and hands it to Work, which runs the worker on it; logs and recorded requests then
 * show what happened. Servers, database and config are built once for the suite, while SetUp
 * empties the tables and restores the default answers before each test. Host lookups go through a
 * scripted resolver, and routing sends the resulting connections to the fakes. Captured logs and
 * Qyn requests pile up over the suite, so Mark remembers where the current test starts reading.
 */
#include "tests/syngoods/syngoods_env.h"

#include "app/logic/admin/syn/syn.h"
#include "app/service/admin/syn.h"
#include "boot/worker/worker.h"
#include "db/database.h"
#include "internal/inject.h"
#include "tests/support/console_token.h"
#include "tests/support/http_client.h"
#include "tests/support/log_capture.h"
#include "tests/support/schema.h"
#include "tests/support/server.h"
#include "tests/support/streams.h"
#include "utility/httpclient/httpclient.h"

namespace syngoodstest {
namespace {

// One capture for the whole suite; its text is not cut between tests, so readers go through Logs,
// which starts at the last mark.
testsupport::LogCapture gCapture;

// Guards both maps below: the code under test looks up hosts while tests rewrite the answers.
std::mutex gResolveMu;
// For each host a queue of answers, each of them the full address list of one lookup.
std::map<std::string, std::vector<std::vector<std::string>>> gAnswers;
std::map<std::string, int> gLookups;

// Uses up the answers in order but keeps the last one for good. With {{"A"}, {"B"}} the first
// lookup gives A and each later one B, which lets a test change a host's address between two
// lookups. A host without answers resolves to nothing.
std::vector<std::string> Resolve(const std::string& host) {
    std::lock_guard lk(gResolveMu);
    // Counted before the search, so lookups of unknown hosts show up as well.
    ++gLookups[host];
    auto it = gAnswers.find(host);
    if (it == gAnswers.end() || it->second.empty()) return {};
    // Copied out first, because the erase below destroys the element.
    std::vector<std::string> out = it->second.front();
    if (it->second.size() > 1) it->second.erase(it->second.begin());
    return out;
}

std::string gDomain;

// The console paths of the import; merchants reach them through menu 9000 of role 2.
const char* const kPaths[] = {"/admin/synconfig/save",
                              "/admin/synconfig/list",
                              "/admin/synconfig/del",
                              "/admin/syngoods/trigger",
                              "/admin/good/add",
                              "/admin/sku/props/list",
                              "/admin/sku/prop/delete",
                              "/admin/sku/props/add",
                              "/admin/sku/value/add",
                              "/admin/sku/add",
                              "/admin/warehouse/read",
                              "/admin/good/info",
                              "/admin/warehouse/stock/create",
                              "/admin/tax_rate/create"};

// The sourcing platform's open API: a token, item pages (the items on page 1 only) and the
// categories of a "store_id:<n>,cid:<c>" query.
testsupport::HttpReply Qyn(const testsupport::HttpExchange& ex) {
    // Tests replace this state under the same mutex, so a reply is built from one consistent
    // state.
    std::lock_guard lk(SynGoods::qynMu_);
    const auto& st = SynGoods::qyn_;
    // Without a question mark find gives npos, and substr then returns the whole target.
    std::string path = ex.target.substr(0, ex.target.find('?'));
    if (path == "/public/openapi/token/get") return {200, R"({"Err":0,"token":"tk-1","expires_in":7200})"};
    Json body = Json::parse(ex.body, nullptr, false);
    if (path == "/rest/v1/item/get") {
        Json r = {{"Err", 0}, {"items", body.value("page_no", 0) == 1 ? st.items : Json::array()}};
        // Left out altogether when the test set no total, so that "absent" and 0 stay two
        // different cases.
        if (st.totalCount) r["total_count"] = *st.totalCount;
        return {200, r.dump()};
    }
    if (path == "/rest/v1/category/get") {
        std::string q = body.value("query", "");
        // Steps over the four characters of "cid:", so "store_id:0,cid:5" gives 5.
        int64_t cid = std::stoll(q.substr(q.find("cid:") + 4));
        auto it = st.cats.find(cid);
        return {200, Json{{"Err", 0}, {"itemcats", it == st.cats.end() ? Json::array() : it->second}}.dump()};
    }
    return {404, "{}"};
}

}  // namespace

// Writes the whole config anew, so every section has to be repeated here even when only the domain
// changes. An empty domain leaves the line out instead of writing an empty value.
void SynGoods::SetDomain(const std::string& domain) {
    gDomain = domain;
    std::string serverYaml = domain.empty() ? "" : "  domain: \"" + domain + "\"\n";
    testsupport::WriteTestConfig(
        db_->Name(), prefix_,
        "jwt:\n  sign: \"console-key-for-syngoods-tests-0123456789\"\n  expires: 3600\n"
        "jwtmall:\n  sign: \"storefront-key-for-syngoods-tests-01234\"\n"
        "amazon:\n  endpoint: \"https://sellingpartnerapi-fe.amazon.com\"\n  marketplaceId: "
        "\"A1VC38T7YXB528\"\n"
        "  keyword: \"tea cup\"\n  accessToken: \"Atza|test\"\n"
        "queue:\n  driver: \"redis\"\n  groupName: \"tarvo\"\n  redis:\n    address: \"127.0.0.1:" +
            std::to_string(testsupport::TestRedisPort()) + "\"\n",
        serverYaml);
}

std::string SynGoods::Domain() { return gDomain; }

// The order matters. The fakes start first because the routing needs their ports and certificates;
// the config must exist before the database reloads; the import service is registered after the
// general registration, so that the one with the scripted resolver is in place. The domain is
// written twice, as the server's port is known only once it runs.
void SynGoods::SetUpTestSuite() {
    db_ = new testsupport::ScratchDb();
    testsupport::LoadSchema(*db_);
    prefix_ = testsupport::UniqueName("syn_") + ":";
    qynFake_ = std::make_unique<testsupport::FakeHttpServer>(Qyn, true, std::vector<std::string>{"qyn.test"});
    shopifyFake_ = std::make_unique<testsupport::FakeHttpServer>(
        [](const testsupport::HttpExchange&) { return shopifyReply_; }, true,
        std::vector<std::string>{"shop.myshopify.test"});
    amazonFake_ = std::make_unique<testsupport::FakeHttpServer>(
        [](const testsupport::HttpExchange&) { return amazonReply_; }, true,
        std::vector<std::string>{"sellingpartnerapi-fe.amazon.com"});
    // The first two routes are keyed by the address the resolver hands out, as those sources
    // connect to the checked address; the Amazon routes are keyed by host name. down.amazon.test
    // leads to an unused port, for a connection that fails. The three certificates are joined so
    // that each fake is trusted.
    httpclient::SetRouting(
        {{std::string(kQynIp) + ":443:127.0.0.1:" + std::to_string(qynFake_->Port()),
          std::string(kShopifyIp) + ":443:127.0.0.1:" + std::to_string(shopifyFake_->Port()),
          "sellingpartnerapi-fe.amazon.com:443:127.0.0.1:" + std::to_string(amazonFake_->Port()),
          "down.amazon.test:443:127.0.0.1:" + std::to_string(testsupport::UnusedPort())},
         qynFake_->CertPem() + shopifyFake_->CertPem() + amazonFake_->CertPem()});
    SetDomain("");
    db::DB().Reload();
    internal::RegisterServices();
    service::admin::RegisterSyn(std::make_shared<logic::admin::sSyn>(Resolve));
    // Both merchants have role 2, which reaches resource group 77 through menu 9000, so they hold
    // the same rights and differ only in their shop.
    db_->Exec(
        "INSERT INTO mall_shops (shop_id, user_id, title) VALUES (101, 1010, 'A'), (202, 2020, 'B');"
        "INSERT INTO admin_member (id, username, realname, role) VALUES (1010, 'ma', 'Merchant A', 2), "
        "(2020, 'mb', 'Merchant B', 2);"
        "INSERT INTO admin_role_menu (role_id, menu_id) VALUES (2, 9000);"
        "INSERT INTO admin_menu_perms (menu_id, res_group_id) VALUES (9000, 77);");
    // Each path is inserted and linked in one go: MAX(resource_id) is the row just added, which
    // holds because nothing else inserts resources meanwhile.
    for (const char* path : kPaths)
        db_->Exec(std::string("INSERT INTO sys_resources (path, cat) VALUES ('") + path +
                  "', 'admin'); INSERT INTO sys_resource_group_apis (res_group_id, resource_id) SELECT 77, "
                  "MAX(resource_id) FROM sys_resources");
    gCapture.Attach();
    server_ = testsupport::StartServer();
    SetDomain("http://127.0.0.1:" + std::to_string(server_->Port()));
}

// The server goes first, so that no request is still being handled when the log capture, the fakes
// and the database disappear. The database is a raw pointer and is deleted by hand.
void SynGoods::TearDownTestSuite() {
    server_.reset();
    gCapture.Detach();
    httpclient::SetRouting({});
    qynFake_.reset();
    shopifyFake_.reset();
    amazonFake_.reset();
    testsupport::DropRedisKeys(prefix_);
    delete db_;
    db_ = nullptr;
}

// Clears only what tests write. Shops, members and permissions come from the suite's setup and
// must stay, or each console call after the first test would be refused.
void SynGoods::SetUp() {
    db_->Exec(
        "DELETE FROM admin_syn_config; DELETE FROM mall_goods; DELETE FROM mall_goods_sub; DELETE FROM "
        "mall_skus;"
        "DELETE FROM mall_skus_sub; DELETE FROM mall_sku_props; DELETE FROM mall_sku_props_sub;"
        "DELETE FROM mall_sku_values; DELETE FROM mall_sku_values_sub; DELETE FROM mall_sku_tax;"
        "DELETE FROM mall_cats; DELETE FROM mall_warehouse; DELETE FROM mall_warehouse_stock;"
        "DELETE FROM mall_stockchange_log;");
    testsupport::DropStream(prefix_, "synchronize_products");
    // Written again because a test may have changed the domain through SetDomain.
    SetDomain("http://127.0.0.1:" + std::to_string(server_->Port()));
    {
        std::lock_guard lk(qynMu_);
        qyn_ = QynState{};
    }
    {
        std::lock_guard lk(gResolveMu);
        // Drops the answers a test added, then puts back the two public addresses that the routing
        // knows.
        gAnswers.clear();
        gLookups.clear();
        gAnswers["qyn.test"] = {{kQynIp}};
        gAnswers["shop.myshopify.test"] = {{kShopifyIp}};
    }
    shopifyReply_ = {200, R"({"products":[]})"};
    amazonReply_ = {200, R"({"numberOfResults":0,"items":[]})"};
    // Comes last, so that whatever the setup itself logged stays out of the test's view.
    Mark();
}

// Stores the current lengths instead of clearing anything; Logs and QynCalls read from there on.
// Calling it again in the middle of a test starts a new section.
void SynGoods::Mark() {
    logsFrom_ = gCapture.Text().size();
    qynFrom_ = qynFake_->Requests().size();
}

// Replaces all answers of the host and sets its count to zero, so Lookups afterwards counts from
// this call.
void SynGoods::Answer(const std::string& host, std::vector<std::vector<std::string>> answers) {
    std::lock_guard lk(gResolveMu);
    gAnswers[host] = std::move(answers);
    gLookups[host] = 0;
}

int SynGoods::Lookups(const std::string& host) {
    std::lock_guard lk(gResolveMu);
    return gLookups[host];
}

std::string SynGoods::MerchantAuth() { return "Bearer " + testsupport::ConsoleToken(1010, 2, 0, kShop); }

// Refusals come back as HTTP 200 with a code in the body, so the status is checked here and the
// code is left to the caller. It has to be EXPECT, since ASSERT cannot be used in a function that
// returns a value. A body that is not JSON gives a discarded value instead of an exception.
Json SynGoods::Admin(const std::string& path, const Json& body, const std::string& auth) {
    httptest::Request req;
    req.method = "POST";
    req.target = path;
    req.body = body.dump();
    req.headers = {{"Content-Type", "application/json"}, {"Authorization", auth}};
    auto r = httptest::Send(server_->Port(), req);
    EXPECT_EQ(r.status, 200) << r.body;
    return Json::parse(r.body, nullptr, false);
}

// Empties the stream first, so that the one message found is the one this call queued. The
// returned text is what Work expects; it is empty when nothing was queued.
std::string SynGoods::Trigger() {
    testsupport::DropStream(prefix_, "synchronize_products");
    Json r = Admin("/admin/syngoods/trigger", Json::object());
    EXPECT_EQ(r["code"], 0) << r.dump();
    auto bodies = testsupport::StreamBodies(prefix_, "synchronize_products");
    EXPECT_EQ(bodies.size(), 1u);
    return bodies.empty() ? std::string() : bodies.front().dump();
}

// Calls the worker directly in the test's own thread, so its effects can be checked as soon as
// this returns and no queue consumer is needed.
void SynGoods::Work(const std::string& body) {
    model::Context ctx = model::Context::Background();
    worker::ProductsWorker(ctx, body);
}

std::string SynGoods::Logs() { return gCapture.Text().substr(logsFrom_); }

std::vector<std::string> SynGoods::ConsolePaths() {
    std::vector<std::string> out;
    std::string logs = Logs();
    std::string base = "api:" + Domain();
    // A domain ending in a slash would otherwise put two slashes before "admin" in the search
    // text.
    if (!base.empty() && base.back() == '/') base.pop_back();
    base += "/admin";
    for (size_t at = logs.find(base); at != std::string::npos; at = logs.find(base, at + 1)) {
        // The path ends at the query or the line end. If the log stops right after it, end is
        // npos, and the oversized length makes substr run to the end of the text.
        size_t end = logs.find_first_of("?\n", at);
        out.push_back(logs.substr(at + base.size(), end - at - base.size()));
    }
    return out;
}

std::vector<std::string> SynGoods::Column(const std::string& sql) {
    return testsupport::ColumnText(*db_, sql);
}

std::string SynGoods::One(const std::string& sql) {
    auto col = Column(sql);
    return col.empty() ? "<none>" : col.front();
}

std::vector<testsupport::HttpExchange> SynGoods::QynCalls(const std::string& path) {
    std::vector<testsupport::HttpExchange> out;
    auto all = qynFake_->Requests();
    // Starts at the last mark and compares without the query string, so a test names the bare path
    // and still gets the full target in the result.
    for (size_t i = qynFrom_; i < all.size(); ++i)
        if (all[i].target.substr(0, all[i].target.find('?')) == path) out.push_back(all[i]);
    return out;
}

}  // namespace syngoodstest
