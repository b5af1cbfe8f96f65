/*
 * Runs SMTP and IMAP servers inside the test process, so that mail code can be driven over real
 * sockets and TLS. A FakeServer binds in its constructor and, once started, accepts connections on
 * its own thread and hands each to the derived class's Serve, a command loop that runs until the
 * client quits or a read fails. The derived constructors start that thread and their destructors
 * stop it, because it calls a virtual method and uses their members. What the loops record is
 * shared with the test thread under a mutex.
 */
#include "tests/support/mail_fakes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "app/logic/admin/email/email.h"
#include "app/service/admin/email.h"
#include "tests/support/env.h"
#include "utility/base64.h"

namespace testsupport {
namespace {

struct PkiHolder {
    TestPki pki;
    PkiHolder() {
        pki.dir = "/tmp/" + UniqueName("tarvo_pki_");
        std::filesystem::create_directories(pki.dir);
        pki.caFile = pki.dir + "/ca.pem";
        pki.certFile = pki.dir + "/server.pem";
        pki.keyFile = pki.dir + "/server.key";
        const std::string d = pki.dir;
        const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        // With set -e the script ends at the first failing command, so its exit status tells
        // whether all the files were made. The subjectAltName entries are what a client compares
        // with the host it connected to.
        std::string script =
            "set -e; cd " + d + "; " +
            "openssl req -x509" + ec + " -keyout ca.key -out ca.pem -days 2 -subj '/CN=tarvo test CA'"
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign; " +
            "openssl req" + ec + " -keyout server.key -out server.csr -subj '/CN=localhost'; " +
            "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\nbasicConstraints=CA:FALSE\\n"
            "extendedKeyUsage=serverAuth\\n' > ext.cnf; " +
            "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2"
            " -extfile ext.cnf";
        // The script stands in double quotes here, so its own parts may use only single quotes.
        // The \n sequences pass through the shell unchanged and are expanded by printf.
        std::string cmd = "sh -c \"" + script + "\" >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot make the test CA in " + d);
    }
    ~PkiHolder() {
        std::error_code e;
        // The error_code overload reports a failed removal through e, where the other one would
        // throw out of a destructor.
        std::filesystem::remove_all(pki.dir, e);
    }
};

}  // namespace

const TestPki& Pki() {
    // A local static is built on the first call, with concurrent callers waiting for it, and
    // destroyed at exit. If the constructor throws, the next call tries again.
    static PkiHolder holder;
    return holder.pki;
}

// ---- FakeServer ------------------------------------------------------------------------

FakeServer::FakeServer(int port) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    const TestPki& p = Pki();
    if (SSL_CTX_use_certificate_chain_file(ctx, p.certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, p.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("fake server: cannot load the test certificate");
    ssl_ = ctx;
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // Lets a fixed port be bound again while connections of an earlier server on it are still in
    // TIME_WAIT.
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A port that cannot be had does not throw: fd_ goes back to -1, Listening() is then false and
    // Start() does nothing.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    socklen_t len = sizeof a;
    // With port 0 the number exists only after bind, so it is read back from the socket.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
}

FakeServer::~FakeServer() {
    if (fd_ >= 0) ::close(fd_);
    SSL_CTX_free(static_cast<SSL_CTX*>(ssl_));
}

void FakeServer::Start() {
    if (fd_ < 0) return;
    thread_ = std::thread([this] {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The short wait makes the loop look at stop_ again at least every 100 ms while idle;
            // a blocking accept would hold up Stop() until some client connected.
            if (::poll(&p, 1, 100) <= 0) continue;
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            ++accepted_;
            // Conn owns the descriptor from here on and closes it at the end of this pass. Serve
            // runs on this same thread, so further clients wait in the listen backlog.
            Conn conn(c, ssl_);
            Serve(conn);
        }
    });
}

void FakeServer::Stop() {
    stop_ = true;
    // Joining waits for the session being served to end. The joinable test lets Stop() be called
    // twice, or without a started thread.
    if (thread_.joinable()) thread_.join();
}

FakeServer::Conn::Conn(int fd, void* sslCtx) : fd_(fd), ctx_(sslCtx) {
    // A client that stays quiet for 10 seconds makes the read fail, which ends its session and
    // frees the thread for the next one.
    timeval tv{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

FakeServer::Conn::~Conn() {
    if (ssl_) {
        SSL_shutdown(static_cast<SSL*>(ssl_));
        SSL_free(static_cast<SSL*>(ssl_));
    }
    ::close(fd_);
}

bool FakeServer::Conn::StartTls() {
    SSL* s = SSL_new(static_cast<SSL_CTX*>(ctx_));
    SSL_set_fd(s, fd_);
    if (SSL_accept(s) != 1) {
        SSL_free(s);
        return false;
    }
    // Set only after a finished handshake, so Tls() never reports a session that failed to start
    // and the destructor shuts down only a working one.
    ssl_ = s;
    // Drops plain bytes received ahead of the handshake, so that they are not taken for commands
    // sent under encryption.
    buf_.clear();
    return true;
}

int FakeServer::Conn::Fill() {
    char tmp[16384];
    // Zero or less means end, error or timeout, and the callers treat all three as the end of
    // input.
    int n = ssl_ ? SSL_read(static_cast<SSL*>(ssl_), tmp, sizeof tmp) : static_cast<int>(::recv(fd_, tmp, sizeof tmp, 0));
    if (n > 0) buf_.append(tmp, static_cast<size_t>(n));
    return n;
}

bool FakeServer::Conn::ReadLine(std::string& line) {
    for (;;) {
        size_t pos = buf_.find("\r\n");
        if (pos != std::string::npos) {
            line = buf_.substr(0, pos);
            // Whatever follows the line stays buffered: after "NOOP\r\nQUIT\r\n" arrives in one
            // read, this call returns NOOP and the next one QUIT without touching the socket.
            buf_.erase(0, pos + 2);
            return true;
        }
        if (Fill() <= 0) return false;
    }
}

bool FakeServer::Conn::ReadBytes(size_t n, std::string& out) {
    while (buf_.size() < n)
        if (Fill() <= 0) return false;
    out = buf_.substr(0, n);
    buf_.erase(0, n);
    return true;
}

void FakeServer::Conn::Write(const std::string& s) {
    if (ssl_)
        SSL_write(static_cast<SSL*>(ssl_), s.data(), static_cast<int>(s.size()));
    else
        (void)!::send(fd_, s.data(), s.size(), MSG_NOSIGNAL);
}

// ---- SMTP ------------------------------------------------------------------------------

namespace {

std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Takes the text from the first opening to the last closing character: "MAIL FROM:<x> SIZE=10"
// gives "x". The result is empty when either is missing, and also for "<>".
std::string Between(const std::string& s, char open, char close) {
    size_t a = s.find(open);
    size_t b = s.rfind(close);
    return a == std::string::npos || b == std::string::npos || b < a ? std::string() : s.substr(a + 1, b - a - 1);
}

}  // namespace

// Start() comes after mode_ is set, since the new thread may enter Serve at once and reads it
// there.
FakeSmtp::FakeSmtp(Mode mode, int port) : FakeServer(port), mode_(mode) { Start(); }
FakeSmtp::~FakeSmtp() { Stop(); }

std::vector<FakeSmtp::Mail> FakeSmtp::Mails() {
    std::lock_guard lock(mu_);
    return mails_;
}
std::vector<std::string> FakeSmtp::Commands() {
    std::lock_guard lock(mu_);
    return commands_;
}
bool FakeSmtp::WaitMails(size_t n, int timeoutMs) {
    std::unique_lock lock(mu_);
    // The condition is tested before the first wait, so mails that arrived earlier count towards
    // n. The result is false if there are still too few when the time is up.
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return mails_.size() >= n; });
}

void FakeSmtp::Serve(Conn& conn) {
    if (mode_ == Mode::ImplicitTls && !conn.StartTls()) return;
    conn.Write("220 fake ESMTP ready\r\n");
    Mail cur;
    // The credentials last for the whole connection, while cur is reset by each MAIL, so several
    // mails sent in one session carry the same login.
    std::string user, pass;
    std::string line;
    while (conn.ReadLine(line)) {
        {
            // Locked just for the append; holding the mutex while waiting for the client would
            // block Commands() and Mails().
            std::lock_guard lock(mu_);
            commands_.push_back(line);
        }
        std::string cmd = Upper(line.substr(0, line.find(' ')));
        if (cmd == "EHLO" || cmd == "HELO") {
            std::string r = "250-fake\r\n";
            if (mode_ == Mode::StartTls && !conn.Tls()) r += "250-STARTTLS\r\n";
            // In StartTls mode AUTH appears only once the session is encrypted, so the client has
            // to send EHLO again after the handshake to see it.
            if (conn.Tls() || mode_ == Mode::PlainOnly) r += "250-AUTH PLAIN\r\n";
            conn.Write(r + "250 8BITMIME\r\n");
        } else if (cmd == "STARTTLS" && mode_ == Mode::StartTls && !conn.Tls()) {
            conn.Write("220 go ahead\r\n");
            if (!conn.StartTls()) return;
        } else if (cmd == "AUTH") {
            // "AUTH PLAIN " is 11 characters long, and the rest is the client's initial response.
            // Without one the 334 prompt asks for it, and the answering line is not added to
            // commands_.
            std::string arg = line.size() > 11 ? line.substr(11) : "";
            if (arg.empty() || arg == "=") {
                conn.Write("334 \r\n");
                if (!conn.ReadLine(arg)) return;
            }
            std::string plain = utility::Base64Decode(arg).value_or("");
            // The decoded text is an identity, the user and the password, parted by NUL bytes. For
            // NUL "bob" NUL "pw", a is 0 and b is 4, which gives "bob" and "pw". Undecodable input
            // becomes empty and is refused for want of a NUL; otherwise every pair is accepted and
            // just recorded.
            size_t a = plain.find('\0');
            size_t b = a == std::string::npos ? a : plain.find('\0', a + 1);
            if (b == std::string::npos) {
                conn.Write("535 bad credentials\r\n");
                continue;
            }
            user = plain.substr(a + 1, b - a - 1);
            pass = plain.substr(b + 1);
            conn.Write("235 authenticated\r\n");
        } else if (cmd == "MAIL") {
            cur = Mail{};
            cur.from = Between(line, '<', '>');
            conn.Write("250 ok\r\n");
        } else if (cmd == "RCPT" && refuse_) {
            conn.Write("550 mailbox unavailable\r\n");
        } else if (cmd == "RCPT") {
            cur.rcpt.push_back(Between(line, '<', '>'));
            conn.Write("250 ok\r\n");
        } else if (cmd == "DATA") {
            conn.Write("354 go on\r\n");
            std::string data;
            while (conn.ReadLine(line) && line != ".") {
                // The sender doubles a leading dot so that no line of the mail looks like the
                // final "."; "..x" becomes ".x" again.
                if (line.starts_with("..")) line.erase(0, 1);
                data += line + "\r\n";
            }
            cur.data = data;
            cur.user = user;
            cur.pass = pass;
            cur.tls = conn.Tls();
            // The reply goes out before the mail is recorded, so a client can be finished before
            // Mails() shows it; WaitMails bridges that gap.
            conn.Write("250 queued\r\n");
            {
                std::lock_guard lock(mu_);
                mails_.push_back(cur);
            }
            cv_.notify_all();
        } else if (cmd == "QUIT") {
            conn.Write("221 bye\r\n");
            return;
        } else if (cmd == "RSET" || cmd == "NOOP") {
            conn.Write("250 ok\r\n");
        } else {
            conn.Write("502 not implemented\r\n");
        }
    }
}

// ---- IMAP ------------------------------------------------------------------------------

namespace {

// The arguments of a command: atoms and quoted strings.
std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        std::string w;
        if (s[i] == '"') {
            for (++i; i < s.size() && s[i] != '"'; ++i) {
                // A backslash is dropped and the character behind it taken as it is, so "x\"y" in
                // quotes gives x"y. A quoted empty string still yields a word, which keeps the
                // argument count right.
                if (s[i] == '\\' && i + 1 < s.size()) ++i;
                w += s[i];
            }
            ++i;
        } else {
            while (i < s.size() && s[i] != ' ') w += s[i++];
        }
        out.push_back(w);
    }
    return out;
}

}  // namespace

FakeImap::FakeImap(std::string user, std::string pass, std::vector<std::string> mails)
    : user_(std::move(user)), pass_(std::move(pass)), mails_(std::move(mails)) {
    Start();
}
FakeImap::~FakeImap() { Stop(); }

std::vector<std::pair<std::string, std::string>> FakeImap::Logins() {
    std::lock_guard lock(mu_);
    return logins_;
}

std::vector<int> FakeImap::Fetched() {
    std::lock_guard lock(mu_);
    return fetched_;
}

void FakeImap::Serve(Conn& conn) {
    if (!conn.StartTls()) return;
    conn.Write("* OK fake IMAP ready\r\n");
    bool authed = false;
    std::string line;
    while (conn.ReadLine(line)) {
        auto w = Words(line);
        if (w.size() < 2) {
            conn.Write("* BAD\r\n");
            continue;
        }
        const std::string& tag = w[0];
        std::string cmd = Upper(w[1]);
        if (cmd == "CAPABILITY") {
            conn.Write("* CAPABILITY IMAP4rev1\r\n" + tag + " OK done\r\n");
        } else if (cmd == "LOGIN") {
            // Assigned anew each time, so a failed LOGIN also ends an earlier successful one. The
            // attempt is recorded either way, with missing arguments as empty strings.
            authed = w.size() >= 4 && w[2] == user_ && w[3] == pass_;
            {
                std::lock_guard lock(mu_);
                logins_.push_back({w.size() >= 3 ? w[2] : "", w.size() >= 4 ? w[3] : ""});
            }
            conn.Write(tag +
                       (authed ? " OK logged in\r\n" : " NO [AUTHENTICATIONFAILED] invalid credentials\r\n"));
        } else if (cmd == "LOGOUT") {
            conn.Write("* BYE\r\n" + tag + " OK bye\r\n");
            return;
        } else if (!authed) {
            conn.Write(tag + " NO login first\r\n");
        } else if (cmd == "SELECT" || cmd == "EXAMINE") {
            if (w.size() < 3 || Upper(w[2]) != "INBOX") {
                conn.Write(tag + " NO no such mailbox\r\n");
                continue;
            }
            conn.Write("* " + std::to_string(mails_.size()) + " EXISTS\r\n* 0 RECENT\r\n* FLAGS (\\Seen)\r\n" +
                       "* OK [UIDVALIDITY 1] ok\r\n" + tag + " OK [READ-WRITE] selected\r\n");
        } else if (cmd == "FETCH" && w.size() >= 4) {
            int seq = std::atoi(w[2].c_str());
            if (seq < 1 || static_cast<size_t>(seq) > mails_.size()) {
                conn.Write(tag + " BAD no such message\r\n");
                continue;
            }
            // BODY.PEEK[] gets the same answer but is not recorded, which lets a test tell the two
            // apart.
            if (Upper(w[3]) == "BODY[]") {
                std::lock_guard lock(mu_);
                fetched_.push_back(seq);
            }
            // Sequence numbers start at 1. mails_ is filled before the thread starts and not
            // changed later, so it is read without the lock.
            const std::string& m = mails_[static_cast<size_t>(seq) - 1];
            // The number in braces is the exact byte count of the literal that follows, so the
            // client can take the mail whole, line breaks included.
            conn.Write("* " + std::to_string(seq) + " FETCH (BODY[] {" + std::to_string(m.size()) + "}\r\n" + m +
                       ")\r\n" + tag + " OK fetched\r\n");
        } else if (cmd == "NOOP") {
            conn.Write(tag + " OK\r\n");
        } else {
            conn.Write(tag + " BAD unknown\r\n");
        }
    }
}

std::string ApproveMailHost(int fakePort) {
    static constexpr const char* kAddress = "93.184.216.42";
    // Every other host resolves to an empty list. The lambda needs no capture because kAddress is
    // static.
    service::admin::RegisterEmail(std::make_shared<logic::admin::sEmail>([](const std::string& host) {
        return host == kApprovedMailHost ? std::vector<std::string>{kAddress} : std::vector<std::string>{};
    }));
    return std::string(kAddress) + ":2525:127.0.0.1:" + std::to_string(fakePort);
}

}  // namespace testsupport
