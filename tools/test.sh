#!/usr/bin/env bash
# Runs every test of the project on a fresh Debian 12 machine: installs what is missing, builds
# the web interface, the native program with the test hooks and the fuzz targets, then runs the
# native tests under a private X server and session bus, the fuzz targets from their seeds, and
# the web interface's type check, unit and component tests and browser flows. The steps run one
# after another (only the fuzz build runs beside the native tests) and each prints its wall time; the summary repeats them, names every test that
# was run a second time and how that ended, and every process the run left behind (then ended).
# Exits non-zero when anything fails.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
build_dir="$root/build"
fuzz_build_dir="$root/build-fuzz"
report_dir="$build_dir/test-report"

# Everything the run's programs put in the temporary folder (test folders, tsx's cache, browser
# profiles, Xvfb's authority file) goes to a folder of its own that the run removes at the end.
# Every process the run starts carries its mark, so one still running at the end is found.
run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmora-test.XXXXXX") || exit 1
export TMPDIR="$run_tmp"
export VELMORA_TEST_RUN="${run_tmp##*/}"
trap 'rm -rf "$run_tmp"' EXIT

step_names=()
step_times=()
step_results=()
failed_steps=()

# The time since $1 (an $EPOCHREALTIME: seconds with six decimals), as minutes:seconds.
elapsed_since() {
  local now=$EPOCHREALTIME
  local micros=$(( 10#${now//[!0-9]/} - 10#${1//[!0-9]/} ))
  printf '%d:%02d' $(( micros / 60000000 )) $(( micros / 1000000 % 60 ))
}

# step <name> <command...>: runs one step, prints its wall time, and keeps it for the summary.
step() {
  local name=$1; shift
  local started=$EPOCHREALTIME result=ok
  echo
  echo "=== $name"
  "$@" || { result=FAILED; failed_steps+=("$name"); }
  local took
  took=$(elapsed_since "$started")
  echo "=== $name: $result in $took"
  step_names+=("$name"); step_times+=("$took"); step_results+=("$result")
  [ "$result" = ok ]
}

# not_run <name> <why>: a step left out because one it needs failed.
not_run() {
  echo
  echo "=== $1: not run ($2)"
  step_names+=("$1"); step_times+=("-"); step_results+=("not run: $2")
  failed_steps+=("$1")
}

run_started=$EPOCHREALTIME
rm -rf "$report_dir"
mkdir -p "$report_dir"

if ! step "set-up" bash tools/setup.sh; then
  echo "set-up failed: nothing else can run"
  exit 1
fi

step "web build" bash -c "cd web && npm run build"
web_built=$?

# Line tables are enough for a backtrace; full debug information took a quarter of the build.
native_build() {
  cmake -S . -B "$build_dir" -G Ninja -DVELMORA_TEST_HOOKS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null \
    && cmake --build "$build_dir" -j"$jobs"
}
if [ $web_built -eq 0 ]; then
  step "native build" native_build
  native_built=$?
else
  not_run "native build" "the program embeds the web build"
  native_built=1
fi

# libFuzzer needs clang's coverage instrumentation in the parsers under test, which live in the
# concern libraries, so the fuzz targets link libraries of their own, built with clang and the
# sanitizers; only what the targets link is built.
fuzz_build() {
  CC=clang-16 CXX=clang++-16 cmake -S . -B "$fuzz_build_dir" -G Ninja -DVELMORA_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null \
    && cmake --build "$fuzz_build_dir" -j"$jobs" --target velmora_fuzzers
}
# The native tests leave much of the machine idle (the end-to-end cases wait on a window and its
# web process, one at a time), so the fuzz build, the fuzz smoke and the type check run beside
# them, one after another at a lower priority. Each one's output is printed, and its step timed,
# when the native tests are done (the time is the wait past them). The smoke stops a target at
# 20,000 runs; its time cap leaves room for a machine the native tests keep busy.
beside_dir="$report_dir/beside"
mkdir -p "$beside_dir"
# beside <name> <command...>: runs the command with its output and exit status in files of its own.
beside() {
  local name=$1; shift
  "$@" >"$beside_dir/$name.log" 2>&1
  echo $? >"$beside_dir/$name.status"
}
(
  renice -n 10 -p "$BASHPID" >/dev/null
  if beside fuzz-build fuzz_build; then
    beside fuzz-smoke tests/fuzz/run-targets.sh "$fuzz_build_dir" 20000 180 "$jobs"
  fi
  beside type-check bash -c "cd web && npm run --silent check"
) &
beside_pid=$!
# finish_beside <name>: waits until the command has ended (or the chain ended without it),
# prints its output and returns its status.
finish_beside() {
  local status_file="$beside_dir/$1.status"
  while [ ! -e "$status_file" ] && kill -0 "$beside_pid" 2>/dev/null; do sleep 0.2; done
  cat "$beside_dir/$1.log" 2>/dev/null
  return "$(cat "$status_file" 2>/dev/null || echo 1)"
}

export GSETTINGS_BACKEND=memory WEBKIT_DISABLE_DMABUF_RENDERER=1 NO_AT_BRIDGE=1
# A test labelled "timing" (the end-to-end cases) that fails without a crash is run once more,
# unless it is a long road that went past its time limit; no other test is (see
# tools/run_native_tests.py).
if [ $native_built -eq 0 ]; then
  step "native tests" xvfb-run -a -s '-screen 0 1280x800x24' dbus-run-session -- \
    python3 tools/run_native_tests.py "$build_dir" "$jobs" "$report_dir"
else
  not_run "native tests" "the native build failed"
fi

step "fuzz build" finish_beside fuzz-build
if [ $? -eq 0 ]; then
  # Every fuzz target briefly, from its seed corpus: a parser that crashes, hangs or blows up on
  # those inputs or their near neighbours fails here; bench/fuzz/run-long.sh is the long run.
  step "fuzz smoke" finish_beside fuzz-smoke
else
  not_run "fuzz smoke" "the fuzz build failed"
fi

step "type check" finish_beside type-check

vitest_json="$report_dir/vitest.json"
step "unit tests" env VELMORA_VITEST_RETRIES="$report_dir/vitest-retries" bash -c "cd web && npx vitest run \
  --reporter=default --reporter=json --outputFile='$vitest_json' --reporter=./scripts/retried-tests-reporter.ts"

if [ $web_built -eq 0 ]; then
  step "flows" env VELMORA_FLOWS_REPORT="$report_dir/flows.json" bash -c "cd web && npm run --silent flows"
else
  not_run "flows" "they serve the web build"
fi

# Processes the run started and left running: found by their mark, reported, then ended.
leftovers=$(python3 - "$VELMORA_TEST_RUN" "$$" <<'EOF'
import os, signal, sys
mark = f"VELMORA_TEST_RUN={sys.argv[1]}".encode()
spared = {os.getpid(), os.getppid(), int(sys.argv[2])}
for pid in filter(str.isdigit, os.listdir("/proc")):
    try:
        with open(f"/proc/{pid}/environ", "rb") as environ:
            if mark not in environ.read().split(b"\0") or int(pid) in spared:
                continue
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            command = cmdline.read().replace(b"\0", b" ").decode(errors="replace").strip()
        print(f"{pid} {command[:200]}")
        os.kill(int(pid), signal.SIGKILL)
    except (OSError, ValueError):
        pass
EOF
)

native_counts=$(cat "$report_dir/native-counts" 2>/dev/null || echo "0 0")
native_total=${native_counts% *}
native_failed=${native_counts#* }
web_passed=$(node -e "console.log(require('$vitest_json').numPassedTests)" 2>/dev/null || echo 0)
web_failed=$(node -e "console.log(require('$vitest_json').numFailedTests)" 2>/dev/null || echo 0)
flow_tests=$(node -e "console.log(require('$report_dir/flows.json').tests)" 2>/dev/null || echo 0)
flow_failed=$(node -e "console.log(require('$report_dir/flows.json').testsFailed)" 2>/dev/null || echo 0)
passed=$(( native_total - native_failed + web_passed + flow_tests - flow_failed ))
failed=$(( native_failed + web_failed + flow_failed ))

echo
echo "=== Summary ($jobs cores)"
for i in "${!step_names[@]}"; do
  printf '  %-14s %7s  %s\n' "${step_names[$i]}" "${step_times[$i]}" "${step_results[$i]}"
done
printf '  %-14s %7s\n' "total" "$(elapsed_since "$run_started")"
echo
echo "Tests run a second time, and tests that crashed (flows never run a test again):"
cat "$report_dir/retries" "$report_dir/vitest-retries" 2>/dev/null | sed 's/^/  /' | grep . || echo "  none"
if [ -n "$leftovers" ]; then
  echo
  echo "Processes the run left running (now ended):"
  echo "$leftovers" | sed 's/^/  /'
  failed_steps+=("leftover processes")
fi
echo
if [ ${#failed_steps[@]} -gt 0 ]; then
  echo "Failed: ${failed_steps[*]}"
  [ "$failed" -gt 0 ] || failed=1
fi
echo "$passed passed, $failed failed"
[ ${#failed_steps[@]} -eq 0 ]
