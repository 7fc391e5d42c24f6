#!/usr/bin/env bash
# Runs a GPU program with a start-up script that starts one description file
# with closefinished on, in a window (under a private Xvfb when there is no
# display), and checks that it exits 0 and writes the files the headless
# runner writes for the same file with the clamped colours: the same names,
# logs, material maps and pictures byte for byte, and every number within
# 1e-5 relative (sums are made in another order on the device).
#   check_gpu_program.sh WITH_DISPLAY PROGRAM HEADLESS_RUNNER COMPARE EXAMPLE [PRELOAD]
# PRELOAD: libraries preloaded into the program only (not into the display).
set -euo pipefail
withdisplay="$1"
program="$2"
runner="$3"
compare="$4"
example="$5"
preload="${6:-}"
source "$(dirname "${BASH_SOURCE[0]}")/../../programs/program_run.sh"
program_run_prepare "$example"
program_run_window "$withdisplay" "$program" LD_PRELOAD="$preload"
program_run_headless "$runner" clamp
program_run_same_names '*.bmp' "picture written"
program_run_same_outputs program "$compare"
echo "$(basename "$program"): $(ls "$work/program" | wc -l) files agree with the headless runner's"
