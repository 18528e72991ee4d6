#!/usr/bin/env bash
# Fails when a C++ file of the project is not formatted with .clang-format.
# Checks the files changed since the last commit plus every tracked C++ file
# (the whole tree is small enough to check every time).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <( { git ls-files -- '*.cpp' '*.h'; git ls-files -o --exclude-standard -- '*.cpp' '*.h'; } \
  | grep -v -E '^build' | sort -u)
[ ${#files[@]} -eq 0 ] && exit 0
if ! clang-format --dry-run -Werror "${files[@]}" 2> /tmp/orvane-format.log; then
  grep -E "^[^ ].*: (error|warning):" /tmp/orvane-format.log | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
  echo >&2
  echo "check-format: run clang-format -i on the files above" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
