#!/usr/bin/env bash
# However a user's signals end the runner, every file ends on its last whole
# record, and the exit status names the signal (128 + N). Each case is the
# real runner under the real condition, with every signal at the default a
# user's shell leaves it:
#   - its terminal closed under its shell (a pty): the kernel and the shell
#     each send SIGHUP;
#   - `timeout` told to end (SIGTERM, SIGHUP): it passes the signal on to
#     the runner, and then to its whole process group;
#   - SIGTERM twice, the second once the first was taken;
#   - a soft processor-time limit (ulimit -S -t): SIGXCPU, repeated by the
#     kernel every second;
#   - SIGUSR1;
# each a request to stop: the run stops between two steps ("Simulation
# stopped") and the runner ends by the first signal. And two ends at once,
# with no stop, every file cut back to its last whole record:
#   - SIGQUIT (Ctrl-\) while a record larger than the stream's buffer is
#     half on disk;
#   - SIGINT typed again more than 2 s after the first, while a long step
#     still runs.
#   check_stop_signals.sh RUNNER
set -euo pipefail
runner="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../support/scratch.sh"
source "$here/../support/whole_files.sh"
source "$here/../support/wave_box.sh"
scratch_folder
cd "$work"
# Its own fail: what the runner said, each line marked as the runner's.
fail() {
  echo "FAIL: $*" >&2
  [ -f out.txt ] && sed 's/^/  runner: /' out.txt >&2
  exit 1
}

# A run that goes on until it is ended: a mean every step (text lines) and a
# dump of 21 points every third step (508-byte records).
{
  wave_box 60 400000 long
  echo "measure pt mean 1 40;30;0"
  echo "measure bl binary_dump 3 10;30;0 20;0;0"
} >long.txt
record=508
# Enough written that stdio has flushed both files several times.
await_size=20000

# Every case starts from nothing: a status that a closed terminal's try
# left would be read at once by the next try's.
fresh() { rm -f ./*_*.txt ./*_*.bmp ./*.lock out.txt out.txt.status; }

# Starts the runner on $description in the background (pid in $pid),
# optionally under a soft processor-time limit; job control keeps SIGINT
# and SIGQUIT at their defaults for it, as in a terminal.
#   launch [CPU [COMMAND...]]
description=long.txt
launch() {
  local cpu="${1:-}"
  shift $(($# > 0 ? 1 : 0))
  fresh
  set -m
  (if [ -n "$cpu" ]; then ulimit -S -t "$cpu"; fi; exec "$@" "$runner" "$description") >out.txt 2>&1 &
  pid=$!
  set +m
}

await_stepping() {
  for _ in $(seq 6000); do
    [ -f long_pt.txt ] && [ "$(stat -c %s long_pt.txt)" -ge "$await_size" ] && return
    kill -0 "$pid" 2>/dev/null || fail "$1: the runner ended before its run wrote its measurements"
    sleep 0.05
  done
  fail "$1: the run wrote no measurement"
}

# Waits (five minutes at most) for the runner to end; its status in $status.
await_end() {
  for _ in $(seq 3000); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "$1: the runner did not end"
  status=0
  wait "$pid" 2>/dev/null || status=$?
  pid=""
}

files_whole() {
  local what="$1" why
  why="$(whole_lines long_pt.txt 7)" || fail "$what: $why"
  why="$(whole_records long_bl.txt "$record")" || fail "$what: $why"
}

# The run stopped between two steps and the runner ended by SIGNAL.
stopped_by() {
  local signal="$1" what="$2"
  [ "$status" = $((128 + $(kill -l "$signal"))) ] || fail "$what: the runner exited $status, not by SIG$signal"
  grep -q "Simulation stopped" out.txt || fail "$what: the run was not stopped between two steps"
  files_whole "$what"
  [ ! -e long.lock ] || fail "$what: the run left its lock file"
}


# A closed terminal, and `timeout` passing a signal on (to the runner, then
# to its group). The two signals of such a burst merge into one when the
# second comes before the runner took the first, so each is tried a few
# times; the case below sends the second only once the first was taken.
for try in 1 2 3; do
  fresh
  status="$(python3 "$here/closed_terminal.py" long_pt.txt "$await_size" out.txt "$runner" long.txt)" ||
    fail "a closed terminal: the runner could not be run in a terminal"
  stopped_by HUP "a closed terminal (try $try)"
done
for signal in TERM HUP TERM HUP; do
  launch "" timeout 600
  await_stepping "timeout given SIG$signal"
  kill -s "$signal" "$pid"
  await_end "timeout given SIG$signal"
  stopped_by "$signal" "timeout given SIG$signal"
done

# Two signals back to back.
launch
await_stepping "two SIGTERMs"
python3 "$here/send_twice.py" "$pid" TERM
await_end "two SIGTERMs"
stopped_by TERM "two SIGTERMs"

# A soft processor-time limit.
launch 2
await_end "a processor-time limit"
stopped_by XCPU "a processor-time limit"

launch
await_stepping "SIGUSR1"
kill -s USR1 "$pid"
await_end "SIGUSR1"
stopped_by USR1 "SIGUSR1"

# The runs ended at once: a SIZE x SIZE grid of air, measured every step by
# the measure lines given.
#   wide_run BASE SIZE MEASURE... >DESCRIPTION
wide_run() {
  local base="$1" size="$2"
  shift 2
  wave_box "$size" 400000 "$base"
  printf 'measure %s\n' "$@"
}

# The whole-grid means of such a run: empty (their lines still in the
# stream's buffer) or whole lines.
means_whole() {
  local what="$1" file why
  for file in "$2"_m*.txt; do
    [ -s "$file" ] || continue
    why="$(whole_lines "$file" 7)" || fail "$what: $why"
  done
}

# An end at once leaves no core file.
ulimit -c 0

# Ctrl-\ while a whole-grid dump record, far larger than the stream's
# buffer, is half on disk (its E side written, its H side not yet): the
# runner ends at once, by SIGQUIT, and cuts the dump back to the record
# before, below what the disk already held. A signal taken once the record
# was whole shows no cut: tried again. Four whole-grid means after the dump
# widen the moment between its two sides.
side=400
grid_record=$((4 + 24 * side * side))  # the time, then E and H at every node
grid_eside=$((4 + 12 * side * side))
wide_run big "$side" "grid binary_dump 1" "m1 mean 1" "m2 mean 1" "m3 mean 1" "m4 mean 1" >big.txt
description=big.txt
cut=""
for try in $(seq 10); do
  launch
  seen="$(python3 "$here/signal_mid_record.py" "$pid" QUIT big_grid.txt "$grid_record" "$grid_eside")" ||
    fail "SIGQUIT: the runner never held half a dump record"
  await_end "SIGQUIT"
  [ "$status" = $((128 + $(kill -l QUIT))) ] || fail "SIGQUIT: the runner exited $status"
  grep -q "ended at once" out.txt || fail "SIGQUIT: the runner did not say it ended at once"
  why="$(whole_records big_grid.txt "$grid_record")" || fail "SIGQUIT (try $try, $seen bytes on disk): $why"
  means_whole "SIGQUIT" big
  if [ "$(stat -c %s big_grid.txt)" -lt "$seen" ]; then cut="$try"; break; fi
done
[ -n "$cut" ] || fail "SIGQUIT: in 10 tries the runner never took it before a half-written record was finished"

# Ctrl-C typed again more than 2 s after the first, while the run is still
# stopping: a step that takes 200 whole-grid means of a 1400 x 1400 grid
# lasts many seconds. The runner ends at once, by SIGINT, and does not wait
# for the step. The wait between the two signals is the burst's 2 s itself.
means=()
for m in $(seq 200); do means+=("m$m mean 1"); done
line_record=$((4 + 24 * 401))
wide_run slow 1400 "line binary_dump 1 10;30;0 400;0;0" "${means[@]}" >slow.txt
description=slow.txt
launch
# The first step has begun: the first piece of the line's record, larger
# than the stream's buffer, is on disk.
for _ in $(seq 6000); do
  [ -s slow_line.txt ] && break
  kill -0 "$pid" 2>/dev/null || fail "Ctrl-C again: the runner ended before its run stepped"
  sleep 0.05
done
[ -s slow_line.txt ] || fail "Ctrl-C again: the run never stepped"
sent=0
python3 "$here/send_twice.py" "$pid" INT 2.5 || sent=$?
[ "$sent" != 3 ] || fail "Ctrl-C again: the run stopped within 2.5 s of the first SIGINT; its step is too short to try the second"
[ "$sent" = 0 ] || fail "Ctrl-C again: the signals could not be sent"
await_end "Ctrl-C again"
[ "$status" = $((128 + $(kill -l INT))) ] || fail "Ctrl-C again: the runner exited $status"
grep -q "ended at once" out.txt ||
  fail "Ctrl-C again: a SIGINT 2.5 s after the first did not end the runner at once"
! grep -q "Simulation stopped" out.txt || fail "Ctrl-C again: the runner waited for the step to stop the run"
size=$(stat -c %s slow_line.txt)
[ $((size % line_record)) = 0 ] || fail "Ctrl-C again: slow_line.txt holds $size bytes, not whole records of $line_record"
means_whole "Ctrl-C again" slow

echo "whole files and the signal's status after a closed terminal, timeout, two SIGTERMs, SIGXCPU, SIGUSR1, SIGQUIT mid-record (cut back on try $cut) and Ctrl-C typed again"
