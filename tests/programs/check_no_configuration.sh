#!/usr/bin/env bash
# A program whose configuration file ("kstart.kcf") is missing beside it
# says why on standard error and exits at once with status 1: no window, no
# hang, no crash, and nothing of its start-up script is run.
#   check_no_configuration.sh PROGRAM
set -euo pipefail
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; cat "$work/err" >&2 2>/dev/null || true; exit 1; }

mkdir "$work/bin" "$work/run"
cp "$program" "$work/bin/"
printf 'saveDUMP never\n' > "$work/run/start.ksf"
status=0
(cd "$work/run" && timeout 60 "$work/bin/$(basename "$program")" start.ksf) >/dev/null 2>"$work/err" || status=$?
[ "$status" = 1 ] || fail "exit status $status, expected 1"
grep -q "Orvane cannot start" "$work/err" || fail "no reason on standard error"
[ "$(ls "$work/run")" = start.ksf ] || fail "the program wrote files: $(ls "$work/run")"
echo "$(basename "$program"): $(head -1 "$work/err")"
