#!/usr/bin/env bash
# Runs a program with a start-up script that starts one description file
# with closefinished on, in a window (under a private Xvfb when there is no
# display), and checks that it exits 0 and writes exactly the files, byte for
# byte, that the headless runner writes for the same file.
#   check_program.sh WITH_DISPLAY PROGRAM HEADLESS_RUNNER EXAMPLE [clamp]
set -euo pipefail
withdisplay="$1"
shift
program="$1"
runner="$2"
example="$3"
clamp="${4:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/program" "$work/headless"
cp "$example" "$work/program/run.txt"
cp "$example" "$work/headless/run.txt"
printf 'closefinished on\nstart run.txt\n' > "$work/program/start up.ksf"

# The program runs from any folder: its own files are found beside it.
status=0
(cd "$work/program" && bash "$withdisplay" timeout 300 "$program" "start up.ksf") || status=$?
[ "$status" = 0 ] || fail "$(basename "$program") exited $status"
(cd "$work/headless" && "$runner" run.txt $clamp >/dev/null) || fail "headless runner exited $?"

rm "$work/program/start up.ksf"
[ -f "$work/program/compilation_log.txt" ] || fail "no compilation log in the working directory"
ls "$work/program/"*_materials_0.bmp >/dev/null 2>&1 || fail "no material map"
diff <(cd "$work/headless" && ls -1) <(cd "$work/program" && ls -1) || fail "the program and the headless runner wrote different files"
for f in "$work/headless/"*; do
  cmp -s "$f" "$work/program/$(basename "$f")" || fail "$(basename "$f") differs from the headless runner's"
done
echo "$(basename "$program"): $(ls "$work/program" | wc -l) files as the headless runner writes them"
