#!/usr/bin/env bash
# What a source launches, as the grid can carry it:
# - a carrier without an envelope (WIDTH 0) runs at every node of its put
#   from the start of the run to its end, however far along its direction
#   the put lies from the grid's origin: toward -k from far along it, the
#   probe still reads the plane wave's amplitude 1 over the last tenth of the
#   run; toward +k from far along it, the wave reaches a probe 10 nodes on
#   when light would, not when the origin's clock says (in vacuum and in
#   glass, where the delays are twice as long, in 2D and 3D);
# - a source whose spectrum (the carrier + 3 widths) reaches past the
#   highest angular frequency the grid carries in the put's medium,
#   w_max = (2 / dt) asin(min(1, v dt sqrt(1/dx^2 + 1/dy^2 [+ 1/dz^2]))),
#   is warned about at its put's line with that w_max; one within it is not.
#   check_source_carriers.sh RUNNER2D RUNNER3D EXAMPLES
set -euo pipefail
run2d="$1"
run3d="$2"
examples="$3"
source "$(dirname "${BASH_SOURCE[0]}")/../support/scratch.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/run_to_end.sh"
scratch_folder
cd "$work"

# strip2d FINALTIME MAKE PUT PROBE [EPSR]: 40 x 400 nodes of 1 mm of one
# medium, wrapping round along x, absorbing layers matched to it at both
# ends of y, the source's line and a probe of one node.
strip2d() {
  printf '$$parameters\nnnodesx 40\nnnodesy 400\nxpitch 1e-3\nypitch 1e-3\nfinaltime %s\noutput strip\n' "$1"
  printf '$$materials\nmaterial medium %s 0 1 0 ffffff\n$$geometry\nparallelogram medium\n' "${5:-1}"
  printf '$$limits\nPML %s 1 16\nPML_direction y\nperiodic_direction x\n' "${5:-1}"
  printf '$$sources\n%s\n%s\n$$measurements\nmeasure probe mean 1 %s\n' "$2" "$3" "$4"
}

# strip3d FINALTIME MAKE PUT PROBE: 4 x 4 x 200 nodes of 1 mm of vacuum,
# wrapping round along x and y, absorbing layers at both ends of z.
strip3d() {
  printf '$$parameters\nnnodesx 4\nnnodesy 4\nnnodesz 200\npitch 1e-3\nfinaltime %s\noutput strip\n' "$1"
  printf '$$materials\nmaterial medium 1 0 1 0 ffffff\n$$geometry\nparallelogram medium\n'
  printf '$$limits\nPML 1 1 16\nPML_direction z\nperiodic_direction x\nperiodic_direction y\n'
  printf '$$sources\n%s\n%s\n$$measurements\nmeasure probe mean 1 %s\n' "$2" "$3" "$4"
}

# peak_after COLUMN FROM: the largest |field| in the probe's column (2 Ex,
# 3 Ey, 4 Ez) at times from FROM on.
peak_after() {
  awk -v c="$1" -v from="$2" '$1 >= from { v = $c < 0 ? -$c : $c; if (v > m) m = v } END { printf "%g\n", m }' strip_probe.txt
}

# arrival COLUMN: the first time |field| reaches half the amplitude.
arrival() {
  awk -v c="$1" '{ v = $c < 0 ? -$c : $c; if (v >= 0.5) { print $1; found = 1; exit } } END { if (!found) print "never" }' \
    strip_probe.txt
}

# Carriers of 4.7e10 rad/s (a period of 134 ps) with no envelope: the plane
# wave's amplitude is 1 in every medium.
#   name | dims | final time | make | put | probe | column | epsr
while IFS='|' read -r name dims finaltime make put probe column epsr; do
  if [ "$dims" = 3d ]; then
    strip3d "$finaltime" "$make" "$put" "$probe" >"$name.txt"
    run_to_end "$run3d" "$name.txt"
  else
    strip2d "$finaltime" "$make" "$put" "$probe" "$epsr" >"$name.txt"
    run_to_end "$run2d" "$name.txt"
  fi
  grep -q '^warning' log.txt && fail "$name: the log warns: $(grep -A1 '^warning' log.txt)"
  # Still running over the last tenth of the run, at the full amplitude (to
  # 5 %: the grid's dispersion and what the layers give back add a few %).
  late="$(peak_after "$column" "$(awk -v t="$finaltime" 'BEGIN { print 0.9 * t }')")"
  awk -v v="$late" 'BEGIN { exit !(v > 0.95 && v < 1.05) }' ||
    fail "$name: over the last tenth of the run the probe's amplitude is $late, expected 1"
  # On from the run's start at the put: it reaches the probe, 10 nodes on
  # at the medium's speed c / sqrt(epsr), within half a period of the time
  # light takes (its first half-period builds up from 0).
  first="$(arrival "$column")"
  awk -v t="$first" -v e="$epsr" 'BEGIN { exit !(t != "never" && t <= 10e-3 * sqrt(e) / 2.99792458e8 + 67e-12) }' ||
    fail "$name: the wave reaches the probe at $first s, expected by $(awk -v e="$epsr" 'BEGIN { print 10e-3 * sqrt(e) / 2.99792458e8 + 67e-12 }') s"
done <<'CASES'
2D toward -y from far along it|2d|4e-9|make wave 0;-1;0 0;0;1 4.7e10 0|put wave 0;370;0 39;0;0|20;360;0|4|1
2D toward +y from far along it|2d|4e-9|make wave 0;1;0 0;0;1 4.7e10 0|put wave 0;370;0 39;0;0|20;380;0|4|1
2D toward -y in glass|2d|6e-9|make wave 0;-1;0 0;0;1 4.7e10 0|put wave 0;370;0 39;0;0|20;360;0|4|4
2D toward +y in glass|2d|6e-9|make wave 0;1;0 0;0;1 4.7e10 0|put wave 0;370;0 39;0;0|20;380;0|4|4
3D toward -z from far along it|3d|2.5e-9|make wave 0;0;-1 1;0;0 4.7e10 0|put wave 0;0;150 3;0;0 0;3;0|2;2;140|2|1
3D toward +z from far along it|3d|2.5e-9|make wave 0;0;1 1;0;0 4.7e10 0|put wave 0;0;150 3;0;0 0;3;0|2;2;160|2|1
CASES

# w_max of the 2D strip, 1 mm steps, in a medium of relative permittivity
# EPSR at the default time step the log gives.
wmax() {
  awk -v dt="$1" -v e="$2" 'BEGIN { v = 2.99792458e8 / sqrt(e); x = v * dt * sqrt(2) / 1e-3; if (x > 1) x = 1
    print 2 / dt * atan2(x, sqrt(1 - x * x)) }'
}
# The warning at the put's line, and its w_max against the formula's to 0.1 %.
#   name | make | epsr | warned
while IFS='|' read -r name make epsr warned; do
  strip2d 4e-9 "$make" "put wave 0;30;0 39;0;0" "20;300;0" "$epsr" >"$name.txt"
  run_to_end "$run2d" "$name.txt"
  warning="$(grep -A1 '^warning' log.txt || true)"
  if [ "$warned" = no ]; then
    [ -z "$warning" ] || fail "$name: the log warns: $warning"
    continue
  fi
  grep -q '^warning : source "wave" put in slot 0 has a spectrum the grid cannot carry' <<<"$warning" ||
    fail "$name: no warning of a spectrum the grid cannot carry: $(cat log.txt)"
  grep -qx "    at line $(grep -n '^put' "$name.txt" | cut -d: -f1): put wave 0;30;0 39;0;0" <<<"$warning" ||
    fail "$name: the warning names no put line: $warning"
  dt="$(sed -n 's/.*carries with tpitch \([^ ]*\) at .*/\1/p' <<<"$warning")"
  said="$(sed -n 's/.*, past \([^ ]*\) rad\/s, .*/\1/p' <<<"$warning")"
  expected="$(wmax "$dt" "$epsr")"
  awk -v s="$said" -v e="$expected" 'BEGIN { exit !(s > 0.999 * e && s < 1.001 * e) }' ||
    fail "$name: the warning says w_max $said rad/s, the formula gives $expected"
done <<'CASES'
a carrier of 1.65 steps a period|make wave 0;1;0 0;0;1 2e12 2.5e10|1|yes
a carrier far past the grid|make wave 0;1;0 0;0;1 1e14 2.5e10|1|yes
a pulse of 1.6 steps|make wave 0;1;0 0;0;1 0 1e13|1|yes
a carrier below w_max whose 3 widths reach past it|make wave 0;1;0 0;0;1 9.6e11 1e10|1|yes
a carrier and 3 widths just below w_max|make wave 0;1;0 0;0;1 9.5e11 1e10|1|no
a bare carrier just below w_max|make wave 0;1;0 0;0;1 9.8e11 0|1|no
the same carrier in glass, where w_max is lower|make wave 0;1;0 0;0;1 6e11 0|4|yes
the same carrier in vacuum|make wave 0;1;0 0;0;1 6e11 0|1|no
CASES

# The pulse of examples/pulse2d.txt on a grid of 1 cm steps at their default
# time step carries it no more, and says so; the example as it is does not.
sed -e 's/^xpitch 1e-3/xpitch 1e-2/' -e 's/^ypitch 1e-3/ypitch 1e-2/' -e '/^tpitch/d' -e 's/^ntimesteps .*/ntimesteps 100/' \
  "$examples/pulse2d.txt" >coarse.txt
run_to_end "$run2d" coarse.txt
grep -A1 '^warning' log.txt | grep -q 'has a spectrum the grid cannot carry' ||
  fail "pulse2d.txt on 1 cm steps: no warning: $(cat log.txt)"
cp "$examples/pulse2d.txt" .
run_to_end "$run2d" pulse2d.txt
grep -q '^warning' log.txt && fail "pulse2d.txt warns: $(grep -A1 '^warning' log.txt)"
echo "sources carry what their lines say, or say why not"
