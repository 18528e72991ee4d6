#!/usr/bin/env bash
# Configures and builds into build/ (ccache and mold where present). Extra
# arguments are build targets. ORVANE_BUILD_DIR names another build folder,
# ORVANE_CMAKE_OPTIONS adds configure options (./test.sh --sanitize uses both) and
# ORVANE_JOBS caps the parallel jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
# The test programs use precompiled headers; ccache caches their units only with these.
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
dir="${ORVANE_BUILD_DIR:-build}"
# shellcheck disable=SC2086 # the options are words on purpose
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="${ORVANE_BUILD_TYPE:-RelWithDebInfo}" ${ORVANE_CMAKE_OPTIONS:-} > /dev/null
if [ $# -gt 0 ]; then
  cmake --build "$dir" -j "${ORVANE_JOBS:-$(nproc)}" --target "$@"
else
  cmake --build "$dir" -j "${ORVANE_JOBS:-$(nproc)}"
fi
