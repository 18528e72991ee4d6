#!/usr/bin/env bash
# The libFuzzer targets of fuzz/ (clang, AddressSanitizer, UndefinedBehaviorSanitizer),
# built into build-fuzz/.
#
#   scripts/fuzz.sh short              every target: its seeds and regression inputs,
#                                      then a short random run (FUZZ_SECONDS, default 5)
#   scripts/fuzz.sh long [target...]   10 million executions per target (FUZZ_RUNS);
#                                      FUZZ_WORKERS=n shares them among n processes
#   scripts/fuzz.sh list               the target names
#
# Found inputs grow build-fuzz/corpus/<target>/. A crash, leak or timeout stops
# the run with a non-zero exit and lands in build-fuzz/crashes/<target>/; once the
# fault is mended, keep the input in fuzz/regressions/<target>/ (replayed by every
# run). Logs of long runs: build-fuzz/logs/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-short}"
shift || true
targets=(records server_info envelope ws_frame markdown sticker_codes mentions search_query)

if [ "$mode" = list ]; then
  printf '%s\n' "${targets[@]}"
  exit 0
fi
if [ "$mode" != short ] && [ "$mode" != long ]; then
  echo "usage: scripts/fuzz.sh short | long [target...] | list" >&2
  exit 2
fi
if [ "$mode" = long ] && [ $# -gt 0 ]; then
  for name in "$@"; do
    if ! printf '%s\n' "${targets[@]}" | grep -qx "$name"; then
      echo "fuzz.sh: no target named $name (scripts/fuzz.sh list)" >&2
      exit 2
    fi
  done
  targets=("$@")
fi

cxx="${FUZZ_CXX:-clang++-14}"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build-fuzz -G Ninja -DORVANE_FUZZ=ON -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" > /dev/null
programs=()
for name in "${targets[@]}"; do programs+=("fuzz_$name"); done
cmake --build build-fuzz -j "${FUZZ_BUILD_JOBS:-$(nproc)}" --target "${programs[@]}"

# A smaller quarantine of freed memory than the default 256 MB: the targets run
# several times faster (fewer fresh pages), use-after-free is still caught.
# Long runs also keep no allocation stacks (half again as fast on the targets
# that allocate much); run the program on a found input for the full report.
if [ "$mode" = long ]; then
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=4:malloc_context_size=0}"
else
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=32}"
fi
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
# The targets use Qt's text codecs only; no display is opened.
export QT_QPA_PLATFORM=offscreen

root="$PWD"
failed=()
for name in "${targets[@]}"; do
  program="$root/build-fuzz/fuzz/fuzz_$name"
  corpus="$root/build-fuzz/corpus/$name"
  crashes="$root/build-fuzz/crashes/$name"
  logs="$root/build-fuzz/logs"
  log="$logs/$name.log"
  mkdir -p "$corpus" "$crashes" "$logs" fuzz/corpus/"$name" fuzz/regressions/"$name"
  found_before=$(find "$crashes" -type f | wc -l)
  # The first folder receives new inputs; the committed ones are only read.
  # A long run shares the machine for an hour: its per-input limit leaves room for
  # a busy machine, so only a real hang stops it.
  timeout=10
  [ "$mode" = long ] && timeout=30
  options=(-timeout="$timeout" -rss_limit_mb=2560 -artifact_prefix="$crashes/" -print_final_stats=1)
  folders=("$corpus" "$root/fuzz/corpus/$name" "$root/fuzz/regressions/$name")
  status=0
  if [ "$mode" = short ]; then
    echo "fuzz.sh: $name"
    "$program" "${options[@]}" -max_total_time="${FUZZ_SECONDS:-5}" "${folders[@]}" > "$log" 2>&1 || status=$?
  else
    runs="${FUZZ_RUNS:-10000000}"
    workers="${FUZZ_WORKERS:-1}"
    echo "fuzz.sh: $name, $runs executions (log: build-fuzz/logs/$name.log)"
    if [ "$workers" -gt 1 ]; then
      # Each worker runs its share (its own log, fuzz-<n>.log); they exchange what
      # they find through the corpus folder.
      (cd "$logs" && "$program" "${options[@]}" -runs=$(((runs + workers - 1) / workers)) -jobs="$workers" -workers="$workers" \
        "${folders[@]}") > "$log" 2>&1 || status=$?
      for worker_log in "$logs"/fuzz-*.log; do
        [ -e "$worker_log" ] || continue
        cat "$worker_log" >> "$log"
        rm -f "$worker_log"
      done
    else
      "$program" "${options[@]}" -runs="$runs" "${folders[@]}" > "$log" 2>&1 || status=$?
    fi
  fi
  if [ "$status" -ne 0 ] || [ "$(find "$crashes" -type f | wc -l)" -ne "$found_before" ]; then
    tail -n 60 "$log"
    echo "fuzz.sh: $name failed; the input is in build-fuzz/crashes/$name/" >&2
    failed+=("$name")
  else
    grep -E "^(stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added|Done)" "$log" || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: crashes in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz.sh: no crash in ${targets[*]}"
