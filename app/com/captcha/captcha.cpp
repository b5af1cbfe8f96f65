/*
 * Issues image captchas and checks the answers. GetVerifyImgString draws a random text as a PNG
 * with gd and puts the text in a Store under a random id; VerifyString takes it out again and
 * compares. The Store keeps a map for lookup and a queue in issue order for clean-up, both under
 * one mutex, so old answers are found without scanning the map.
 */
#include "app/com/captcha/captcha.h"

#include <gd.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <random>
#include <stdexcept>

#include "app/model/context.h"
#include "utility/base64.h"
#include "utility/charset/charset.h"
#include "utility/stringutil/stringutil.h"

namespace captcha {
namespace {

struct ImageDeleter {
    void operator()(gdImage* im) const { gdImageDestroy(im); }
};

}  // namespace

Store::Store(Clock now) : now_(std::move(now)) {}

void Store::Put(const std::string& id, const std::string& answer) {
    std::lock_guard lk(mu_);
    // Read under the lock, so that with a steady clock the times in order_ never fall and Collect
    // may stop at the first one young enough.
    auto t = now_();
    answers_[id] = Entry{answer, t};
    order_.emplace_back(t, id);
    // With kCollectNum at 10240, the 10241st Put since the last pass runs the next one.
    if (++sinceCollect_ > kCollectNum) {
        sinceCollect_ = 0;
        Collect();
    }
}

void Store::Collect() {
    auto cutoff = now_() - kExpiry;
    while (!order_.empty() && order_.front().first < cutoff) {
        auto it = answers_.find(order_.front().second);
        // Take leaves its pair in order_, and an id stored again has a newer time in the map;
        // comparing the times keeps an old pair from erasing the newer answer.
        if (it != answers_.end() && it->second.issued == order_.front().first) answers_.erase(it);
        order_.pop_front();
    }
}

std::optional<std::string> Store::Take(const std::string& id) {
    std::lock_guard lk(mu_);
    auto it = answers_.find(id);
    if (it == answers_.end()) return std::nullopt;
    std::string a = std::move(it->second.answer);
    answers_.erase(it);
    return a;
}

size_t Store::Size() const {
    std::lock_guard lk(mu_);
    return answers_.size();
}

Store& DefaultStore() {
    static Store store;
    return store;
}

std::string RenderPng(std::string_view text) {
    static const int cacheReady = gdFontCacheSetup();  // before any thread draws text
    if (cacheReady != 0) throw std::runtime_error("captcha: font cache set-up failed");

    thread_local std::mt19937 rng{std::random_device{}()};
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    std::unique_ptr<gdImage, ImageDeleter> im(gdImageCreateTrueColor(kWidth, kHeight));
    if (!im) throw std::runtime_error("captcha: cannot create the image");
    int bg = gdTrueColor(pick(215, 255), pick(215, 255), pick(215, 255));
    gdImageFilledRectangle(im.get(), 0, 0, kWidth - 1, kHeight - 1, bg);

    std::string font(kFontPath);
    int n = static_cast<int>(text.size());
    // The 20 pixels are a margin of 10 on both sides. Four characters get cells of (240 - 20) / 4
    // = 55, so the third one starts at x = 10 + 110 plus 4 to 11.
    int cell = n > 0 ? (kWidth - 20) / n : kWidth;
    for (int i = 0; i < n; ++i) {
        std::string ch(1, text[static_cast<size_t>(i)]);
        int fg = gdTrueColor(pick(20, 120), pick(20, 120), pick(20, 120));
        double size = pick(28, 34);
        double angle = pick(-25, 25) * 3.14159265358979 / 180.0;
        // std::max keeps the upper end at 4 or more in narrow cells, as the distribution needs lo
        // <= hi.
        int x = 10 + i * cell + pick(4, std::max(4, cell - 44));
        int y = pick(52, 64);
        int brect[8];
        // gd answers null on success, else an error text.
        if (char* err = gdImageStringFT(im.get(), brect, fg, font.c_str(), size, angle, x, y, ch.c_str()))
            throw std::runtime_error(std::string("captcha: ") + err);
    }

    int len = 0;
    void* png = gdImagePngPtr(im.get(), &len);
    if (!png || len <= 0) throw std::runtime_error("captcha: cannot encode the image");
    std::string out(static_cast<const char*>(png), static_cast<size_t>(len));
    gdFree(png);
    return out;
}

VerifyImage GetVerifyImgString(const model::Context& ctx, Store& store) {
    try {
        std::string answer = charset::RandomCreateBytes(kAnswerLength, kAlphabet);
        std::string png = RenderPng(answer);
        VerifyImage v;
        v.id = charset::RandomCreateBytes(kIdLength);
        v.image = "data:image/png;base64," +
                  utility::Base64Encode(png);
        // Stored only once the image exists, so a failed drawing leaves no answer behind.
        store.Put(v.id, answer);
        return v;
    } catch (const std::exception& e) {
        // The plain-text overload: formatted logging costs seconds of build time per file.
        std::string line = "[" + ctx.ReqId + "] captcha: " + e.what();
        spdlog::default_logger_raw()->log(spdlog::level::err, spdlog::string_view_t(line));
        return {};
    }
}

bool VerifyString(std::string_view id, std::string_view answer, Store& store) {
    std::string given(stringutil::TrimSpace(answer));
    // Only the given text is lowered, since kAlphabet has no capitals. The lambda takes unsigned
    // char because std::tolower is undefined for negative values other than EOF.
    std::transform(given.begin(), given.end(), given.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto stored = store.Take(std::string(id));
    if (!stored) return false;
    return std::string(stringutil::TrimSpace(*stored)) == given;
}

}  // namespace captcha
