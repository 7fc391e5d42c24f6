#!/usr/bin/env bash
# Checks the headless runner's interface: status texts on standard output
# (the cause of a failed compilation and the log's counts on standard error),
# outputs in the current directory, exit status 0 / 1 / 2 / 4, a time span
# of no step refused, the clamp switch reaching the vector colours, the time
# spent stepping when asked, and the runs ended by a file-size limit or a
# signal.
#   check_headless.sh RUNNER EXAMPLE
set -euo pipefail
runner="$1"
example="$2"
source "$(dirname "${BASH_SOURCE[0]}")/../support/scratch.sh"
scratch_folder
cd "$work"

cp "$example" run.txt
out="$("$runner" run.txt)" || fail "finished run exited $?"
[ "$out" = "Simulation finished" ] || fail "status texts of a finished run: '$out'"
[ -f compilation_log.txt ] || fail "no compilation log in the current directory"
ls ./*_materials_0.bmp >/dev/null 2>&1 || fail "no material map"
mkdir halved && mv ./*.bmp halved/

"$runner" run.txt clamp >/dev/null || fail "clamped run exited $?"
found=0
for f in halved/*.bmp; do
  name="$(basename "$f")"
  case "$name" in *_materials_*) continue ;; esac
  found=1
  cmp -s "$f" "$name" && fail "$name is the same with clamped and halved colours"
done
[ "$found" = 1 ] || fail "the example writes no field image"

status=0
out="$("$runner" missing.txt 2>errors.txt)" || status=$?
[ "$status" = 1 ] || fail "failed compilation exited $status"
[ "$out" = "An error occurred when parsing file missing.txt. See compilation log for details" ] ||
  fail "status text of a failed compilation: '$out'"
# Its cause, and what the log holds and where, on standard error.
expected="error : simulation file \"missing.txt\" not found
Compilation log : 1 error(s), 0 warning(s) : $(pwd -P)/compilation_log.txt"
[ "$(cat errors.txt)" = "$expected" ] || fail "standard error of a failed compilation: '$(cat errors.txt)'"
rm errors.txt

# A time span of no step fails the compilation in one way, whether it is a
# count of 0 or a final time shorter than one step (a run of 0 steps would
# finish having computed nothing): the warning before the error names the line.
while IFS='|' read -r span warning; do
  sed "s/^ntimesteps .*/$span/" run.txt >span.txt
  status=0
  out="$("$runner" span.txt 2>errors.txt)" || status=$?
  [ "$status" = 1 ] || fail "$span: exited $status: $out"
  [ "$out" = "An error occurred when parsing file span.txt. See compilation log for details" ] ||
    fail "$span: status text '$out'"
  expected="warning : $warning
    at line $(grep -n "^$span\$" span.txt | cut -d: -f1): $span
error : unable to determine simulation timespan.
	You must specify either ntimesteps (int) or finaltime (real)"
  [ "$(grep -A3 "^warning : $warning" compilation_log.txt)" = "$expected" ] ||
    fail "$span: the log says: $(cat compilation_log.txt)"
  grep -q "^error : unable to determine simulation timespan.$" errors.txt || fail "$span: standard error says $(cat errors.txt)"
done <<'SPANS'
ntimesteps 0|expected a positive ntimesteps, found 0 : a run needs at least one step
finaltime 1e-15|expected a finaltime of at least one tpitch (1.90657e-12 s), found 1e-15 s : it makes 0 steps, and a run needs at least one step
SPANS
rm errors.txt

for args in "" "run.txt halved" "run.txt clamp extra"; do
  status=0
  # shellcheck disable=SC2086
  "$runner" $args >/dev/null 2>&1 || status=$?
  [ "$status" = 2 ] || fail "usage error '$args' exited $status"
done
# The time spent stepping, asked for: one line on standard error, after the
# status texts, counting the steps after the first: the example steps from
# time 0 to its 60th tpitch, 60 steps after the first, however fast the
# machine runs them.
times="$(ORVANE_STEP_TIMES=1 "$runner" run.txt 2>&1 >/dev/null)" || fail "timed run exited $?"
echo "$times" | grep -Eq '^stepping: 60 steps in [0-9]+\.[0-9]{6} s$' || fail "step times: '$times'"
# (Standard error may say what the compilation log holds: the 2D runner
# ignores the example's z pitch with a warning.)
if "$runner" run.txt 2>&1 >/dev/null | grep -q '^stepping:'; then fail "step times printed unasked"; fi

# Files that cannot be written whole (here past a file-size limit, as on a
# full disk): the run finishes, names them and exits with status 4. SIGXFSZ
# is at its default, as a user's shell leaves it: the runner itself must not
# be ended by it. A limit of 0 refuses every file from the first; one of 40
# blocks is passed in mid-run by a dump of the whole grid every ten steps.
env --default-signal=XFSZ true 2>/dev/null || fail "env cannot reset a signal to its default (coreutils 8.31 or later)"
cp run.txt dumped.txt
echo "measure whole griddump 10" >>dumped.txt
for limit in "0 run.txt compilation_log.txt" "40 dumped.txt simulation_whole.txt"; do
  read -r blocks file named <<<"$limit"
  status=0
  out="$(ulimit -f "$blocks"; env --default-signal=XFSZ "$runner" "$file")" || status=$?
  [ "$status" = 4 ] || fail "run under a limit of $blocks blocks exited $status"
  grep -qx "Warning : [0-9]* measurement file(s) could not be written completely :" <<<"$out" ||
    fail "no warning for unwritable files under a limit of $blocks blocks: '$out'"
  grep -qx "    $named : File too large" <<<"$out" || fail "$named is not named under a limit of $blocks blocks: '$out'"
  [ "$(echo "$out" | tail -n 1)" = "Simulation finished" ] || fail "last status under a limit of $blocks blocks: '$out'"
done
rm -f simulation_whole.txt

# Fields that grow to infinity (a conductivity that gains energy): the run
# is ended at the look that finds them, its files closed whole, and the
# runner exits 3, never as finished.
sed 's/^material air 1 0 1 0$/material air 1 -50 1 0/; s/^ntimesteps .*/ntimesteps 2000/' run.txt >gain.txt
printf 'measure centre mean 1 12;10;0\n' >>gain.txt
status=0
out="$("$runner" gain.txt 2>/dev/null)" || status=$?
[ "$status" = 3 ] || fail "run with infinite fields exited $status"
step="$(echo "$out" | sed -n 's/^The fields became infinite or NaN by step \([0-9]*\) of 2001 (time .* s) : the run was ended$/\1/p')"
[ -n "$step" ] || fail "status texts of a run with infinite fields: '$out'"
grep -q "Simulation finished" <<<"$out" && fail "a run with infinite fields said it finished: '$out'"
[ "$(wc -l <simulation_centre.txt)" = "$step" ] || fail "the mean file of the ended run does not hold its $step steps"
[ "$(tail -c 1 simulation_centre.txt | od -An -c | tr -d ' ')" = '\n' ] || fail "the ended run's mean file ends mid-line"

# SIGTERM, SIGINT or SIGHUP (a closed terminal) during a run: the run stops
# between two steps, its files end on whole lines and records, and the
# runner ends by that signal.
# Job control, so that the background runner does not ignore SIGINT.
sed 's/^ntimesteps .*/ntimesteps 100000000/' run.txt >long.txt
printf 'measure centre mean 1 4;4;1 10;0;0\nmeasure whole griddump 10\n' >>long.txt
planes=3  # the 24 x 20 x 3 grid; one plane in the 2D programs
case "$(basename "$runner")" in *2d*) planes=1 ;; esac
record=$((4 * (1 + 6 * 24 * 20 * planes)))  # one whole-grid record
set -m
for signal in TERM INT HUP; do
  rm -f simulation_centre.txt simulation_whole.txt
  "$runner" long.txt >signal.out &
  pid=$!
  # The state waited for: the mean file has content (stdio wrote a block).
  for _ in $(seq 6000); do
    [ -s simulation_centre.txt ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -s simulation_centre.txt ] || fail "$signal: the long run wrote no measurement"
  kill -s "$signal" "$pid"
  status=0
  wait "$pid" || status=$?
  expected=$((128 + $(kill -l "$signal")))
  [ "$status" = "$expected" ] || fail "$signal: the runner exited $status, not $expected"
  # A stopped run says so, at the step its files stop at.
  [ "$(tail -n 1 signal.out)" = "Simulation stopped at step $(wc -l <simulation_centre.txt) of 100000005" ] ||
    fail "$signal: statuses '$(cat signal.out)'"
  [ "$(tail -c 1 simulation_centre.txt | od -An -c | tr -d ' ')" = '\n' ] ||
    fail "$signal: the mean file ends mid-line"
  awk 'NF != 7 { exit 1 }' simulation_centre.txt || fail "$signal: a line of the mean file is not whole"
  size=$(stat -c %s simulation_whole.txt)
  [ "$size" -gt 0 ] && [ $((size % record)) = 0 ] || fail "$signal: the dump holds $size bytes, not whole records"
done
set +m

echo "headless runner checks passed"
