#!/usr/bin/env bash
# Measures the window's start-up: the wall time from launch until its window is visible, the CPU
# time it has used 2 s after launch and its resident memory then, over RUNS runs (default 5), each
# in the same private Xvfb. Not part of the test run.
# Usage: MOSAIKO=build/src/mosaiko SEND_CLOSE=build/tests/send_close tests/window/measure_startup.sh
source "$(dirname "$0")/x_session.sh"
start_x
runs=${RUNS:-5}
tick=$(getconf CLK_TCK)
for run in $(seq "$runs"); do
    start=$(date +%s%N)
    start_mosaiko
    shown=$(date +%s%N)
    sleep "$(awk -v ns=$((shown - start)) 'BEGIN { left = 2 - ns / 1e9; print (left > 0 ? left : 0) }')"
    cpu=$(awk '{print $14 + $15}' "/proc/$app_pid/stat")
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$app_pid/status")
    echo "run $run: window shown after $(((shown - start) / 1000000)) ms; CPU in the first 2 s: $((cpu * 1000 / tick)) ms; resident: $((rss / 1024)) MiB"
    close_and_expect_exit_0 >/dev/null
done
