#!/usr/bin/env bash
# Starts ./run.sh on a virtual screen, waits, and saves a screenshot of it.
# Usage: scripts/screenshot.sh out.png [seconds to wait, default 6]
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-screenshot.png}")"
wait="${2:-6}"
export DISPLAY=":97"
Xvfb "$DISPLAY" -screen 0 1280x800x24 > /dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $client_pid $xvfb_pid 2>/dev/null || true' EXIT
sleep 1
./run.sh > /tmp/orvane-screenshot-run.log 2>&1 &
client_pid=$!
sleep "$wait"
import -window root "$out"
echo "screenshot: $out"
