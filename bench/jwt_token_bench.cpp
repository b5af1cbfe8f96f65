// The storefront guard's check of a member token (jwt::TokenIdentity under the storefront key)
// on one thread: the tokens of 10,000 members in turn, each seen before (taken from the
// process's memory of checked tokens), and tokens never seen before (the signature, base64 and
// JSON work each time; they fill the memory, so they run second).
//   build-bench/bench/bench_jwt_token_bench --benchmark_min_time=1
//
// Measured on the 8-core machine (Release, a test build running beside it), three runs: seen
// before 1.10-1.38 us a check, first seen 24-35 us.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/com/jwt/jwt.h"
#include "utility/cfgutil/cfgutil.h"

namespace {

constexpr const char* kKey = "storefront-key-for-the-bench-0123456789";

// A settings file with the storefront key, set as the process's, removed at exit.
struct Settings {
    std::filesystem::path dir;
    Settings() {
        dir = std::filesystem::temp_directory_path() / ("tarvo_jwt_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "config.yaml") << "jwtmall:\n  sign: \"" << kKey << "\"\n";
        cfgutil::SetPath((dir / "config.yaml").string());
    }
    ~Settings() { std::filesystem::remove_all(dir); }
};

Settings& TheSettings() {
    static Settings s;
    return s;
}

std::vector<std::string> Tokens(int n, int64_t from) {
    TheSettings();
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(n));
    const int64_t exp = std::time(nullptr) + 86400;
    for (int i = 0; i < n; ++i)
        out.push_back(jwt::Sign(jwt::Json{{"id", from + i},
                                          {"realname", ""},
                                          {"exp", exp},
                                          {"expires", 86400},
                                          {"app", "mall"},
                                          {"role", 1},
                                          {"is_refresh", false},
                                          {"jwt_version", "1.0"},
                                          {"lang", "en-US"},
                                          {"zone", "UTC"}},
                                kKey));
    return out;
}

// Checks the tokens in turn, the settings file looked at once, as in a request.
void CheckInTurn(benchmark::State& state, const std::vector<std::string>& tokens) {
    cfgutil::RequestScope settings;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(jwt::TokenIdentity(tokens[i], jwt::kMallSign));
        if (++i == tokens.size()) i = 0;
    }
}

void BM_TokenSeenBefore(benchmark::State& state) {
    static const std::vector<std::string> tokens = Tokens(10000, 1000000);
    for (const auto& t : tokens) jwt::TokenIdentity(t, jwt::kMallSign);
    CheckInTurn(state, tokens);
}
BENCHMARK(BM_TokenSeenBefore);

void BM_TokenFirstSeen(benchmark::State& state) {
    // Far more tokens than the memory keeps: each one comes round again only after it left.
    static const std::vector<std::string> tokens = Tokens(200000, 1);
    CheckInTurn(state, tokens);
}
BENCHMARK(BM_TokenFirstSeen);

}  // namespace
