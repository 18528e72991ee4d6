#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exits non-zero on any failure.
# --sanitize: builds into build-asan/ with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the whole suite there.
set -euo pipefail
cd "$(dirname "$0")"
sanitize=0
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=1 ;;
    *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
  esac
done
./scripts/install-deps.sh
./scripts/check-format.sh
./scripts/check-network-door.sh
./tools/check_layers.py
./tools/test_check_layers.py
./tools/check_unity_names.py
./tools/check_widget_awaits.py
./tools/test_check_widget_awaits.py

build_dir=build
if [ "$sanitize" -eq 1 ]; then
  build_dir=build-asan
  ORVANE_BUILD_DIR="$build_dir" ORVANE_CMAKE_OPTIONS="-DORVANE_SANITIZE=ON -DORVANE_BUILD_BENCH=OFF" ./scripts/build.sh
  # Stop at the first report, with a stack trace; third-party reports are listed,
  # with the reason, in the suppressions files. No leak check yet: a few test
  # programs still end with work in flight, whose suspended coroutine frames only
  # a resumption would free. With detect_leaks=1 the leak suppressions apply.
  export ASAN_OPTIONS="halt_on_error=1:detect_leaks=0:check_initialization_order=1"
  export LSAN_OPTIONS="suppressions=$PWD/scripts/sanitizer/lsan.supp"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$PWD/scripts/sanitizer/ubsan.supp"
else
  ./scripts/build.sh
fi

export QT_QPA_PLATFORM=offscreen
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-TestServer.debug=false}"
XDG_RUNTIME_DIR="$(mktemp -d)"
chmod 700 "$XDG_RUNTIME_DIR"
export XDG_RUNTIME_DIR
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT

# Most tests wait more than they compute (test servers, time limits, the whole
# program's windows, Xvfb): two per core keep the processors busy instead of
# queueing those waits (on two cores: 6 minutes at 180% CPU, against the
# processor time of 11 minutes).
ctest --test-dir "$build_dir" --output-on-failure -j "$(($(nproc) * 2))" --timeout 300
if [ "$sanitize" -eq 0 ]; then
  # The fuzz targets are sanitized builds of their own (clang, build-fuzz/).
  ./scripts/fuzz.sh short
  echo "test.sh: message gallery pictures are in build/artifacts/message-gallery"
fi
