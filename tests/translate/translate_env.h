// The translator over a scratch database, a Redis key prefix of the suite's own and a loopback
// chat-completion fake that stands for both engines (the direct service and Azure).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/http/server.h"
#include "tests/support/env.h"
#include "tests/support/fake_http.h"

namespace translatetest {

using Json = nlohmann::json;

inline constexpr int64_t kShop = 7;
inline constexpr int64_t kOtherShop = 8;

class Translate : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // The "ai" setting ("" removes it).
    static void SetAi(const std::string& json);
    static void UseOfficial() { SetAi(R"({"use":"Official","official":{"auth_token":"tok-1"}})"); }
    static void SetMoney(int64_t shopId, const std::string& money);
    static std::string Money(int64_t shopId);
    // The chat requests the fake took.
    static std::vector<testsupport::HttpExchange> Calls() { return fake_->Requests(); }
    static size_t CallCount() { return Calls().size() - callsBefore_; }
    // The bodies queued on a topic by the Redis-streams driver, and their removal.
    static std::vector<nlohmann::ordered_json> Stream(const std::string& topic);
    static void ClearStream(const std::string& topic);
    // Empties the catalogue, view and translation task tables of the translation tasks.
    static void ClearContent();
    // An answer for answer_: every value of the prompt's object prefixed with "[fr]" (the batch
    // prompt ends with its object; a chunk prompt's text is the object), else the text so
    // prefixed.
    static std::string PrefixedValues(const std::string& text);
    // A console call as the merchant of a shop; the envelope.
    static Json Admin(int64_t shopId, const std::string& path, const Json& body);

public:
    // How the fake answers a prompt's text: by default "[fr]" + the text after the prompt's
    // closing, or, for a JSON prompt, the object with every value so prefixed. Failures:
    // "status" an HTTP 500 with an API error, "nonjson" a body that is not JSON, "nochoice" a
    // reply without choices.
    static inline std::string mode_ = "ok";
    static inline int64_t tokens_ = 1000;
    // When set, answers the content of the reply in place of the default.
    static inline std::function<std::string(const std::string& text)> answer_;

    static inline testsupport::ScratchDb* db_ = nullptr;
    static inline std::string prefix_;
    static inline std::unique_ptr<testsupport::FakeHttpServer> fake_;
    static inline std::unique_ptr<http::Server> server_;
    static inline size_t callsBefore_ = 0;
};

// The text after the prompt's opening, language and closing.
std::string PromptText(const std::string& prompt);

}  // namespace translatetest
