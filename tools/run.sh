#!/usr/bin/env bash
# Builds everything and starts Velmora Desktop on a fresh Debian 12 machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
(cd web && npm run build)
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF >/dev/null
cmake --build build-release -j"$(nproc)"
exec ./build-release/src/velmora-desktop "$@"
