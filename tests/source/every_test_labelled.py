#!/usr/bin/env python3
"""Every test of a build has its labels, so that `ctest -L unit` (job, window, browser) runs it and
ThreadSanitizer's set (threads) and the slow ones (slow) are chosen by label.

Usage: every_test_labelled.py BUILD_FOLDER [GTEST_PROGRAM...]

Each test needs exactly one label saying what it is (unit, job, window or browser), and may add
threads and slow; no other label. Every test each GTEST_PROGRAM holds must be a test of ctest: the
engine's tests are labelled by their suites, and a suite that the table of labels misses (a test
written in a way the reading of TEST lines does not see) would otherwise never run.
Exit status 0 when all is well, 1 with every problem named.
"""

import json
import subprocess
import sys

KINDS = {"unit", "job", "window", "browser"}
EXTRAS = {"threads", "slow"}


def labels_by_test(build):
    shown = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, capture_output=True, text=True, check=True)
    tests = {}
    for test in json.loads(shown.stdout)["tests"]:
        labels = []
        for prop in test.get("properties", []):
            if prop["name"] == "LABELS":
                labels = prop["value"]
        tests[test["name"]] = labels
    return tests


def gtest_names(program):
    listed = subprocess.run([program, "--gtest_list_tests"], capture_output=True, text=True, check=True)
    names = []
    suite = ""
    for line in listed.stdout.splitlines():
        if not line.strip():
            continue
        word = line.split()[0]
        if not line.startswith(" "):
            suite = word
        else:
            names.append(suite + word)
    return names


def problems_of(tests, programs):
    problems = []
    for name, labels in sorted(tests.items()):
        kinds = sorted(set(labels) & KINDS)
        unknown = sorted(set(labels) - KINDS - EXTRAS)
        if len(kinds) != 1:
            problems.append(f"{name}: labels {labels or 'none'}: give it one of {sorted(KINDS)}")
        if unknown:
            problems.append(f"{name}: labels {unknown} are none of {sorted(KINDS | EXTRAS)}")
    # Without NO_PRETTY_VALUES a parameterised test's name in ctest goes on with "  # GetParam() = …".
    registered = {name.split("  # ")[0] for name in tests}
    for program in programs:
        missing = [name for name in gtest_names(program) if name not in registered]
        problems += [f"{name} (in {program}) is no test of ctest: its suite has no labels" for name in missing]
    return problems


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    tests = labels_by_test(sys.argv[1])
    problems = problems_of(tests, sys.argv[2:])
    if problems:
        print(f"FAIL: {len(problems)} tests without their labels:", file=sys.stderr)
        for problem in problems:
            print("  " + problem, file=sys.stderr)
        return 1
    print(f"PASS: each of the {len(tests)} tests has its labels")
    return 0


if __name__ == "__main__":
    sys.exit(main())
