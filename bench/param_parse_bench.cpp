// Parameter parsing of large bodies: a JSON object and a form of N distinct keys read into the
// merged parameters and bound into a small record, per request. The cost must grow with the
// body (linear), not with the square of the key count. The parameter limits are raised so that
// the whole body is read.
//   build-bench/bench/bench_param_parse_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <string>
#include <tuple>

#include "internal/http/request.h"
#include "utility/record/bind.h"

namespace {

struct SmallReq {
    std::string k0;
    std::string last;
    int64_t n = 0;
    static constexpr auto fields = std::tuple{
        rec::Field{"k0", &SmallReq::k0},
        rec::Field{"last", &SmallReq::last},
        rec::Field{"n", &SmallReq::n},
    };
};

// Lifts the parameter limits where the request has them.
template <class Init>
void Unbounded(Init& in) {
    if constexpr (requires { in.limits.maxParams; }) {
        in.limits.maxParams = 1u << 30;
        in.limits.maxObjectMembers = 1u << 30;
    }
}

// (Appended piece by piece: `"k" + std::to_string(i)` trips a false -Wrestrict of g++ 12 -O3.)
std::string JsonBody(int keys) {
    std::string b = "{";
    for (int i = 0; i < keys; ++i) b.append("\"k").append(std::to_string(i)).append("\":\"value\",");
    b += "\"last\":\"x\",\"n\":7}";
    return b;
}

std::string FormBody(int keys) {
    std::string b;
    for (int i = 0; i < keys; ++i) b.append("k").append(std::to_string(i)).append("=value&");
    b += "last=x&n=7";
    return b;
}

void Run(benchmark::State& state, const std::string& type, const std::string& body) {
    for (auto _ : state) {
        http::Request r;
        http::Request::Init in;
        std::string method = "POST", target = "/";  // (moved in: assigning the texts trips -Wrestrict)
        in.method = std::move(method);
        in.target = std::move(target);
        in.headers = {{"Content-Type", type}};
        in.body = body;
        Unbounded(in);
        r.Assign(std::move(in));
        if (!r.ParamsError().empty()) state.SkipWithError(r.ParamsError().c_str());
        SmallReq req = rec::Bind<SmallReq>(r.Params());
        benchmark::DoNotOptimize(req);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body.size()));
}

void BM_JsonBody(benchmark::State& state) {
    Run(state, "application/json", JsonBody(static_cast<int>(state.range(0))));
}
void BM_FormBody(benchmark::State& state) {
    Run(state, "application/x-www-form-urlencoded", FormBody(static_cast<int>(state.range(0))));
}

BENCHMARK(BM_JsonBody)->Arg(10000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FormBody)->Arg(10000)->Arg(40000)->Arg(80000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
