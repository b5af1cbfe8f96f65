/*
 * Attach hangs a sink on spdlog's default logger that appends each payload to one string, and
 * Detach takes that sink off again and lets go of it. Between the two, Text copies what has
 * gathered so far; after Detach it is empty.
 */
#include "tests/support/log_capture.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>

namespace testsupport {

class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::string Text() {
        std::lock_guard lk(textMu_);
        return text_;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        std::lock_guard lk(textMu_);
        // The payload is the bare message, so the text holds no time or level.
        text_.append(msg.payload.data(), msg.payload.size());
        text_ += "\n";
    }
    void flush_() override {}

private:
    std::mutex textMu_;
    std::string text_;
};

void LogCapture::Attach() {
    sink_ = std::make_shared<Sink>();
    spdlog::default_logger()->sinks().push_back(sink_);
}

void LogCapture::Detach() {
    if (!sink_) return;
    auto& sinks = spdlog::default_logger()->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    sink_.reset();
}

std::string LogCapture::Text() const { return sink_ ? sink_->Text() : std::string(); }

}  // namespace testsupport
