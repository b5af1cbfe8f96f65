// Fake mail servers on loopback (kernel-chosen ports) that speak enough SMTP and IMAP for
// libcurl and record what they receive, and the test CA whose server certificate they present
// (made once per test binary with the openssl command, removed at exit).
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

struct TestPki {
    std::string dir;
    std::string caFile;    // trust this for the fake servers
    std::string certFile;  // server certificate for 127.0.0.1 and localhost
    std::string keyFile;
};
const TestPki& Pki();

// A TCP listener on 127.0.0.1 serving one connection at a time on its own thread.
class FakeServer {
public:
    // port 0: the kernel chooses.
    explicit FakeServer(int port = 0);
    virtual ~FakeServer();
    int Port() const { return port_; }
    // Connections accepted so far.
    int Accepted() const { return accepted_; }
    bool Listening() const { return fd_ >= 0; }

protected:
    class Conn;
    void Start();
    void Stop();
    virtual void Serve(Conn& conn) = 0;
    void* Ctx() const { return ssl_; }

private:
    int fd_ = -1;
    int port_ = 0;
    void* ssl_ = nullptr;  // SSL_CTX
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// One accepted connection: lines and bytes over plain TCP, or TLS after StartTls().
class FakeServer::Conn {
public:
    Conn(int fd, void* sslCtx);
    ~Conn();
    bool StartTls();
    bool Tls() const { return ssl_ != nullptr; }
    bool ReadLine(std::string& line);  // without CRLF; false at end
    bool ReadBytes(size_t n, std::string& out);
    void Write(const std::string& s);

private:
    int Fill();
    int fd_;
    void* ctx_;
    void* ssl_ = nullptr;
    std::string buf_;
};

class FakeSmtp : public FakeServer {
public:
    enum class Mode {
        ImplicitTls,  // TLS from the first byte (port 465)
        StartTls,     // plain, offers STARTTLS
        PlainOnly,    // plain, offers AUTH without STARTTLS
    };
    struct Mail {
        std::string from;
        std::vector<std::string> rcpt;
        std::string data;  // the mail as received, dot-unstuffed
        std::string user, pass;
        bool tls = false;  // the session was encrypted when the mail arrived
    };

    explicit FakeSmtp(Mode mode, int port = 0);
    ~FakeSmtp() override;
    std::vector<Mail> Mails();
    // Every command line received (AUTH lines included), in order.
    std::vector<std::string> Commands();
    bool WaitMails(size_t n, int timeoutMs);
    // While on, every recipient is refused ("550 mailbox unavailable"), so no mail is taken.
    void Refuse(bool on) { refuse_ = on; }

private:
    void Serve(Conn& conn) override;
    Mode mode_;
    std::atomic<bool> refuse_{false};
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Mail> mails_;
    std::vector<std::string> commands_;
};

// IMAP over implicit TLS with one mailbox INBOX.
class FakeImap : public FakeServer {
public:
    FakeImap(std::string user, std::string pass, std::vector<std::string> mails);
    ~FakeImap() override;
    // Sequence numbers fetched with BODY[] (not peeked), in order.
    std::vector<int> Fetched();
    // The user name and password of every LOGIN, in order.
    std::vector<std::pair<std::string, std::string>> Logins();

private:
    void Serve(Conn& conn) override;
    std::string user_, pass_;
    std::vector<std::string> mails_;
    std::mutex mu_;
    std::vector<int> fetched_;
    std::vector<std::pair<std::string, std::string>> logins_;
};

// A shop's mail server that the outside-address check approves while its mail reaches a loopback
// fake: the shop mail service is registered again with a resolver that answers a public address
// for kApprovedMailHost, and the routing entry returned leads that address's port 2525 to the
// fake's port. Store kApprovedMailHost and port 2525 as the shop's SMTP server.
inline constexpr const char* kApprovedMailHost = "localhost";  // a name the test certificate holds
std::string ApproveMailHost(int fakePort);

}  // namespace testsupport
