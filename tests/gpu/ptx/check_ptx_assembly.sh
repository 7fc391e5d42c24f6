#!/usr/bin/env bash
# The kernel modules are assembled for the oldest device architecture we
# support as part of the build, and that assembly refuses a kernel body such
# a device cannot run.
#   check_ptx_assembly.sh PTXAS ARCH PTX_DIR ASSEMBLED_DIR
set -euo pipefail
ptxas="$1"
arch="$2"
ptxdir="$3"
assembled="$4"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

for dims in 2 3; do
  ptx="$ptxdir/main_simulation_kernel_${dims}D.ptx"
  cubin="$assembled/main_simulation_kernel_${dims}D.$arch.cubin"
  # The build assembled the module the programs load, after it was made.
  [ -s "$cubin" ] || fail "the build left no assembled $cubin"
  [ ! "$ptx" -nt "$cubin" ] || fail "$cubin is older than the module it was assembled from"
  grep -q "^\.target $arch\$" "$ptx" || fail "$ptx does not target $arch"
  "$ptxas" -arch="$arch" -o "$work/ok.cubin" "$ptx" || fail "$ptx does not assemble for $arch"

  # The same module with one instruction of a later architecture (bf16
  # conversion, sm_80) at the start of its first kernel body.
  awk 'done == 0 && /^\{$/ { print; print "\t.reg .b16 %refusedbf;\n\t.reg .f32 %refusedf;";
         print "\tmov.f32 %refusedf, 0f3F800000;\n\tcvt.rn.bf16.f32 %refusedbf, %refusedf;"; done = 1; next }
       { print }' "$ptx" > "$work/refused.ptx"
  if "$ptxas" -arch="$arch" -o "$work/refused.cubin" "$work/refused.ptx" 2> "$work/refused.txt"; then
    fail "a kernel with an sm_80 instruction assembled for $arch"
  fi
  grep -q "requires .target sm_80" "$work/refused.txt" || { cat "$work/refused.txt" >&2; fail "ptxas refused it for another reason"; }
done
echo "both modules assemble for $arch; a kernel body beyond it is refused"
