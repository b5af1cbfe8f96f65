// The image captcha of the login pages. Answers live in the memory of the process that issued
// them: a captcha is verified once, by that process.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace model {
class Context;
}

namespace captcha {

inline constexpr std::string_view kAlphabet = "abcdefghjkmnpqrstuvwxyz23456789";
inline constexpr size_t kAnswerLength = 4;
inline constexpr size_t kIdLength = 20;
inline constexpr int kWidth = 240;
inline constexpr int kHeight = 80;
inline constexpr std::string_view kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Issued answers by id. After every kCollectNum stores a clean-up pass removes the answers
// issued more than kExpiry earlier; an answer leaves at its first verification.
class Store {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr size_t kCollectNum = 10240;
    static constexpr std::chrono::seconds kExpiry{600};

    explicit Store(Clock now = std::chrono::steady_clock::now);

    void Put(const std::string& id, const std::string& answer);
    // The answer of the id, removed from the store; none when unknown.
    std::optional<std::string> Take(const std::string& id);
    size_t Size() const;

private:
    void Collect();  // under mu_

    struct Entry {
        std::string answer;
        std::chrono::steady_clock::time_point issued;
    };
    Clock now_;
    mutable std::mutex mu_;
    std::unordered_map<std::string, Entry> answers_;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> order_;  // issue order
    size_t sinceCollect_ = 0;
};

// The store of this process.
Store& DefaultStore();

struct VerifyImage {
    std::string id;     // 20 digits and letters
    std::string image;  // "data:image/png;base64,..." of a 240 × 80 PNG
};

// A PNG (240 × 80) of the text on a random light background; throws std::runtime_error when
// drawing fails.
std::string RenderPng(std::string_view text);

// Draws a new captcha and keeps its answer in the store. A failure is logged at error level
// and gives empty texts.
VerifyImage GetVerifyImgString(const model::Context& ctx, Store& store = DefaultStore());

// True when the answer (any case, blanks around ignored) matches; the captcha is used up
// either way.
bool VerifyString(std::string_view id, std::string_view answer, Store& store = DefaultStore());

}  // namespace captcha
