// After-sale ids from many threads, and the legacy payment-service call against a fake service:
// the hour-long token, the form post, the three failure texts.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/domain/orderdomain/aftersale/aftersale.h"
#include "app/domain/transportdomain/dovra/dovra.h"
#include "tests/payment/payment_env.h"
#include "tests/support/env.h"
#include "utility/timeutil/timeutil.h"

namespace payment_legacy_test {
namespace {

using paytest::ErrorText;
using testsupport::FakeHttpServer;
using testsupport::HttpExchange;
using testsupport::HttpReply;

// 8 threads make 1250 ids each, 10000 in all. A repeated id would collapse in the set and lower
// its size.
TEST(AfterSaleIds, DistinctAcrossThreads) {
    testsupport::WriteTestConfig(
        "", testsupport::UniqueName("as_"));  // server.machineId on hosts without a private address
    std::mutex mu;
    std::set<std::string> ids;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            // Each thread collects its ids in its own list and takes the lock just to merge them.
            // Locking around the generator would line the threads up and hide a clash.
            std::vector<std::string> mine;
            for (int i = 0; i < 1250; ++i) mine.push_back(aftersale::GenAfterSaleId());
            std::lock_guard lk(mu);
            ids.insert(mine.begin(), mine.end());
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(ids.size(), 10000u);
    // Ticks count from 1970: the top bits hold about the current time in 10 ms.
    uint64_t id = std::stoull(*ids.begin());
    // The shift drops the low 24 bits and leaves the tick count; times 10 gives milliseconds.
    int64_t tickMs = static_cast<int64_t>(id >> 24) * 10;
    int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    EXPECT_LT(std::abs(nowMs - tickMs), 60000);
}

TEST(AfterSaleIds, TimeRangeUsedUp) {
    // 2^39 ticks of 10 ms after 1970 lie in the year 2144.
    snowflake::Generator gen(snowflake::kCheckoutLayout, 1, snowflake::kEpoch1970Ms,
                             [] { return (int64_t{1} << 39) * 10; });
    // The clock is fixed at tick 2^39, one past the highest value a 39-bit count can hold, and
    // NextId() must pass the generator's error on.
    EXPECT_EQ(ErrorText([&] { aftersale::NextId(gen); }), "over the time limit");
}

// The result record for Declare(). The names in the tuple match the reply's capitalised members,
// and DoRequest() fills the record through them.
struct Declared {
    int64_t Code = 0;
    std::string Message;
    static constexpr auto fields = std::tuple{
        rec::Field{"Code", &Declared::Code},
        rec::Field{"Message", &Declared::Message},
    };
};

// The token store and the routing outlive a single test, so both are reset around each one. A
// token left behind would let a later test skip its exchange and spoil its request counts.
class Legacy : public ::testing::Test {
protected:
    void SetUp() override {
        dovra::Tokens().Clear();
        Configure("https://legacy.test/oauth/token");
        paytest::Route({{"legacy.test", &fake_}});
    }
    void TearDown() override {
        httpclient::SetRouting({});
        dovra::Tokens().Clear();
    }
    // The secret holds a space and an ampersand so that the form encoding shows: it has to arrive
    // as "c%20s%261".
    static void Configure(const std::string& tokenUrl) {
        testsupport::WriteTestConfig(
            "", testsupport::UniqueName("lg_"),
            "dOvra:\n  tokenUrl: \"" + tokenUrl + "\"\n  clientId: \"cid\"\n  clientSecret: \"c s&1\"\n");
    }
    // The fake's log grows over the whole test, so callers that loop compare against an earlier
    // count.
    size_t TokenRequests() {
        size_t n = 0;
        for (const auto& r : fake_.Requests()) n += r.target == "/oauth/token";
        return n;
    }
    void Declare() {
        Declared res;
        dovra::DoRequest(ctx_, "https://legacy.test/customs", {{"order_id", "O 1&2"}, {"action_type", "ADD"}},
                         &res);
        EXPECT_EQ(res.Message, "accepted");
    }

    // Nothing is handed this clock: the token's age follows it as long as it exists, so tests move
    // time with Advance() instead of waiting.
    timeutil::ManualClock clock_{utility::DateTime::FromUnix(1900000000)};
    // The stated life of 7200 seconds is longer than an hour, so the hour is what ends this token.
    std::string tokenReply_ =
        R"({"code":0,"msg":"","rlt":{"access_token":"t-1","token_type":"Bearer","expires_in":7200}})";
    model::Context ctx_ = model::Context::Background();
    // The handler reads tokenReply_ when a request comes in, so a test can change the reply
    // between calls. tokenReply_ is declared before the fake and so is destroyed after it.
    FakeHttpServer fake_{[this](const HttpExchange& r) {
                             if (r.target == "/oauth/token") return HttpReply{200, tokenReply_};
                             if (r.target == "/broken") return HttpReply{500, "<html>oops</html>"};
                             return HttpReply{200, R"({"Code":200,"Message":"accepted"})"};
                         },
                         true,
                         {"legacy.test"}};
};

TEST_F(Legacy, OneTokenPerHourAndAFormPost) {
    Declare();
    // At 3599 seconds the token is reused; one second more makes 3600 and brings a new exchange,
    // though the reply promised 7200.
    clock_.Advance(3599);
    Declare();
    EXPECT_EQ(TokenRequests(), 1u);
    clock_.Advance(1);
    Declare();
    EXPECT_EQ(TokenRequests(), 2u);

    auto reqs = fake_.Requests();
    // Token, post, post, token, post.
    ASSERT_EQ(reqs.size(), 5u);
    EXPECT_EQ(reqs[0].body, "client_id=cid&client_secret=c%20s%261");
    EXPECT_EQ(reqs[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    const auto& post = reqs[1];
    EXPECT_EQ(post.target, "/customs");
    EXPECT_EQ(post.Header("Authorization"), "Bearer t-1");
    EXPECT_EQ(post.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(post.Header("Connection"), "close");
    // Declare() passes order_id first, but the body is sorted by name.
    EXPECT_EQ(post.body, "action_type=ADD&order_id=O%201%262");
}

TEST_F(Legacy, TokenLifeAndRefusedTokens) {
    // In all four cases Declare() still gets "accepted"; what differs is how long the token is
    // kept. A 60-second token is renewed after 60 seconds and reused after 59, so it ends exactly
    // at its stated life.
    struct Case {
        const char* name;
        std::string reply;
        int64_t wait;          // seconds between the two calls
        size_t tokenRequests;  // for both calls
    } cases[] = {
        {"refused token is not kept", R"({"code":1,"msg":"bad client"})", 1, 2},
        {"granted without a token is not kept", R"({"code":0,"rlt":{"access_token":""}})", 1, 2},
        {"short life is kept that long",
         R"({"code":0,"rlt":{"access_token":"t","token_type":"B","expires_in":60}})", 60, 2},
        {"within the short life", R"({"code":0,"rlt":{"access_token":"t","token_type":"B","expires_in":60}})",
         59, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a stored token, and its requests are counted from here on.
        dovra::Tokens().Clear();
        size_t before = TokenRequests();
        tokenReply_ = c.reply;
        Declare();
        clock_.Advance(c.wait);
        Declare();
        EXPECT_EQ(TokenRequests() - before, c.tokenRequests);
    }
}

TEST_F(Legacy, FailureTexts) {
    // The routing covers legacy.test on port 443, so with this port the exchange never reaches the
    // fake and fails in transport.
    Configure("https://legacy.test:" + std::to_string(testsupport::UnusedPort()) + "/oauth/token");
    std::string err = ErrorText([&] { Declare(); });
    EXPECT_TRUE(err.starts_with("failed to get access_token:")) << err;
    // Some cause must follow the fixed prefix.
    EXPECT_GT(err.size(), std::string("failed to get access_token:").size());

    // The failed exchange above stored nothing, so this call asks again. It gets HTML under status
    // 500, and the error is about parsing, not about the status.
    Configure("https://legacy.test/broken");
    err = ErrorText([&] { Declare(); });
    EXPECT_TRUE(err.starts_with("failed to parse access_token:")) << err;

    // Plants a stored value that is not a token record. It is found before any exchange is tried
    // and gives its own error.
    dovra::Tokens().Set("access_token", "not a token", 3600);
    EXPECT_EQ(ErrorText([&] { Declare(); }), "wrong token");

    // Without a result record any reply is a success, error pages included.
    Configure("https://legacy.test/oauth/token");
    // Drops the planted value, which would otherwise end this call with "wrong token" as well.
    dovra::Tokens().Clear();
    EXPECT_EQ(ErrorText([&] { dovra::DoRequest(ctx_, "https://legacy.test/broken", {}); }), "");
}

}  // namespace
}  // namespace payment_legacy_test
