// A pool of Redis connections and a small command interface over it. A connection serves one
// command (or one pipeline) at a time for one thread and goes back to the pool afterwards.
//
//   auto pool = redisservice::DefaultPool();
//   pool->Command("SET", redisservice::Key{"stock-1"}, 10, "NX");
//   redisservice::Reply r = pool->Command("GET", redisservice::Key{"stock-1"});
//
// Arguments wrapped in Key get the pool's key prefix (`redis.<group>.prefix`, empty by
// default); names that come back in replies (KEYS, SCAN) carry it.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace redisservice {

// A Redis error reply, a lost connection or a time-out; the text is Redis's or the client's.
class RedisError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Reply {
    enum class Type { Nil, Status, String, Integer, Array, Error };
    Type type = Type::Nil;
    std::string str;              // String, Status and Error
    int64_t integer = 0;          // Integer
    std::vector<Reply> elements;  // Array

    bool IsNil() const { return type == Type::Nil; }
    bool IsError() const { return type == Type::Error; }
    // String and Status as they are, Integer as decimal text; none for Nil, Array and Error.
    std::optional<std::string> Text() const;
};

// A key name: gets the pool's prefix.
struct Key {
    std::string_view name;
};

// The arguments of one command.
class Args {
public:
    Args() = default;
    template <class... A>
    explicit Args(const A&... a) {
        (Add(a), ...);
    }

    Args& Add(std::string_view s) {
        items_.emplace_back(s);
        return *this;
    }
    Args& Add(const std::string& s) { return Add(std::string_view(s)); }
    Args& Add(const char* s) { return Add(std::string_view(s)); }
    Args& Add(Key k) {
        keys_.push_back(items_.size());
        items_.emplace_back(k.name);
        return *this;
    }
    template <std::integral I>
        requires(!std::same_as<I, bool> && !std::same_as<I, char>)
    Args& Add(I v) {
        items_.push_back(std::to_string(v));
        return *this;
    }
    Args& AddKey(std::string_view name) { return Add(Key{name}); }

    const std::vector<std::string>& Items() const { return items_; }
    const std::vector<size_t>& KeyPositions() const { return keys_; }

private:
    std::vector<std::string> items_;
    std::vector<size_t> keys_;
};

struct Options {
    std::string host = "127.0.0.1";
    int port = 6379;
    std::string socket;           // a Unix socket of a local server: set, host and port are unused
    int db = 0;
    std::string password;
    int poolSize = 16;            // connections open at most
    std::string prefix;           // put in front of every Key
    int connectTimeoutMs = 3000;
    int commandTimeoutMs = 5000;  // also the longest wait for a free connection
};

// `redis.<group>.address` ("host:port", "[v6]:port"), `.socket`, `.db`, `.pass`, `.poolSize`,
// `.prefix`. Throws std::invalid_argument when the address is missing or malformed (also when a
// socket is given).
Options OptionsFromConfig(std::string_view group);

class Pool {
public:
    explicit Pool(Options options);
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // Runs one command. An error reply or a connection failure throws RedisError.
    template <class... A>
    Reply Command(const A&... a) {
        return Run(Args(a...));
    }
    Reply Run(const Args& args);

    // Runs the commands in order on one connection (MULTI ... EXEC belongs here). Error
    // replies come back in place; a connection failure throws RedisError.
    std::vector<Reply> Pipeline(const std::vector<Args>& commands);

    const Options& GetOptions() const;
    std::string PrefixedKey(std::string_view key) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The pool of the configuration group "default", built on first use (and again when the
// configuration file changes place). Ends the process with the fatal line when
// `redis.default.address` is missing or empty.
std::shared_ptr<Pool> DefaultPool();

}  // namespace redisservice
