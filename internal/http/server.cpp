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
#include <boost/asio/signal_set.hpp>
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
#include <csignal>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <optional>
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

// What the read buffer may hold beyond the header limit: a chunk-size line with its extensions,
// trailers, the start of a pipelined request.
constexpr size_t kBufferMargin = 16 * 1024;
constexpr std::chrono::seconds kLingerTimeout{2};  // draining an unread body before closing
constexpr size_t kLingerBytes = 16 * 1024 * 1024;
constexpr std::chrono::milliseconds kBudgetWait{20};  // a large body's wait for room in the budget
constexpr size_t kStreamKeep = 1024 * 1024;  // a stream's write buffer kept between pieces

std::string Normalize(const asio::ip::address& a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped()) return a.to_v6().to_v4().to_string();
    return a.to_string();
}

std::string_view TrimView(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The client address: the peer, unless the peer is a trusted proxy; then X-Forwarded-For is
// walked from the right over trusted hops to the nearest untrusted one. An entry that is not an
// address ends the walk: what lies left of it was written by someone unknown, so the client is
// the last hop that parsed (the peer when none did). Without X-Forwarded-For, X-Real-IP.
std::string ClientIpOf(const std::string& peer, const HeaderList& headers,
                       const std::vector<std::string>& trusted) {
    auto isTrusted = [&](std::string_view ip) {
        for (const auto& t : trusted)
            if (t == ip) return true;
        return false;
    };
    if (!isTrusted(peer)) return peer;
    std::vector<std::string_view> entries;
    for (const auto& [k, v] : headers) {
        if (!EqualsIgnoreCase(k, "X-Forwarded-For")) continue;
        std::string_view rest = v;
        while (true) {
            size_t comma = rest.find(',');
            entries.push_back(TrimView(rest.substr(0, comma)));
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    if (!entries.empty()) {
        std::string last = peer;
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            beast::error_code ec;
            auto a = asio::ip::make_address(std::string(*it), ec);
            if (ec) return last;
            last = Normalize(a);
            if (!isTrusted(last)) return last;
        }
        return last;
    }
    for (const auto& [k, v] : headers) {
        if (!EqualsIgnoreCase(k, "X-Real-IP")) continue;
        beast::error_code ec;
        auto a = asio::ip::make_address(std::string(TrimView(v)), ec);
        if (!ec) return Normalize(a);
    }
    return peer;
}

// Why a request head cannot be served (answered 400 and the connection closed), empty when it
// can: a target that is not a path, HTTP/1.1 without exactly one Host, a transfer coding other
// than chunked or any coding in HTTP/1.0 (a body framed in a way this server does not read
// would be taken for the next request).
template <class Fields>
std::string_view BadHead(const Fields& head, std::string_view target, unsigned version) {
    if (target.empty() || target.front() != '/') return "target";
    size_t hosts = 0, codings = 0;
    bool coded = false;
    for (const auto& f : head) {
        if (f.name() == bhttp::field::host) ++hosts;
        if (f.name() != bhttp::field::transfer_encoding) continue;
        coded = true;
        std::string_view v(f.value().data(), f.value().size());
        while (true) {
            size_t comma = v.find(',');
            std::string_view item = TrimView(v.substr(0, comma));
            if (!item.empty()) {
                if (!EqualsIgnoreCase(item, "chunked")) return "transfer coding";
                ++codings;
            }
            if (comma == std::string_view::npos) break;
            v.remove_prefix(comma + 1);
        }
    }
    if (coded && codings != 1) return "transfer coding";
    // HTTP/1.0 has no chunked coding: such a message cannot be framed (RFC 9112, 6.1).
    if (coded && version < 11) return "transfer coding";
    if (hosts > 1 || (version >= 11 && hosts == 0)) return "host";
    return {};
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
// `length` absent: a body made as it is written, chunked in HTTP/1.1 (HTTP/1.0 has no chunks:
// the body ends with the connection, which the caller then closes).
std::string SerializeHead(const Response& rep, unsigned version, bool keepAlive, std::optional<size_t> length) {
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
    if (!typed && (!length || *length > 0)) out += "Content-Type: text/plain; charset=utf-8\r\n";
    if (length) {
        out += "Content-Length: ";
        out += std::to_string(*length);
        out += "\r\n";
    } else if (version != 10) {
        out += "Transfer-Encoding: chunked\r\n";
    }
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
          acceptStrand(asio::make_strand(ioc)),
          acceptor(acceptStrand) {}

    ServerOptions opts;
    Router router;
    // The open connections, so that a shutdown can close the idle ones and wait for the rest.
    // (Before the I/O context: destroying it ends the connections' coroutines, which leave here.)
    struct SessionEntry {
        asio::any_io_executor ex;
        beast::tcp_stream* stream;
        bool busy;  // between a request's head and the end of its reply
    };
    std::mutex sessionsMu;
    std::condition_variable sessionsCv;
    std::map<uint64_t, SessionEntry> sessions;
    uint64_t nextSession = 0;
    std::atomic<bool> draining{false};
    std::atomic<size_t> bodyBytes{0};  // request bodies held now
    asio::io_context ioc;
    WorkerPool workers;
    asio::strand<asio::io_context::executor_type> acceptStrand;
    tcp::acceptor acceptor;
    std::vector<std::thread> threads;
    uint16_t port = 0;
    std::mutex mu;
    std::condition_variable cv;
    bool started = false;
    bool stopped = false;
    std::unique_ptr<asio::signal_set> signals;  // SIGTERM and SIGINT, once caught

    std::chrono::seconds IoTimeout() const { return std::chrono::seconds(std::max(1, opts.bodyReadTimeout)); }

    // Takes `n` bytes of the body budget; false (nothing taken) when they do not fit. A large
    // body leaves the reserve to small ones.
    bool ReserveBody(size_t n, bool small) {
        size_t limit = opts.maxBodyBytesInFlight;
        if (!small) limit -= std::min(limit, opts.bodyReserveBytes);
        size_t cur = bodyBytes.load();
        do {
            if (n > limit || cur > limit - n) return false;
        } while (!bodyBytes.compare_exchange_weak(cur, cur + n));
        return true;
    }

    // Gives back a body reservation when the request is done with.
    struct BodyBudget {
        Impl* s;
        size_t n = 0;
        void Release() {
            s->bodyBytes -= n;
            n = 0;
        }
        ~BodyBudget() { Release(); }
    };

    void SetBusy(uint64_t id, bool busy) {
        std::lock_guard lk(sessionsMu);
        if (auto it = sessions.find(id); it != sessions.end()) it->second.busy = busy;
    }

    // One request between reading and writing. Lives in the connection's coroutine frame;
    // the coroutine waits while a worker uses it.
    struct Exchange {
        std::shared_ptr<Request> req;
        int fd = -1;
        unsigned version = 11;
        bool keepAlive = true;
        BodyBudget* budget = nullptr;  // the body's share of the budget
        bool sent = false;             // the whole reply went out from the worker
        bool failed = false;           // the connection broke while writing
        std::string rest;              // what the socket did not take at once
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
                        // The chain is done with the body: its bytes leave the budget before
                        // the reply goes out, so the client's next body never finds them there.
                        if (x->budget) x->budget->Release();
                        if (draining) x->keepAlive = false;
                        if (x->req->Reply().FilePath().empty() && !x->req->Reply().Streamed()) SendNow(*x);
                    } catch (const std::exception& e) {
                        spdlog::error("http: request failed outside its chain: {}", e.what());
                    }
                    std::shared_ptr<Request> done =
                        x->sent && (router.HasHooks() || x->req->HasAfterDelivery()) ? x->req : nullptr;
                    auto ex = asio::get_associated_executor(handler);
                    asio::post(ex, std::move(handler));  // x belongs to the coroutine from here on
                    if (done) {
                        done->RunAfterDelivery();
                        router.RunHooks(done);
                    }
                });
            },
            asio::use_awaitable);
    }

    // Makes the next piece of a streamed body on a worker thread (a piece reads the database);
    // `more` is what the stream answered, `failed` whether it threw.
    auto PieceOnWorkers(const Response::Pieces* next, std::string* out, bool* more, bool* failed) {
        return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
            [this, next, out, more, failed](auto handler) {
                workers.Post([next, out, more, failed, handler = std::move(handler)]() mutable {
                    try {
                        *more = (*next)(*out);
                    } catch (const std::exception& e) {
                        spdlog::error("http: a streamed reply failed after its head was sent: {}", e.what());
                        *failed = true;
                    } catch (...) {
                        spdlog::error("http: a streamed reply failed after its head was sent");
                        *failed = true;
                    }
                    auto ex = asio::get_associated_executor(handler);
                    asio::post(ex, std::move(handler));
                });
            },
            asio::use_awaitable);
    }

    // Reads up to `size` bytes of a file on a worker thread (a disk read never holds an I/O
    // thread); the result is the count read, 0 at the end, negative on an error.
    auto ReadOnWorkers(int fd, char* data, size_t size, ssize_t* got) {
        return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
            [this, fd, data, size, got](auto handler) {
                workers.Post([fd, data, size, got, handler = std::move(handler)]() mutable {
                    ssize_t n;
                    do {
                        n = ::read(fd, data, size);
                    } while (n < 0 && errno == EINTR);
                    *got = n;
                    auto ex = asio::get_associated_executor(handler);
                    asio::post(ex, std::move(handler));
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

    // Reads the rest of a body, counting the bytes held against the budget as they arrive;
    // answers 0 when it is whole, the status to answer, or -1 to close without a reply (the
    // connection ended, or it sent nothing for bodyStallTimeout).
    asio::awaitable<int> ReadBody(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                  bhttp::request_parser<bhttp::string_body>& parser, BodyBudget& budget,
                                  boost::optional<std::uint64_t> announced) {
        beast::error_code ec;
        const bool small = announced && *announced <= ServerOptions::kSmallBodyBytes;
        const auto deadline = std::chrono::steady_clock::now() + IoTimeout();
        const auto stall = std::chrono::seconds(std::max(1, opts.bodyStallTimeout));
        while (!parser.is_done()) {
            auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) co_return -1;
            stream.expires_after(std::min<std::chrono::steady_clock::duration>(left, stall));
            co_await bhttp::async_read_some(stream, buffer, parser,
                                            asio::redirect_error(asio::use_awaitable, ec));
            if (ec == bhttp::error::body_limit) co_return 413;
            if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow) co_return 431;
            if (ec) co_return IsParseError(ec) ? 400 : -1;
            size_t held = parser.get().body().size();
            if (held <= budget.n) continue;
            size_t more = held - budget.n;
            while (!ReserveBody(more, small)) {
                // A small body past the whole budget is refused; a large one waits for room.
                if (small || std::chrono::steady_clock::now() + kBudgetWait >= deadline) co_return 503;
                asio::steady_timer t(stream.get_executor(), kBudgetWait);
                co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            }
            budget.n += more;
        }
        co_return 0;
    }

    asio::awaitable<void> WriteStatusAndClose(beast::tcp_stream& stream, int status, unsigned version) {
        std::string bytes = StatusReply(status, version);
        beast::error_code ec;
        stream.expires_after(IoTimeout());
        co_await asio::async_write(stream, asio::buffer(bytes),
                                   asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
        // Read and drop what the client still sends, so that closing does not reset the
        // connection before it has read the reply.
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream.expires_after(kLingerTimeout);
        std::vector<char> sink(16 * 1024);
        size_t drained = 0;
        while (!ec && drained < kLingerBytes)
            drained += co_await stream.async_read_some(asio::buffer(sink),
                                                       asio::redirect_error(asio::use_awaitable, ec));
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
        uint64_t id;
        {
            std::lock_guard lk(sessionsMu);
            id = nextSession++;
            sessions.emplace(id, SessionEntry{stream.get_executor(), &stream, false});
        }
        struct Leave {
            Impl* s;
            uint64_t id;
            ~Leave() {
                std::lock_guard lk(s->sessionsMu);
                s->sessions.erase(id);
                s->sessionsCv.notify_all();
            }
        } leave{this, id};
        co_await Serve(stream, peer, id);
        stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    }

    asio::awaitable<void> Serve(beast::tcp_stream& stream, const std::string& peer, uint64_t id) {
        beast::error_code ec;
        // Bounded: a chunk-size line with endless extensions or endless trailers fails the read
        // instead of growing the buffer.
        beast::flat_buffer buffer(opts.maxHeaderBytes + kBufferMargin);
        while (!draining) {
            bhttp::request_parser<bhttp::string_body> parser;
            parser.header_limit(
                static_cast<std::uint32_t>(std::min<size_t>(opts.maxHeaderBytes, UINT32_MAX)));
            parser.body_limit(opts.clientMaxBodySize);
            stream.expires_after(std::chrono::seconds(std::max(1, opts.keepAliveTimeout)));
            co_await bhttp::async_read_header(stream, buffer, parser,
                                              asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                // A declared length over the limit already fails the header.
                if (ec == bhttp::error::body_limit)
                    co_await WriteStatusAndClose(stream, 413, 11);
                else if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow)
                    co_await WriteStatusAndClose(stream, 431, 11);
                else if (IsParseError(ec))
                    co_await WriteStatusAndClose(stream, 400, 11);
                co_return;
            }
            SetBusy(id, true);
            unsigned version = parser.get().version();
            std::string_view target(parser.get().target().data(), parser.get().target().size());
            if (!BadHead(parser.get(), target, version).empty()) {
                co_await WriteStatusAndClose(stream, 400, version);
                co_return;
            }
            auto len = parser.content_length();
            if (len && *len > opts.clientMaxBodySize) {
                co_await WriteStatusAndClose(stream, 413, version);
                co_return;
            }
            BodyBudget budget{this};
            if (!parser.is_done()) {
                auto expect = parser.get()[bhttp::field::expect];
                if (beast::iequals(expect, "100-continue")) {
                    static const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
                    stream.expires_after(IoTimeout());
                    co_await asio::async_write(stream, asio::buffer(cont),
                                               asio::redirect_error(asio::use_awaitable, ec));
                    if (ec) co_return;
                }
                int status = co_await ReadBody(stream, buffer, parser, budget, len);
                if (status != 0) {
                    if (status > 0) co_await WriteStatusAndClose(stream, status, version);
                    co_return;
                }
            }

            auto msg = parser.release();
            bool keepAlive = msg.keep_alive() && !draining;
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
                in.limits = opts.params;
                req->Assign(std::move(in));
            }
            Exchange x;
            x.req = std::move(req);
            x.fd = stream.socket().native_handle();
            x.version = version;
            x.keepAlive = keepAlive;
            x.budget = &budget;
            stream.expires_never();
            co_await ServeOnWorkers(&x);
            if (x.failed) co_return;
            if (!x.sent) {
                stream.expires_after(IoTimeout());
                if (!x.rest.empty())
                    co_await asio::async_write(stream, asio::buffer(x.rest),
                                               asio::redirect_error(asio::use_awaitable, ec));
                else if (x.req->Reply().Streamed())
                    co_await WriteStream(stream, x.req.get(), version, x.keepAlive, ec);
                else
                    co_await WriteReply(stream, x.req.get(), version, x.keepAlive, ec);
                const bool delivered = !ec && x.req->HasAfterDelivery();
                if (router.HasHooks() || delivered)
                    workers.Post([this, r = x.req, delivered] {
                        if (delivered) r->RunAfterDelivery();
                        router.RunHooks(r);
                    });
            }
            if (ec || !x.keepAlive) co_return;
            SetBusy(id, false);
        }
    }

    // A streamed reply: its pieces made on the workers and written from the I/O thread, each
    // as one chunk (HTTP/1.0: as they are, the connection closed after the last). A piece that
    // fails ends the connection without the last chunk, so the client cannot take the part for
    // the whole.
    asio::awaitable<void> WriteStream(beast::tcp_stream& stream, Request* req, unsigned version,
                                      bool& keepAlive, beast::error_code& ec) {
        Response& rep = req->Reply();
        const bool chunked = version != 10;
        if (!chunked) keepAlive = false;
        std::string bytes = SerializeHead(rep, version, keepAlive, std::nullopt);
        if (req->Method() == "HEAD") {
            co_await asio::async_write(stream, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, ec));
            co_return;
        }
        std::string piece;
        for (bool more = true; more;) {
            piece.clear();
            bool failed = false;
            co_await PieceOnWorkers(&rep.Streamed(), &piece, &more, &failed);
            if (failed) {
                ec = asio::error::connection_aborted;
                break;
            }
            rep.CountStreamed(piece.size());
            if (chunked && !piece.empty()) {
                char size[24];
                int n = std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                bytes.append(size, static_cast<size_t>(n));
                bytes += piece;
                bytes += "\r\n";
            } else {
                bytes += piece;
            }
            if (!more && chunked) bytes += "0\r\n\r\n";
            stream.expires_after(IoTimeout());
            co_await asio::async_write(stream, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, ec));
            if (ec) break;
            bytes.clear();
            // The buffers of a large piece are not kept between pieces.
            if (bytes.capacity() > kStreamKeep) std::string().swap(bytes);
            if (piece.capacity() > kStreamKeep) std::string().swap(piece);
        }
        if (ec) keepAlive = false;
    }

    // A file reply (or a text reply when the file went away), written from the I/O thread in
    // chunks read on the workers.
    asio::awaitable<void> WriteReply(beast::tcp_stream& stream, Request* req, unsigned version,
                                     bool keepAlive, beast::error_code& ec) {
        Response& rep = req->Reply();
        bool head = req->Method() == "HEAD";
        stream.expires_after(IoTimeout());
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
            ssize_t n = 0;
            co_await ReadOnWorkers(file.fd, chunk.data(),
                                   std::min<size_t>(chunk.size(), static_cast<size_t>(left)), &n);
            if (n <= 0) {
                ec = asio::error::broken_pipe;  // the file shrank: the length sent cannot be kept
                co_return;
            }
            stream.expires_after(IoTimeout());
            co_await asio::async_write(stream, asio::buffer(chunk.data(), static_cast<size_t>(n)),
                                       asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
            left -= n;
        }
    }

    // A connection past the most open ones: a 503 it can read (what it sent is drained for a
    // moment, so that closing does not reset the reply away), then closed. Past a few such
    // refusals at once, closed at once.
    std::atomic<int> refusing{0};
    asio::awaitable<void> RefuseBusy(tcp::socket socket) {
        beast::tcp_stream stream(std::move(socket));
        co_await WriteStatusAndClose(stream, 503, 11);
        --refusing;
    }

    size_t OpenSessions() {
        std::lock_guard lk(sessionsMu);
        return sessions.size();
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
            if (draining) {
                socket.close(ec);
                continue;
            }
            if (OpenSessions() >= opts.maxConnections) {
                if (refusing.fetch_add(1) >= 64) {
                    --refusing;
                    socket.close(ec);
                } else {
                    auto ex = socket.get_executor();
                    asio::co_spawn(ex, RefuseBusy(std::move(socket)), asio::detached);
                }
                continue;
            }
            socket.set_option(tcp::no_delay(true), ec);
            auto ex = socket.get_executor();
            asio::co_spawn(ex, Session(std::move(socket)), asio::detached);
        }
    }

    void Shutdown(std::chrono::milliseconds drain) {
        if (draining.exchange(true)) return;
        asio::post(acceptStrand, [this] {
            beast::error_code ec;
            acceptor.close(ec);
        });
        std::unique_lock lk(sessionsMu);
        // Idle connections close now, each on its own strand.
        for (auto& [id, e] : sessions) {
            if (e.busy) continue;
            asio::post(e.ex, [this, id = id] {
                std::lock_guard inner(sessionsMu);
                auto it = sessions.find(id);
                if (it == sessions.end() || it->second.busy) return;
                beast::error_code ec;
                it->second.stream->socket().cancel(ec);
            });
        }
        sessionsCv.wait_for(lk, drain, [&] { return sessions.empty(); });
        if (!sessions.empty())
            spdlog::warn("http: {} connections still open after the drain time", sessions.size());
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
    asio::co_spawn(s.acceptStrand, s.Accept(), asio::detached);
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

void Server::Shutdown(std::chrono::milliseconds drain) {
    impl_->Shutdown(drain);
    Stop();
}

void Server::CatchSignals() {
    Impl& s = *impl_;
    if (!s.signals) s.signals = std::make_unique<asio::signal_set>(s.ioc, SIGTERM, SIGINT);
}

void Server::ServeUntilSignal() {
    Impl& s = *impl_;
    CatchSignals();  // a signal caught before this wait is kept for it
    std::promise<int> got;
    s.signals->async_wait([&got](const beast::error_code& ec, int sig) { got.set_value(ec ? 0 : sig); });
    int sig = got.get_future().get();
    spdlog::info("http: signal {}: draining requests in flight (at most {} s)", sig, s.opts.drainTimeout);
    Shutdown(std::chrono::seconds(std::max(0, s.opts.drainTimeout)));
}

}  // namespace http
