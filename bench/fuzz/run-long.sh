#!/usr/bin/env bash
# The long fuzzing run: builds the fuzz targets (clang, -DVELMORA_FUZZ=ON, in build-fuzz/) and runs
# each for 1,000,000 executions or 10 minutes, whichever comes first, four targets at a time. Prints
# per target the executions, coverage (edges and features) and findings; inputs that crash, leak,
# hang or blow up memory are kept under build-fuzz/fuzz-runs/<target>/findings/.
#   bench/fuzz/run-long.sh [runs=1000000] [seconds=600] [targets at once=4]
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-1000000}
seconds=${2:-600}
parallel=${3:-4}
build=build-fuzz
CC=clang-16 CXX=clang++-16 cmake -S . -B "$build" -G Ninja -DVELMORA_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target velmora_fuzzers
exec tests/fuzz/run-targets.sh "$build" "$runs" "$seconds" "$parallel"
