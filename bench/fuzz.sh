#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/, TARVO_FUZZ=ON) and runs each for the
# given number of seconds, starting from its committed seed corpus under fuzz/corpus/<name>/.
# New inputs go to a scratch folder (build-fuzz/corpus/<name>), crashes to build-fuzz/findings/.
#
#   bench/fuzz.sh 60                 # every target for 60 s
#   bench/fuzz.sh 300 decimal        # one target
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SECONDS_EACH="${1:?usage: bench/fuzz.sh <seconds> [target...]}"
shift
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(request_bind multipart decimal cfgutil)
BUILD="$ROOT/build-fuzz"
JOBS="${TARVO_JOBS:-$(nproc)}"

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVO_FUZZ=ON -DTARVO_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target $(printf 'fuzz_%s ' "${TARGETS[@]}")

status=0
mkdir -p "$BUILD/findings"
for t in "${TARGETS[@]}"; do
  work="$BUILD/corpus/$t"
  mkdir -p "$work"
  log="$BUILD/fuzz_$t.log"
  set +e
  "$BUILD/fuzz/fuzz_$t" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$BUILD/findings/${t}-" "$work" "$ROOT/fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 || true)
  if [ $rc -eq 0 ]; then
    echo "fuzz: $t: $runs executions in ${SECONDS_EACH} s, $cov, no finding"
  else
    echo "fuzz: $t: FINDING after $runs executions (exit $rc), see $log and $BUILD/findings/"
    grep -m3 -E 'ERROR|runtime error|SUMMARY' "$log" || true
    status=1
  fi
done
exit $status
