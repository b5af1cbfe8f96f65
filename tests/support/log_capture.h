// Every line of the default logger from Attach() to Detach(), kept under a lock of its own so
// that a test reads while servers write.
#pragma once

#include <memory>
#include <string>

namespace testsupport {

class LogCapture {
public:
    // Adds the capture as a sink of the default logger; Detach removes it again.
    void Attach();
    void Detach();
    // The payloads logged since Attach, one a line.
    std::string Text() const;

private:
    class Sink;
    std::shared_ptr<Sink> sink_;
};

}  // namespace testsupport
