/*
 * Runs a small HTTP/1.1 server on loopback, with or without TLS. An acceptor thread starts one
 * thread per connection; each reads a single request, records it, calls the test's handler and
 * writes the reply, then closes. The mutex guards the stop flag, the recorded requests and the
 * lists of descriptors and threads. The destructor wakes every blocked call and joins the threads
 * before the members go away.
 */
#include "tests/support/fake_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace testsupport {

// Defined here so that the header needs no OpenSSL. The context is freed after the destructor has
// joined the threads that use it.
struct FakeHttpServer::Tls {
    SSL_CTX* ctx = nullptr;
    ~Tls() {
        if (ctx) SSL_CTX_free(ctx);
    }
};

namespace {

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("fake server: ") + what);
}

// A self-signed certificate (its own CA) for the names; answers the PEM and sets up ctx.
std::string MakeCert(SSL_CTX* ctx, const std::vector<std::string>& names) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    Check(key, "key");
    X509* x = X509_new();
    // X.509 versions count from zero, so 2 means version 3, which the extensions below require.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // Valid from an hour ago until a day ahead, so a slight clock difference does not reject it.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, key);
    X509_NAME* n = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("fake"), -1, -1,
                               0);
    // Issuer equal to subject is what makes the certificate self-signed.
    X509_set_issuer_name(x, n);
    std::string san = "DNS:localhost,IP:127.0.0.1";
    for (const auto& h : names) san += ",DNS:" + h;
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    // The certificate stands as both issuer and subject for the extension builder.
    X509V3_set_ctx(&v3, x, x, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, san},
                              std::pair{NID_basic_constraints, std::string("critical,CA:TRUE")},
                              std::pair{NID_key_usage, std::string("digitalSignature,keyCertSign")}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value.c_str());
        Check(ext, "extension");
        // X509_add_ext stores a copy, so the extension is freed here.
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    Check(X509_sign(x, key, EVP_sha256()) > 0, "sign");
    // The context takes its own references, so the certificate and key can be freed below.
    Check(SSL_CTX_use_certificate(ctx, x) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1, "use certificate");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, x);
    char* data = nullptr;
    // data points into the BIO's own buffer and has to be copied before BIO_free.
    long len = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(len));
    BIO_free(bio);
    X509_free(x);
    EVP_PKEY_free(key);
    return pem;
}

}  // namespace

std::string HttpExchange::Header(std::string_view name) const {
    // The first match wins when a header is repeated. Lengths are compared first because a
    // string_view need not end in a null byte.
    for (const auto& [k, v] : headers)
        if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) return v;
    return {};
}

FakeHttpServer::FakeHttpServer(Handler handler, bool tls, std::vector<std::string> names)
    : handler_(std::move(handler)) {
    // A client that gave up (a time-out) has closed its end: writing the TLS close or a late
    // reply must fail with EPIPE, not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    if (tls) {
        tls_ = std::make_unique<Tls>();
        tls_->ctx = SSL_CTX_new(TLS_server_method());
        Check(tls_->ctx, "context");
        certPem_ = MakeCert(tls_->ctx, names);
    }
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Check(listenFd_ >= 0, "socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname below reads the choice back.
    addr.sin_port = 0;
    Check(::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
    // Listening starts before the constructor returns, so a client may connect at once, even if
    // the acceptor thread has not run yet.
    Check(::listen(listenFd_, 16) == 0, "listen");
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, because the thread uses the socket and the TLS context set up above.
    acceptor_ = std::thread([this] { Accept(); });
}

FakeHttpServer::~FakeHttpServer() {
    {
        // The flag is set under the lock so that a hanging reply cannot miss the wake-up between
        // testing it and going to sleep. Shutting the sockets down makes blocked reads and writes
        // return.
        std::lock_guard lk(mu_);
        stop_ = true;
        for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
    }
    cv_.notify_all();
    ::shutdown(listenFd_, SHUT_RDWR);
    // The acceptor goes first: once it has ended, nothing adds to threads_ while the loop below
    // walks it. The lock is already released, since the connection threads need it to finish.
    acceptor_.join();
    for (auto& t : threads_) t.join();
    ::close(listenFd_);
}

std::string FakeHttpServer::BaseUrl() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<HttpExchange> FakeHttpServer::Requests() const {
    // Returns a copy, since other connections may add requests at any moment.
    std::lock_guard lk(mu_);
    return requests_;
}

void FakeHttpServer::Accept() {
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        // Held from the stop check to the push: a connection is either listed in time for the
        // destructor to shut it down, or sees stop_ and is closed here. A failed accept ends the
        // loop too.
        std::lock_guard lk(mu_);
        if (fd < 0 || stop_) {
            if (fd >= 0) ::close(fd);
            return;
        }
        clients_.push_back(fd);
        threads_.emplace_back([this, fd] { Serve(fd); });
    }
}

void FakeHttpServer::Serve(int fd) {
    SSL* ssl = nullptr;
    if (tls_) {
        ssl = SSL_new(tls_->ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            ::close(fd);
            return;
        }
    }
    auto readSome = [&](char* buf, int n) -> int {
        return ssl ? SSL_read(ssl, buf, n) : static_cast<int>(::read(fd, buf, n));
    };
    // One write may take only part of the data, so it repeats from where the last one stopped. It
    // gives up quietly when the client has gone.
    auto writeAll = [&](const std::string& s) {
        size_t done = 0;
        while (done < s.size()) {
            int n = ssl ? SSL_write(ssl, s.data() + done, static_cast<int>(s.size() - done))
                        : static_cast<int>(::write(fd, s.data() + done, s.size() - done));
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    };
    std::string in;
    char buf[16384];
    size_t headEnd;
    // The head may arrive in several pieces, and the last piece may already carry the start of the
    // body. A client that closes early leaves the request incomplete: it is neither recorded nor
    // answered.
    while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
        int n = readSome(buf, sizeof buf);
        if (n <= 0) break;
        in.append(buf, static_cast<size_t>(n));
    }
    HttpExchange ex;
    bool complete = headEnd != std::string::npos;
    if (complete) {
        std::string head = in.substr(0, headEnd);
        size_t lineEnd = head.find("\r\n");
        std::string first = head.substr(0, lineEnd);
        // For "POST /v1/pay HTTP/1.1" the blanks are at 4 and 12, so the method is the first 4
        // characters and the target the 7 from position 5.
        auto sp1 = first.find(' '), sp2 = first.rfind(' ');
        ex.method = first.substr(0, sp1);
        ex.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        // A request without headers has no line break in its head; the loop is then skipped.
        size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            size_t e = head.find("\r\n", pos);
            if (e == std::string::npos) e = head.size();
            std::string line = head.substr(pos, e - pos);
            auto colon = line.find(':');
            if (colon != std::string::npos) {
                size_t v = colon + 1;
                while (v < line.size() && line[v] == ' ') ++v;
                ex.headers.emplace_back(line.substr(0, colon), line.substr(v));
            }
            pos = e + 2;
        }
        size_t want = 0;
        // Without a Content-Length the body is just what arrived together with the head.
        if (auto cl = ex.Header("Content-Length"); !cl.empty()) want = std::stoul(cl);
        ex.body = in.substr(headEnd + 4);
        while (ex.body.size() < want) {
            int n = readSome(buf, sizeof buf);
            // A client that stops early leaves a short body, which is still recorded and handled.
            if (n <= 0) break;
            ex.body.append(buf, static_cast<size_t>(n));
        }
    }
    if (complete) {
        {
            // Recorded before the handler runs, so Requests() already includes a request that
            // hangs. The lock is released before the call, so a handler may itself call
            // Requests(); handlers of different connections can run at the same time.
            std::lock_guard lk(mu_);
            requests_.push_back(ex);
        }
        HttpReply r = handler_(ex);
        if (r.hang) {
            std::unique_lock lk(mu_);
            // Keeps the connection open without sending a byte; the wait releases the lock until
            // the destructor sets the flag.
            cv_.wait(lk, [&] { return stop_; });
        } else {
            std::string out =
                "HTTP/1.1 " + std::to_string(r.status) +
                " Fake\r\nConnection: close\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\n";
            for (const auto& [k, v] : r.headers) out += k + ": " + v + "\r\n";
            out += "\r\n" + r.body;
            writeAll(out);
        }
    }
    if (ssl) {
        // Sends the TLS close notice, so it must come before the descriptor is closed.
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    // Closing and unlisting under one lock keeps the destructor from shutting down a number the
    // kernel has since given to another socket.
    std::lock_guard lk(mu_);
    ::close(fd);
    std::erase(clients_, fd);
}

int UnusedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is zero, so bind picks a free one, and getsockname has to read it before
    // the close.
    Check(fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0,
          "bind");
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace testsupport
