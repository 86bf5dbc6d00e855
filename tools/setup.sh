#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine needs to build, run and test Velmora Desktop.
# Idempotent: packages already present are skipped by apt, and npm ci only runs when the lock changed.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ cmake ninja-build pkg-config make
  libwebkit2gtk-4.1-dev libgl1-mesa-dri at-spi2-core
  libasio-dev nlohmann-json3-dev libssl-dev libbrotli-dev brotli
  libvips-dev libvips-tools libjpeg-dev libsecret-1-dev zlib1g-dev
  libgtest-dev libgmock-dev
  libimage-exiftool-perl
  # The web view's current zone rules are generated at build time from tzdata with ICU's tools.
  icu-devtools libicu-dev tzdata python3 binutils
  xvfb xauth dbus dbus-daemon libglib2.0-bin gnome-keyring libsecret-tools webkit2gtk-driver xdotool
  # Most desktops have it: with it, GLib autolaunches a session bus on the X display for a
  # program started without one. The tests must hold there, so the test machine has it too.
  dbus-x11
  chromium
  # The zine export tests read PDFs back with poppler and qpdf and impose with psbook.
  poppler-utils qpdf psutils
  # The stand-in serves these for the web-font service (print zines, postcards, carousels), so
  # text is measured and drawn with real glyphs without a network, in the app and the flows.
  fonts-inter fonts-ebgaramond fonts-courier-prime fonts-roboto-unhinted fonts-open-sans fonts-lato fonts-manrope
  # Captions and file names in Chinese, Japanese and Korean, Hindi and other Devanagari
  # languages, Thai, and emoji, draw with real glyphs (Debian's default fonts have none for
  # them; DejaVu covers Arabic). Lohit and Loma are the smallest faces for their scripts.
  fonts-noto-cjk fonts-noto-color-emoji fonts-lohit-deva fonts-tlwg-loma-ttf
  # The postcard tests check the country table against the ISO 3166-1 list.
  iso-codes
  strace clang-16 libclang-rt-16-dev
)

sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_if_needed apt-get update -q
  sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if ! command -v node >/dev/null || [ "$(node -p 'process.versions.node.split(".")[0]')" -lt 20 ]; then
  echo "setup: Node.js 20 or later is required" >&2
  exit 1
fi

# npm ci is the slow step; skip it when node_modules matches the committed lock.
for project in web; do
  if [ -f "$project/package-lock.json" ]; then
    stamp="$project/node_modules/.lock-stamp"
    sum=$(sha256sum "$project/package-lock.json" | cut -d' ' -f1)
    if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$sum" ]; then
      echo "setup: installing the packages of $project/ (npm ci; it prints nothing until it is done)"
      (cd "$project" && npm ci --no-audit --no-fund)
      echo "$sum" > "$stamp"
    fi
  fi
done
