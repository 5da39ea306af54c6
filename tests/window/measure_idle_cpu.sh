#!/usr/bin/env bash
# Measures the CPU time the window uses while idle: it opens in a private Xvfb, gets a click into
# a text editor and a mouse move, then is left alone for 10 s. Not part of the test run.
# Usage: MOSAIKO=build/src/mosaiko SEND_CLOSE=build/tests/send_close tests/window/measure_idle_cpu.sh
source "$(dirname "$0")/x_session.sh"
start_x
start_mosaiko
sleep 1
click_at 200 95
xdotool mousemove --window "$window" 100 150
sleep 1
before=$(awk '{print $14 + $15}' "/proc/$app_pid/stat")
sleep 10
after=$(awk '{print $14 + $15}' "/proc/$app_pid/stat")
echo "CPU time used in 10 s idle: $((after - before)) ticks of 1/$(getconf CLK_TCK) s"
close_and_expect_exit_0
