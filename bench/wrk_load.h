// What the whole-server benchmarks share: a shell command's output, a pattern's first group in
// wrk's report, the global counters of the MariaDB and Redis servers, the scratch database and
// the mounted server, members' tokens, the probe that a path is answered, the greeting's rate
// on the same server, and one wrk run with its figures per request.
//
// The server's sizes are those of a configuration that sets none (server.workerThreads,
// database.default.maxOpen), unless the environment names others: BENCH_WORKERS (worker
// threads) and BENCH_DB_CONNS (database connections). With BENCH_GREETING_BESIDE=1 every
// path's run has a second wrk (-t1 -c4) loading GET / beside it: how long a request that needs
// no database waits behind those that do. With BENCH_PAIRS=n every path's run is followed by n
// pairs of 2-second runs, the greeting's and the path's in turn, and the median of the pairs'
// shares (with the lowest and highest) is printed: on a machine whose neighbours come and go
// within seconds, a share taken from two runs far apart says more of the neighbours than of the
// server. With BENCH_WRK_CPUS=list (taskset's form, "4-7") every wrk runs on those cores (pin the
// benchmark itself elsewhere with taskset, so that the server and its load do not share cores).
// The server reaches MariaDB and Redis over loopback
// TCP, or through their Unix sockets when the environment names them (TARVO_TEST_MYSQL_SOCKET,
// TARVO_TEST_REDIS_SOCKET; the counters are read over TCP either way).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <utility>
#include <vector>

#include "app/model/context.h"
#include "app/service/mall/member.h"
#include "boot/server.h"
#include "db/database.h"
#include "db/model.h"
#include "internal/http/server.h"
#include "internal/inject.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/schema.h"

namespace benchload {

// The standard output of a shell command.
inline std::string Run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The first group of the pattern in the text, or "?".
inline std::string Match(const std::string& text, const std::string& pattern, const char* none = "?") {
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : none;
}

// The server's `Questions` counter (every client's statements).
inline uint64_t Questions(const testsupport::ScratchDb& db) {
    auto rows = testsupport::QueryText(db, "SHOW GLOBAL STATUS LIKE 'Questions'");
    return rows.empty() || !rows[0].at(1) ? 0 : std::stoull(*rows[0][1]);
}

// The calls of every command the Redis server has run so far (`INFO commandstats`).
inline uint64_t RedisCalls() {
    std::string out = Run("redis-cli -h 127.0.0.1 -p " + std::to_string(testsupport::TestRedisPort()) +
                          " INFO commandstats");
    uint64_t total = 0;
    std::regex call(R"(cmdstat_[a-z|]+:calls=(\d+))");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), call); it != std::sregex_iterator(); ++it)
        total += std::stoull((*it)[1].str());
    return total;
}

// The command that starts wrk: pinned to BENCH_WRK_CPUS when it is set.
inline std::string Wrk() {
    const char* cpus = std::getenv("BENCH_WRK_CPUS");
    return cpus && *cpus ? "taskset -c " + std::string(cpus) + " wrk" : std::string("wrk");
}

// The CPU seconds (user and system) this process, the server's, has used so far.
inline double ProcessCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// This process's resident memory now and at its peak, in MB (/proc/self/status).
inline std::pair<double, double> ResidentMb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    double rss = 0, peak = 0;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) rss = std::atof(line.c_str() + 6) / 1024;
        if (line.rfind("VmHWM:", 0) == 0) peak = std::atof(line.c_str() + 6) / 1024;
    }
    return {rss, peak};
}

// The Lua lines that count, over all of wrk's threads, the replies whose envelope has a code
// other than 0 and print their number ("replies not code 0: n") when wrk ends. A script that
// defines setup() of its own cannot take them.
inline std::string CountCodesLua() {
    return "local counters = {}\n"
           "function setup(thread) table.insert(counters, thread) end\n"
           "function init(args) bad = 0 end\n"
           "function response(status, headers, body)\n"
           "  if not string.find(body, '\"code\":0,', 1, true) then bad = bad + 1 end\n"
           "end\n"
           "function done(summary, latency, requests)\n"
           "  local n = 0\n"
           "  for _, t in ipairs(counters) do n = n + t:get(\"bad\") end\n"
           "  io.write(string.format(\"replies not code 0: %d\\n\", n))\n"
           "end\n";
}

// A positive number from the environment variable, else `dflt`.
inline int EnvSize(const char* name, int dflt) {
    const char* v = std::getenv(name);
    int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : dflt;
}

// Whether the environment variable is set and not empty.
inline bool EnvSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// The database connections of the benchmark's server.
inline int DbConns() { return EnvSize("BENCH_DB_CONNS", db::Config{}.maxOpen); }
// Its worker threads.
inline int Workers() { return EnvSize("BENCH_WORKERS", http::ServerOptions{}.workerThreads); }

// The system's schema in the scratch database, the test configuration pointing at it with the
// Redis key prefix, a storefront token key (tokens for an hour), the benchmark's database
// connections and the sockets the environment names, the services registered.
inline void Prepare(const testsupport::ScratchDb& db, const std::string& redisPrefix) {
    testsupport::LoadSchema(db);
    std::string path = testsupport::WriteTestConfig(
        db.Name(), redisPrefix,
        "jwtmall:\n  sign: \"storefront-key-for-bench-0123456789abc\"\n  expires: 3600\n");
    std::string text;
    {
        std::ifstream in(path);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    auto replace = [&](const std::string& from, const std::string& to) {
        size_t at = text.find(from);
        if (at == std::string::npos) {
            std::fprintf(stderr, "the test configuration %s has no line \"%s\" to replace\n", path.c_str(),
                         from.c_str());
            std::exit(1);
        }
        text.replace(at, from.size(), to);
    };
    // The test configuration's small pool gives way to the benchmark's.
    replace("    maxOpen: 8\n", "    maxOpen: " + std::to_string(DbConns()) + "\n");
    if (EnvSet("TARVO_TEST_MYSQL_SOCKET"))
        replace("    maxOpen: ", "    socket: \"" + testsupport::TestMysqlSocket() + "\"\n    maxOpen: ");
    if (EnvSet("TARVO_TEST_REDIS_SOCKET"))
        replace("    prefix: ", "    socket: \"" + testsupport::TestRedisSocket() + "\"\n    prefix: ");
    std::ofstream(path, std::ios::trunc) << text;
    db::DB().Reload();
    internal::RegisterServices();
}

// The whole system's routes on a free loopback port, started.
inline std::unique_ptr<http::Server> StartServer(int ioThreads) {
    http::ServerOptions opts;
    opts.address = "127.0.0.1:0";
    opts.ioThreads = ioThreads;
    opts.workerThreads = Workers();
    auto server = std::make_unique<http::Server>(opts);
    static model::Context mountCtx = model::Context::Background();
    boot::Mount(mountCtx, server->Routes(), "/nonexistent");
    server->Start();
    return server;
}

// Storefront tokens of the members 1 to n.
inline std::vector<std::string> MemberTokens(int n) {
    model::Context ctx = model::Context::Background();
    std::vector<std::string> tokens;
    tokens.reserve(static_cast<size_t>(n));
    for (int64_t m = 1; m <= n; ++m)
        tokens.push_back(service::mall::MallMember().GenerateToken(ctx, {m, "en-US", "86"}));
    return tokens;
}

// A wrk script whose every request takes the next member (threads start apart) and
// POSTs to `path` with the member's token, the cookie and the body of the Lua expression
// `bodyLua`, in which `n` is the member's number (1 to the number of tokens).
inline std::string MemberScript(const std::vector<std::string>& tokens, const std::string& path,
                                const std::string& cookie, const std::string& bodyLua) {
    std::string s = "local tokens = {\n";
    for (const auto& t : tokens) s += "\"" + t + "\",\n";
    s += "}\nlocal n = 0\n"
         // Each thread starts a quarter of the list further on (an unseeded math.random would
         // start every thread at the same member).
         "local threads = 0\n"
         "function setup(thread) thread:set(\"id\", threads); threads = threads + 1 end\n"
         "function init(args) n = (id or 0) * math.floor(#tokens / 4) end\n"
         "function request()\n"
         "  n = n % #tokens + 1\n"
         "  local body = " +
         bodyLua +
         "\n"
         "  local h = {[\"Content-Type\"] = \"application/json\", [\"Authorization\"] = \"Bearer \" .. "
         "tokens[n],\n"
         "             [\"Cookie\"] = \"" +
         cookie + "\"}\n  return wrk.format(\"POST\", \"" + path + "\", h, body)\nend\n";
    return s;
}

// Sends the request once; the benchmark ends unless the reply envelope has code 0.
inline void MustAnswer(uint16_t port, const httptest::Request& probe) {
    auto rep = httptest::Send(port, probe);
    if (rep.body.find("\"code\":0") == std::string::npos) {
        std::fprintf(stderr, "%s is not answered: %s\n", probe.target.c_str(),
                     rep.body.substr(0, 300).c_str());
        std::exit(1);
    }
}

// wrk's requests per second in its report; 0 without figures.
inline double WrkRate(const std::string& out) {
    return std::atof(Match(out, R"(Requests/sec:\s+([\d.]+))", "0").c_str());
}

// The greeting's (GET /) requests per second on the server, measured by PrintWrkHeader.
inline double& GreetingRate() {
    static double rate = 0;
    return rate;
}

// Loads GET / (the greeting: the middleware chain and no database) with wrk -t4 -c64 for
// `seconds`, keeps its rate for RunWrk's ratio, and prints it with the server's sizes and the
// header of the lines RunWrk writes.
inline void PrintWrkHeader(uint16_t port, int seconds, int ioThreads) {
    std::string out = Run(Wrk() + " -t4 -c64 -d" + std::to_string(seconds) + "s http://127.0.0.1:" +
                          std::to_string(port) + "/ 2>&1");
    GreetingRate() = WrkRate(out);
    if (GreetingRate() <= 0) {
        std::fprintf(stderr, "wrk gave no figures for the greeting:\n%s\n", out.c_str());
        std::exit(1);
    }
    auto way = [](const char* socketVar) { return EnvSet(socketVar) ? "socket" : "TCP"; };
    std::printf("server: %d I/O threads, %d worker threads, %d database connections; MariaDB over %s, Redis "
                "over %s; greeting GET / %.0f requests/s\n",
                ioThreads, Workers(), DbConns(), way("TARVO_TEST_MYSQL_SOCKET"), way("TARVO_TEST_REDIS_SOCKET"),
                GreetingRate());
    std::printf("%-22s %10s %10s %10s %10s %12s %14s %14s\n", "path", "req/s", "greeting%", "p50", "p99",
                "SQL/req (own)", "Questions/req", "Redis cmd/req");
}

// With BENCH_PAIRS=n: n pairs of 2-second runs, the greeting's and the path's (every request
// made by the Lua `script`) in turn, and the median of the pairs' shares with the lowest and
// highest.
inline void RunPairs(uint16_t port, const std::string& path, const std::string& script) {
    const int pairs = EnvSize("BENCH_PAIRS", 0);
    if (pairs <= 0) return;
    std::string file = "/tmp/wrk_pairs_" + std::to_string(port) + ".lua";
    std::ofstream(file) << script;
    const std::string greeting = Wrk() + " -t4 -c64 -d2s http://127.0.0.1:" + std::to_string(port) + "/ 2>&1";
    const std::string load = Wrk() + " -t4 -c64 -d2s -s " + file + " http://127.0.0.1:" + std::to_string(port) + path + " 2>&1";
    std::vector<double> shares, greetings, rates;
    for (int i = 0; i < pairs; ++i) {
        double g = WrkRate(Run(greeting)), r = WrkRate(Run(load));
        if (g <= 0 || r <= 0) continue;
        greetings.push_back(g);
        rates.push_back(r);
        shares.push_back(100 * r / g);
    }
    std::remove(file.c_str());
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    auto [lo, hi] = shares.empty() ? std::pair{0.0, 0.0}
                                   : std::pair{*std::min_element(shares.begin(), shares.end()),
                                               *std::max_element(shares.begin(), shares.end())};
    std::printf("  %zu pairs of 2 s with the greeting: share median %.1f%% (%.1f%% to %.1f%%), path %.0f and "
                "greeting %.0f requests/s (medians)\n",
                shares.size(), median(shares), lo, hi, median(rates), median(greetings));
    std::fflush(stdout);
}

// Loads the path with wrk -t4 -c<connections> (64 unless given) for `seconds`, every request made
// by the Lua `script`, and prints requests per second, their share of the greeting's rate
// (PrintWrkHeader), p50 and p99 latency and per request: SQL statements counted by
// the data layer of this process, the MariaDB server's `Questions` and the Redis server's
// commands (both global: other clients of a shared server add to them), and wrk's count of
// replies other than 2xx and 3xx. With `detail` also, per request, the bytes wrk read and the
// CPU time of this process (the server's; wrk runs apart), and whatever the script prints when
// wrk ends (CountCodesLua). Ends the benchmark when wrk gives no figures.
inline void RunWrk(const testsupport::ScratchDb& db, uint16_t port, const std::string& path,
                   const std::string& script, int seconds, bool pairs = true, int connections = 64,
                   bool detail = false) {
    std::string file = "/tmp/wrk_load_" + std::to_string(port) + ".lua";
    std::ofstream(file) << script;
    const bool beside = EnvSize("BENCH_GREETING_BESIDE", 0) > 0;
    std::string besideOut;
    std::thread besideRun;
    uint64_t q0 = Questions(db), r0 = RedisCalls(), s0 = db::Model::StatementsRun();
    double cpu0 = ProcessCpu();
    if (beside)
        besideRun = std::thread([&] {
            besideOut = Run(Wrk() + " -t1 -c4 -d" + std::to_string(seconds) + "s --latency http://127.0.0.1:" +
                            std::to_string(port) + "/ 2>&1");
        });
    std::string out = Run(Wrk() + " -t4 -c" + std::to_string(connections) + " -d" + std::to_string(seconds) +
                          "s --latency -s " + file + " http://127.0.0.1:" + std::to_string(port) + path + " 2>&1");
    double cpu1 = ProcessCpu();
    if (besideRun.joinable()) besideRun.join();
    uint64_t s1 = db::Model::StatementsRun(), r1 = RedisCalls(), q1 = Questions(db);
    std::remove(file.c_str());
    double requests = std::atof(Match(out, R"((\d+) requests in)").c_str());
    if (requests <= 0) {
        std::fprintf(stderr, "wrk gave no figures:\n%s\n", out.c_str());
        std::exit(1);
    }
    // r1 - r0 includes the INFO call that read r1.
    double rate = WrkRate(out);
    std::printf("%-22s %10.0f %9.1f%% %10s %10s %12.1f %14.1f %14.1f   %s\n", path.c_str(), rate,
                GreetingRate() > 0 ? 100 * rate / GreetingRate() : 0, Match(out, R"(50%\s+([\d.]+\w+))").c_str(),
                Match(out, R"(99%\s+([\d.]+\w+))").c_str(), static_cast<double>(s1 - s0) / requests,
                static_cast<double>(q1 - q0) / requests, static_cast<double>(r1 - r0 - 1) / requests,
                Match(out, R"((Non-2xx or 3xx responses: \d+))", "").c_str());
    if (detail) {
        double read = std::atof(Match(out, R"(requests in [\d.]+\w+, ([\d.]+)\wB read)", "0").c_str());
        std::string unit = Match(out, R"(requests in [\d.]+\w+, [\d.]+(\w)B read)", "");
        read *= unit == "G" ? 1073741824.0 : unit == "M" ? 1048576.0 : unit == "K" ? 1024.0 : 1.0;
        std::printf("  -c%d: %.0f bytes a reply (headers too), server CPU %.3f ms a request, %s\n", connections,
                    read / requests, 1000 * (cpu1 - cpu0) / requests,
                    Match(out, R"((replies not code 0: \d+))", "replies not code 0: not counted").c_str());
    }
    if (beside)
        std::printf("  GET / beside it (wrk -t1 -c4): %s requests/s, p50 %s, p99 %s\n",
                    Match(besideOut, R"(Requests/sec:\s+([\d.]+))").c_str(),
                    Match(besideOut, R"(50%\s+([\d.]+\w+))").c_str(), Match(besideOut, R"(99%\s+([\d.]+\w+))").c_str());
    if (pairs) RunPairs(port, path, script);
    std::fflush(stdout);
}

}  // namespace benchload
