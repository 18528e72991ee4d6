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

SERVER_PID="" BUS_PID="" KEYRING_PID=""
stop_demo() {
  for pid in "$SERVER_PID" "$KEYRING_PID" "$BUS_PID"; do
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  done
}
trap stop_demo EXIT

# ORVANE_TESTSERVER_FLAGS: extra switches of the test server, e.g.
# "--captcha --email-activation" to try every step of registration.
# shellcheck disable=SC2086
build/bin/orvane-testserver --http-port "$HTTP_PORT" --tls-port "$TLS_PORT" \
  --seed testserver/demo/demo_data.json --state-dir "$RUN_DIR/server-state" \
  --ca-out "$RUN_DIR/test-ca.pem" ${ORVANE_TESTSERVER_FLAGS:-} > "$RUN_DIR/testserver.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 1 50); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$HTTP_PORT") 2>/dev/null; then break; fi
  if ! kill -0 "$SERVER_PID" 2>/dev/null; then cat "$RUN_DIR/testserver.log"; exit 1; fi
  sleep 0.1
done
echo "run.sh: test server at http://127.0.0.1:$HTTP_PORT (log: $RUN_DIR/testserver.log)"

# The demo profile lives in .run/profile, apart from the user's own.
# Without a camera, calls show a test picture and play a test tone.
[ -e /dev/video0 ] || export ORVANE_RTC_TEST_DEVICES=1
export XDG_DATA_HOME="$RUN_DIR/profile/data" XDG_CONFIG_HOME="$RUN_DIR/profile/config" XDG_CACHE_HOME="$RUN_DIR/profile/cache"
PREFS_DIR="$XDG_DATA_HOME/orvane/Orvane Client"
mkdir -p "$PREFS_DIR"
if [ ! -f "$PREFS_DIR/preferences.json" ]; then
  cat > "$PREFS_DIR/preferences.json" <<JSON
{"serversV2":["{\"displayName\":\"Local test server\",\"address\":\"127.0.0.1\",\"apiPort\":\"$HTTP_PORT\",\"tcpPort\":\"21474\",\"useHttps\":false,\"tryWss\":false,\"autoDetectTcpPort\":true}"],"selectedServerIndex":0,"isFirstLaunch":false}
JSON
fi
# The test server starts again from its demo data at every run, so messages
# sent in an earlier run are gone from it and their numbers are handed out
# again: the demo client's stored copy goes too, or it would take the new
# messages for ones it already has.
rm -f "$PREFS_DIR/orvane/"messages_*.sqlite3*

# A secret service of the demo's own, so the demo keeps its session across
# restarts as a desktop user's would: gnome-keyring on a private session bus,
# its keyring in the demo profile, unlocked with a throw-away password (made
# once for this profile, kept beside the keyring, read from standard input).
# Both stop with the demo. Without gnome-keyring the session lives in memory only.
start_secret_service() {
  if ! command -v dbus-daemon >/dev/null || ! command -v gnome-keyring-daemon >/dev/null; then
    echo "run.sh: gnome-keyring is not installed; the session will not be kept across restarts"
    return 0
  fi
  local dir="$RUN_DIR/profile/keyring"
  mkdir -p "$dir/data" "$dir/run"
  chmod 700 "$dir" "$dir/run"
  if [ ! -s "$dir/password" ]; then
    (umask 077 && od -An -N24 -tx1 /dev/urandom | tr -d ' \n' > "$dir/password")
  fi
  local bus
  bus="$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1)"
  export DBUS_SESSION_BUS_ADDRESS="${bus%%$'\n'*}"
  BUS_PID="${bus##*$'\n'}"
  XDG_DATA_HOME="$dir/data" XDG_RUNTIME_DIR="$dir/run" HOME="$dir" \
    gnome-keyring-daemon --foreground --unlock --components=secrets < "$dir/password" > "$RUN_DIR/keyring.log" 2>&1 &
  KEYRING_PID=$!
  for _ in $(seq 1 50); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
      echo "run.sh: secret service (gnome-keyring) on a private bus for the demo profile"
      return 0
    fi
    sleep 0.1
  done
  echo "run.sh: the secret service did not start (log: $RUN_DIR/keyring.log); the session stays in memory only"
}
start_secret_service

# Chromium's sandbox refuses to start as root: the embedded web pages (sign-in,
# in-app browser) run without it when the demo runs as root.
if [ "$(id -u)" = 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---no-sandbox}"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display; starting the client under Xvfb"
  xvfb-run -a -s "-screen 0 1280x800x24" build/bin/orvane_client "$@"
  exit $?
fi
build/bin/orvane_client "$@"
