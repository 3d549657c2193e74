#!/usr/bin/env bash
# Installs everything the build and the tests need. Safe to run again: it only
# calls apt-get when a package is missing, and npm only when a lock file changed.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev git
  # libraries
  libasio-dev libssl-dev libsqlite3-dev sqlite3 libcurl4-openssl-dev libspdlog-dev libfmt-dev
  libicu-dev libavahi-client-dev libbrotli-dev brotli
  libwebkit2gtk-4.1-dev libgtk-3-dev libnotify-dev libglib2.0-dev
  # tests
  libgtest-dev libgmock-dev googletest libxml2-dev python3 python3-pytest python3-pytest-xdist python3-pytest-timeout python3-cryptography
  chromium webkit2gtk-driver xvfb xauth
  # the windows' tests: a session bus with a fake file manager (python3-dbus on
  # GLib's loop), a window manager, X queries, pointer input and screen pictures
  python3-dbus python3-gi gir1.2-gtk-3.0 openbox x11-utils xdotool
  avahi-daemon avahi-utils dbus iproute2 procps openssl ca-certificates
  openssh-server openssh-client fonts-dejavu-core
  # the pages' fonts beyond the embedded Latin one: Noto for Arabic, Cyrillic and
  # the Indian scripts (core), and for Chinese, Japanese and Korean (cjk)
  fonts-noto-core fonts-noto-cjk
)
command -v node >/dev/null 2>&1 || PACKAGES+=(nodejs npm)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages, pinned by their lock files.
for dir in ui tests/ui; do
  [ -f "$dir/package-lock.json" ] || continue
  stamp="$dir/node_modules/.quillet-lock"
  if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    echo "bootstrap: npm ci in $dir"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$dir/package-lock.json" "$stamp"
  fi
done
