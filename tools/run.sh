#!/usr/bin/env bash
# Builds everything and starts Velmora Desktop on a fresh Debian 12 machine, signed in against
# the local stand-in of the Nimbra service (no service account needed): the stand-in runs in the
# background with its demo accounts while the app runs, and stops when the app exits.
#
# The interface is built against the stand-in's origins and the app's sign-in settings
# (VL_AUTH_URL, VL_SIGN_IN_URL) point at it, so "Continue" on the sign-in screen opens the
# stand-in's sign-in page in the system browser; its demo button sends the browser to
# nimbra://auth/callback, which the desktop entry for the nimbra: scheme hands to the running app.
#
# Ports can be moved with STANDIN_API_PORT, STANDIN_AUTH_PORT and STANDIN_STORAGE_PORT (defaults
# 48710, 48711 and 48712).
# The stand-in keeps what is made in build-release/stand-in-state; remove that folder to start afresh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# The long steps of a first run print little or nothing of their own for minutes: each says
# first what it does.
echo "run: set-up: the Debian packages and the web interface's packages (tools/setup.sh)"
bash tools/setup.sh

api_port=${STANDIN_API_PORT:-48710}
auth_port=${STANDIN_AUTH_PORT:-48711}
storage_port=${STANDIN_STORAGE_PORT:-48712}
api_origin="http://127.0.0.1:$api_port"
auth_origin="http://127.0.0.1:$auth_port"

mkdir -p build-release
# The web interface is built again only when its sources or the origins it is built against
# changed, or when something else (a test run) rebuilt web/build since; the native build is
# incremental by itself and builds no tests or benchmarks here.
web_stamp=build-release/web-build.stamp
web_settings="app=$api_origin api=$api_origin auth=$auth_origin fonts=$api_origin/fonts"
web_inputs=(web/src web/static web/package.json web/package-lock.json web/svelte.config.js web/vite.config.ts web/tsconfig.json)
if [ ! -f "$web_stamp" ] || [ "$(cat "$web_stamp")" != "$web_settings" ] || [ ! -d web/build ] ||
  [ -n "$(find "${web_inputs[@]}" web/build -newer "$web_stamp" -print -quit)" ]; then
  echo "run: building the web interface (npm run build in web/)"
  (cd web && VITE_API_ORIGIN="$api_origin" VITE_AUTH_ORIGIN="$auth_origin" VITE_APP_ORIGIN="$api_origin" \
    VITE_FONT_ORIGIN="$api_origin/fonts" npm run build)
  echo "$web_settings" >"$web_stamp"
else
  echo "run: the web interface is up to date"
fi
echo "run: configuring the native build (cmake, in build-release/)"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCHMARKS=OFF >/dev/null
echo "run: building the program with $(nproc) jobs (the first build takes minutes, about 5 with 2 jobs; later ones build what changed)"
cmake --build build-release -j"$(nproc)"
binary="$root/build-release/src/velmora-desktop"

# Lets the system browser hand nimbra: callbacks to this build.
if [ -x tools/install-desktop-entry.sh ]; then
  tools/install-desktop-entry.sh "$binary"
elif [ -f tools/install-desktop-entry.sh ]; then
  bash tools/install-desktop-entry.sh "$binary"
else
  echo "run: no tools/install-desktop-entry.sh; paste the one-time code into the sign-in screen instead" >&2
fi

stand_in_log="$root/build-release/stand-in.log"
# The stand-in stops with the app; its sessions file keeps the user signed in at the next start,
# and its state folder keeps everything made (boards, stories, zines, uploaded photographs). It
# serves the accounts' public sites itself, so "View Mode" and "Visit site" open its pages, and
# plays the web application's origin (the interface is built so), so "Newsletter" opens its view.
stand_in_sessions="$root/build-release/stand-in-sessions.json"
stand_in_state="$root/build-release/stand-in-state"
# A simple command in the background, so $! is the stand-in's own process (not a subshell).
cd web
env STANDIN_API_PORT="$api_port" STANDIN_AUTH_PORT="$auth_port" STANDIN_STORAGE_PORT="$storage_port" \
  STANDIN_ALLOWED_ORIGINS="velmora://app" STANDIN_SESSIONS_FILE="$stand_in_sessions" STANDIN_STATE_DIR="$stand_in_state" \
  STANDIN_SERVE_SITES=1 \
  node --import tsx stand-in/main.ts >"$stand_in_log" 2>&1 &
stand_in_pid=$!
cd "$root"
stop_stand_in() { kill "$stand_in_pid" 2>/dev/null || true; wait "$stand_in_pid" 2>/dev/null || true; }
trap stop_stand_in EXIT
trap 'exit 130' INT TERM

# The stand-in prints one line with its origins once it listens.
for _ in $(seq 1 100); do
  [ -s "$stand_in_log" ] && break
  if ! kill -0 "$stand_in_pid" 2>/dev/null; then
    echo "run: the local stand-in did not start (is port $api_port, $auth_port or $storage_port taken?):" >&2
    cat "$stand_in_log" >&2
    exit 1
  fi
  sleep 0.1
done
echo "run: local stand-in listening: $(head -n1 "$stand_in_log")"

VL_AUTH_URL="$auth_origin" VL_SIGN_IN_URL="$auth_origin/sign-in" "$binary" "$@"
