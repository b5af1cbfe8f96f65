/*
 * Follows captchas through their life: one is issued as a PNG data URI with an id, its answer
 * waits in a store under that id, and a verification consumes it. The tests learn the answer with
 * Take, which removes it, so a test that goes on to verify has to Put it back first. Stores are
 * passed in to keep the tests apart, except in the one test of the process-wide default store. The
 * clean-up test also passes its own clock and moves time by hand.
 */
#include <gd.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "app/com/captcha/captcha.h"
#include "app/model/context.h"

namespace utility_captcha_test {
namespace {

// EVP_DecodeBlock counts the padding as decoded zero bytes, so the '=' signs are counted and cut
// off: "TQ==" decodes to 3 bytes, pad is 4 - 1 - 1 = 2, and 1 byte stays. Input it rejects gives
// an empty string.
std::string Unbase64(const std::string& b64) {
    std::string out(b64.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
    if (n < 0) return {};
    size_t pad = b64.size() - b64.find_last_not_of('=') - 1;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

TEST(Captcha, IssuesA240By80PngDataUri) {
    captcha::Store store;
    model::Context ctx = model::Context::Background();
    captcha::VerifyImage v = captcha::GetVerifyImgString(ctx, store);

    ASSERT_EQ(v.id.size(), 20u);
    EXPECT_TRUE(std::all_of(v.id.begin(), v.id.end(), [](unsigned char c) { return std::isalnum(c); }));
    const std::string prefix = "data:image/png;base64,";
    ASSERT_EQ(v.image.rfind(prefix, 0), 0u);
    std::string png = Unbase64(v.image.substr(prefix.size()));
    ASSERT_GT(png.size(), 8u);
    // gd hands over an image that the caller owns, so it is destroyed below once its size has been
    // read.
    gdImagePtr im = gdImageCreateFromPngPtr(static_cast<int>(png.size()), png.data());
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(gdImageSX(im), 240);
    EXPECT_EQ(gdImageSY(im), 80);
    gdImageDestroy(im);

    ASSERT_EQ(store.Size(), 1u);
    auto answer = store.Take(v.id);
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer->size(), 4u);
    for (char c : *answer) EXPECT_NE(captcha::kAlphabet.find(c), std::string_view::npos) << c;
}

TEST(Captcha, OneAttemptAnyCase) {
    captcha::Store store;
    model::Context ctx = model::Context::Background();
    captcha::VerifyImage v = captcha::GetVerifyImgString(ctx, store);
    std::string answer = *store.Take(v.id);
    store.Put(v.id, answer);  // back in place, as issued

    std::string upper = answer;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    EXPECT_TRUE(captcha::VerifyString(v.id, " " + upper + " ", store));
    EXPECT_FALSE(captcha::VerifyString(v.id, answer, store));  // used up

    captcha::VerifyImage w = captcha::GetVerifyImgString(ctx, store);
    std::string right = *store.Take(w.id);
    store.Put(w.id, right);
    EXPECT_FALSE(captcha::VerifyString(w.id, "wrong", store));
    EXPECT_FALSE(captcha::VerifyString(w.id, right, store));  // a wrong try used it up too
    EXPECT_FALSE(captcha::VerifyString("never-issued", "abcd", store));
}

TEST(Captcha, DefaultStoreServesTheProcess) {
    model::Context ctx = model::Context::Background();
    captcha::VerifyImage v = captcha::GetVerifyImgString(ctx);
    ASSERT_FALSE(v.id.empty());
    std::string answer = *captcha::DefaultStore().Take(v.id);
    captcha::DefaultStore().Put(v.id, answer);
    EXPECT_TRUE(captcha::VerifyString(v.id, answer));
}

TEST(CaptchaStore, OldAnswersLeaveOnlyWithACleanUpPass) {
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    // The lambda holds now by reference, so moving now forward also moves the store's clock.
    captcha::Store store([&] { return now; });
    store.Put("old", "abcd");
    now += std::chrono::minutes(11);
    // Older than ten minutes, but no clean-up pass has run yet.
    EXPECT_TRUE(captcha::VerifyString("old", "abcd", store));

    // A pass runs after the store has counted more than kCollectNum new captchas.
    captcha::Store fresh([&] { return now; });
    fresh.Put("old2", "abcd");
    now += std::chrono::minutes(11);
    // Counted from the first Put, "old2" is 1, this loop adds kCollectNum - 2, and "young" makes
    // exactly kCollectNum, which is not yet more than the limit. "last" is the one that starts the
    // pass.
    for (size_t i = 0; i + 2 < captcha::Store::kCollectNum; ++i) {
        std::string id = "n";  // (not "n" + ...: g++ 12 -O3 warns of an overlap that is not there)
        id += std::to_string(i);
        fresh.Put(id, "abcd");
    }
    fresh.Put("young", "abcd");
    EXPECT_EQ(fresh.Size(), captcha::Store::kCollectNum);  // no pass yet: "old2" is still there
    fresh.Put("last", "abcd");
    EXPECT_EQ(fresh.Size(), captcha::Store::kCollectNum);  // "old2" left, "last" came
    EXPECT_FALSE(captcha::VerifyString("old2", "abcd", fresh));
    EXPECT_TRUE(captcha::VerifyString("young", "abcd", fresh));
}

}  // namespace
}  // namespace utility_captcha_test
