#!/usr/bin/env bash
# Runs a GPU program with a start-up script that starts one description file
# with closefinished on, in a window (under a private Xvfb when there is no
# display), and checks that it exits 0 and writes the files the headless
# runner writes for the same file with the clamped colours: the same names,
# logs, material maps and pictures byte for byte, and every number within
# 1e-5 relative (sums are made in another order on the device).
#   check_gpu_program.sh WITH_DISPLAY PROGRAM HEADLESS_RUNNER COMPARE EXAMPLE
set -euo pipefail
withdisplay="$1"
program="$2"
runner="$3"
compare="$4"
example="$5"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/program" "$work/headless"
cp "$example" "$work/program/run.txt"
cp "$example" "$work/headless/run.txt"
printf 'closefinished on\nstart run.txt\n' > "$work/program/start up.ksf"

# The program runs from any folder: its own files and modules are found beside it.
status=0
(cd "$work/program" && bash "$withdisplay" timeout 300 "$program" "start up.ksf") || status=$?
[ "$status" = 0 ] || fail "$(basename "$program") exited $status"
(cd "$work/headless" && "$runner" run.txt clamp >/dev/null) || fail "headless runner exited $?"

rm "$work/program/start up.ksf"
[ -f "$work/program/compilation_log.txt" ] || fail "no compilation log in the working directory"
ls "$work/program/"*.bmp >/dev/null 2>&1 || fail "no picture written"
diff <(cd "$work/headless" && ls -1) <(cd "$work/program" && ls -1) || fail "the program and the headless runner wrote different files"
for f in "$work/headless/"*; do
  name="$(basename "$f")"
  case "$name" in
    *.bmp|compilation_log.txt|run.txt) cmp -s "$f" "$work/program/$name" || fail "$name differs from the headless runner's" ;;
    *) "$compare" "$f" "$work/program/$name" || fail "$name differs from the headless runner's" ;;
  esac
done
echo "$(basename "$program"): $(ls "$work/program" | wc -l) files agree with the headless runner's"
