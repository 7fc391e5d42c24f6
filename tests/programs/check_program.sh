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
program_run_window "$withdisplay" "$program" $(program_run_cpu_environment)
program_run_headless "$runner" $clamp
program_run_same_names '*_materials_0.bmp' "material map"
program_run_same_outputs program
echo "$(basename "$program"): $(ls "$work/program" | wc -l) files as the headless runner writes them"
