#!/usr/bin/env bash
# Installs what is missing, builds, starts the local test server with demo data
# on 127.0.0.1 and the client with a demo profile whose saved server points at it.
# Demo account: user name "demo", password "demo-password" (local test server only).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/build.sh orvane_client app orvane_testserver_app

RUN_DIR="$PWD/.run"
HTTP_PORT="${ORVANE_HTTP_PORT:-7001}"
TLS_PORT="${ORVANE_TLS_PORT:-7443}"
mkdir -p "$RUN_DIR"

build/bin/orvane-testserver --http-port "$HTTP_PORT" --tls-port "$TLS_PORT" \
  --seed testserver/demo/demo_data.json --ca-out "$RUN_DIR/test-ca.pem" > "$RUN_DIR/testserver.log" 2>&1 &
SERVER_PID=$!
trap 'kill "$SERVER_PID" 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$HTTP_PORT") 2>/dev/null; then break; fi
  if ! kill -0 "$SERVER_PID" 2>/dev/null; then cat "$RUN_DIR/testserver.log"; exit 1; fi
  sleep 0.1
done
echo "run.sh: test server at http://127.0.0.1:$HTTP_PORT (log: $RUN_DIR/testserver.log)"

# The demo profile lives in .run/profile, apart from the user's own.
export XDG_DATA_HOME="$RUN_DIR/profile/data" XDG_CONFIG_HOME="$RUN_DIR/profile/config" XDG_CACHE_HOME="$RUN_DIR/profile/cache"
PREFS_DIR="$XDG_DATA_HOME/orvane/Orvane Client"
mkdir -p "$PREFS_DIR"
if [ ! -f "$PREFS_DIR/preferences.json" ]; then
  cat > "$PREFS_DIR/preferences.json" <<JSON
{"serversV2":["{\"displayName\":\"Local test server\",\"address\":\"127.0.0.1\",\"apiPort\":\"$HTTP_PORT\",\"tcpPort\":\"21474\",\"useHttps\":false,\"tryWss\":false,\"autoDetectTcpPort\":true}"],"selectedServerIndex":0,"isFirstLaunch":false}
JSON
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display; starting the client under Xvfb"
  xvfb-run -a -s "-screen 0 1280x800x24" build/bin/orvane_client "$@"
  exit $?
fi
build/bin/orvane_client "$@"
