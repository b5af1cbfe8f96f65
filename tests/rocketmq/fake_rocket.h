// A name server and a broker in one test object, on loopback ports chosen by the kernel. They
// speak the remoting protocol with framing written here (not the client's), keep messages in
// memory, hold pulls until a message arrives (long polling), keep consumer offsets and the
// consumers of each group, and can be told to fail.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fakerocket {

// Stored-message bytes as a broker returns them in a pull answer.
std::string EncodeStoredMessage(const std::string& topic, int queueId, int64_t queueOffset,
                                int64_t physicalOffset, const std::string& body, int storePort,
                                int32_t sysFlag = 0, const std::string& properties = "");

class FakeRocket {
public:
    FakeRocket();
    ~FakeRocket();
    FakeRocket(const FakeRocket&) = delete;
    FakeRocket& operator=(const FakeRocket&) = delete;

    std::string NameServerAddress() const { return "127.0.0.1:" + std::to_string(nsPort_); }
    std::string BrokerAddress() const { return "127.0.0.1:" + std::to_string(brokerPort_); }
    int BrokerPort() const { return brokerPort_; }

    // A topic the name server knows, with its number of queues. Sends to an unknown topic
    // create it with four queues (automatic creation).
    void CreateTopic(const std::string& topic, int queues);
    // The next `count` sends are answered with `code` instead of being stored.
    void FailSends(int count, int code);
    // Every stored send is answered with this code (0: success; 10, 11, 12: the store statuses).
    void SetSendCode(int code);
    // The next request to the broker is answered with these bytes; then the broker closes the
    // connection, or keeps it open and silent.
    void ReplyRawOnce(std::string bytes, bool closeAfter);

    int SendAttempts();
    int Connections();                                          // connections the broker accepted so far
    std::vector<std::string> Bodies(const std::string& topic);  // every queue, in queue order
    std::string LastMsgId();
    int64_t CommittedOffset(const std::string& group, const std::string& topic, int queueId);
    // The highest offset ever committed for the queue (-1: none).
    int64_t MaxCommitted(const std::string& group, const std::string& topic, int queueId);
    std::set<std::string> ConsumerIds(const std::string& group);
    // Frames of the client that broke the protocol (wrong type byte, missing header fields).
    std::vector<std::string> Violations();

private:
    struct Stored {
        std::string body;
        std::string bytes;
    };
    struct Topic {
        std::vector<std::vector<Stored>> queues;
    };

    void Accept(int listenFd, bool broker);
    void Serve(int fd, bool broker);
    // The answer to one request: JSON header text and body. False: answered raw (closeAfter
    // tells whether to close).
    bool Handle(const std::string& header, const std::string& body, bool broker, std::string& out,
                bool& close);
    std::string RouteBody(int queues) const;

    int nsPort_ = 0, brokerPort_ = 0;
    int nsFd_ = -1, brokerFd_ = -1;
    std::vector<std::thread> threads_;
    std::set<int> openFds_;

    std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::map<std::string, Topic> topics_;
    int failSends_ = 0, failCode_ = 0, sendCode_ = 0, sendAttempts_ = 0, connections_ = 0;
    std::string raw_;
    bool rawPending_ = false, rawClose_ = false;
    int64_t physical_ = 0;
    std::string lastMsgId_;
    std::map<std::string, int64_t> offsets_, maxCommitted_;
    std::map<std::string, std::set<std::string>> groups_;
    std::vector<std::string> violations_;
};

}  // namespace fakerocket
