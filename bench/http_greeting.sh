#!/usr/bin/env bash
# Load test of GET "/" through the full middleware chain against a bare Beast server that
# answers the same bytes, with the same I/O threads, on the same machine, one run each; the
# chain runs twice, the second time with an allowed Origin header (the CORS allow-list is kept
# in memory, so the header must cost nothing measurable).
#   bench/http_greeting.sh            (builds into build-bench/ with -DTARVO_BENCH=ON)
# Settings: IO_THREADS (4), WORKER_THREADS (4), WRK_ARGS ("-t4 -c64 -d10s").
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TARVO_BENCH_BUILD_DIR:-$ROOT/build-bench}"
IO_THREADS="${IO_THREADS:-4}"
WORKER_THREADS="${WORKER_THREADS:-4}"
WRK_ARGS="${WRK_ARGS:--t4 -c64 -d10s}"

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_BENCH=ON -DTARVO_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "${TARVO_JOBS:-3}" --target bench_http_bare_server bench_http_chain_server >/dev/null

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

ORIGIN="https://shop.example"
CONFIG="$(mktemp -d)/config.yaml"
trap 'rm -rf "$(dirname "$CONFIG")"' EXIT
printf 'server:\n  corsAllowOrigins: ["%s"]\n' "$ORIGIN" >"$CONFIG"

# run <label> <wrk header or ""> <binary> <args after the port...>: prints wrk's report, leaves
# the rate in $RPS.
run() {
    local label="$1" header="$2" bin="$3"; shift 3
    local port; port="$(free_port)"
    "$bin" "$port" "$@" &
    local pid=$!
    for _ in $(seq 100); do
        curl -fs "http://127.0.0.1:$port/" >/dev/null 2>&1 && break
        sleep 0.05
    done
    echo "== $label"
    curl -si "http://127.0.0.1:$port/" | tr -d '\r' | sed 's/^/   /'
    echo
    local out
    if [ -n "$header" ]; then
        curl -si -H "$header" "http://127.0.0.1:$port/" | tr -d '\r' | grep -i '^access-control-allow-origin' | sed 's/^/   /'
        out="$(wrk $WRK_ARGS -H "$header" "http://127.0.0.1:$port/")"
    else
        out="$(wrk $WRK_ARGS "http://127.0.0.1:$port/")"
    fi
    kill "$pid"; wait "$pid" 2>/dev/null || true
    echo "$out"
    RPS="$(echo "$out" | awk '/Requests\/sec/ {print $2}')"
}

run "bare Beast server, $IO_THREADS threads" "" "$BUILD/bench/bench_http_bare_server" "$IO_THREADS"
bare="$RPS"
run "full chain, $IO_THREADS I/O threads + $WORKER_THREADS worker threads" "" \
    "$BUILD/bench/bench_http_chain_server" "$IO_THREADS" "$WORKER_THREADS" "$CONFIG"
chain="$RPS"
run "full chain with Origin: $ORIGIN" "Origin: $ORIGIN" \
    "$BUILD/bench/bench_http_chain_server" "$IO_THREADS" "$WORKER_THREADS" "$CONFIG"
origin="$RPS"
echo
echo "bare         rps: $bare"
echo "chain        rps: $chain"
echo "chain+Origin rps: $origin"
awk -v b="$bare" -v c="$chain" 'BEGIN { printf "ratio chain/bare: %.1f%% (goal: at least 80%%)\n", 100 * c / b }'
awk -v c="$chain" -v o="$origin" 'BEGIN { printf "ratio chain+Origin/chain: %.1f%% (goal: no loss)\n", 100 * o / c }'
