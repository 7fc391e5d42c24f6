#!/usr/bin/env bash
# Two runs in one folder with the same output base: the second refuses to
# start, names the base, exits with status 3 and writes nothing, so the
# first run's files (its log included) stay as they are. The first run's
# hold ends with it, however it ends: after it is killed the base can be
# used again. Another base in the same folder runs beside it, unless it
# would write the same image series (named by the measurement alone): that
# run refuses to start, naming the series and the base that holds it.
#   check_output_lock.sh RUNNER EXAMPLE
set -euo pipefail
runner="$1"
example="$2"
source "$(dirname "${BASH_SOURCE[0]}")/../support/scratch.sh"
scratch_folder
cd "$work"

sed 's/^ntimesteps .*/ntimesteps 100000000/' "$example" >long.txt
echo 'measure centre mean 1 4;4;0 10;0;0' >>long.txt
# The second run: the same base, a measurement of its own.
sed 's/^ntimesteps .*/ntimesteps 20/' "$example" >second.txt
echo 'measure other mean 1 4;4;0 10;0;0' >>second.txt

"$runner" long.txt >first.out 2>&1 &
first=$!
# The state waited for: the mean file has content (stdio wrote a block)
# and the first picture of the series is there.
for _ in $(seq 6000); do
  [ -s simulation_centre.txt ] && [ -s field60.bmp ] && break
  kill -0 "$first" 2>/dev/null || break
  sleep 0.05
done
[ -s simulation_centre.txt ] || fail "the first run wrote no measurement: '$(cat first.out)'"
[ -s field60.bmp ] || fail "the first run wrote no picture: '$(cat first.out)'"
log="$(cat compilation_log.txt)"
map="$(stat -c '%i %Y %s' simulation_materials_0.bmp)"
picture="$(stat -c '%i %y %s' field60.bmp) $(cksum <field60.bmp)"
size=$(stat -c %s simulation_centre.txt)

status=0
out="$("$runner" second.txt 2>&1)" || status=$?
[ "$status" = 3 ] || fail "the second run exited $status: '$out'"
expected='Unable to start file second.txt : its output base "simulation" is in use by another run (simulation.lock is held) : nothing was written'
[ "$out" = "$expected" ] || fail "the second run said '$out'"
[ ! -e simulation_other.txt ] || fail "the refused run wrote its measurement file"
[ "$(cat compilation_log.txt)" = "$log" ] || fail "the refused run replaced the first run's log"
[ "$(stat -c '%i %Y %s' simulation_materials_0.bmp)" = "$map" ] || fail "the refused run rewrote a material map"
[ "$(stat -c %s simulation_centre.txt)" -ge "$size" ] || fail "the refused run emptied the first run's measurement"
kill -0 "$first" 2>/dev/null || fail "the first run ended: '$(cat first.out)'"
[ -f simulation.lock ] || fail "the first run holds no simulation.lock"

# Another base in the same folder is no conflict, with image series of
# its own.
mkdir other
sed -e '/^[$][$]materials/i output other/elsewhere' -e 's/^measure field /measure otherfield /' second.txt >other.txt
status=0
"$runner" other.txt >/dev/null 2>&1 || status=$?
[ "$status" = 0 ] || fail "a run with another base exited $status"
[ -s other/elsewhere_other.txt ] || fail "the run with another base wrote nothing"
[ ! -e other/elsewhere.lock ] || fail "a finished run left its lock file"
[ ! -e otherfield.series.lock ] || fail "a finished run left its series' lock file"

# Another base writing the same image series (its pictures at the same
# steps, of another source) would replace the first run's pictures.
sed -e 's/^ntimesteps .*/ntimesteps 120/' -e 's/^make wave .*/make wave 1;0;0 0;1;0 5e11 1e11/' \
  -e '/^[$][$]materials/i output rival' "$example" >rival.txt
status=0
out="$("$runner" rival.txt 2>&1)" || status=$?
[ "$status" = 3 ] || fail "a run of another base with the same image series exited $status: '$out'"
expected='Unable to start file rival.txt : its image series "field" is in use by the run of output base "simulation" (field.series.lock is held) : only its compilation log was written'
[ "$out" = "$expected" ] || fail "the run of another base with the same image series said '$out'"
[ "$(stat -c '%i %y %s' field60.bmp) $(cksum <field60.bmp)" = "$picture" ] || fail "the refused run rewrote field60.bmp"
grep -q 'error : its image series "field" is in use by the run of output base "simulation"' compilation_log.txt ||
  fail "the refused run's log does not say why: '$(cat compilation_log.txt)'"
ls rival_* >/dev/null 2>&1 && fail "the refused run left files: $(ls rival_*)"
kill -0 "$first" 2>/dev/null || fail "the first run ended: '$(cat first.out)'"

# Killed, the first run holds nothing: its lock file stays, but locks nothing.
kill -9 "$first"
wait "$first" 2>/dev/null || true
status=0
out="$("$runner" second.txt 2>&1)" || status=$?
[ "$status" = 0 ] || fail "a run after the first was killed exited $status: '$out'"
[ -s simulation_other.txt ] || fail "the run after the first was killed wrote nothing"
[ ! -e simulation.lock ] || fail "the run after the first was killed left its lock file"
[ ! -e field.series.lock ] || fail "the run after the first was killed left its series' lock file"
status=0
out="$("$runner" rival.txt 2>&1)" || status=$?
[ "$status" = 0 ] || fail "the run of another base with the same image series exited $status once the first ended: '$out'"
[ -s field120.bmp ] || fail "the run of another base wrote no picture once the first ended"

echo "output lock checks passed"
