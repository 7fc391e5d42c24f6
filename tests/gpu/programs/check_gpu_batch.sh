#!/usr/bin/env bash
# Every run of a GPU program starts from the same state: a batch of two
# copies of one description ("start sim%d.txt 2 1"), run by the GPU program
# and by the clamped CPU program in their windows, leaves in each folder the
# files of one run of the headless runner (the second run's files replace
# the first's under the same names: image series numbered from the first
# step again). The CPU program's files agree byte for byte, the GPU
# program's as check_gpu_program.sh compares them.
#   check_gpu_batch.sh WITH_DISPLAY GPU_PROGRAM CPU_PROGRAM HEADLESS_RUNNER COMPARE EXAMPLE [PRELOAD]
set -euo pipefail
withdisplay="$1"
gpuprogram="$2"
cpuprogram="$3"
runner="$4"
compare="$5"
example="$6"
preload="${7:-}"
source "$(dirname "${BASH_SOURCE[0]}")/../../programs/program_run.sh"
program_run_prepare "$example" 2
program_run_copy cpu
program_run_window program "$withdisplay" "$gpuprogram" LD_PRELOAD="$preload"
program_run_window cpu "$withdisplay" "$cpuprogram" $(program_run_cpu_environment)
program_run_headless "$runner" clamp
program_run_same_names program '*.bmp' "picture written"
program_run_same_names cpu '*.bmp' "picture written"
program_run_same_outputs cpu
program_run_same_outputs program "$compare"
echo "$(basename "$gpuprogram"): a batch of two runs leaves the $(ls "$work/program" | wc -l) files of one run"
