#include "app/service/redisservice/pool.h"
#include "app/service/redisservice/refused.h"

#include <hiredis.h>
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "utility/cfgutil/cfgutil.h"
#include "utility/logger.h"

namespace redisservice {
namespace {

struct timeval Tv(int ms) {
    struct timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return tv;
}

Reply Convert(const redisReply* r) {
    Reply out;
    switch (r->type) {
        case REDIS_REPLY_STATUS:
            out.type = Reply::Type::Status;
            out.str.assign(r->str, r->len);
            break;
        case REDIS_REPLY_ERROR:
            out.type = Reply::Type::Error;
            out.str.assign(r->str, r->len);
            break;
        case REDIS_REPLY_STRING:
            out.type = Reply::Type::String;
            out.str.assign(r->str, r->len);
            break;
        case REDIS_REPLY_INTEGER:
            out.type = Reply::Type::Integer;
            out.integer = r->integer;
            break;
        case REDIS_REPLY_ARRAY:
            out.type = Reply::Type::Array;
            out.elements.reserve(r->elements);
            for (size_t i = 0; i < r->elements; ++i) out.elements.push_back(Convert(r->element[i]));
            break;
        default:
            out.type = Reply::Type::Nil;
            break;
    }
    return out;
}

// Owns one hiredis connection.
struct Conn {
    redisContext* c = nullptr;
    ~Conn() {
        if (c) redisFree(c);
    }
};

std::string ConnError(const redisContext* c, const char* what) {
    return std::string("redis ") + what + ": " + (c && c->errstr[0] ? c->errstr : "connection failed");
}

}  // namespace

std::optional<std::string> Reply::Text() const {
    switch (type) {
        case Type::String:
        case Type::Status:
            return str;
        case Type::Integer:
            return std::to_string(integer);
        default:
            return std::nullopt;
    }
}

struct Pool::Impl {
    Options opt;
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::unique_ptr<Conn>> idle;
    int open = 0;  // idle and lent out

    std::unique_ptr<Conn> Connect() {
        auto conn = std::make_unique<Conn>();
        // Through a local server's socket no TCP stack on either side; a missing socket fails
        // like a refused connection, naming the socket.
        bool local = !opt.socket.empty();
        conn->c = local ? redisConnectUnixWithTimeout(opt.socket.c_str(), Tv(opt.connectTimeoutMs))
                        : redisConnectWithTimeout(opt.host.c_str(), opt.port, Tv(opt.connectTimeoutMs));
        if (!conn->c || conn->c->err)
            throw RedisError(ConnError(conn->c, local ? ("connect " + opt.socket).c_str() : "connect"));
        redisSetTimeout(conn->c, Tv(opt.commandTimeoutMs));
        if (!local) redisEnableKeepAlive(conn->c);  // TCP's: it fails on a Unix socket, marking the connection
        if (!opt.password.empty()) Setup(*conn, {"AUTH", opt.password});
        if (opt.db != 0) Setup(*conn, {"SELECT", std::to_string(opt.db)});
        return conn;
    }

    void Setup(Conn& conn, const std::vector<std::string>& argv) {
        std::vector<const char*> p;
        std::vector<size_t> l;
        for (const auto& a : argv) {
            p.push_back(a.data());
            l.push_back(a.size());
        }
        auto* r = static_cast<redisReply*>(redisCommandArgv(conn.c, static_cast<int>(p.size()), p.data(), l.data()));
        if (!r) throw RedisError(ConnError(conn.c, argv[0].c_str()));
        Reply rep = Convert(r);
        freeReplyObject(r);
        if (rep.IsError()) throw RedisError("redis " + argv[0] + ": " + rep.str);
    }

    // An idle connection has nothing to read unless the server closed it.
    static bool Stale(const Conn& c) {
        struct pollfd p {};
        p.fd = c.c->fd;
        p.events = POLLIN;
        return ::poll(&p, 1, 0) != 0;
    }

    // The lock covers only the list and the count: the check of an idle connection and the
    // close of a stale one are made outside it.
    std::unique_ptr<Conn> Acquire() {
        {
            std::unique_lock lk(mu);
            bool ready = cv.wait_for(lk, std::chrono::milliseconds(opt.commandTimeoutMs),
                                     [&] { return !idle.empty() || open < opt.poolSize; });
            if (!ready) throw RedisError("redis pool: no free connection");
            if (!idle.empty()) {
                auto c = std::move(idle.back());
                idle.pop_back();
                lk.unlock();
                if (!Stale(*c)) return c;
                // Closed by the server (restart, idle time-out): a new one takes its place in
                // the count.
            } else {
                ++open;
            }
        }
        try {
            return Connect();
        } catch (...) {
            Drop();
            throw;
        }
    }

    void Drop() {
        {
            std::lock_guard lk(mu);
            --open;
        }
        cv.notify_one();
    }

    // A connection that failed (or carries an error) is closed, never reused.
    void Release(std::unique_ptr<Conn> c) {
        if (!c || c->c->err) {
            c.reset();
            Drop();
            return;
        }
        {
            std::lock_guard lk(mu);
            idle.push_back(std::move(c));
        }
        cv.notify_one();
    }

    void Argv(const Args& args, std::vector<std::string>& storage, std::vector<const char*>& p,
              std::vector<size_t>& l) const {
        storage = args.Items();
        if (!opt.prefix.empty())
            for (size_t k : args.KeyPositions()) storage[k].insert(0, opt.prefix);
        p.clear();
        l.clear();
        for (const auto& s : storage) {
            p.push_back(s.data());
            l.push_back(s.size());
        }
    }

    // Gives the connection back on every path. Only an exchange marked done (every reply of
    // what was sent has been read) returns it to the pool; any other way out closes it, so
    // that no later caller reads replies that belong to someone else.
    class Lease {
    public:
        explicit Lease(Impl& impl) : impl_(impl), conn_(impl.Acquire()) {}
        ~Lease() {
            if (!done_) conn_.reset();
            impl_.Release(std::move(conn_));
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        redisContext* Ctx() const { return conn_->c; }
        void Done() { done_ = true; }

    private:
        Impl& impl_;
        std::unique_ptr<Conn> conn_;
        bool done_ = false;
    };
};

Pool::Pool(Options options) : impl_(std::make_unique<Impl>()) {
    // A write to a connection the server has closed must fail, not end the process.
    static std::once_flag noSigpipe;
    std::call_once(noSigpipe, [] { ::signal(SIGPIPE, SIG_IGN); });
    if (options.poolSize < 1) options.poolSize = 1;
    impl_->opt = std::move(options);
}

Pool::~Pool() = default;

const Options& Pool::GetOptions() const { return impl_->opt; }

std::string Pool::PrefixedKey(std::string_view key) const { return impl_->opt.prefix + std::string(key); }

bool RefusesWrites(std::string_view error) {
    for (std::string_view code : {"OOM ", "READONLY ", "LOADING ", "MISCONF "}) {
        if (error.starts_with(code)) return true;
        // A script's call refused: the refusal's code after the script's own words.
        std::string inner = std::string(" ") + std::string(code);
        if (error.find(inner) != std::string_view::npos && error.find("script") != std::string_view::npos) return true;
    }
    return false;
}

namespace {

// The first refusal of writes among the replies, nested ones (a transaction's) too.
const Reply* FirstRefusal(const std::vector<Reply>& replies) {
    for (const auto& r : replies) {
        if (r.IsError() && RefusesWrites(r.str)) return &r;
        if (const Reply* inner = FirstRefusal(r.elements)) return inner;
    }
    return nullptr;
}

}  // namespace

Reply Pool::Run(const Args& args) {
    if (args.Items().empty()) throw std::invalid_argument("redis: empty command");
    std::vector<std::string> storage;
    std::vector<const char*> p;
    std::vector<size_t> l;
    impl_->Argv(args, storage, p, l);
    Impl::Lease lease(*impl_);
    auto* r = static_cast<redisReply*>(redisCommandArgv(lease.Ctx(), static_cast<int>(p.size()), p.data(), l.data()));
    if (!r) throw RedisError(ConnError(lease.Ctx(), storage[0].c_str()));
    std::unique_ptr<redisReply, decltype(&freeReplyObject)> owned(r, freeReplyObject);
    Reply rep = Convert(r);
    lease.Done();  // an error reply leaves the connection in step
    if (rep.IsError()) throw RedisError(rep.str);
    return rep;
}

std::vector<Reply> Pool::Pipeline(const std::vector<Args>& commands) {
    std::vector<Reply> out;
    if (commands.empty()) return out;
    // Every command is checked before the first one is buffered.
    for (size_t i = 0; i < commands.size(); ++i)
        if (commands[i].Items().empty())
            throw std::invalid_argument("redis: empty command at " + std::to_string(i) + " in a pipeline");
    Impl::Lease lease(*impl_);
    std::vector<std::string> storage;
    std::vector<const char*> p;
    std::vector<size_t> l;
    for (const auto& args : commands) {
        impl_->Argv(args, storage, p, l);
        if (redisAppendCommandArgv(lease.Ctx(), static_cast<int>(p.size()), p.data(), l.data()) != REDIS_OK)
            throw RedisError(ConnError(lease.Ctx(), "pipeline"));
    }
    out.reserve(commands.size());
    for (size_t i = 0; i < commands.size(); ++i) {
        void* raw = nullptr;
        if (redisGetReply(lease.Ctx(), &raw) != REDIS_OK || !raw) {
            if (raw) freeReplyObject(raw);
            throw RedisError(ConnError(lease.Ctx(), "pipeline"));  // the lease closes the connection
        }
        std::unique_ptr<redisReply, decltype(&freeReplyObject)> owned(static_cast<redisReply*>(raw), freeReplyObject);
        out.push_back(Convert(owned.get()));
    }
    lease.Done();
    if (const Reply* refused = FirstRefusal(out)) throw RedisError(refused->str);
    return out;
}

Options OptionsFromConfig(std::string_view group) {
    std::string base = "redis." + std::string(group) + ".";
    std::string address = cfgutil::Get(base + "address");
    if (address.empty()) throw std::invalid_argument(base + "address is not set");
    Options o;
    std::string host;
    std::string port;
    if (address.starts_with("[")) {
        size_t close = address.find(']');
        if (close == std::string::npos || close + 1 >= address.size() || address[close + 1] != ':')
            throw std::invalid_argument(base + "address is not host:port");
        host = address.substr(1, close - 1);
        port = address.substr(close + 2);
    } else {
        size_t colon = address.rfind(':');
        if (colon == std::string::npos) throw std::invalid_argument(base + "address is not host:port");
        host = address.substr(0, colon);
        port = address.substr(colon + 1);
    }
    if (host.empty() || port.empty() || port.find_first_not_of("0123456789") != std::string::npos ||
        port.size() > 5 || std::stoi(port) > 65535)
        throw std::invalid_argument(base + "address is not host:port");
    o.host = host;
    o.port = std::stoi(port);
    o.socket = cfgutil::Get(base + "socket");
    o.db = static_cast<int>(cfgutil::GetInt(base + "db", 0));
    o.password = cfgutil::Get(base + "pass");
    o.poolSize = static_cast<int>(cfgutil::GetInt(base + "poolSize", 16));
    o.prefix = cfgutil::Get(base + "prefix");
    return o;
}

std::shared_ptr<Pool> DefaultPool() {
    static std::mutex mu;
    static std::shared_ptr<Pool> pool;
    static std::string builtFrom;
    std::lock_guard lk(mu);
    // The path is taken before the settings are read: should it change meanwhile, the pool built
    // from the old file is not kept as the new one's (the next call builds again).
    const std::string path = cfgutil::Path();
    if (pool && builtFrom == path) return pool;
    std::string address;
    try {
        address = cfgutil::Get("redis.default.address");
    } catch (const cfgutil::ConfigError&) {
    }
    if (address.empty())
        utility::Fatal(
            "redis.default.address is not exist, please copy config.example.yaml to config.yaml and modify it");
    pool = std::make_shared<Pool>(OptionsFromConfig("default"));
    builtFrom = path;
    return pool;
}

}  // namespace redisservice
