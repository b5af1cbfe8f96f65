#!/usr/bin/env bash
# Load test of GET "/" through the full middleware chain against a bare Beast server that
# answers the same bytes, with the same I/O threads, on the same machine, one run each; the
# chain runs twice, the second time with an allowed Origin header (the CORS allow-list is kept
# in memory, so the header must cost nothing measurable); then side by side with the request
# log switched on (tarvo.log.switch true, modules "admin" and "mall": the greeting has no module,
# so the log decides to drop it before building a row) and off (switch false).
#   bench/http_greeting.sh            (builds into build-bench/ with -DTARVO_BENCH=ON)
# Settings: IO_THREADS (4), WORKER_THREADS (4), WRK_ARGS ("-t4 -c64 -d10s"); BENCH_BIN, a folder
# with bench_http_bare_server and bench_http_chain_server already built (nothing is built then);
# PIN, a taskset core list for the servers and wrk (e.g. "2-7").
# Measured on a loaded machine (load average about 22 on 8 shared cores), the test build (-O1),
# PIN=2-7, 10 s each: bare 27,504 rps, chain 18,611, chain with Origin 18,860, request log on
# 22,219, request log off 20,696 (on/off 107 %: the log costs the greeting nothing measurable).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TARVO_BENCH_BUILD_DIR:-$ROOT/build-bench}"
IO_THREADS="${IO_THREADS:-4}"
WORKER_THREADS="${WORKER_THREADS:-4}"
WRK_ARGS="${WRK_ARGS:--t4 -c64 -d10s}"

if [ -n "${BENCH_BIN:-}" ]; then
  BIN="$BENCH_BIN"
else
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVO_BENCH=ON -DTARVO_TESTS=OFF >/dev/null
  cmake --build "$BUILD" -j "${TARVO_JOBS:-3}" --target bench_http_bare_server bench_http_chain_server >/dev/null
  BIN="$BUILD/bench"
fi
PINNED=()
[ -n "${PIN:-}" ] && PINNED=(taskset -c "$PIN")

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

ORIGIN="https://shop.example"
CONFIG_DIR="$(mktemp -d)"
trap 'rm -rf "$CONFIG_DIR"' EXIT
CONFIG="$CONFIG_DIR/config.yaml"
printf 'server:\n  corsAllowOrigins: ["%s"]\n' "$ORIGIN" >"$CONFIG"
LOG_ON="$CONFIG_DIR/log_on.yaml"
printf 'tarvo:\n  log:\n    switch: true\n    module: ["admin", "mall"]\n' >"$LOG_ON"
LOG_OFF="$CONFIG_DIR/log_off.yaml"
printf 'tarvo:\n  log:\n    switch: false\n    module: ["admin", "mall"]\n' >"$LOG_OFF"

# run <label> <wrk header or ""> <binary> <args after the port...>: prints wrk's report, leaves
# the rate in $RPS.
run() {
    local label="$1" header="$2" bin="$3"; shift 3
    local port; port="$(free_port)"
    "${PINNED[@]}" "$bin" "$port" "$@" &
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
        out="$("${PINNED[@]}" wrk $WRK_ARGS -H "$header" "http://127.0.0.1:$port/")"
    else
        out="$("${PINNED[@]}" wrk $WRK_ARGS "http://127.0.0.1:$port/")"
    fi
    kill "$pid"; wait "$pid" 2>/dev/null || true
    echo "$out"
    RPS="$(echo "$out" | awk '/Requests\/sec/ {print $2}')"
}

run "bare Beast server, $IO_THREADS threads" "" "$BIN/bench_http_bare_server" "$IO_THREADS"
bare="$RPS"
run "full chain, $IO_THREADS I/O threads + $WORKER_THREADS worker threads" "" \
    "$BIN/bench_http_chain_server" "$IO_THREADS" "$WORKER_THREADS" "$CONFIG"
chain="$RPS"
run "full chain with Origin: $ORIGIN" "Origin: $ORIGIN" \
    "$BIN/bench_http_chain_server" "$IO_THREADS" "$WORKER_THREADS" "$CONFIG"
origin="$RPS"
run "full chain, request log on" "" "$BIN/bench_http_chain_server" "$IO_THREADS" "$WORKER_THREADS" "$LOG_ON"
logon="$RPS"
run "full chain, request log off" "" "$BIN/bench_http_chain_server" "$IO_THREADS" "$WORKER_THREADS" "$LOG_OFF"
logoff="$RPS"
echo
echo "bare         rps: $bare"
echo "chain        rps: $chain"
echo "chain+Origin rps: $origin"
echo "log on       rps: $logon"
echo "log off      rps: $logoff"
awk -v b="$bare" -v c="$chain" 'BEGIN { printf "ratio chain/bare: %.1f%% (goal: at least 80%%)\n", 100 * c / b }'
awk -v c="$chain" -v o="$origin" 'BEGIN { printf "ratio chain+Origin/chain: %.1f%% (goal: no loss)\n", 100 * o / c }'
awk -v on="$logon" -v off="$logoff" 'BEGIN { printf "ratio log on/log off: %.1f%% (goal: no loss)\n", 100 * on / off }'
