#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the program need.
# Idempotent: does nothing when everything is already there. Works as root or through sudo.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkgconf ccache mold git clang-format openssl ca-certificates python3
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-httpserver-dev qt6-svg-dev
  qt6-multimedia-dev qt6-declarative-dev qt6-image-formats-plugins
  qt6-webengine-dev qt6-webchannel-dev
  qtkeychain-qt6-dev libsecret-1-0 gnome-keyring qcoro-qt6-dev nlohmann-json3-dev
  libsqlite3-dev libssl-dev zlib1g-dev libexif-dev librlottie-dev libmpv-dev
  libcmark-gfm-dev libcmark-gfm-extensions-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-nice gstreamer1.0-tools
  libgtest-dev libbenchmark-dev xvfb xauth dbus fonts-noto-cjk imagemagick
  fonts-noto-color-emoji qt6-translations-l10n iproute2
  # Clicks and keys on a virtual screen, to try the program by hand under Xvfb.
  xdotool
  # The fuzz targets (scripts/fuzz.sh): clang with libFuzzer, and lld (lld gives the ld.lld that -fuse-ld=lld looks for).
  clang-14 libclang-rt-14-dev lld-14 lld
)
# The script bundles are built with node and npm (Debian names them nodejs and npm).
if ! command -v npm >/dev/null 2>&1; then PACKAGES+=(nodejs npm); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "install-deps: installing ${#missing[@]} packages: ${missing[*]}"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
