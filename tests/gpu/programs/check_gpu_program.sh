#!/usr/bin/env bash
# Runs a GPU program with a start-up script that starts one description file
# with closefinished on, in a window (under a private Xvfb when there is no
# display), and checks that it exits 0 and writes the files the headless
# runner writes for the same file with the clamped colours, byte for byte:
# the same names, logs, material maps, pictures and measurement files (the
# device adds the points of a sum in the CPU writers' groups and order).
#   check_gpu_program.sh WITH_DISPLAY PROGRAM HEADLESS_RUNNER EXAMPLE PRELOAD [CPU_PROGRAM]
# PRELOAD: libraries preloaded into the program only (not into the display).
# With CPU_PROGRAM (the clamped CPU program), every run must start from the
# same state: both programs run a batch of two copies of the file ("start
# sim%d.txt 2 1"), and each leaves the files of one headless run (the second
# run's files replace the first's under the same names, but for the batch's
# own log and image names); the CPU program's agree byte for byte.
set -euo pipefail
withdisplay="$1"
program="$2"
runner="$3"
example="$4"
preload="${5:-}"
cpuprogram="${6:-}"
source "$(dirname "${BASH_SOURCE[0]}")/../../programs/program_run.sh"
if [ -z "$cpuprogram" ]; then
  program_run_prepare "$example"
else
  program_run_prepare "$example" 2
  program_run_copy cpu
  program_run_window cpu "$withdisplay" "$cpuprogram" $(program_run_cpu_environment)
fi
program_run_window "$withdisplay" "$program" LD_PRELOAD="$preload"
program_run_headless "$runner" clamp
if [ -n "$cpuprogram" ]; then
  program_run_same_names cpu '*.bmp' "picture written"
  program_run_same_outputs cpu
fi
program_run_same_names '*.bmp' "picture written"
program_run_same_outputs program
echo "$(basename "$program"): $(ls "$work/program" | wc -l) files agree with the headless runner's${cpuprogram:+ after a batch of two runs}"
