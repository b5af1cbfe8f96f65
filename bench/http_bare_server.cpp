// The baseline of bench/http_greeting.sh: a minimal Beast server with the same shape as the
// system's (C++20 coroutines, one I/O context, N threads, keep-alive) that answers every
// request with the bytes the system answers GET "/" with, and does nothing else.
//   bench_http_bare_server <port> <threads>
// clang-format off
#include <utility>  // before Asio: awaitable.hpp of Boost 1.74 needs std::exchange
// clang-format on

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// Answers every HTTP/1 request on a loopback port with one fixed greeting. Accept gives each
// connection a strand and a detached Session, which reads and replies in turn until an error or a
// request that ends keep-alive. The pool threads in main all run the one io_context.
asio::awaitable<void> Session(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    // Lives across requests because a read may take in bytes of the next pipelined request, which
    // the following async_read must find here.
    beast::flat_buffer buffer;
    beast::error_code ec;
    for (;;) {
        bhttp::request<bhttp::string_body> req;
        // Set once a round, so the 60 s cover both the wait for a request and its reply; an idle
        // kept-alive connection ends here through ec.
        stream.expires_after(std::chrono::seconds(60));
        co_await bhttp::async_read(stream, buffer, req, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
        bhttp::response<bhttp::string_body> res{bhttp::status::ok, req.version()};
        res.set("Vary", "Origin");
        res.set("Access-Control-Max-Age", "3628800");
        res.set("Access-Control-Allow-Methods", "GET,PUT,POST,DELETE,PATCH,HEAD,CONNECT,OPTIONS,TRACE");
        res.set("Access-Control-Allow-Headers",
                "Origin,Content-Type,Accept,User-Agent,Cookie,Authorization,X-Auth-Token,X-Requested-With");
        res.set("Content-Type", "text/plain; charset=utf-8");
        res.body() = "Welcome to tarvo!";
        res.keep_alive(req.keep_alive());
        // Needs the finished body: it derives Content-Length from it, 17 for this text.
        res.prepare_payload();
        co_await bhttp::async_write(stream, res, asio::redirect_error(asio::use_awaitable, ec));
        if (ec || !res.keep_alive()) break;
    }
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

asio::awaitable<void> Accept(asio::io_context& ioc, tcp::acceptor& acceptor) {
    for (;;) {
        beast::error_code ec;
        // A strand for each connection: with several threads in run(), it keeps one session's
        // steps from running at the same time.
        tcp::socket socket(asio::make_strand(ioc));
        co_await acceptor.async_accept(socket, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) continue;
        socket.set_option(tcp::no_delay(true), ec);
        auto ex = socket.get_executor();
        asio::co_spawn(ex, Session(std::move(socket)), asio::detached);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <port> <threads>\n", argv[0]);
        return 2;
    }
    // atoi answers 0 for text without digits, so "0" or "abc" still gives one thread.
    int threads = std::max(1, std::atoi(argv[2]));
    asio::io_context ioc(threads);
    tcp::acceptor acceptor(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                              static_cast<unsigned short>(std::atoi(argv[1]))));
    // Spawned before the threads start, since run() returns at once on a context without work. The
    // acceptor is passed by reference and outlives the loop because main stays in join.
    asio::co_spawn(ioc, Accept(ioc, acceptor), asio::detached);
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) pool.emplace_back([&] { ioc.run(); });
    for (auto& t : pool) t.join();
}
