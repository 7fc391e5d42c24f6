#!/usr/bin/env bash
# A source launches the wave its lines describe, and says which:
# - with no start time, a pulse put on a surface far along -k (whose nodes,
#   timed from the grid's origin, would see it before the run begins), or far
#   along +k in a short run (after it ends), passes a probe beyond the surface
#   whole, at the field's full amplitude of 1: in vacuum, and in glass, where
#   the nodes see it twice as late (or early) as in vacuum;
# - a start time given that leaves the pulse outside the run at the put's
#   nodes is warned about at the put's line, and the start time the warning
#   gives launches it whole, with no warning;
# - the E a put launches turns with the order of its two vectors: the log
#   gives it for each put, and the field at a probe has that direction and sign.
#   check_source_launch.sh RUNNER2D RUNNER3D
set -euo pipefail
run2d="$1"
run3d="$2"
source "$(dirname "${BASH_SOURCE[0]}")/../support/scratch.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/run_to_end.sh"
scratch_folder
cd "$work"

# strip FINALTIME MAKE PUT PROBE [NY NZ [EPSR]]: a strip of one medium (of
# relative permittivity EPSR, vacuum by default) 400 nodes long along x, with
# absorbing layers matched to it at both ends, NY x NZ nodes across (40 x 1
# by default) wrapping round, so that the source launches a plane wave.
strip() {
  printf '$$parameters\nnnodesx 400\nnnodesy %s\nnnodesz %s\nxpitch 1e-3\nypitch 1e-3\n' "${5:-40}" "${6:-1}"
  [ "${6:-1}" = 1 ] || printf 'zpitch 1e-3\n'
  printf 'finaltime %s\noutput strip\n$$materials\nmaterial medium %s 0 1 0 ffffff\n' "$1" "${7:-1}"
  printf '$$geometry\nparallelogram medium\n$$limits\nPML %s 1 16\nPML_direction x\n' "${7:-1}"
  printf 'periodic_direction y\n'
  [ "${6:-1}" = 1 ] || printf 'periodic_direction z\n'
  printf '$$sources\n%s\n%s\n' "$2" "$3"
  printf '$$measurements\nmeasure probe mean 1 %s\n' "$4"
}

# peak: the value of largest magnitude in each field column of the probe,
# "Ex Ey Ez".
peak() {
  awk '{ for (c = 2; c <= 4; ++c) if ($c * $c > best[c] * best[c]) best[c] = $c }
       END { printf "%g %g %g\n", best[2], best[3], best[4] }' strip_probe.txt
}

# near VALUE TARGET: |VALUE - TARGET| < 0.02, the plane wave's amplitude to 2 %.
near() { awk -v v="$1" -v t="$2" 'BEGIN { exit !((v - t) * (v - t) < 0.0004) }'; }

# Pulses of no carrier, envelope width 2.5e10 rad/s (some 0.45 ns long),
# so that the probe's peak is the envelope's: +1 or -1 along the launched E.
# In glass (EPSR 4) a node sees the pulse at twice its vacuum delay, which
# the start chosen must allow for.
# name | final time | make | put | probe | field column (1 Ex, 2 Ey, 3 Ez) and sign | EPSR
while IFS='|' read -r name finaltime make put probe expected epsr; do
  strip "$finaltime" "$make" "$put" "$probe" 40 1 "$epsr" >"$name.txt"
  run_to_end "$run2d" "$name.txt"
  read -r column sign <<<"$expected"
  read -r -a values <<<"$(peak)"
  near "${values[$((column - 1))]}" "$sign" || fail "$name: the probe's peak is ${values[*]}, expected $sign in column $column"
  grep -q '^warning' log.txt && fail "$name: the log warns: $(grep -A1 '^warning' log.txt)"
  grep -q "^source \"wave\" made at line $(grep -n '^make' "$name.txt" | cut -d: -f1) starts its pulse at .* s, so that the nodes it is put on see it whole" \
    log.txt || fail "$name: the log does not say the start was moved: $(cat log.txt)"
done <<'CASES'
toward -x from the far end|2e-9|make wave -1;0;0 0;1;0 0 2.5e10|put wave 300;0;0 0;39;0|100;20;0|2 1|1
toward +x from the far end, a short run|9.5e-10|make wave 1;0;0 0;1;0 0 2.5e10|put wave 150;0;0 0;39;0|160;20;0|2 -1|1
in glass, toward -x from the far end|3e-9|make wave -1;0;0 0;1;0 0 2.5e10|put wave 300;0;0 0;39;0|250;20;0|2 1|4
in glass, toward +x from the far end, a short run|2.5e-9|make wave 1;0;0 0;1;0 0 2.5e10|put wave 300;0;0 0;39;0|310;20;0|2 -1|4
CASES

# A start time given is kept, and warned about at the put's line when the
# put's nodes see the pulse partly (here its first half) before the run.
strip 2e-9 "make wave -1;0;0 0;1;0 0 2.5e10 1e-9" "put wave 300;0;0 0;39;0" "100;20;0" >given.txt
run_to_end "$run2d" given.txt
warning="$(grep -A1 '^warning' log.txt || true)"
grep -q '^warning : source "wave" put here launches its pulse cut short : .* (start time 1e-09 s, peak width 2.5e+10)' \
  <<<"$warning" || fail "no warning for a given start that cuts the pulse: $(cat log.txt)"
grep -qx "    at line $(grep -n '^put' given.txt | cut -d: -f1): put wave 300;0;0 0;39;0" <<<"$warning" || fail "the warning names no put line: $warning"
start="$(sed -n 's/.*a start time of \([^ ]*\) s would launch it whole.*/\1/p' <<<"$warning")"
[ -n "$start" ] || fail "the warning gives no start time: $warning"
read -r -a values <<<"$(peak)"
near "${values[1]}" 1 && fail "a cut pulse reaches the probe whole: ${values[*]}"
# The start time it gives launches the pulse whole.
strip 2e-9 "make wave -1;0;0 0;1;0 0 2.5e10 $start" "put wave 300;0;0 0;39;0" "100;20;0" >given.txt
run_to_end "$run2d" given.txt
grep -q '^warning' log.txt && fail "the start time $start still warns: $(grep -A1 '^warning' log.txt)"
read -r -a values <<<"$(peak)"
near "${values[1]}" 1 || fail "with the start time $start the probe's peak is ${values[*]}, expected 1 along y"

# The same surface written from either end, in 2D and 3D: the log's vector
# and the probe agree.
# name | runner | make | put | probe | NY NZ
while IFS='|' read -r name dims make put probe across; do
  runner="$run2d"
  [ "$dims" = 3d ] && runner="$run3d"
  read -r ny nz <<<"$across"
  strip 1.2e-9 "$make" "$put" "$probe" "$ny" "$nz" >"$name.txt"
  run_to_end "$runner" "$name.txt"
  line="$(grep -n '^put' "$name.txt" | cut -d: -f1)"
  vector="$(sed -n "s/^put \"wave\" at line $line launches E along \(.*\)\$/\1/p" log.txt)"
  [ -n "$vector" ] || fail "$name: the log gives no launched E: $(cat log.txt)"
  IFS=';' read -r -a e <<<"$vector"
  read -r -a values <<<"$(peak)"
  for c in 0 1 2; do
    near "${values[$c]}" "${e[$c]}" || fail "$name: the log says E along $vector, the probe's peaks are ${values[*]}"
  done
done <<'CASES'
2D, segment along +y|2d|make wave 1;0;0 0;0;1 0 2.5e10|put wave 50;0;0 0;39;0|100;20;0|40 1
2D, segment along -y|2d|make wave 1;0;0 0;0;1 0 2.5e10|put wave 50;39;0 0;-39;0|100;20;0|40 1
2D, E along y, segment along -y|2d|make wave 1;0;0 0;1;0 0 2.5e10|put wave 50;39;0 0;-39;0|100;20;0|40 1
3D, vectors y then z|3d|make wave 1;0;0 0;0;1 0 2.5e10|put wave 50;0;0 0;8;0 0;0;8|100;4;4|9 9
3D, vectors z then y|3d|make wave 1;0;0 0;0;1 0 2.5e10|put wave 50;0;0 0;0;8 0;8;0|100;4;4|9 9
CASES
echo "sources launch the wave their lines describe"
