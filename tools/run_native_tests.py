#!/usr/bin/env python3
"""Runs the native tests with CTest and gives a failed timing-sensitive test one more run.

    tools/run_native_tests.py <build dir> <tests at once> <report dir>

Only a test labelled "timing" (the end-to-end cases, which drive a real window and web process
whose waits a loaded machine can miss) is run again, and only when its first run failed plainly
or timed out. A test that ended by a signal, or whose output says a program it started did
("... ended by signal 11 (SIGSEGV)", as the end-to-end driver prints), is never run again: a crash
that passes on its second run is still a crash. A test past its time limit fails as "Timeout"; a
long road (label "road") that did is not run again either: each of its steps has a limit of its
own, so it hung outside them, and a second run would only spend its long limit once more. Writes
to the report dir:
  native-counts   "<tests> <failed>" after the second runs
  retries         one line per test that was run again, with the outcome
Exits non-zero when any test failed in the end.
"""
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

RETRY_LABEL = "timing"
# Tests whose time limit is long (the long end-to-end roads): not run again after a timeout.
NO_RETRY_AFTER_TIMEOUT_LABEL = "road"
# CTest's words for a test that failed on its own, rather than by a signal.
RETRYABLE_REASONS = {"Failed", "Timeout"}
CRASH_LINE = re.compile(r"ended by signal \d+ \(SIG(SEGV|ABRT|TRAP|BUS|ILL|FPE)\)")
FAILED_LINE = re.compile(r"^\s*\d+ - (\S+) \((.+)\)\s*$")
# Large enough to keep the end-to-end driver's crash line and the app's standard error.
OUTPUT_LIMIT = str(4 * 1024 * 1024)
# The time limit of a test that sets none of its own (tests/CMakeLists.txt gives every case
# the same): a hang fails as "Timeout" instead of holding the run until CI's own limit.
DEFAULT_TIMEOUT = "600"


def run_ctest(build: Path, arguments: list[str], junit: Path) -> tuple[int, str]:
    """Runs CTest, echoing its output as it comes; returns its exit status and output."""
    command = ["ctest", "--test-dir", str(build), "--output-on-failure", "--test-output-size-failed", OUTPUT_LIMIT,
               "--timeout", DEFAULT_TIMEOUT, "--output-junit", str(junit), *arguments]
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    lines = []
    for line in process.stdout:
        sys.stdout.write(line)
        sys.stdout.flush()
        lines.append(line)
    return process.wait(), "".join(lines)


def failed_tests(output: str) -> dict[str, str]:
    """The tests CTest lists as failed, each with its reason ("Failed", "SEGFAULT", ...)."""
    listed = output.split("The following tests FAILED:", 1)
    if len(listed) < 2:
        return {}
    failed = {}
    for line in listed[1].splitlines():
        match = FAILED_LINE.match(line)
        if match:
            failed[match.group(1)] = match.group(2)
    return failed


def test_count(output: str) -> int:
    match = re.search(r"tests (?:passed|failed), \d+ tests failed out of (\d+)", output)
    return int(match.group(1)) if match else 0


def outputs(junit: Path) -> dict[str, str]:
    """Each test's captured output, from CTest's JUnit file."""
    if not junit.exists():
        return {}
    tests = {}
    for case in ElementTree.parse(junit).getroot().iter("testcase"):
        out = case.find("system-out")
        tests[case.get("name", "")] = (out.text or "") if out is not None else ""
    return tests


def crash_of(reason: str, output: str) -> str | None:
    """How a failed test ended by a signal (its own, or a crash of a program it started), or None."""
    if reason not in RETRYABLE_REASONS:
        return f"ended by a signal: {reason}"
    match = CRASH_LINE.search(output)
    return f"a program it started {match.group(0)}" if match else None


def labelled(build: Path, label: str) -> set[str]:
    listing = subprocess.run(["ctest", "--test-dir", str(build), "-N", "-L", f"^{label}$"],
                             capture_output=True, text=True).stdout
    return set(re.findall(r"Test\s+#\d+: (\S+)", listing))


def main() -> int:
    build, jobs, report = Path(sys.argv[1]), sys.argv[2], Path(sys.argv[3])
    report.mkdir(parents=True, exist_ok=True)
    status, output = run_ctest(build, ["-j", jobs], report / "ctest.xml")
    total = test_count(output)
    failed = failed_tests(output)
    if status != 0 and not failed:
        print("CTest failed without naming a failed test", flush=True)
    first_outputs = outputs(report / "ctest.xml")
    may_retry = labelled(build, RETRY_LABEL) if failed else set()
    long_limit = labelled(build, NO_RETRY_AFTER_TIMEOUT_LABEL) if failed else set()

    notes = []
    retry = []
    for name, reason in sorted(failed.items()):
        crash = crash_of(reason, first_outputs.get(name, ""))
        if crash:
            notes.append(f"{name}: not run again, {crash}")
        elif reason == "Timeout" and name in long_limit:
            notes.append(f"{name}: not run again, it went past its time limit")
        elif name in may_retry:
            retry.append(name)

    still_failed = {name for name in failed if name not in retry}
    if retry:
        print(f"\nRunning again once, as their first run failed without a crash: {', '.join(retry)}", flush=True)
        pattern = "^(" + "|".join(re.escape(name) for name in retry) + ")$"
        _, again_output = run_ctest(build, ["-R", pattern], report / "ctest-again.xml")
        again_failed = failed_tests(again_output)
        again_outputs = outputs(report / "ctest-again.xml")
        for name in retry:
            if name in again_failed:
                still_failed.add(name)
                crash = crash_of(again_failed[name], again_outputs.get(name, ""))
                outcome = f"failed again ({crash or again_failed[name]})"
            else:
                outcome = "passed on its second run"
            notes.append(f"{name}: first run {failed[name]}, {outcome}")

    (report / "retries").write_text("".join(f"native: {note}\n" for note in notes))
    (report / "native-counts").write_text(f"{total} {len(still_failed)}\n")
    return 1 if still_failed or (status != 0 and not failed) else 0


if __name__ == "__main__":
    sys.exit(main())
