// The RocketMQ remoting protocol: one command per frame, over plain TCP sockets.
//
// A frame is
//   4 bytes  total length (big-endian), counting everything after this field
//   4 bytes  serialisation type (high byte, 0 = JSON) and header length (low three bytes)
//   header   JSON object {code, language, version, opaque, flag, remark, extFields}
//   body     the rest of the frame
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace rocketmq {

// Any failure of the client: a refused address, a lost connection, a bad frame, a broker's
// refusal. The text says which.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Request codes of the protocol that this client uses.
namespace RequestCode {
inline constexpr int SendMessage = 10;
inline constexpr int PullMessage = 11;
inline constexpr int QueryConsumerOffset = 14;
inline constexpr int UpdateConsumerOffset = 15;
inline constexpr int HeartBeat = 34;
inline constexpr int UnregisterClient = 35;
inline constexpr int GetConsumerListByGroup = 38;
inline constexpr int GetRouteInfoByTopic = 105;
}  // namespace RequestCode

// Response codes.
namespace ResponseCode {
inline constexpr int Success = 0;
inline constexpr int SystemError = 1;
inline constexpr int SystemBusy = 2;
inline constexpr int FlushDiskTimeout = 10;
inline constexpr int SlaveNotAvailable = 11;
inline constexpr int FlushSlaveTimeout = 12;
inline constexpr int TopicNotExist = 17;
inline constexpr int PullNotFound = 19;
inline constexpr int PullRetryImmediately = 20;
inline constexpr int PullOffsetMoved = 21;
inline constexpr int QueryNotFound = 22;
}  // namespace ResponseCode

// The protocol version this client announces in its requests: one of the 4.x clients, so that
// brokers answer with their current formats.
inline constexpr int kClientVersion = 399;

inline constexpr int kFlagResponse = 1;  // bit 0 of `flag`: the frame answers a request
inline constexpr int kFlagOneway = 2;    // bit 1: the request expects no answer
// Frames above this size are refused as malformed (messages are at most a few MiB).
inline constexpr uint32_t kMaxFrameLength = 64u << 20;

struct Command {
    int code = 0;
    std::string language = "CPP";
    int version = kClientVersion;
    int32_t opaque = 0;
    int flag = 0;
    std::string remark;
    std::map<std::string, std::string> extFields;
    std::string body;

    bool IsResponse() const { return (flag & kFlagResponse) != 0; }
    // The ext field's text; empty when absent.
    std::string Ext(const std::string& key) const;
    // The ext field as a number; `dflt` when absent; Error when not a number.
    int64_t ExtInt(const std::string& key, int64_t dflt = 0) const;
};

// The whole frame, length field included.
std::string EncodeFrame(const Command& cmd);
// A frame without its leading total-length field. Throws Error on a malformed frame.
Command DecodeFrame(std::string_view frame);

// "host:port" split; Error when the text is not of that form (host of letters, digits, '.',
// '-' or '_'; port 1 to 65535).
std::pair<std::string, int> SplitAddress(std::string_view address);

// One TCP connection to a name server or a broker. One request at a time: `Invoke` holds the
// connection until the answer arrives, the time-out passes or the peer fails. Any failure
// closes the connection; the next call connects again.
class Connection {
public:
    explicit Connection(std::string address, int connectTimeoutMs = 3000);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Sends the request (its opaque is assigned here) and waits for the answer with the same
    // opaque. Requests the peer sends meanwhile are skipped. Throws Error.
    Command Invoke(Command request, int timeoutMs);
    // Closes the connection for good: a call blocked in `Invoke` and every later call fail
    // with "connection aborted". Safe from any thread.
    void Abort();
    bool IsOpen() const;
    const std::string& Address() const { return address_; }

private:
    void Connect(int64_t deadline);
    void CloseLocked();
    void WriteAll(const std::string& data, int64_t deadline);
    void ReadExact(char* out, size_t size, int64_t deadline, bool frameStarted);

    std::string address_;
    int connectTimeoutMs_;
    std::mutex mu_;            // one request at a time
    mutable std::mutex fdMu_;  // guards fd_ against Abort
    int fd_ = -1;
    bool aborted_ = false;
};

}  // namespace rocketmq
