#!/usr/bin/env bash
# The fatal start-up paths of a GPU program: with its kernel module missing,
# unreadable as a module, or lacking a kernel, the first "start" ends the
# program by itself (after a pause that lets the text be read) without
# compiling the description, with exit status 8 (a run ended early: its
# device failed), and standard error names the module file and what is
# wrong with it (the kernel it lacks). With a driver library that lacks an entry point
# the program says so and ends by itself with status 1, starting nothing.
#   check_gpu_fatal.sh WITH_DISPLAY PROGRAM EXAMPLE LACKING_DRIVER
set -euo pipefail
withdisplay="$1"
program="$2"
example="$3"
lacking="$4"
bindir="$(dirname "$program")"
module="$(cd "$bindir/device/bin" && ls main_simulation_kernel_*.ptx | grep "_$(basename "$program" | sed 's/^orvane\([23]\)d.*/\1/')D.ptx")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A copy of the program with its run-time files and a module made by `make`.
run_case() {
  local name="$1" make="$2" least="$3" expected="${4:-0}"
  local dir="$work/$name"
  mkdir -p "$dir/bin" "$dir/run"
  cp "$program" "$bindir/kstart.kcf" "$bindir/kgui_blue.png" "$bindir/times.ttf" "$dir/bin/"
  $make "$dir/bin"
  cp "$example" "$dir/run/run.txt"
  printf 'start run.txt\n' > "$dir/run/start.ksf"
  local start end status=0
  start=$(date +%s)
  (cd "$dir/run" && bash "$withdisplay" timeout 120 "$dir/bin/$(basename "$program")" start.ksf 2> "$dir/stderr.txt") ||
    status=$?
  end=$(date +%s)
  [ "$status" = "$expected" ] || fail "$name: the program exited $status (124: it did not end by itself)"
  [ $((end - start)) -ge "$least" ] || fail "$name: the program ended after $((end - start)) s, before its pause"
  [ ! -e "$dir/run/compilation_log.txt" ] || fail "$name: the description was compiled"
  echo "$name: ended by itself after $((end - start)) s"
}

no_module() { :; }
corrupt_module() { mkdir -p "$1/device/bin" && echo "not a module" > "$1/device/bin/$module"; }
# A module whose last draw kernel has another name.
missing_kernel() {
  mkdir -p "$1/device/bin"
  sed 's/_Z10DrawPVNormPK7simgridPji/_Z10DrawPVNonePK7simgridPji/g' "$bindir/device/bin/$module" > "$1/device/bin/$module"
}

# The line on standard error that names the module of case $1.
said() {
  local dir="$work/$1" line="$2"
  grep -qF "Orvane: $line" "$dir/stderr.txt" || fail "$1: standard error lacks \"Orvane: $line\""
}
path_in() { echo "$(cd "$work/$1/bin" && pwd -P)/device/bin/$module"; }

run_case missing no_module 2 8
said missing "cannot read the kernel module $(path_in missing) : No such file or directory"
run_case corrupt corrupt_module 2 8
# The stand-in answers error 218 (CUDA_ERROR_INVALID_PTX); a device's driver may answer another.
said corrupt "the driver refused the kernel module $(path_in corrupt) : error "
run_case kernel missing_kernel 5 8
said kernel "the kernel module $(path_in kernel) lacks the kernel DrawPVNorm (_Z10DrawPVNormPK7simgridPji)"

# The module is in place; the driver library is not fit to run it.
lacking_driver() {
  mkdir -p "$1/device/bin" && cp "$bindir/device/bin/$module" "$1/device/bin/"
  export ORVANE_CUDA_LIBRARY="$lacking"
}
run_case lacking_driver lacking_driver 2 1
unset ORVANE_CUDA_LIBRARY
grep -q "lacks cuGraphicsUnmapResources" "$work/lacking_driver/stderr.txt" ||
  fail "lacking_driver: the program did not name the missing entry point"
