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
source "$(dirname "${BASH_SOURCE[0]}")/program_run.sh"
program_run_prepare "$example"

# Under the sanitizers the programs are run without leak checks: now and then
# (window focus, input method) X and D-Bus code leaves a few blocks whose
# stacks the leak report cannot unwind, so they can be neither named nor
# suppressed. The model and engine code the programs run is leak-checked by
# the unit tests; every other sanitizer check stays on here.
program_run_window "$withdisplay" "$program" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
program_run_headless "$runner" $clamp
program_run_same_names '*_materials_0.bmp' "material map"
for f in "$work/headless/"*; do
  cmp -s "$f" "$work/program/$(basename "$f")" || fail "$(basename "$f") differs from the headless runner's"
done
echo "$(basename "$program"): $(ls "$work/program" | wc -l) files as the headless runner writes them"
