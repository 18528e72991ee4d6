#!/usr/bin/env bash
# Runs the long chat soak N times in a row (default 10) and prints one line per
# run: its summary, or why it failed. Each run's whole output is kept in
# build/soak-logs/run-<n>.log; a failing run also names the folder where the
# clients' profiles and logs were kept (a passing run removes them).
#   scripts/soak.sh [N]
# The size comes from the environment as for the test itself (README); the
# defaults are the long run's.
set -uo pipefail
cd "$(dirname "$0")/.."
runs="${1:-10}"
program=build/tests/soak/tests_soak
if [ ! -x "$program" ]; then
  echo "soak: $program is missing; build first (scripts/build.sh)" >&2
  exit 2
fi
export ORVANE_SOAK_MESSAGES="${ORVANE_SOAK_MESSAGES:-10200}"
export ORVANE_SOAK_CLIENTS="${ORVANE_SOAK_CLIENTS:-4}"
export ORVANE_SOAK_KILLS="${ORVANE_SOAK_KILLS:-2}"
export QT_QPA_PLATFORM=offscreen
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-TestServer.debug=false}"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR="$(mktemp -d)"
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
logs=build/soak-logs
mkdir -p "$logs"
failed=0
for ((run = 1; run <= runs; run++)); do
  log="$logs/run-$run.log"
  if [ -n "${ORVANE_SOAK_SEED_BASE:-}" ]; then export ORVANE_SOAK_SEED=$((ORVANE_SOAK_SEED_BASE + run)); fi
  "$program" tst_soak_chat -maxwarnings 0 > "$log" 2>&1
  status=$?
  summary="$(grep -m1 '^soak: [0-9]* messages on the server' "$log")"
  if [ "$status" -ne 0 ]; then
    failed=$((failed + 1))
    kept="$(grep -m1 '^soak: client profiles and logs in' "$log" | sed 's/^soak: client profiles and logs in //')"
    why="$(grep -m1 -A1 '^FAIL!' "$log" | tr -s ' \n' ' ')"
    echo "run $run: FAILED (exit $status) ${summary:-no summary}; ${why:-no failure line}; kept in ${kept:-?}; log $log"
  else
    echo "run $run: passed; ${summary#soak: }"
  fi
done
echo "soak: $((runs - failed)) of $runs runs passed"
[ "$failed" -eq 0 ]
