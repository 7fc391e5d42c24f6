#!/usr/bin/env bash
# A node holds one source: a put over nodes that an earlier put holds skips
# them, as stored descriptions expect, and the log warns at the later put's
# line how many of its nodes it skips and which put holds them. Puts on
# neighbouring rows launch both waves, with no warning.
#   check_source_overlap.sh RUNNER2D
set -euo pipefail
runner="$1"
source "$(dirname "${BASH_SOURCE[0]}")/../support/scratch.sh"
scratch_folder
cd "$work"

# sheet NX SOURCES PROBE: vacuum NX x 200 nodes of 1 mm, wrapping round
# along x, absorbing layers at both ends along y; SOURCES holds the make and
# put lines (separated by ';;'), the probe is a mean at one node.
sheet() {
  printf '$$parameters\nnnodesx %s\nnnodesy 200\nnnodesz 1\nxpitch 1e-3\nypitch 1e-3\n' "$1"
  printf 'finaltime 1.6e-9\noutput sheet\n$$materials\nmaterial vacuum 1 0 1 0 ffffff\n'
  printf '$$geometry\nparallelogram vacuum\n$$limits\nPML 1 1 16\nPML_direction y\nperiodic_direction x\n'
  printf '$$sources\n%s\n' "${2//;;/$'\n'}"
  printf '$$measurements\nmeasure probe mean 1 %s\n' "$3"
}

# peak: the value of largest magnitude in each field column of the probe, "Ex Ey Ez".
peak() {
  awk '{ for (c = 2; c <= 4; ++c) if ($c * $c > best[c] * best[c]) best[c] = $c }
       END { printf "%g %g %g\n", (best[2] < 0 ? -best[2] : best[2]), (best[3] < 0 ? -best[3] : best[3]),
                                  (best[4] < 0 ? -best[4] : best[4]) }' sheet_probe.txt
}

# near VALUE TARGET: within 0.03.
near() { awk -v v="$1" -v t="$2" 'BEGIN { exit !((v - t) * (v - t) < 0.0009) }'; }

# Pulses toward +y, E along x or z; the second one a quarter period later
# in phase (a circular polarisation when both are launched), so that its
# peak is that of exp(-(2.5e10 t)^2 / 2) |sin(1e11 t)|, 0.93.
EX='make ex 0;1;0 1;0;0 1e11 2.5e10 6e-10 0'
EZ='make ez 0;1;0 0;0;1 1e11 2.5e10 6e-10 1.5707963'
# name | NX | sources | probe | the later put's warning ("" for none) | |Ex| |Ez| at the probe (- unchecked)
while IFS='|' read -r name nx sources probe warning ex ez; do
  sheet "$nx" "$sources" "$probe" >"$name.txt"
  status=0
  "$runner" "$name.txt" >out.txt 2>err.txt || status=$?
  [ "$status" = 0 ] || fail "$name: exited $status: $(cat out.txt err.txt)"
  [ "$(cat out.txt)" = "Simulation finished" ] || fail "$name: status texts '$(cat out.txt)'"
  if [ -z "$warning" ]; then
    grep -q '^warning' compilation_log.txt && fail "$name: the log warns: $(grep -A1 '^warning' compilation_log.txt)"
  else
    # The warning, followed by the later put's line; HELDn stands for the
    # line of the n-th put, counted in the file.
    put="$(grep -n '^put' "$name.txt" | tail -n 1)"
    for n in 1 2; do
      warning="${warning//HELD$n/$(grep -n '^put' "$name.txt" | sed -n "${n}p" | cut -d: -f1)}"
    done
    expected="warning : source $warning : to launch both there, such as two polarisations, put this one on a neighbouring row
    at line ${put%%:*}: ${put#*:}"
    grep -A1 '^warning' compilation_log.txt | grep -qxF -- "${expected%%$'\n'*}" ||
      fail "$name: expected the warning '${expected%%$'\n'*}', the log says: $(cat compilation_log.txt)"
    [ "$(grep -A1 '^warning' compilation_log.txt)" = "$expected" ] ||
      fail "$name: the warning is not alone at the put's line: $(grep -A1 '^warning' compilation_log.txt)"
    grep -qx "Compilation log : 0 error(s), 1 warning(s) : .*" err.txt || fail "$name: standard error says $(cat err.txt)"
  fi
  [ "$ex" = - ] && continue
  read -r -a values <<<"$(peak)"
  near "${values[0]}" "$ex" && near "${values[2]}" "$ez" ||
    fail "$name: the probe's peaks |Ex| |Ey| |Ez| are ${values[*]}, expected $ex for Ex and $ez for Ez"
done <<CASES
two polarisations on one row|40|$EX;;$EZ;;put ex 0;100;0 39;0;0;;put ez 0;100;0 39;0;0|20;150;0|"ez" put in slot 1 launches nothing : all 40 of its nodes already hold a source, of the put at line HELD1 ("ex"), and a node holds one source (a later put over it skips it)|1|0
the same source twice|40|$EX;;put ex 0;100;0 39;0;0;;put ex 0;100;0 39;0;0|20;150;0|"ex" put in slot 1 launches nothing : all 40 of its nodes already hold a source, of the put at line HELD1 ("ex"), and a node holds one source (a later put over it skips it)|1|0
a put inside another|40|$EX;;$EZ;;put ex 0;100;0 39;0;0;;put ez 10;100;0 9;0;0|20;150;0|"ez" put in slot 1 launches nothing : all 10 of its nodes already hold a source, of the put at line HELD1 ("ex"), and a node holds one source (a later put over it skips it)|1|0
a partial overlap, in it|120|make a 0;1;0 0;0;1 1e11 2.5e10 6e-10;;make b 0;1;0 1;0;0 1e11 2.5e10 6e-10;;put a 0;100;0 79;0;0;;put b 40;100;0 79;0;0|60;101;0|"b" put in slot 1 skips 40 of its 80 nodes : they already hold a source, of the put at line HELD1 ("a"), and a node holds one source (a later put over it skips it)|0|1
a diagonal put twice, its nodes counted once each (30 points on 21 nodes)|40|$EX;;put ex 5;100;0 20;20;0;;put ex 5;100;0 20;20;0|20;150;0|"ex" put in slot 1 launches nothing : all 21 of its nodes already hold a source, of the put at line HELD1 ("ex"), and a node holds one source (a later put over it skips it)|-|-
a put over two others|40|$EX;;$EZ;;put ex 0;100;0 19;0;0;;put ex 20;100;0 19;0;0;;put ez 0;100;0 39;0;0|20;150;0|"ez" put in slot 2 launches nothing : all 40 of its nodes already hold a source, of the puts at lines HELD1 ("ex") and HELD2 ("ex"), and a node holds one source (a later put over it skips it)|1|0
two polarisations on neighbouring rows|40|$EX;;$EZ;;put ex 0;100;0 39;0;0;;put ez 0;101;0 39;0;0|20;150;0||1|0.93
CASES
echo "a put over another's nodes is warned about, and neighbouring rows launch both"
