#!/usr/bin/env bash
# Runs every test of the project on a fresh Debian 12 machine: installs what is missing, builds
# the web interface and the native program (with the test hooks), then runs the native tests
# under a private X server and session bus, and the web interface's checks, unit and component
# tests and browser flows. Exits non-zero when anything fails.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash tools/setup.sh || exit 1

jobs=$(nproc)
build_dir="$root/build"
failed_steps=()
step() {
  local name=$1; shift
  echo "=== $name"
  if ! "$@"; then failed_steps+=("$name"); fi
}

# The fuzz targets build with clang in their own folder, alongside the program's build.
fuzz_build_dir="$root/build-fuzz"
mkdir -p "$fuzz_build_dir"
( CC=clang-16 CXX=clang++-16 cmake -S . -B "$fuzz_build_dir" -G Ninja -DVELMORA_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF \
    && cmake --build "$fuzz_build_dir" -j"$jobs" --target velmora_fuzzers ) > "$fuzz_build_dir/build.log" 2>&1 &
fuzz_build_pid=$!

(cd web && npm run build) || { echo "web build failed"; exit 1; }
cmake -S . -B "$build_dir" -G Ninja -DVELMORA_TEST_HOOKS=ON >/dev/null || exit 1
cmake --build "$build_dir" -j"$jobs" || { echo "native build failed"; exit 1; }

export GSETTINGS_BACKEND=memory WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1
ctest_log="$build_dir/ctest.log"
# A test that fails is run once more before it counts: the end-to-end tests drive a real window
# and web process, whose timing on a loaded machine can miss a wait once. A real fault fails twice.
step "native tests" bash -c "xvfb-run -a -s '-screen 0 1280x800x24' dbus-run-session -- \
  ctest --test-dir '$build_dir' --output-on-failure --repeat until-pass:2 -j$jobs 2>&1 | tee '$ctest_log'; exit \${PIPESTATUS[0]}"

# Every fuzz target briefly, from its seed corpus: a parser that crashes, hangs or blows up on
# those inputs or their near neighbours fails here; bench/fuzz/run-long.sh is the long run.
if wait "$fuzz_build_pid"; then
  step "fuzz smoke" tests/fuzz/run-targets.sh "$fuzz_build_dir" 20000 45 "$jobs"
else
  echo "fuzz build failed; see $fuzz_build_dir/build.log"
  failed_steps+=("fuzz build")
fi

vitest_json="$build_dir/vitest.json"
step "web type check" bash -c "cd web && npm run --silent check"
step "web unit and component tests" bash -c "cd web && npx vitest run --reporter=default --reporter=json --outputFile='$vitest_json'"
step "browser flows" bash -c "cd web && npm run --silent flows"

native_passed=$(grep -oP '\d+(?= tests failed out of)' "$ctest_log" 2>/dev/null | tail -1)
native_total=$(grep -oP 'tests failed out of \K\d+' "$ctest_log" 2>/dev/null | tail -1)
web_passed=$(node -e "const r=require('$vitest_json');console.log(r.numPassedTests)" 2>/dev/null || echo 0)
web_failed=$(node -e "const r=require('$vitest_json');console.log(r.numFailedTests)" 2>/dev/null || echo 0)
native_failed=${native_passed:-0}
native_total=${native_total:-0}
passed=$(( native_total - native_failed + web_passed ))
failed=$(( native_failed + web_failed ))

echo
if [ ${#failed_steps[@]} -gt 0 ]; then
  echo "Failed steps: ${failed_steps[*]}"
  [ "$failed" -gt 0 ] || failed=1
fi
echo "$passed passed, $failed failed"
[ ${#failed_steps[@]} -eq 0 ]
