/*
 * Carries request and answer commands over TCP as length-prefixed frames with a JSON header.
 * Connection::Invoke connects when no socket is open, encodes the request, writes it, then reads
 * frames until one answers it. The socket is non-blocking, and connecting, writing and reading
 * poll against one shared deadline. mu_ serialises whole exchanges, while fdMu_ is held only
 * briefly, so that Abort can get through during an exchange. Errors raised below Invoke as Error
 * pass through its handler, which closes the socket.
 */
#include "app/factory/queue/rocketmq/remoting.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
// <netdb.h> names a legacy resolver status NO_DATA, which would shadow xerror::NO_DATA.
#undef NO_DATA
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>

namespace rocketmq {

namespace {

using nlohmann::json;

// Deadlines are built on the steady clock, so adjusting the system time can't stretch or cut a
// wait.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Highest byte first: 300 is 0x0000012C and goes out as 00 00 01 2C.
void PutBe32(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

uint32_t GetBe32(const char* p) {
    // Reading through unsigned char keeps bytes of 0x80 and above from turning negative where char
    // is signed. The caller must supply four readable bytes.
    auto b = reinterpret_cast<const unsigned char*>(p);
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

std::atomic<int32_t> nextOpaque{1};

// A header integer field; absent or null reads as 0 unless required.
int HeaderInt(const json& header, const char* key, bool required) {
    auto it = header.find(key);
    if (it == header.end() || it->is_null()) {
        if (required) throw Error(std::string("bad frame: header has no \"") + key + "\"");
        return 0;
    }
    if (it->is_number_integer()) {
        // Read as 64 bits first so that a value such as 3000000000 is refused below instead of
        // being cut down to an int.
        auto v = it->get<int64_t>();
        if (v >= INT32_MIN && v <= INT32_MAX) return static_cast<int>(v);
    }
    throw Error(std::string("bad frame: header field \"") + key + "\" is not an integer");
}

}  // namespace

std::string Command::Ext(const std::string& key) const {
    auto it = extFields.find(key);
    return it == extFields.end() ? std::string() : it->second;
}

int64_t Command::ExtInt(const std::string& key, int64_t dflt) const {
    auto it = extFields.find(key);
    // An empty text counts as absent and gives the default, not an error.
    if (it == extFields.end() || it->second.empty()) return dflt;
    int64_t v = 0;
    const auto& s = it->second;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character it can't use, so "12x" parses as 12; the end check
    // is what rejects it.
    if (ec != std::errc() || end != s.data() + s.size())
        throw Error("bad frame: field \"" + key + "\" is not a number: " + s);
    return v;
}

std::string EncodeFrame(const Command& cmd) {
    json header = {{"code", cmd.code},          {"language", cmd.language}, {"version", cmd.version},
                   {"opaque", cmd.opaque},      {"flag", cmd.flag},         {"remark", cmd.remark},
                   {"extFields", cmd.extFields}};
    std::string head = header.dump();
    std::string out;
    out.reserve(8 + head.size() + cmd.body.size());
    // The length leaves out its own four bytes but counts the next four: a 100-byte header and a
    // 20-byte body give 124, in a frame of 128 bytes.
    PutBe32(out, static_cast<uint32_t>(4 + head.size() + cmd.body.size()));
    PutBe32(out, static_cast<uint32_t>(head.size()) & 0xffffffu);  // type 0: JSON
    out += head;
    out += cmd.body;
    return out;
}

Command DecodeFrame(std::string_view frame) {
    // Guards both the read of the header field and the subtraction size - 4 further down, which
    // would wrap around on a shorter frame.
    if (frame.size() < 4)
        throw Error("bad frame: " + std::to_string(frame.size()) + " bytes, no header length");
    uint32_t field = GetBe32(frame.data());
    uint32_t type = field >> 24;
    uint32_t headerLength = field & 0xffffffu;
    if (type != 0) throw Error("bad frame: unsupported serialisation type " + std::to_string(type));
    if (headerLength > frame.size() - 4)
        throw Error("bad frame: header length " + std::to_string(headerLength) + " exceeds the frame (" +
                    std::to_string(frame.size() - 4) + " bytes)");
    // With exceptions turned off, a parse failure comes back as a discarded value, so callers see
    // Error and not the JSON library's own exception type.
    json header = json::parse(frame.substr(4, headerLength), nullptr, false);
    if (header.is_discarded()) throw Error("bad frame: header is not valid JSON");
    if (!header.is_object()) throw Error("bad frame: header is not a JSON object");
    Command cmd;
    cmd.code = HeaderInt(header, "code", true);
    cmd.opaque = HeaderInt(header, "opaque", true);
    cmd.flag = HeaderInt(header, "flag", false);
    cmd.version = HeaderInt(header, "version", false);
    // Drops the "CPP" default, so a peer that sends no language isn't recorded as using ours.
    cmd.language.clear();
    if (auto it = header.find("language"); it != header.end() && it->is_string()) cmd.language = *it;
    if (auto it = header.find("remark"); it != header.end() && !it->is_null()) {
        if (!it->is_string()) throw Error("bad frame: header field \"remark\" is not a text");
        cmd.remark = *it;
    }
    if (auto it = header.find("extFields"); it != header.end() && !it->is_null()) {
        if (!it->is_object()) throw Error("bad frame: header field \"extFields\" is not an object");
        // Values that aren't strings are kept as their JSON text: the number 5 becomes "5" and
        // true becomes "true".
        for (auto& [k, v] : it->items()) cmd.extFields[k] = v.is_string() ? v.get<std::string>() : v.dump();
    }
    // What follows the header is the body: in a 124-byte frame with a 100-byte header, it is the
    // last 20 bytes. It may be empty.
    cmd.body.assign(frame.substr(4 + headerLength));
    return cmd;
}

std::pair<std::string, int> SplitAddress(std::string_view address) {
    // Splits at the last colon. In "a:1:2" the host part is "a:1", which the character check then
    // refuses, and IPv6 literals are refused the same way.
    auto colon = address.rfind(':');
    auto bad = [&] { return Error("invalid address \"" + std::string(address) + "\": want host:port"); };
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == address.size()) throw bad();
    auto host = address.substr(0, colon);
    for (char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) throw bad();
    auto portText = address.substr(colon + 1);
    int port = 0;
    auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // Covers overflow and an unparsable port through ec, trailing characters through end, and then
    // the range: "host:80x" and "host:70000" both fail.
    if (ec != std::errc() || end != portText.data() + portText.size() || port < 1 || port > 65535)
        throw bad();
    return {std::string(host), port};
}

// Opens nothing; the first Invoke connects, and a malformed address is reported only then.
Connection::Connection(std::string address, int connectTimeoutMs)
    : address_(std::move(address)), connectTimeoutMs_(connectTimeoutMs) {}

Connection::~Connection() {
    std::lock_guard fl(fdMu_);
    CloseLocked();
}

bool Connection::IsOpen() const {
    std::lock_guard fl(fdMu_);
    return fd_ >= 0;
}

// Takes only fdMu_, because a running Invoke holds mu_ throughout. The socket is shut down, not
// closed: that wakes a blocked poll while the descriptor number stays reserved, so the thread in
// Invoke can't end up using a number the system has given to something else. aborted_ is never
// reset.
void Connection::Abort() {
    std::lock_guard fl(fdMu_);
    aborted_ = true;
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

// The caller must hold fdMu_. The value -1 is what makes the next Invoke reconnect, and it also
// makes a second call harmless.
void Connection::CloseLocked() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void Connection::Connect(int64_t deadline) {
    auto [host, port] = SplitAddress(address_);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res);
    if (rc != 0) throw Error("cannot resolve " + address_ + ": " + ::gai_strerror(rc));
    std::string lastError = "no address";
    int fd = -1;
    // Tries the resolved addresses in order and stops at the first that connects. lastError keeps
    // the reason of the latest failure for the final message.
    for (auto* ai = res; ai != nullptr && fd < 0; ai = ai->ai_next) {
        fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0) {
            lastError = std::strerror(errno);
            continue;
        }
        // A non-blocking connect normally reports EINPROGRESS; the outcome is collected by the
        // poll below.
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0 && errno != EINPROGRESS) {
            lastError = std::strerror(errno);
            ::close(fd);
            fd = -1;
            continue;
        }
        pollfd p{fd, POLLOUT, 0};
        // Each address gets connectTimeoutMs_ at most, and never more than the call has left. With
        // a 3000 ms limit and 1000 ms to the deadline, the wait is 1000 ms.
        int wait =
            static_cast<int>(std::max<int64_t>(0, std::min(deadline, NowMs() + connectTimeoutMs_) - NowMs()));
        int n = ::poll(&p, 1, wait);
        int soError = 0;
        socklen_t len = sizeof soError;
        // A socket also turns writable when its connection attempt fails, so SO_ERROR has to tell
        // success from refusal.
        if (n == 1) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
        if (n != 1 || soError != 0) {
            lastError = n == 0 ? "timed out" : std::strerror(n == 1 ? soError : errno);
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(res);
    if (fd < 0) throw Error("cannot connect to " + address_ + ": " + lastError);
    // Turns off Nagle's algorithm, so a small request isn't held back waiting for earlier data to
    // be acknowledged.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard fl(fdMu_);
    // While connecting, the descriptor is a local variable that Abort can't reach. Checking the
    // flag under the same lock that publishes fd_ catches an abort from that period.
    if (aborted_) {
        ::close(fd);
        throw Error("connection aborted");
    }
    fd_ = fd;
}

void Connection::WriteAll(const std::string& data, int64_t deadline) {
    size_t done = 0;
    while (done < data.size()) {
        // May accept only part of the data, hence the running offset. MSG_NOSIGNAL turns a write
        // to a closed peer into an error instead of a SIGPIPE that could end the process.
        ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            // Recomputed on each round, so partial progress doesn't extend the deadline.
            int wait = static_cast<int>(std::max<int64_t>(0, deadline - NowMs()));
            if (wait == 0 || ::poll(&p, 1, wait) == 0) throw Error("write to " + address_ + " timed out");
            continue;
        }
        throw Error("write to " + address_ + " failed: " + std::strerror(errno));
    }
}

// frameStarted affects only the error text: it separates a peer that closed or stayed silent
// between frames from one that stopped inside a frame. The first byte received sets it.
void Connection::ReadExact(char* out, size_t size, int64_t deadline, bool frameStarted) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::recv(fd_, out + done, size - done, 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
            frameStarted = true;
            continue;
        }
        if (n == 0)
            throw Error(frameStarted ? "truncated frame from " + address_ + ": connection closed mid-frame"
                                     : "connection closed by " + address_);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            throw Error("read from " + address_ + " failed: " + std::strerror(errno));
        pollfd p{fd_, POLLIN, 0};
        int wait = static_cast<int>(std::max<int64_t>(0, deadline - NowMs()));
        if (wait == 0 || ::poll(&p, 1, wait) == 0)
            throw Error(frameStarted ? "truncated frame from " + address_ + ": timed out mid-frame"
                                     : "no answer from " + address_ + ": timed out");
    }
}

Command Connection::Invoke(Command request, int timeoutMs) {
    std::lock_guard lock(mu_);
    // Taken after mu_ is acquired, so time spent queuing behind another call isn't counted.
    // Connecting, writing and all the reads share this one limit.
    int64_t deadline = NowMs() + timeoutMs;
    try {
        {
            std::lock_guard fl(fdMu_);
            if (aborted_) throw Error("connection aborted");
        }
        // Reading fd_ without fdMu_ works here because it is changed during calls only by the
        // thread that holds mu_; Abort merely reads it.
        if (fd_ < 0) Connect(deadline);
        // The counter is shared by all connections in the process, so the caller's own opaque is
        // overwritten.
        request.opaque = nextOpaque.fetch_add(1);
        request.flag &= ~kFlagResponse;
        WriteAll(EncodeFrame(request), deadline);
        for (;;) {
            char lengthField[4];
            ReadExact(lengthField, 4, deadline, false);
            uint32_t length = GetBe32(lengthField);
            // Checked before the buffer is allocated, so a corrupt length can't demand gigabytes.
            // Four is the least that holds the header length field.
            if (length < 4 || length > kMaxFrameLength)
                throw Error("bad frame from " + address_ + ": length " + std::to_string(length) +
                            " out of range");
            std::string frame(length, '\0');
            ReadExact(frame.data(), length, deadline, true);
            Command answer = DecodeFrame(frame);
            // Requests of the peer (notifications) and stale answers are not ours.
            if (answer.IsResponse() && answer.opaque == request.opaque) return answer;
        }
    } catch (const Error& e) {
        std::lock_guard fl(fdMu_);
        // After a failure the stream may stand in the middle of a frame, or a late answer may
        // still arrive, so the socket can't be reused.
        CloseLocked();
        // An abort first shows up as a closed connection or a failed write; this replaces that
        // text with the real cause.
        if (aborted_) throw Error("connection aborted");
        throw;
    }
}

}  // namespace rocketmq
