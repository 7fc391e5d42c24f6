#!/usr/bin/env bash
# A start-up script with closefinished on whose start is refused before any
# run begins ends the program as one whose description does not compile:
# with exit status 2, writing nothing. Such a script is run unattended; a
# program left open for a run that never comes would never end. The cases:
# a batch pattern that is no integer conversion, a batch without its count,
# a batch of no run. Run on the display of the caller (with-display).
#   check_refused_batch.sh PROGRAM
set -euo pipefail
program="$1"
source "$(dirname "${BASH_SOURCE[0]}")/../support/scratch.sh"
scratch_folder
# Its own fail, which names the program.
fail() { echo "FAIL: $(basename "$program"): $*" >&2; cat "$work/err" >&2 2>/dev/null || true; exit 1; }
# No leak checks under the sanitizers, as for every program in a window
# (program_run.sh says why).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

for start in 'start x%s.txt 2 1' 'start x%d.txt' 'start x%d.txt 0 1'; do
  rm -rf "$work/run"
  mkdir "$work/run"
  printf 'closefinished on\n%s\n' "$start" > "$work/run/start.ksf"
  # The deadline only catches the hang: the program ends by itself at its
  # first update after the script.
  status=0
  (cd "$work/run" && timeout 120 "$program" start.ksf) >/dev/null 2>"$work/err" || status=$?
  [ "$status" != 124 ] || fail "'$start' with closefinished on: the program did not end by itself"
  [ "$status" = 2 ] || fail "'$start' with closefinished on: exit status $status, expected 2"
  [ "$(ls "$work/run")" = start.ksf ] || fail "'$start' wrote files: $(ls "$work/run")"
done
echo "$(basename "$program"): a start refused before its run ends the program with status 2"
