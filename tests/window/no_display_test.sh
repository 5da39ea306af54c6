#!/usr/bin/env bash
# Without a display the program writes one "Error: " line and exits with status 1; a lone
# --version is still answered.
set -uo pipefail
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY "$MOSAIKO" some arguments >"$out" 2>"$err"
status=$?
[ "$status" -eq 1 ] || { echo "FAIL: exit status $status, expected 1" >&2; exit 1; }
[ "$(wc -l <"$err")" -eq 1 ] || { echo "FAIL: stderr is not one line:" >&2; cat "$err" >&2; exit 1; }
grep -q '^Error: .\+' "$err" || { echo "FAIL: stderr does not start with 'Error: ':" >&2; cat "$err" >&2; exit 1; }
[ ! -s "$out" ] || { echo "FAIL: unexpected output on stdout" >&2; exit 1; }
echo "no-display test passed: $(cat "$err")"

# A lone --version is answered without a display, on standard output, and opens nothing.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$MOSAIKO" --version 2>"$err")
status=$?
[ "$status" -eq 0 ] || { echo "FAIL: --version exit status $status" >&2; cat "$err" >&2; exit 1; }
[[ "$version" =~ ^mosaiko\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "FAIL: --version printed '$version'" >&2; exit 1; }
[ ! -s "$err" ] || { echo "FAIL: --version wrote to stderr" >&2; exit 1; }
echo "no-display --version passed: $version"
