// The translator: settings, balance, cache, engines and charging against the real MariaDB and
// Redis and a loopback chat fake.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "app/logic/admin/translate/translate.h"
#include "app/service/admin/translate.h"
#include "app/service/redisservice/pool.h"
#include "tests/translate/translate_env.h"
#include "utility/digest/digest.h"
#include "xerror/xerror.h"

namespace translatetest {
namespace {

using logic::admin::translate::AzureUrl;

// The translator's answer, or the code it refused with.
struct Outcome {
    // Stays 0 unless an xerror::Error was thrown; on a refusal the out member keeps its defaults.
    int64_t code = 0;
    adminForm::TranslateOut out;
};

// Makes a context of its own per call, so threads can use it side by side. Exceptions other than
// xerror::Error pass through to the caller.
Outcome Ask(int64_t shopId, const std::string& lang, const std::string& words) {
    model::Context ctx = model::Context::Background();
    adminForm::TranslateIn in{shopId, lang, words, ""};
    Outcome o;
    try {
        o.out = service::admin::Translate().Translator(ctx, in);
    } catch (const xerror::Error& e) {
        o.code = e.Code();
    }
    return o;
}

// Reads the raw entry past the translator, so a test can tell a stored reply from a missing one.
std::optional<std::string> Cached(const std::string& key) {
    return redisservice::DefaultPool()->Command("GET", redisservice::Key{key}).Text();
}

// Each setting lacks something its engine needs. The selector is case-sensitive: the lowercase
// "official" case is refused for its empty Azure engine, not for a missing token.
TEST_F(Translate, SettingsThatSwitchTranslationOff) {
    for (const char* ai : {"", R"({"use":""})", R"({"use":"none","official":{"auth_token":"t"}})",
                           R"({"use":"official","azure":{"engine":"","end_point":"https://x.example"}})",
                           R"({"use":"azure","azure":{"engine":"gpt-4","end_point":""}})"}) {
        SCOPED_TRACE(ai);
        SetAi(ai);
        EXPECT_EQ(Ask(kShop, "fr-FR", "hello").code, 7203);
    }
    // The refusal comes before the engine and the balance are touched.
    EXPECT_EQ(CallCount(), 0u);
    EXPECT_EQ(Money(kShop), "100.00000");
}

// Runs the same words through both engines and compares what the fake received: path,
// authentication header and body. A header that was not sent reads as an empty string.
TEST_F(Translate, OfficialIsTheDirectEngineAnythingElseAzure) {
    auto r = Ask(kShop, "fr-FR", "hello");
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.out.TranslatedWord, "[fr]hello");
    ASSERT_TRUE(r.out.Usage);
    EXPECT_EQ(r.out.Usage->TotalTokens, 1000);
    EXPECT_EQ(r.out.Usage->PromptTokens, 750);
    EXPECT_EQ(r.out.ShopId, kShop);
    EXPECT_EQ(r.out.Lang, "fr-FR");
    auto direct = Calls().back();
    EXPECT_EQ(direct.target, "/v1/chat/completions");
    EXPECT_EQ(direct.Header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(direct.Header("api-key"), "");
    EXPECT_EQ(
        Json::parse(direct.body),
        Json::parse(R"({"model":"gpt-3.5-turbo-16k-0613","messages":[{"role":"user","content":"hello"}]})"));

    // The lowercase selector picks Azure. The deployment in the path loses dots and colon, while
    // the model in the body keeps the configured name.
    SetAi(
        R"({"use":"official","azure":{"engine":"gpt-3.5.turbo:1","end_point":"https://x.example/","api_key":"k-9"}})");
    r = Ask(kShop, "fr-FR", "hello");
    ASSERT_EQ(r.code, 0);
    auto az = Calls().back();
    EXPECT_EQ(az.target, "/openai/deployments/gpt-35turbo1/chat/completions?api-version=2023-05-15");
    EXPECT_EQ(az.Header("api-key"), "k-9");
    EXPECT_EQ(az.Header("Authorization"), "");
    EXPECT_EQ(Json::parse(az.body),
              Json::parse(R"({"model":"gpt-3.5.turbo:1","messages":[{"role":"user","content":"hello"}]})"));
    EXPECT_EQ(CallCount(), 2u);
}

// An end point with or without its trailing slash gives a single slash before "openai".
TEST_F(Translate, AzureAddress) {
    EXPECT_EQ(AzureUrl("https://x.example/", "gpt-3.5.turbo:1"),
              "https://x.example/openai/deployments/gpt-35turbo1/chat/completions?api-version=2023-05-15");
    EXPECT_EQ(AzureUrl("https://x.example", "gpt4"),
              "https://x.example/openai/deployments/gpt4/chat/completions?api-version=2023-05-15");
}

// Asks the same prompt twice, then varies one part of the cache key at a time. The three
// variations add three calls to the first, which makes four.
TEST_F(Translate, ThePromptIsCachedForThirtyDaysAndChargedOnce) {
    const std::string prompt = "translate me";
    auto first = Ask(kShop, "fr-FR", prompt);
    ASSERT_EQ(first.code, 0);
    // 1000 tokens cost 0.3, so 100 becomes 99.7.
    EXPECT_EQ(Money(kShop), "99.70000");
    // A second real call would now report 5 tokens, so the 1000 below proves that the answer came
    // from the cache.
    tokens_ = 5;
    auto second = Ask(kShop, "fr-FR", prompt);
    ASSERT_EQ(second.code, 0);
    EXPECT_EQ(second.out.TranslatedWord, "[fr]translate me");
    ASSERT_TRUE(second.out.Usage);
    EXPECT_EQ(second.out.Usage->TotalTokens, 1000);  // the usage of the call that made the entry
    EXPECT_EQ(CallCount(), 1u);
    EXPECT_EQ(Money(kShop), "99.70000");

    // The key holds the shop in the clear, then the MD5 of shop, language, prompt and engine
    // selector joined by underscores.
    const std::string key = "ai_trans_7_" + digest::Hex(digest::Md5("7_fr-FR_" + prompt + "_Official"));
    EXPECT_TRUE(Cached(key));
    int64_t ttl = redisservice::DefaultPool()->Command("TTL", redisservice::Key{key}).integer;
    // 2592000 seconds are 30 days; the ten seconds of slack allow for the time between the store
    // and this read.
    EXPECT_GT(ttl, 2592000 - 10);
    EXPECT_LE(ttl, 2592000);

    // Another shop, language or engine selector is another entry.
    EXPECT_EQ(Ask(kOtherShop, "fr-FR", prompt).code, 0);
    EXPECT_EQ(Ask(kShop, "de-DE", prompt).code, 0);
    SetAi(R"({"use":"official","azure":{"engine":"e","end_point":"https://x.example","api_key":"k"}})");
    EXPECT_EQ(Ask(kShop, "fr-FR", prompt).code, 0);
    EXPECT_EQ(CallCount(), 4u);

    // Without balance not even the cached answer is given.
    SetMoney(kShop, "0");
    // Back to the selector whose entry is cached, so the refusal below shows that the balance is
    // checked ahead of the cache.
    UseOfficial();
    EXPECT_EQ(Ask(kShop, "fr-FR", prompt).code, 3508);
    EXPECT_EQ(CallCount(), 4u);
}

// Plants broken JSON under the exact key the prompt maps to; the translator must ask the engine
// and replace the entry.
TEST_F(Translate, AnUndecodableEntryIsAMiss) {
    const std::string key = "ai_trans_7_" + digest::Hex(digest::Md5("7_fr-FR_p_Official"));
    redisservice::DefaultPool()->Command("SET", redisservice::Key{key}, "{not json");
    auto r = Ask(kShop, "fr-FR", "p");
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.out.TranslatedWord, "[fr]p");
    EXPECT_EQ(CallCount(), 1u);
    EXPECT_NE(Cached(key).value_or(""), "{not json");
}

// The price is 0.0003 per token: 1 token takes 0.0003 and 1234 take 0.3702 from 100.
TEST_F(Translate, ChargesByTokens) {
    struct Case {
        int64_t tokens;
        const char* money;
    } cases[] = {{1000, "99.70000"}, {1, "99.99970"}, {1234, "99.62980"}, {0, "100.00000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tokens);
        SetMoney(kShop, "100");
        tokens_ = c.tokens;
        // The token count is part of the prompt, so no case is answered from the entry of another.
        ASSERT_EQ(Ask(kShop, "fr-FR", "t" + std::to_string(c.tokens)).code, 0);
        EXPECT_EQ(Money(kShop), c.money);
    }
    EXPECT_EQ(logic::admin::translate::TokensCost(1234), 0.3702);
}

// The balance has to be positive before the call but need not cover it: 0.1 minus 0.3 leaves -0.2,
// and the next request is refused without a call.
TEST_F(Translate, AChargeMayGoBelowZeroThenNoMore) {
    SetMoney(kShop, "0.1");
    ASSERT_EQ(Ask(kShop, "fr-FR", "a").code, 0);
    EXPECT_EQ(Money(kShop), "-0.20000");
    EXPECT_EQ(Ask(kShop, "fr-FR", "b").code, 3508);
    EXPECT_EQ(CallCount(), 1u);
    EXPECT_EQ(Ask(999, "fr-FR", "b").code, 2201);  // no such shop
}

// Eight charges of 0.3 make 2.4, leaving 97.6. A charge lost between a concurrent read and write
// would leave more. Distinct prompts keep the cache out of it.
TEST_F(Translate, ConcurrentChargesOfOneShopAllCount) {
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back(
            [&, i] { ok += Ask(kShop, "fr-FR", "parallel " + std::to_string(i)).code == 0; });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, 8);
    EXPECT_EQ(Money(kShop), "97.60000");
}

// Each case fails once and then repeats the same prompt with a working engine.
TEST_F(Translate, EngineFailuresAreNeitherCachedNorChargedAndCallAgain) {
    struct Case {
        const char* mode;
        const char* printed;
        const char* money;  // a reply without choice is charged by its usage
    } cases[] = {
        {"status", "ChatCompletion error: status code 500, message: engine overloaded\n", "100.00000"},
        {"nonjson", "ChatCompletion error: the reply is not JSON: <html>bad gateway</html>\n", "100.00000"},
        {"nochoice", "ChatCompletion error: the reply holds no choice\n", "99.70000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        SetMoney(kShop, "100");
        // The previous case ended with a cached success for this same prompt, which would hide the
        // failure.
        testsupport::DropRedisKeys(prefix_);
        mode_ = c.mode;
        const size_t before = CallCount();
        testing::internal::CaptureStdout();
        auto r = Ask(kShop, "fr-FR", "fails");
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r.code, 7200);
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        EXPECT_EQ(Money(kShop), c.money);
        EXPECT_FALSE(Cached("ai_trans_7_" + digest::Hex(digest::Md5("7_fr-FR_fails_Official"))));
        mode_ = "ok";
        EXPECT_EQ(Ask(kShop, "fr-FR", "fails").code, 0);
        // One failed call plus one good call: the failure was not answered from a cache.
        EXPECT_EQ(CallCount(), before + 2);
    }
}

// The end point is a loopback port nobody listens on. The transport's own message varies, so just
// the fixed start of the line is compared.
TEST_F(Translate, AnUnreachableEngineFails) {
    SetAi(R"({"use":"azure","azure":{"engine":"e","end_point":"https://127.0.0.1:)" +
          std::to_string(testsupport::UnusedPort()) + R"(","api_key":"k"}})");
    testing::internal::CaptureStdout();
    EXPECT_EQ(Ask(kShop, "fr-FR", "x").code, 7200);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ChatCompletion error: "), std::string::npos);
    EXPECT_EQ(Money(kShop), "100.00000");
}

// Compares the exact prompts for text, markdown and JSON. A language code without a known name,
// such as xx-XX, appears in the prompt as it is, while fr-FR is replaced by its Chinese name.
TEST_F(Translate, PromptBuilders) {
    model::Context ctx = model::Context::Background();
    answer_ = [](const std::string&) { return "ok"; };
    auto& t = service::admin::Translate();
    t.TransText(ctx, kShop, "xx-XX", "T");
    t.TransCmd(ctx, kShop, "xx-XX", "C");
    t.TransJson(ctx, kShop, "xx-XX", "{}");
    // A snapshot taken before the fr-FR call below, so the last three entries are the text,
    // markdown and JSON prompts in that order.
    auto calls = Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(t.TransText(ctx, kShop, "fr-FR", "T").Text, "ok");
    EXPECT_NE(
        Json::parse(Calls().back().body)["messages"][0]["content"].get<std::string>().find("翻译成法语,"),
        std::string::npos);
    // Counts from the end of the snapshot: 1 is the JSON prompt, 3 the plain text one.
    auto content = [&](size_t back) {
        return Json::parse(calls[calls.size() - back].body)["messages"][0]["content"].get<std::string>();
    };
    EXPECT_EQ(content(3),
              "你是一个专业的翻译人员，请将指定的文字翻译成xx-XX,"
              "严格按照原格式返回给我，不需要任何注解。翻译的内容如下：T");
    EXPECT_EQ(content(2),
              "你是一个专业的翻译人员，这是一段mark "
              "down格式的代码，只需要将其中的文字翻译为xx-XX，严格按照原格式返回给我，"
              "不需要任何注解。翻译的内容如下：C");
    EXPECT_EQ(
        content(1),
        "你是一个专业的翻译人员,请将指定的json格式内容翻译为xx-XX。\n翻译要求如下: a.不要翻译对象中的key;\n "
        "b.如果value是字符串,翻译value; \n\n3. 请严格按照原格式返回合法的json字符串,不需要任何注解。\n "
        "\n翻译的内容如下:\n{}");
}

}  // namespace
}  // namespace translatetest
