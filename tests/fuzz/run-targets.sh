#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build (cmake -DVELMORA_FUZZ=ON) from its seed corpus and
# prints one line per target: executions, coverage (edges), features, new inputs, findings.
#   tests/fuzz/run-targets.sh <fuzz build dir> <runs per target> <seconds per target> [targets at once]
# The committed seed corpus is only read; new inputs and findings go to <build dir>/fuzz-runs
# (or $FUZZ_RUNS_DIR).
# Exits non-zero when any target found a crash, a leak, a hang or a memory blow-up.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
runs=$2
seconds=$3
parallel=${4:-4}
out=${FUZZ_RUNS_DIR:-$build/fuzz-runs}
rm -rf "$out"
mkdir -p "$out"

run_one() {
  local target=$1 max_len=$2
  local work="$out/$target"
  mkdir -p "$work/corpus" "$work/findings"
  cat "$here/dict/json.dict" "$here/dict/$target.dict" > "$work/dict"
  "$build/tests/fuzz/$target" -runs="$runs" -max_total_time="$seconds" -max_len="$max_len" \
    -dict="$work/dict" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/findings/" "$work/corpus" "$here/corpus/$target" > "$work/log" 2>&1
  echo $? > "$work/status"
}
export -f run_one
export out here build runs seconds

grep -v '^#' "$here/targets.txt" | awk 'NF { print $1, $2 }' | xargs -P "$parallel" -L 1 bash -c 'run_one "$0" "$1"'

failed=0
printf '%-22s %10s %8s %8s %8s %s\n' target executions edges features new findings
for work in "$out"/fuzz_*; do
  target=$(basename "$work")
  log="$work/log"
  execs=$(grep -oP 'stat::number_of_executed_units:\s*\K\d+' "$log" | tail -1)
  new=$(grep -oP 'stat::new_units_added:\s*\K\d+' "$log" | tail -1)
  edges=$(grep -oP '^#\d+\s+\w+\s+cov: \K\d+' "$log" | tail -1)
  features=$(grep -oP '^#\d+\s+\w+\s+cov: \d+ ft: \K\d+' "$log" | tail -1)
  findings=$(find "$work/findings" -type f | wc -l)
  status=$(cat "$work/status" 2>/dev/null || echo 1)
  if [ "$status" != 0 ] || [ "$findings" != 0 ]; then
    failed=1
    findings="$findings (exit $status; see $log)"
  fi
  printf '%-22s %10s %8s %8s %8s %s\n' "$target" "${execs:-?}" "${edges:-?}" "${features:-?}" "${new:-?}" "$findings"
done
exit $failed
