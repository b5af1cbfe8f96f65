/*
 * Answers remoting requests over loopback TCP from two listeners, one acting as name server and
 * one as broker. A thread accepts for each listener, and a connection gets a thread of its own
 * that reads a frame, has the handler build the answer and writes it back before reading the next.
 * These threads share topics, offsets, groups and failure settings under one mutex, which the
 * test's own calls take too. A waiting pull gives that mutex up, so a send on another connection
 * can store a message and wake it. Shutdown ends the listeners first, then the connections.
 */
#include "tests/rocketmq/fake_rocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace fakerocket {

namespace {

using nlohmann::json;

// Appends the low `bytes` bytes of v, highest first, and drops the bits above them: Be(out,
// 0x1234, 4) appends 00 00 12 34.
void Be(std::string& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// recv may hand over less than asked, so this loops until n bytes are in. False means the peer
// closed or the read failed, possibly with part of the bytes already consumed.
bool ReadN(int fd, char* p, size_t n) {
    while (n > 0) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

void WriteAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        // MSG_NOSIGNAL turns a write to a connection the client has closed into an error return;
        // without it SIGPIPE would end the test process.
        ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

int Listen(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0)
        throw std::runtime_error("fake rocket: cannot listen");
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    // The port was left 0 for bind, so the number in use is known only after getsockname has
    // filled it in.
    port = ntohs(a.sin_port);
    return fd;
}

std::string Frame(const json& header, const std::string& body) {
    std::string h = header.dump();
    std::string out;
    // The first length counts the second length field, the header and the body, but not itself: a
    // 20-byte header and a 3-byte body give 27, then 20, in a frame of 31 bytes.
    Be(out, 4 + h.size() + body.size(), 4);
    Be(out, h.size(), 4);  // high byte 0: JSON
    return out + h + body;
}

std::string Key(const std::string& group, const std::string& topic, int queueId) {
    return group + "|" + topic + "|" + std::to_string(queueId);
}

}  // namespace

// The record is built without its size, which goes in front once the variable parts are known and
// counts its own 4 bytes. Topic "t", body "hello" and no properties make 84 fixed bytes, then 5, 1
// + 1 and 2, so 93 bytes follow a size field of 97.
std::string EncodeStoredMessage(const std::string& topic, int queueId, int64_t queueOffset,
                                int64_t physicalOffset, const std::string& body, int storePort,
                                int32_t sysFlag, const std::string& properties) {
    std::string m;
    Be(m, 0xDAA320A7u, 4);  // magic
    Be(m, 0, 4);            // body crc
    Be(m, static_cast<uint64_t>(queueId), 4);
    Be(m, 0, 4);  // flag
    Be(m, static_cast<uint64_t>(queueOffset), 8);
    Be(m, static_cast<uint64_t>(physicalOffset), 8);
    Be(m, static_cast<uint32_t>(sysFlag), 4);
    Be(m, 1700000000000, 8);  // born
    Be(m, 0x7f000001, 4);     // born host 127.0.0.1:1234
    Be(m, 1234, 4);
    Be(m, 1700000000001, 8);  // stored
    Be(m, 0x7f000001, 4);
    // The store host and port, together with the physical offset, are the parts a message id is
    // made of; Handle formats the same three into the msgId of a send answer.
    Be(m, static_cast<uint64_t>(storePort), 4);
    Be(m, 0, 4);  // reconsume times
    Be(m, 0, 8);  // prepared transaction offset
    Be(m, body.size(), 4);
    m += body;
    // The topic length has one byte and the properties length two, so they hold at most 255 and
    // 65535.
    Be(m, topic.size(), 1);
    m += topic;
    Be(m, properties.size(), 2);
    m += properties;
    std::string out;
    Be(out, m.size() + 4, 4);
    return out + m;
}

// The accept threads take slots 0 and 1 of threads_, and the destructor counts on that order. Both
// listeners are bound before either thread starts, and a client can't ask for the ports until the
// constructor is done.
FakeRocket::FakeRocket() {
    nsFd_ = Listen(nsPort_);
    brokerFd_ = Listen(brokerPort_);
    threads_.emplace_back([this] { Accept(nsFd_, false); });
    threads_.emplace_back([this] { Accept(brokerFd_, true); });
    CreateTopic("TBW102", 4);
}

FakeRocket::~FakeRocket() {
    {
        std::lock_guard lock(mu_);
        // Set under mu_ so that a pull can't test the flag, miss the notification and then sleep
        // until its deadline.
        stopping_ = true;
    }
    cv_.notify_all();
    ::shutdown(nsFd_, SHUT_RDWR);
    ::shutdown(brokerFd_, SHUT_RDWR);
    // Once both accept threads have ended, nothing adds to threads_ or openFds_ any more. That
    // makes the set complete for the shutdown below and lets the last loop walk threads_ without
    // the lock.
    threads_[0].join();
    threads_[1].join();
    {
        std::lock_guard lock(mu_);
        // Wakes threads blocked in recv. The descriptors are shut down but not closed here,
        // because Serve closes its own.
        for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    }
    // Joined without mu_, since each Serve takes it once more on its way out.
    for (size_t i = 2; i < threads_.size(); ++i) threads_[i].join();
    ::close(nsFd_);
    ::close(brokerFd_);
}

void FakeRocket::Accept(int listenFd, bool broker) {
    for (;;) {
        int fd = ::accept(listenFd, nullptr, nullptr);
        std::lock_guard lock(mu_);
        // The flag is read after the lock is taken, so a connection that arrives during shutdown
        // is closed here instead of getting a thread the destructor may not see.
        if (fd < 0 || stopping_) {
            if (fd >= 0) ::close(fd);
            return;
        }
        if (broker) ++connections_;
        openFds_.insert(fd);
        threads_.emplace_back([this, fd, broker] { Serve(fd, broker); });
    }
}

// Requests on one connection are handled strictly in turn, so a pull that waits also holds back
// whatever the client sends after it on that connection.
void FakeRocket::Serve(int fd, bool broker) {
    for (;;) {
        char lenField[4];
        if (!ReadN(fd, lenField, 4)) break;
        uint32_t length = (uint32_t(uint8_t(lenField[0])) << 24) | (uint32_t(uint8_t(lenField[1])) << 16) |
                          (uint32_t(uint8_t(lenField[2])) << 8) | uint32_t(uint8_t(lenField[3]));
        // The length must cover at least the header length field, and the 64 MiB cap bounds the
        // allocation that follows.
        if (length < 4 || length > (64u << 20)) break;
        std::string frame(length, '\0');
        if (!ReadN(fd, frame.data(), length)) break;
        uint32_t typeAndLength = (uint32_t(uint8_t(frame[0])) << 24) | (uint32_t(uint8_t(frame[1])) << 16) |
                                 (uint32_t(uint8_t(frame[2])) << 8) | uint32_t(uint8_t(frame[3]));
        uint32_t headerLength = typeAndLength & 0xffffff;
        // The top byte is the serialisation type, the other 24 bits the header length. A frame of
        // length 30 leaves at most 26 bytes for the header.
        if ((typeAndLength >> 24) != 0 || headerLength > length - 4) {
            std::lock_guard lock(mu_);
            violations_.push_back("bad type byte or header length");
            break;
        }
        std::string out;
        bool close = false;
        bool ok = Handle(frame.substr(4, headerLength), frame.substr(4 + headerLength), broker, out, close);
        WriteAll(fd, out);
        // A raw answer without closing goes back to reading, so the client sees an open connection
        // that says nothing more.
        if (!ok && close) break;
    }
    {
        std::lock_guard lock(mu_);
        // Taken out before the close: the kernel may reuse the number at once, and the destructor
        // would then shut down some other descriptor.
        openFds_.erase(fd);
    }
    ::close(fd);
}

// Put together as text because a JSON library can't write the bare key 0.
std::string FakeRocket::RouteBody(int queues) const {
    // Written the way name servers write it: the broker ids are bare integer keys.
    return R"({"orderTopicConf":null,"queueDatas":[{"brokerName":"broker-a","readQueueNums":)" +
           std::to_string(queues) + R"(,"writeQueueNums":)" + std::to_string(queues) +
           R"(,"perm":6,"topicSynFlag":0}],"brokerDatas":[{"cluster":"DefaultCluster","brokerName":"broker-a",)"
           R"("brokerAddrs":{0:")" +
           BrokerAddress() + R"("}}],"filterServerTable":{}})";
}

// Runs under mu_ from start to end, apart from the wait inside a pull.
bool FakeRocket::Handle(const std::string& headerText, const std::string& body, bool broker, std::string& out,
                        bool& close) {
    std::unique_lock lock(mu_);
    // A raw reply is used up before the request is parsed, so that request is neither checked nor
    // counted as a send. Requests to the name server leave it pending.
    if (broker && rawPending_) {
        rawPending_ = false;
        out = raw_;
        close = rawClose_;
        return false;
    }
    json req = json::parse(headerText, nullptr, false);
    if (req.is_discarded() || !req.contains("code") || !req.contains("opaque") || !req.contains("language") ||
        !req.contains("version") || req.value("flag", -1) != 0) {
        violations_.push_back("bad request header: " + headerText);
        // Empty output means the client gets no answer, while the connection stays open; the
        // violation is what tells the test why.
        out.clear();
        return true;
    }
    int code = req["code"];
    json ext = req.value("extFields", json::object());
    // Numbers travel as text in extFields. A missing field reads as an empty text, or as 0 through
    // n.
    auto s = [&](const char* k) { return ext.value(k, std::string()); };
    auto n = [&](const char* k) { return std::stoll(ext.value(k, std::string("0"))); };
    json resp = {{"code", 0},
                 {"flag", 1},
                 {"language", "JAVA"},
                 {"opaque", req["opaque"]},
                 {"serializeTypeCurrentRPC", "JSON"},
                 {"version", 0}};
    json rext = json::object();
    std::string rbody;

    if (!broker) {
        if (code != 105) {
            resp["code"] = 3;
            resp["remark"] = "request type not supported";
        } else if (auto it = topics_.find(s("topic")); it != topics_.end()) {
            rbody = RouteBody(static_cast<int>(it->second.queues.size()));
        } else {
            resp["code"] = 17;
            resp["remark"] = "No topic route info in name server for the topic: " + s("topic");
        }
    } else if (code == 10) {
        // Counted before the failure check, so refused sends are attempts too.
        ++sendAttempts_;
        if (failSends_ > 0) {
            --failSends_;
            resp["code"] = failCode_;
            resp["remark"] = "injected failure";
        } else {
            auto& t = topics_[s("topic")];
            if (t.queues.empty()) t.queues.resize(4);
            // Wraps an id past the end: queue 5 of 4 becomes queue 1, and the answer reports 1.
            auto qid = static_cast<size_t>(n("queueId")) % t.queues.size();
            auto& q = t.queues[qid];
            // The offset is the index in the vector, which lets a pull use offsets as indices
            // directly.
            int64_t offset = static_cast<int64_t>(q.size());
            int64_t phys = physical_;
            // Advances by at least 100 per stored message, so physical offsets, and the ids made
            // from them, don't repeat.
            physical_ += 100 + static_cast<int64_t>(body.size());
            std::string bytes =
                EncodeStoredMessage(s("topic"), static_cast<int>(qid), offset, phys, body, brokerPort_);
            q.push_back({body, bytes});
            char id[40];
            std::snprintf(id, sizeof id, "7F000001%08X%016llX", brokerPort_,
                          static_cast<unsigned long long>(phys));
            lastMsgId_ = id;
            // The message is stored by now whatever this code says, unlike with FailSends.
            resp["code"] = sendCode_;
            rext = {{"msgId", lastMsgId_},
                    {"queueId", std::to_string(qid)},
                    {"queueOffset", std::to_string(offset)}};
            cv_.notify_all();
        }
    } else if (code == 11) {
        auto topic = s("topic");
        auto qid = static_cast<size_t>(n("queueId"));
        int64_t offset = n("queueOffset");
        auto maxNums = n("maxMsgNums");
        auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(n("suspendTimeoutMillis"));
        // Looks the topic up anew on every call, because it may be created while the pull waits.
        // An unknown topic or queue counts as empty.
        auto size = [&]() -> int64_t {
            auto it = topics_.find(topic);
            if (it == topics_.end() || qid >= it->second.queues.size()) return 0;
            return static_cast<int64_t>(it->second.queues[qid].size());
        };
        cv_.wait_until(lock, deadline, [&] { return stopping_ || size() > offset; });
        int64_t have = size();
        if (have > offset) {
            auto& q = topics_[topic].queues[qid];
            // With 10 messages, offset 7 and a maximum of 32, end is 10: messages 7 to 9 go out
            // and the next pull starts at 10.
            int64_t end = std::min<int64_t>(have, offset + maxNums);
            for (int64_t i = offset; i < end; ++i) rbody += q[static_cast<size_t>(i)].bytes;
            rext = {{"nextBeginOffset", std::to_string(end)},
                    {"minOffset", "0"},
                    {"maxOffset", std::to_string(have)},
                    {"suggestWhichBrokerId", "0"}};
        } else {
            resp["code"] = 19;
            resp["remark"] = "no new message";
            rext = {{"nextBeginOffset", std::to_string(offset)},
                    {"minOffset", "0"},
                    {"maxOffset", std::to_string(have)}};
        }
    } else if (code == 14) {
        auto it = offsets_.find(Key(s("consumerGroup"), s("topic"), static_cast<int>(n("queueId"))));
        if (it == offsets_.end()) {
            resp["code"] = 22;
            resp["remark"] = "offset not found";
        } else {
            rext = {{"offset", std::to_string(it->second)}};
        }
    } else if (code == 15) {
        auto k = Key(s("consumerGroup"), s("topic"), static_cast<int>(n("queueId")));
        // The latest commit wins even when it is lower. Commits of 5 and then 3 leave 3 here and 5
        // in maxCommitted_.
        offsets_[k] = n("commitOffset");
        auto& mx = maxCommitted_.try_emplace(k, -1).first->second;
        mx = std::max(mx, offsets_[k]);
    } else if (code == 34) {
        json hb = json::parse(body, nullptr, false);
        if (hb.is_discarded() || !hb.contains("clientID")) {
            violations_.push_back("bad heartbeat body");
        } else {
            // Heartbeats only add members. A client leaves its groups through code 35; losing its
            // connection doesn't remove it.
            for (const auto& c : hb.value("consumerDataSet", json::array()))
                groups_[c.value("groupName", std::string())].insert(hb["clientID"].get<std::string>());
        }
    } else if (code == 35) {
        groups_[s("consumerGroup")].erase(s("clientID"));
    } else if (code == 38) {
        json ids = json::array();
        // An unknown group gives an empty list with code 0, not an error.
        for (const auto& id : groups_[s("consumerGroup")]) ids.push_back(id);
        rbody = json{{"consumerIdList", ids}}.dump();
    } else {
        resp["code"] = 3;
        resp["remark"] = "request type not supported";
    }
    resp["extFields"] = rext;
    out = Frame(resp, rbody);
    return true;
}

void FakeRocket::CreateTopic(const std::string& topic, int queues) {
    std::lock_guard lock(mu_);
    // Messages in the queues that remain are kept; a smaller number drops the last queues with
    // their contents.
    topics_[topic].queues.resize(static_cast<size_t>(queues));
}

void FakeRocket::FailSends(int count, int code) {
    std::lock_guard lock(mu_);
    failSends_ = count;
    failCode_ = code;
}

void FakeRocket::SetSendCode(int code) {
    std::lock_guard lock(mu_);
    sendCode_ = code;
}

void FakeRocket::ReplyRawOnce(std::string bytes, bool closeAfter) {
    std::lock_guard lock(mu_);
    raw_ = std::move(bytes);
    rawPending_ = true;
    rawClose_ = closeAfter;
}

int FakeRocket::SendAttempts() {
    std::lock_guard lock(mu_);
    return sendAttempts_;
}

int FakeRocket::Connections() {
    std::lock_guard lock(mu_);
    return connections_;
}

std::vector<std::string> FakeRocket::Bodies(const std::string& topic) {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    // Asking for an unknown topic enters it with no queues, and the first send to it then gives it
    // four.
    for (const auto& q : topics_[topic].queues)
        for (const auto& m : q) out.push_back(m.body);
    return out;
}

std::string FakeRocket::LastMsgId() {
    std::lock_guard lock(mu_);
    return lastMsgId_;
}

int64_t FakeRocket::CommittedOffset(const std::string& group, const std::string& topic, int queueId) {
    std::lock_guard lock(mu_);
    auto it = offsets_.find(Key(group, topic, queueId));
    return it == offsets_.end() ? -1 : it->second;
}

int64_t FakeRocket::MaxCommitted(const std::string& group, const std::string& topic, int queueId) {
    std::lock_guard lock(mu_);
    auto it = maxCommitted_.find(Key(group, topic, queueId));
    return it == maxCommitted_.end() ? -1 : it->second;
}

std::set<std::string> FakeRocket::ConsumerIds(const std::string& group) {
    std::lock_guard lock(mu_);
    return groups_[group];
}

std::vector<std::string> FakeRocket::Violations() {
    std::lock_guard lock(mu_);
    return violations_;
}

}  // namespace fakerocket
