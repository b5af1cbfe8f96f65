// The checkout cache against the real Redis: keys, lifetimes, locks with their tokens, the
// coded failures of its reads.
#include "app/domain/orderdomain/preorder/cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/service/redisservice/pool.h"
#include "tests/support/env.h"
#include "utility/record/record_json.h"
#include "xerror/xerror.h"

namespace checkout_cache_test {
namespace {

using redisservice::Key;

// The fixture gives each test a fresh Cache over the default pool. Checks go through that same
// pool with raw commands, so a test sees what is stored in Redis and not only what the cache
// reports.
class CheckoutCacheTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The unique prefix is written to the config before the first fixture object exists, and
        // so before any of them calls DefaultPool().
        prefix_ = testsupport::UniqueName("cc_") + ":";
        testsupport::WriteTestConfig("", prefix_);
    }
    // Also sweeps up keys that tests leave behind, such as the lock won in the concurrent
    // placement test.
    static void TearDownTestSuite() { testsupport::DropRedisKeys(prefix_); }

    // Member and prepay ids of their own per test, so tests never share keys.
    static int64_t Member() {
        // Shared by all tests in the process and counting 1000, 1001 and so on, which stays clear
        // of the fixed members 7 and 42.
        static std::atomic<int64_t> next{1000};
        return next++;
    }
    // A reply without text becomes "<nil>", so a key that is gone can be told from one that holds
    // an empty value.
    std::string Raw(const std::string& key) {
        return pool_->Command("GET", Key{key}).Text().value_or("<nil>");
    }
    // Redis answers whole seconds, -1 for a key without expiry and -2 for a key that does not
    // exist.
    int64_t Ttl(const std::string& key) { return pool_->Command("TTL", Key{key}).integer; }

    static inline std::string prefix_;
    // Members are built in declaration order, so the context and the pool must stay above cache_,
    // which takes both.
    model::Context ctx_ = model::Context::Background();
    std::shared_ptr<redisservice::Pool> pool_ = redisservice::DefaultPool();
    preorder::Cache cache_{ctx_, pool_};
};

// Passes only if f throws an xerror::Error with this code. Another kind of exception is not caught
// here and fails the test itself.
void ExpectCoded(const std::function<void()>& f, int64_t code) {
    try {
        f();
        ADD_FAILURE() << "no error, wanted " << code;
    } catch (const xerror::Error& e) {
        EXPECT_EQ(e.Code(), code) << e.what();
    }
}

// The counterpart for errors without a code: the text must match exactly.
void ExpectPlain(const std::function<void()>& f, const std::string& text) {
    try {
        f();
        ADD_FAILURE() << "no error, wanted " << text;
    } catch (const xerror::Error& e) {
        // Caught ahead of std::exception so that a coded error counts as the wrong kind even if
        // its text would match.
        ADD_FAILURE() << "coded " << e.what() << ", wanted " << text;
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }
}

TEST_F(CheckoutCacheTest, OrderLockIsHeldOnceAndFreedOnlyByItsToken) {
    // Member 7's lock, as order placement takes it; nothing else in the suite uses member 7.
    std::string token = cache_.TryLockOrder(7);
    EXPECT_EQ(Raw("orderlock_7"), token);
    EXPECT_EQ(Ttl("orderlock_7"), preorder::kOrderLockLeaseSeconds);
    ExpectCoded([&] { cache_.TryLockOrder(7); }, 2100);
    try {
        // ExpectCoded compares only the number; this attempt compares the error with the
        // LOCK_IN_USE value that callers test for.
        cache_.TryLockOrder(7);
    } catch (const xerror::Error& e) {
        EXPECT_EQ(e, xerror::LOCK_IN_USE);
    }
    // A wrong token is answered with false, not an exception, and must leave the holder's token in
    // place.
    EXPECT_FALSE(cache_.FreeOrderLock(7, "not-the-token"));
    EXPECT_EQ(Raw("orderlock_7"), token);
    EXPECT_TRUE(cache_.FreeOrderLock(7, token));
    EXPECT_EQ(Raw("orderlock_7"), "<nil>");
    // Each lease gets a new token, so a holder whose lease has ended cannot free the next one with
    // its old token.
    std::string again = cache_.TryLockOrder(7);
    EXPECT_NE(again, token);
    EXPECT_TRUE(cache_.FreeOrderLock(7, again));

    // The promotion lock on the caller's key works the same way.
    std::string key = "Operate_" + std::to_string(Member());
    std::string promoToken = cache_.TryLockPromo(key);
    EXPECT_EQ(Ttl(key), 1800);
    ExpectCoded([&] { cache_.TryLockPromo(key); }, 2100);
    EXPECT_FALSE(cache_.FreePromoLock(key, "x"));
    EXPECT_TRUE(cache_.FreePromoLock(key, promoToken));
}

TEST_F(CheckoutCacheTest, ConcurrentPlacementsTakeTheLockOnce) {
    // No thread frees the lock, so the outcome does not depend on timing: of 8 attempts one wins
    // and 7 are refused.
    int64_t member = Member();
    std::atomic<int> won{0}, refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            try {
                cache_.TryLockOrder(member);
                ++won;
            } catch (const xerror::Error& e) {
                // A coded error of another kind raises neither counter, and the count of 7 below
                // then fails.
                if (e == xerror::LOCK_IN_USE) ++refused;
            }
        });
    // The threads hold references to the locals above, so they must end before the counters are
    // read and the test returns.
    for (auto& t : threads) t.join();
    EXPECT_EQ(won.load(), 1);
    EXPECT_EQ(refused.load(), 7);
}

TEST_F(CheckoutCacheTest, PayingLockLives30SecondsAndIsFreedByAnyone) {
    std::string prepay = std::to_string(Member());
    // No lock is held yet, and the -2 of a missing key comes through unchanged.
    EXPECT_EQ(cache_.GetPayingLockTTL(prepay), -2);
    cache_.TryLockPaying(prepay);
    int64_t ttl = cache_.GetPayingLockTTL(prepay);
    // One second of slack, in case the clock moves on between taking the lock and reading its
    // lifetime.
    EXPECT_LE(ttl, 30);
    EXPECT_GE(ttl, 29);
    ExpectCoded([&] { cache_.TryLockPaying(prepay); }, 2100);
    cache_.FreePayingLock(prepay);  // as the paid notification does, without the token
    EXPECT_EQ(Raw("payinglock_" + prepay), "<nil>");
    EXPECT_NO_THROW(cache_.TryLockPaying(prepay));
    cache_.FreePayingLock(prepay);
}

TEST_F(CheckoutCacheTest, PreviewAndPromoReadsAnswerTheirCodes) {
    int64_t member = Member();
    std::string previewKey = "preview_" + std::to_string(member);
    ExpectCoded([&] { cache_.GetPreviewCredential(member); }, 2400);

    dao::OrderComponent preview;
    preview.PreviewId = previewKey;
    preview.MemberId = member;
    preview.Payment = 24.98;
    cache_.SetPreviewCredential(member, preview, 1800);
    EXPECT_EQ(Ttl(previewKey), 1800);
    auto back = cache_.GetPreviewCredential(member);
    EXPECT_EQ(back.PreviewId, previewKey);
    EXPECT_EQ(back.Payment, 24.98);

    // Stored text that cannot be read as a preview gives 2401. That covers text that is not JSON,
    // and also "[1,2]", which is valid JSON but an array and not a record.
    struct Case {
        const char* stored;
        int64_t code;
    } cases[] = {{"garbage", 2401}, {"[1,2]", 2401}, {"", 2400}};
    for (const auto& c : cases) {
        // Written past the cache to plant content that SetPreviewCredential would not produce.
        pool_->Command("SET", Key{previewKey}, c.stored);
        ExpectCoded([&] { cache_.GetPreviewCredential(member); }, c.code);
    }
    cache_.ClearPreviewCache(member);
    EXPECT_EQ(Raw(previewKey), "<nil>");

    // Member 42's promotion record lives under "preorder_promo42".
    dao::Promo promo;
    promo.PreviewSerialId = "s2";
    dao::PromoDetail detail;
    detail.ShopId = 1;
    detail.PromoCode = "OFF10";
    detail.PromoType = 1;
    promo.PromoDetails.push_back(detail);
    cache_.SetPromo(42, &promo, 86400);
    EXPECT_EQ(Ttl("preorder_promo42"), 86400);
    EXPECT_EQ(cache_.GetPromoCache(42).PromoDetails.at(0).PromoCode, "OFF10");
    // GetPromo also compares the serial: the record stored under "s2" is returned for "s2", while
    // asking for "s1" is answered as if nothing were stored.
    EXPECT_EQ(cache_.GetPromo(42, "s2").PreviewSerialId, "s2");
    ExpectCoded([&] { cache_.GetPromo(42, "s1"); }, 2400);  // the key exists, for another serial
    pool_->Command("SET", Key{"preorder_promo42"}, "{not json");
    // The same broken record gives two codes: GetPromoCache reports it as unreadable with 2401,
    // GetPromo as not found with 2400.
    ExpectCoded([&] { cache_.GetPromoCache(42); }, 2401);
    ExpectCoded([&] { cache_.GetPromo(42, "s2"); }, 2400);
    cache_.ClearPromo(42);
    EXPECT_EQ(Raw("preorder_promo42"), "<nil>");
    ExpectCoded([&] { cache_.GetPromoCache(42); }, 2400);
    ExpectPlain([&] { cache_.SetPromo(42, nullptr, 86400); }, "data is nil");
}

TEST_F(CheckoutCacheTest, PrepayIsStoredWithoutItsPreviewId) {
    dao::PreorderResult prepay;
    prepay.PreviewId = "preview_7";
    prepay.PrepayId = "123";
    prepay.Payment = 10.5;
    // The key comes from the record's own PrepayId, which is also the return value: "123" is
    // stored under "prepay_123".
    EXPECT_EQ(cache_.SetPrepayCredential(prepay, 1800), "123");
    EXPECT_TRUE(prepay.PreviewId.empty());  // cleared in the caller's record too
    EXPECT_EQ(Ttl("prepay_123"), 1800);
    // The raw JSON is parsed to show that the field is left out altogether, which a read back into
    // a record could not tell from an empty one.
    auto stored = rec::Json::parse(Raw("prepay_123"));
    EXPECT_FALSE(stored.contains("preview_id"));
    EXPECT_EQ(stored["prepay_id"], "123");

    dao::PreorderResult back;
    cache_.GetPrepayCredential("123", back);
    EXPECT_EQ(back.Payment, 10.5);
    cache_.ClearPrepayCache("123");
    ExpectCoded([&] { cache_.GetPrepayCredential("123", back); }, 2400);

    // A stored record with problems: the record and its first problem.
    std::string id = std::to_string(Member());
    dao::PreorderResult bad;
    bad.PrepayId = id;
    // Order matters: the read throws the code of the first entry, 3605, and not 3001.
    bad.Errs = {{3605, "GOODS_OUT_OF_STOCK"}, {3001, "WRONG_FX_ID"}};
    cache_.SetPrepayCredential(bad, 1800);
    dao::PreorderResult got;
    ExpectCoded([&] { cache_.GetPrepayCredential(id, got); }, 3605);
    // The output record is filled before the error is thrown, so a caller that catches it still
    // has the id and both problems.
    EXPECT_EQ(got.PrepayId, id);
    EXPECT_EQ(got.Errs.size(), 2u);
    pool_->Command("SET", Key{"prepay_" + id}, "nope");
    ExpectCoded([&] { cache_.GetPrepayCredential(id, got); }, 2401);
    cache_.ClearPrepayCache(id);
}

TEST_F(CheckoutCacheTest, SitemapListsAreKeptPerSite) {
    std::string site = "https://" + testsupport::UniqueName("shop") + ".example/";
    // A missing list is no error here, unlike the preview, promotion and prepay reads, which throw
    // 2400.
    EXPECT_EQ(cache_.GetGoogleSiteMap(site), "");
    dao::GetSitemapResponse one;
    one.Url = site;
    dao::Sitemap map;
    map.Contents.push_back({12, "web"});
    map.Path = site + "sitemap.xml";
    one.Sitemap.push_back(map);
    cache_.SetGoogleSiteMap(site, {one});
    EXPECT_EQ(Ttl("pre_google_sitemap_" + site), 1800);
    // The getter hands back the stored JSON text, so the caller does the parsing.
    auto stored = rec::Json::parse(cache_.GetGoogleSiteMap(site));
    // ASSERT stops the test here, since the lines below index into the array.
    ASSERT_TRUE(stored.is_array());
    EXPECT_EQ(stored[0]["url"], site);
    EXPECT_EQ(stored[0]["sitemap"][0]["contents"][0]["submitted"], 12);
    ExpectPlain([&] { cache_.SetGoogleSiteMap("", {one}); }, "siteUrl is nil");
    pool_->Command("DEL", Key{"pre_google_sitemap_" + site});
}

}  // namespace
}  // namespace checkout_cache_test
