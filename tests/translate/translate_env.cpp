/*
 * Builds what the translation tests run against: a scratch database with the schema, a chat engine
 * fake on loopback reached under two host names, a test config and the server. The suite set-up
 * makes these once, in the order they depend on each other, and SetUp restores balances, Redis
 * keys, the engine setting and the fake's behaviour before each test. A chat request goes through
 * the routed HTTP client to Chat, which reads mode_, tokens_ and answer_ on each request, so a
 * test steers replies by setting these statics. The request list spans the suite, hence the
 * callsBefore_ baseline.
 */
#include "tests/translate/translate_env.h"

#include "app/dao/admin_configs.h"
#include "app/factory/queue/queue.h"
#include "app/model/context.h"
#include "db/database.h"
#include "internal/inject.h"
#include "tests/support/console_token.h"
#include "tests/support/http_client.h"
#include "tests/support/schema.h"
#include "tests/support/server.h"
#include "tests/support/streams.h"
#include "utility/httpclient/httpclient.h"

namespace translatetest {

// Cuts after the last occurrence of a closing, trying the one with ASCII colon and newline before
// the one with the full-width colon. A prompt without either comes back whole, so a bare "hello"
// stays "hello".
std::string PromptText(const std::string& prompt) {
    for (const char* closing : {"翻译的内容如下:\n", "翻译的内容如下："}) {
        auto at = prompt.rfind(closing);
        if (at != std::string::npos) return prompt.substr(at + std::string(closing).size());
    }
    return prompt;
}

namespace {

testsupport::HttpReply Chat(const testsupport::HttpExchange& ex) {
    const std::string& mode = Translate::mode_;
    if (mode == "status") return {500, R"({"error":{"message":"engine overloaded","type":"server_error"}})"};
    if (mode == "nonjson") return {200, "<html>bad gateway</html>"};
    // The completion share is a quarter rounded down and the prompt takes the rest, so both add up
    // to the total: 1000 gives 750 and 250, 5 gives 4 and 1.
    Json usage = {{"prompt_tokens", Translate::tokens_ - Translate::tokens_ / 4},
                  {"completion_tokens", Translate::tokens_ / 4},
                  {"total_tokens", Translate::tokens_}};
    // This failure still reports usage, which lets a test see whether such a reply is charged.
    if (mode == "nochoice")
        return {200, Json{{"id", "c1"}, {"choices", Json::array()}, {"usage", usage}}.dump()};
    Json req = Json::parse(ex.body);
    const std::string text = PromptText(req["messages"][0]["content"].get<std::string>());
    std::string content;
    if (Translate::answer_) {
        content = Translate::answer_(text);
    } else if (Json obj = Json::parse(text, nullptr, false); obj.is_object()) {
        // Values must be strings: get throws on a number or a nested object.
        for (auto& [k, v] : obj.items()) v = "[fr]" + v.get<std::string>();
        content = obj.dump();
    } else {
        content = "[fr]" + text;
    }
    Json reply = {{"id", "c1"},
                  {"object", "chat.completion"},
                  {"choices", Json::array({{{"index", 0},
                                            {"message", {{"role", "assistant"}, {"content", content}}},
                                            {"finish_reason", "stop"}}})},
                  {"usage", usage}};
    return {200, reply.dump()};
}

}  // namespace

// The fake starts before the routing is set because its port is known only then, and the config is
// written before the reload that follows it.
void Translate::SetUpTestSuite() {
    db_ = new testsupport::ScratchDb();
    testsupport::LoadSchema(*db_);
    prefix_ = testsupport::UniqueName("tr_") + ":";
    fake_ = std::make_unique<testsupport::FakeHttpServer>(
        Chat, true, std::vector<std::string>{"x.example", "api.openai.test"});
    const std::string port = std::to_string(fake_->Port());
    httpclient::SetRouting(
        {{"x.example:443:127.0.0.1:" + port, "api.openai.test:443:127.0.0.1:" + port}, fake_->CertPem()});
    testsupport::WriteTestConfig(
        db_->Name(), prefix_,
        "jwt:\n  sign: \"console-key-for-tests-0123456789abcdef\"\n  expires: 3600\n"
        "jwtmall:\n  sign: \"storefront-key-for-translate-tests-0123\"\n"
        "ai:\n  officialBaseUrl: \"https://api.openai.test/v1/\"\n  timeout: 5\n"
        "queue:\n  driver: \"redis\"\n  groupName: \"tarvo\"\n  redis:\n    address: "
        "\"127.0.0.1:" +
            std::to_string(testsupport::TestRedisPort()) + "\"\n");
    db::DB().Reload();
    // Each suite has its own key prefix: a producer built for the suite before writes elsewhere.
    queue::ResetInstances();
    internal::RegisterServices();
    server_ = testsupport::StartServer();
}

// The server goes first, while the fake and the database it was started with still exist.
void Translate::TearDownTestSuite() {
    server_.reset();
    httpclient::SetRouting({});
    fake_.reset();
    testsupport::DropRedisKeys(prefix_);
    delete db_;
    db_ = nullptr;
}

void Translate::SetUp() {
    db_->Exec(
        "DELETE FROM mall_shops; INSERT INTO mall_shops (shop_id, user_id, title, money) VALUES "
        "(7, 70, 'A', 100), (8, 80, 'B', 100);");
    // Without this an answer cached by an earlier test would be served without a call and upset
    // the call counts.
    testsupport::DropRedisKeys(prefix_);
    UseOfficial();
    mode_ = "ok";
    tokens_ = 1000;
    answer_ = nullptr;
    callsBefore_ = fake_->Requests().size();
}

std::vector<nlohmann::ordered_json> Translate::Stream(const std::string& topic) {
    return testsupport::StreamBodies(prefix_, topic);
}

void Translate::ClearStream(const std::string& topic) { testsupport::DropStream(prefix_, topic); }

void Translate::ClearContent() {
    std::string sql;
    for (const char* t :
         {"mall_goods", "mall_goods_sub", "mall_sku_props", "mall_sku_props_sub", "mall_sku_values",
          "mall_sku_values_sub", "mall_cats", "mall_cats_sub", "mall_articles", "mall_articles_sub",
          "mall_articles_cats", "mall_articles_cats_sub", "mall_trans_task", "mall_trans_task_unique",
          "mall_trans_task_logs", "mall_shop_view"})
        sql += std::string("DELETE FROM ") + t + ";";
    db_->Exec(sql);
}

// The batch prompt is told by its marker text and parsed from its first brace on; other text is
// parsed as it is. So {"9":"Red"} becomes {"9":"[fr]Red"}, and text that is no object gets one
// prefix in front.
std::string Translate::PrefixedValues(const std::string& text) {
    const bool batch = text.find("k,v结构") != std::string::npos;
    Json obj = Json::parse(batch ? text.substr(text.find('{')) : text, nullptr, false);
    if (!obj.is_object()) return "[fr]" + text;
    for (auto& [k, v] : obj.items()) v = "[fr]" + v.get<std::string>();
    return obj.dump();
}

void Translate::SetAi(const std::string& json) {
    model::Context ctx = model::Context::Background();
    dao::AdminConfigs.SetValue(ctx, "ai", json);
}

void Translate::SetMoney(int64_t shopId, const std::string& money) {
    db_->Exec("UPDATE mall_shops SET money = " + money + " WHERE shop_id = " + std::to_string(shopId));
}

// The column comes back as text with its five decimals, as in "100.00000"; at(0) throws when the
// shop has no row.
std::string Translate::Money(int64_t shopId) {
    return testsupport::ColumnText(*db_,
                                   "SELECT money FROM mall_shops WHERE shop_id = " + std::to_string(shopId))
        .at(0);
}

// The first token argument is shopId * 10, matching the user ids SetUp seeds (7 and 70, 8 and 80).
// Refusals arrive in the envelope's code under HTTP 200, and a body that is not JSON yields a
// discarded value instead of an exception.
Json Translate::Admin(int64_t shopId, const std::string& path, const Json& body) {
    httptest::Request req;
    req.method = "POST";
    req.target = path;
    req.body = body.dump();
    req.headers = {{"Content-Type", "application/json"},
                   {"Authorization", "Bearer " + testsupport::ConsoleToken(shopId * 10, 1, 0, shopId)}};
    auto r = httptest::Send(server_->Port(), req);
    EXPECT_EQ(r.status, 200) << r.body;
    return Json::parse(r.body, nullptr, false);
}

}  // namespace translatetest
