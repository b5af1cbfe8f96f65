#!/usr/bin/env bash
# Times the CI run (.ci/run) the way a fresh machine sees it: a fresh clone of the committed HEAD
# in a temporary folder, an empty compiler cache, pinned to two cores, MariaDB and Redis of its own
# on ports of their own. Prints the set-up, build and test times of each half and the total.
#
#   bench/ci_time.sh                      # cores 0,1, empty cache
#   CI_TIME_CORES=0-7 bench/ci_time.sh    # other cores
#   CI_TIME_CACHE=warm bench/ci_time.sh   # the user's own compiler cache: a clone built after the
#                                         # working tree's build, with the cache's hit rate
#   CI_TIME_KEEP=1 ...                    # keep the temporary folder (log, build trees)
# Ports: CI_TIME_MYSQL_PORT (23306), CI_TIME_REDIS_PORT (26379), CI_TIME_HTTP_PORT (28000, the
# server that .ci/run starts).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
CORES="${CI_TIME_CORES:-0,1}"
TMP="$(mktemp -d /tmp/tarvo-ci-time.XXXXXX)"
cleanup() {
  if [ -x "$TMP/repo/scripts/services" ]; then
    TARVO_MYSQL_PORT="$MYSQL_PORT" TARVO_REDIS_PORT="$REDIS_PORT" "$TMP/repo/scripts/services" stop >/dev/null 2>&1 || true
  fi
  if [ "${CI_TIME_KEEP:-0}" = 1 ]; then echo "ci_time: kept $TMP"; else rm -rf "$TMP"; fi
}
MYSQL_PORT="${CI_TIME_MYSQL_PORT:-23306}"
REDIS_PORT="${CI_TIME_REDIS_PORT:-26379}"
HTTP_PORT="${CI_TIME_HTTP_PORT:-28000}"
trap cleanup EXIT
git clone -q --no-hardlinks "$ROOT" "$TMP/repo"
if [ "${CI_TIME_CACHE:-empty}" = warm ]; then
  ccache -z >/dev/null
else
  export CCACHE_DIR="$TMP/ccache"
  mkdir -p "$CCACHE_DIR"
fi
echo "ci_time: $(git -C "$TMP/repo" log -1 --format='%h %s'), cores $CORES, cache ${CI_TIME_CACHE:-empty}"
start=$(date +%s)
status=0
(cd "$TMP/repo" && TARVO_MYSQL_PORT="$MYSQL_PORT" TARVO_REDIS_PORT="$REDIS_PORT" TARVO_HTTP_PORT="$HTTP_PORT" \
  taskset -c "$CORES" bash .ci/run) >"$TMP/ci.log" 2>&1 || status=$?
total=$(( $(date +%s) - start ))
grep -E "^(test|ci): .* took|tests passed|tests failed" "$TMP/ci.log" || true
echo "ci_time: .ci/run exited $status after $total s ($(( total / 60 )) min $(( total % 60 )) s)"
if [ "${CI_TIME_CACHE:-empty}" = warm ]; then ccache -s | grep -Ei "hits|misses|hit rate" || true; fi
if [ $status -ne 0 ]; then tail -n 40 "$TMP/ci.log"; fi
exit $status
