// What the whole-server benchmarks share: a shell command's output, a pattern's first group in
// wrk's report, the global counters of the MariaDB and Redis servers, the scratch database and
// the mounted server, members' tokens, the probe that a path is answered, and one wrk run with
// its figures per request.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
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

// The system's schema in the scratch database, the test configuration pointing at it with the
// Redis key prefix and a storefront token key (tokens for an hour), the services registered.
inline void Prepare(const testsupport::ScratchDb& db, const std::string& redisPrefix) {
    testsupport::LoadSchema(db);
    testsupport::WriteTestConfig(
        db.Name(), redisPrefix,
        "jwtmall:\n  sign: \"storefront-key-for-bench-0123456789abc\"\n  expires: 3600\n");
    db::DB().Reload();
    internal::RegisterServices();
}

// The whole system's routes on a free loopback port, started.
inline std::unique_ptr<http::Server> StartServer(int ioThreads) {
    http::ServerOptions opts;
    opts.address = "127.0.0.1:0";
    opts.ioThreads = ioThreads;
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

// The header of the lines PrintWrk writes.
inline void PrintWrkHeader() {
    std::printf("%-22s %10s %10s %10s %14s %14s %14s\n", "path", "req/s", "p50", "p99", "SQL/req (own)",
                "Questions/req", "Redis cmd/req");
}

// Loads the path with wrk -t4 -c64 for `seconds`, every request made by the Lua `script`, and
// prints requests per second, p50 and p99 latency and per request: SQL statements counted by
// the data layer of this process, the MariaDB server's `Questions` and the Redis server's
// commands (both global: other clients of a shared server add to them), and wrk's count of
// replies other than 2xx and 3xx. Ends the benchmark when wrk gives no figures.
inline void RunWrk(const testsupport::ScratchDb& db, uint16_t port, const std::string& path,
                   const std::string& script, int seconds) {
    std::string file = "/tmp/wrk_load_" + std::to_string(port) + ".lua";
    std::ofstream(file) << script;
    uint64_t q0 = Questions(db), r0 = RedisCalls(), s0 = db::Model::StatementsRun();
    std::string out = Run("wrk -t4 -c64 -d" + std::to_string(seconds) + "s --latency -s " + file +
                          " http://127.0.0.1:" + std::to_string(port) + path + " 2>&1");
    uint64_t s1 = db::Model::StatementsRun(), r1 = RedisCalls(), q1 = Questions(db);
    std::remove(file.c_str());
    double requests = std::atof(Match(out, R"((\d+) requests in)").c_str());
    if (requests <= 0) {
        std::fprintf(stderr, "wrk gave no figures:\n%s\n", out.c_str());
        std::exit(1);
    }
    // r1 - r0 includes the INFO call that read r1.
    std::printf("%-22s %10s %10s %10s %14.1f %14.1f %14.1f   %s\n", path.c_str(),
                Match(out, R"(Requests/sec:\s+([\d.]+))").c_str(), Match(out, R"(50%\s+([\d.]+\w+))").c_str(),
                Match(out, R"(99%\s+([\d.]+\w+))").c_str(), static_cast<double>(s1 - s0) / requests,
                static_cast<double>(q1 - q0) / requests, static_cast<double>(r1 - r0 - 1) / requests,
                Match(out, R"((Non-2xx or 3xx responses: \d+))", "").c_str());
    std::fflush(stdout);
}

}  // namespace benchload
