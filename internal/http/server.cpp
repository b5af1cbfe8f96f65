// The only translation unit that sees Beast and Asio (they cost seconds per unit to compile).
// clang-format off
#include <utility>  // before Asio: awaitable.hpp of Boost 1.74 needs std::exchange
// clang-format on

#include "internal/http/server.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "internal/http/worker_pool.h"

namespace http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

std::string_view ReasonPhrase(int status) {
    auto s = bhttp::obsolete_reason(static_cast<bhttp::status>(status));
    return std::string_view(s.data(), s.size());
}

namespace {

constexpr size_t kHeaderLimit = 64 * 1024;
constexpr std::chrono::seconds kIoTimeout{60};     // reading a body, writing a reply
constexpr std::chrono::seconds kLingerTimeout{2};  // draining an unread body before closing
constexpr size_t kLingerBytes = 16 * 1024 * 1024;

std::string Normalize(const asio::ip::address& a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped()) return a.to_v6().to_v4().to_string();
    return a.to_string();
}

std::string_view TrimView(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The client address: the peer, unless the peer is a trusted proxy; then the nearest
// untrusted address of X-Forwarded-For (read from the right), else X-Real-IP.
std::string ClientIpOf(const std::string& peer, const HeaderList& headers,
                       const std::vector<std::string>& trusted) {
    auto isTrusted = [&](std::string_view ip) {
        for (const auto& t : trusted)
            if (t == ip) return true;
        return false;
    };
    if (!isTrusted(peer)) return peer;
    std::vector<std::string> hops;
    for (const auto& [k, v] : headers) {
        if (!EqualsIgnoreCase(k, "X-Forwarded-For")) continue;
        std::string_view rest = v;
        while (!rest.empty()) {
            size_t comma = rest.find(',');
            std::string_view item = TrimView(rest.substr(0, comma));
            beast::error_code ec;
            auto a = asio::ip::make_address(std::string(item), ec);
            if (!ec) hops.push_back(Normalize(a));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    for (auto it = hops.rbegin(); it != hops.rend(); ++it)
        if (!isTrusted(*it)) return *it;
    if (!hops.empty()) return hops.front();
    for (const auto& [k, v] : headers) {
        if (!EqualsIgnoreCase(k, "X-Real-IP")) continue;
        beast::error_code ec;
        auto a = asio::ip::make_address(std::string(TrimView(v)), ec);
        if (!ec) return Normalize(a);
    }
    return peer;
}

// A malformed request (answered 400), as against a connection that ended or timed out.
bool IsParseError(const beast::error_code& ec) {
    return ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
           ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message;
}

bool SkippedHeader(std::string_view name) {
    return EqualsIgnoreCase(name, "Content-Length") || EqualsIgnoreCase(name, "Transfer-Encoding") ||
           EqualsIgnoreCase(name, "Connection");
}

// Header values never carry a line break into the reply.
void AppendClean(std::string& out, std::string_view v) {
    for (char c : v) out.push_back(c == '\r' || c == '\n' ? ' ' : c);
}

// Status line and headers of a reply (Beast parses requests; replies are written here).
std::string SerializeHead(const Response& rep, unsigned version, bool keepAlive, size_t length) {
    std::string out;
    out.reserve(256 + rep.Headers().size() * 48);
    out += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
    out += std::to_string(rep.Status());
    out += ' ';
    out += ReasonPhrase(rep.Status());
    out += "\r\n";
    bool typed = false;
    for (const auto& [k, v] : rep.Headers()) {
        if (SkippedHeader(k)) continue;
        if (EqualsIgnoreCase(k, "Content-Type")) typed = true;
        AppendClean(out, k);
        out += ": ";
        AppendClean(out, v);
        out += "\r\n";
    }
    if (!typed && length > 0) out += "Content-Type: text/plain; charset=utf-8\r\n";
    out += "Content-Length: ";
    out += std::to_string(length);
    out += "\r\n";
    if (version == 10 && keepAlive) out += "Connection: keep-alive\r\n";
    if (version != 10 && !keepAlive) out += "Connection: close\r\n";
    out += "\r\n";
    return out;
}

// A whole plain reply of the server's own ("413\n" and the like) that closes the connection.
std::string StatusReply(int status, unsigned version) {
    Response rep;
    rep.SetStatus(status);
    rep.SetHeader("Content-Type", "text/plain; charset=utf-8");
    std::string body = std::to_string(status) + "\n";
    return SerializeHead(rep, version, false, body.size()) + body;
}

// Closes a file descriptor when the coroutine frame holding it goes.
struct FileHandle {
    int fd = -1;
    ~FileHandle() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// g++ 12 pairs the coroutine frames' own operator new/delete of Asio's awaitables wrongly and
// warns about a mismatch that is not there.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

struct Server::Impl {
    explicit Impl(ServerOptions o)
        : opts(std::move(o)),
          router(opts.serverRoot),
          ioc(std::max(1, opts.ioThreads)),
          workers(std::max(1, opts.workerThreads)),
          acceptor(ioc) {}

    ServerOptions opts;
    Router router;
    asio::io_context ioc;
    WorkerPool workers;
    tcp::acceptor acceptor;
    std::vector<std::thread> threads;
    uint16_t port = 0;
    std::mutex mu;
    std::condition_variable cv;
    bool started = false;
    bool stopped = false;

    // One request between reading and writing. Lives in the connection's coroutine frame;
    // the coroutine waits while a worker uses it.
    struct Exchange {
        std::shared_ptr<Request> req;
        int fd = -1;
        unsigned version = 11;
        bool keepAlive = true;
        bool sent = false;    // the whole reply went out from the worker
        bool failed = false;  // the connection broke while writing
        std::string rest;     // what the socket did not take at once
    };

    // Runs the request's chain on a worker thread, which then writes a text reply itself when
    // the socket takes it at once (most replies) and runs the after-output hooks; the calling
    // coroutine resumes on its own executor to read the next request. (Takes a plain pointer:
    // g++ 12 destroys non-trivial temporaries of a co_await expression twice.)
    auto ServeOnWorkers(Exchange* x) {
        return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
            [this, x](auto handler) {
                workers.Post([this, x, handler = std::move(handler)]() mutable {
                    try {
                        router.Serve(*x->req);
                        if (x->req->Reply().FilePath().empty()) SendNow(*x);
                    } catch (const std::exception& e) {
                        spdlog::error("http: request failed outside its chain: {}", e.what());
                    }
                    std::shared_ptr<Request> done = x->sent && router.HasHooks() ? x->req : nullptr;
                    auto ex = asio::get_associated_executor(handler);
                    asio::post(ex, std::move(handler));  // x belongs to the coroutine from here on
                    if (done) router.RunHooks(done);
                });
            },
            asio::use_awaitable);
    }

    // Writes the reply without waiting: the bytes the socket does not take stay in x.rest for
    // the connection's coroutine. Nothing else uses the socket meanwhile.
    static void SendNow(Exchange& x) {
        Request& req = *x.req;
        Response& rep = req.Reply();
        bool head = req.Method() == "HEAD";
        std::string out = SerializeHead(rep, x.version, x.keepAlive, rep.BufferLength());
        if (!head) out += rep.Body();
        size_t off = 0;
        while (off < out.size()) {
            ssize_t n = ::send(x.fd, out.data() + off, out.size() - off, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                off += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                x.failed = true;
                return;
            }
        }
        if (off == out.size())
            x.sent = true;
        else
            x.rest = out.substr(off);
    }

    asio::awaitable<void> WriteStatusAndClose(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                              int status, unsigned version) {
        std::string bytes = StatusReply(status, version);
        beast::error_code ec;
        stream.expires_after(kIoTimeout);
        co_await asio::async_write(stream, asio::buffer(bytes),
                                   asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
        // Read and drop what the client still sends, so that closing does not reset the
        // connection before it has read the reply.
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream.expires_after(kLingerTimeout);
        size_t drained = 0;
        while (!ec && drained < kLingerBytes) {
            buffer.consume(buffer.size());
            drained += co_await stream.async_read_some(buffer.prepare(64 * 1024),
                                                       asio::redirect_error(asio::use_awaitable, ec));
        }
    }

    asio::awaitable<void> Session(tcp::socket socket) {
        beast::error_code ec;
        std::string peer;
        {
            auto ep = socket.remote_endpoint(ec);
            if (ec) co_return;
            peer = Normalize(ep.address());
        }
        beast::tcp_stream stream(std::move(socket));
        beast::flat_buffer buffer;
        for (;;) {
            bhttp::request_parser<bhttp::string_body> parser;
            parser.header_limit(kHeaderLimit);
            parser.body_limit(opts.clientMaxBodySize);
            stream.expires_after(std::chrono::seconds(std::max(1, opts.keepAliveTimeout)));
            co_await bhttp::async_read_header(stream, buffer, parser,
                                              asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                // A declared length over the limit already fails the header.
                if (ec == bhttp::error::body_limit)
                    co_await WriteStatusAndClose(stream, buffer, 413, 11);
                else if (ec == bhttp::error::header_limit)
                    co_await WriteStatusAndClose(stream, buffer, 431, 11);
                else if (IsParseError(ec))
                    co_await WriteStatusAndClose(stream, buffer, 400, 11);
                break;
            }
            unsigned version = parser.get().version();
            if (auto len = parser.content_length(); len && *len > opts.clientMaxBodySize) {
                co_await WriteStatusAndClose(stream, buffer, 413, version);
                break;
            }
            if (!parser.is_done()) {
                auto expect = parser.get()[bhttp::field::expect];
                if (beast::iequals(expect, "100-continue")) {
                    static const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
                    stream.expires_after(kIoTimeout);
                    co_await asio::async_write(stream, asio::buffer(cont),
                                               asio::redirect_error(asio::use_awaitable, ec));
                    if (ec) break;
                }
                stream.expires_after(kIoTimeout);
                co_await bhttp::async_read(stream, buffer, parser,
                                           asio::redirect_error(asio::use_awaitable, ec));
                if (ec == bhttp::error::body_limit) {
                    co_await WriteStatusAndClose(stream, buffer, 413, version);
                    break;
                }
                if (ec) {
                    if (IsParseError(ec)) co_await WriteStatusAndClose(stream, buffer, 400, version);
                    break;
                }
            }

            auto msg = parser.release();
            bool keepAlive = msg.keep_alive();
            auto req = std::make_shared<Request>();
            {
                Request::Init in;
                in.method = std::string(msg.method_string());
                in.target = std::string(msg.target());
                in.version = static_cast<int>(version);
                in.headers.reserve(std::distance(msg.begin(), msg.end()));
                for (const auto& f : msg) in.headers.emplace_back(f.name_string(), f.value());
                in.body = std::move(msg.body());
                in.remoteAddr = peer;
                in.clientIp = ClientIpOf(peer, in.headers, opts.trustedProxies);
                req->Assign(std::move(in));
            }
            Exchange x;
            x.req = std::move(req);
            x.fd = stream.socket().native_handle();
            x.version = version;
            x.keepAlive = keepAlive;
            stream.expires_never();
            co_await ServeOnWorkers(&x);
            if (x.failed) break;
            if (!x.sent) {
                stream.expires_after(kIoTimeout);
                if (!x.rest.empty())
                    co_await asio::async_write(stream, asio::buffer(x.rest),
                                               asio::redirect_error(asio::use_awaitable, ec));
                else
                    co_await WriteReply(stream, x.req.get(), version, keepAlive, ec);
                if (router.HasHooks()) workers.Post([this, r = x.req] { router.RunHooks(r); });
            }
            if (ec || !keepAlive) break;
        }
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    }

    // A file reply (or a text reply when the file went away), written from the I/O thread in
    // chunks.
    asio::awaitable<void> WriteReply(beast::tcp_stream& stream, Request* req, unsigned version,
                                     bool keepAlive, beast::error_code& ec) {
        Response& rep = req->Reply();
        bool head = req->Method() == "HEAD";
        stream.expires_after(kIoTimeout);
        FileHandle file;
        struct stat st {};
        if (!rep.FilePath().empty()) file.fd = ::open(rep.FilePath().c_str(), O_RDONLY | O_CLOEXEC);
        if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            rep.ClearBuffer();
            rep.SetStatus(404);
            rep.SetHeader("Content-Type", "text/plain; charset=utf-8");
            std::string bytes = SerializeHead(rep, version, keepAlive, 4) + (head ? "" : "404\n");
            co_await asio::async_write(stream, asio::buffer(bytes),
                                       asio::redirect_error(asio::use_awaitable, ec));
            co_return;
        }
        std::string headBytes = SerializeHead(rep, version, keepAlive, static_cast<size_t>(st.st_size));
        co_await asio::async_write(stream, asio::buffer(headBytes),
                                   asio::redirect_error(asio::use_awaitable, ec));
        if (ec || head) co_return;
        std::vector<char> chunk(64 * 1024);
        for (off_t left = st.st_size; left > 0;) {
            ssize_t n =
                ::read(file.fd, chunk.data(), std::min<size_t>(chunk.size(), static_cast<size_t>(left)));
            if (n <= 0) {
                ec = asio::error::broken_pipe;  // the file shrank: the length sent cannot be kept
                co_return;
            }
            stream.expires_after(kIoTimeout);
            co_await asio::async_write(stream, asio::buffer(chunk.data(), static_cast<size_t>(n)),
                                       asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
            left -= n;
        }
    }

    asio::awaitable<void> Accept() {
        for (;;) {
            beast::error_code ec;
            tcp::socket socket(asio::make_strand(ioc));
            co_await acceptor.async_accept(socket, asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                if (!acceptor.is_open() || ec == asio::error::operation_aborted) co_return;
                // Out of descriptors and the like: give the running connections a moment.
                asio::steady_timer t(ioc, std::chrono::milliseconds(50));
                co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
                continue;
            }
            socket.set_option(tcp::no_delay(true), ec);
            auto ex = socket.get_executor();
            asio::co_spawn(ex, Session(std::move(socket)), asio::detached);
        }
    }
};

#pragma GCC diagnostic pop

Server::Server(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Server::~Server() { Stop(); }

Router& Server::Routes() { return impl_->router; }

void Server::Start() {
    Impl& s = *impl_;
    const std::string& addr = s.opts.address;
    size_t colon = addr.rfind(':');
    if (colon == std::string::npos)
        throw std::runtime_error("server.address must be host:port, got \"" + addr + "\"");
    std::string host = addr.substr(0, colon);
    std::string portText = addr.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) host = "0.0.0.0";
    unsigned long port = 0;
    try {
        size_t used = 0;
        port = std::stoul(portText, &used);
        if (used != portText.size() || port > 65535) throw std::out_of_range("port");
    } catch (const std::exception&) {
        throw std::runtime_error("server.address has no valid port: \"" + addr + "\"");
    }
    beast::error_code ec;
    auto ip = asio::ip::make_address(host, ec);
    if (ec) throw std::runtime_error("server.address has no valid host: \"" + addr + "\"");
    tcp::endpoint ep(ip, static_cast<uint16_t>(port));
    s.acceptor.open(ep.protocol(), ec);
    if (!ec) s.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) s.acceptor.bind(ep, ec);
    if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) throw std::runtime_error("cannot listen on " + addr + ": " + ec.message());
    s.port = s.acceptor.local_endpoint().port();

    s.router.Freeze();
    asio::co_spawn(s.ioc, s.Accept(), asio::detached);
    for (int i = 0; i < std::max(1, s.opts.ioThreads); ++i) s.threads.emplace_back([&s] { s.ioc.run(); });
    std::lock_guard lk(s.mu);
    s.started = true;
}

uint16_t Server::Port() const { return impl_->port; }

void Server::Wait() {
    Impl& s = *impl_;
    std::unique_lock lk(s.mu);
    s.cv.wait(lk, [&] { return s.stopped; });
}

void Server::Stop() {
    Impl& s = *impl_;
    {
        std::lock_guard lk(s.mu);
        if (s.stopped) return;
        s.stopped = true;
    }
    s.ioc.stop();
    for (auto& t : s.threads)
        if (t.joinable()) t.join();
    s.threads.clear();
    s.workers.Stop();
    beast::error_code ec;
    s.acceptor.close(ec);
    s.cv.notify_all();
}

}  // namespace http
