#!/usr/bin/env bash
# A window program whose run meets an end from outside keeps every file
# whole, and its exit status says how it ended. Each case runs the real
# program in a window on an Xvfb of this script's own, with SIGXFSZ, SIGINT,
# SIGTERM and SIGHUP at their defaults, as a user's shell leaves them:
#   1. a file-size limit: the program starts under 60000 blocks (less than
#      the 64 MiB file-backed pool an audio client makes), its run finishes
#      with status 0 when its files fit, and with status 4 when the limit
#      cuts its dump;
#   2. SIGTERM, SIGINT and SIGHUP during a run, and two SIGTERMs back to
#      back (a burst, as `timeout` sends): the run stops between two steps
#      (its lock file is gone, and its two files end at the same step), the
#      mean file ends on a whole line, the dump holds whole records, and the
#      program ends by that signal (status 128 + N); SIGQUIT ends it at
#      once, its files cut back to whole records;
#   3. its X server killed during a run: the run stopped and the same files
#      whole, status 16.
#   check_ended_run.sh PROGRAM DESCRIPTION [NAME=VALUE...]
# The assignments go into the program's environment only.
set -euo pipefail
program="$1"
description="$2"
shift 2
assignments=("$@")
work="$(mktemp -d)"
xvfb_pid=""
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -9 "$pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $(basename "$program"): $*" >&2
  [ -f "$work/run/program.log" ] && cat "$work/run/program.log" >&2
  exit 1
}
for tool in Xvfb xauth mcookie; do command -v "$tool" >/dev/null || fail "'$tool' is missing (run scripts/setup)"; done
env --default-signal=XFSZ true 2>/dev/null || fail "env cannot reset a signal to its default (coreutils 8.31 or later)"

# Software OpenGL, as with-display sets it. No leak checks under the
# sanitizers, as for every program in a window (program_run.sh says why).
export LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS="${LP_NUM_THREADS:-0}"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# An X server of this script's own, which case 3 kills: sets DISPLAY,
# XAUTHORITY and xvfb_pid. It accepts only the fresh cookie and no TCP.
start_display() {
  local cookie number=""
  cookie="$(mcookie)"
  rm -f "$work/server.auth" "$work/client.auth" "$work/displayfd"
  xauth -q -f "$work/server.auth" add :0 . "$cookie" >/dev/null 2>&1
  mkfifo "$work/displayfd"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset -auth "$work/server.auth" \
    3>"$work/displayfd" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  read -r -t 30 number <"$work/displayfd" || true
  [[ "$number" =~ ^[0-9]+$ ]] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$number" XAUTHORITY="$work/client.auth"
  xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie" >/dev/null 2>&1
}

# A fresh folder "run" holding run.txt (DESCRIPTION with the lines given
# here added, and its step count replaced when STEPS is not empty) and a
# start-up script that runs it with closefinished on.
#   prepare STEPS [LINE...]
prepare() {
  local steps="$1"
  shift
  rm -rf "$work/run"
  mkdir "$work/run"
  if [ -n "$steps" ]; then
    sed "s/^ntimesteps .*/ntimesteps $steps/" "$description" >"$work/run/run.txt"
  else
    cp "$description" "$work/run/run.txt"
  fi
  for line in "$@"; do echo "$line" >>"$work/run/run.txt"; done
  printf 'closefinished on\nstart run.txt\n' >"$work/run/start.ksf"
}

# Starts the program in "run" in the background (pid in $pid), under the
# file-size limit BLOCKS when given.
#   launch [BLOCKS]
launch() {
  local limit="${1:-}"
  (cd "$work/run" && { [ -z "$limit" ] || ulimit -f "$limit"; } &&
    exec env --default-signal=XFSZ "${assignments[@]}" "$program" start.ksf) >"$work/run/program.log" 2>&1 &
  pid=$!
}

# Waits (five minutes at most) for the program to end and checks its status.
#   ended STATUS WHAT
ended() {
  local expected="$1" what="$2" status=0
  for _ in $(seq 3000); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "$what: the program did not end"
  wait "$pid" || status=$?
  pid=""
  [ "$status" = "$expected" ] || fail "$what: the program exited $status, not $expected"
}

# The long run's files: a mean written every step and the whole grid every
# ten steps, so that a cut shows in both.
measures=("measure centre mean 1 4;4;1 10;0;0" "measure whole griddump 10")
planes=3  # the 24 x 20 x 3 grid; one plane in the 2D programs
case "$(basename "$program")" in *2d*) planes=1 ;; esac
record=$((4 * (1 + 6 * 24 * 20 * planes)))  # one whole-grid record

# The state waited for: the run steps and has written the mean file (stdio
# wrote a block of it).
await_stepping() {
  for _ in $(seq 6000); do
    [ -s "$work/run/simulation_centre.txt" ] && return
    kill -0 "$pid" 2>/dev/null || fail "$1: the program ended before its run wrote a measurement"
    sleep 0.05
  done
  fail "$1: the long run wrote no measurement"
}

source "$(dirname "${BASH_SOURCE[0]}")/../support/whole_files.sh"
files_whole() {
  local what="$1" why
  why="$(whole_lines "$work/run/simulation_centre.txt" 7)" || fail "$what: $why"
  why="$(whole_records "$work/run/simulation_whole.txt" "$record")" || fail "$what: $why"
}

# The run was stopped between two steps and its files closed, rather than
# the program cut off where it was (its files would be whole all the same,
# as they go to disk at record ends): the run removed its lock file, which
# any other end leaves, and its two files end at the same step, a mean line
# for each step and a whole-grid record for every tenth (cut off, the mean
# file's last lines would have stayed in its stream's buffer).
stopped_between_steps() {
  local what="$1" lines records
  [ ! -e "$work/run/simulation.lock" ] || fail "$what: the run was not stopped between two steps: its lock file is left"
  lines=$(wc -l <"$work/run/simulation_centre.txt")
  records=$(($(stat -c %s "$work/run/simulation_whole.txt") / record))
  [ "$records" = $((lines / 10)) ] ||
    fail "$what: the run was not stopped between two steps: $lines steps in the mean file, $records tenth steps in the dump"
}

start_display

# 1. File-size limits.
prepare ""
launch 60000
ended 0 "a run under a limit of 60000 blocks"
prepare "" "measure whole griddump 10"
launch 40
ended 4 "a run whose dump passes a limit of 40 blocks"

# 2. Signals. Job control, so that the background program does not ignore
# SIGINT.
set -m
for signal in TERM INT HUP; do
  prepare 100000000 "${measures[@]}"
  launch
  await_stepping "$signal"
  kill -s "$signal" "$pid"
  ended $((128 + $(kill -l "$signal"))) "$signal"
  files_whole "$signal"
  stopped_between_steps "$signal"
done
prepare 100000000 "${measures[@]}"
launch
await_stepping "two SIGTERMs"
python3 "$(dirname "$0")/../headless/send_twice.py" "$pid" TERM || fail "two SIGTERMs: the program did not take the first"
ended 143 "two SIGTERMs"
files_whole "two SIGTERMs"
stopped_between_steps "two SIGTERMs"
ulimit -c 0  # no core file
prepare 100000000 "${measures[@]}"
launch
await_stepping "SIGQUIT"
kill -s QUIT "$pid"
ended 131 "SIGQUIT"
files_whole "SIGQUIT"
set +m

# 3. The display lost.
prepare 100000000 "${measures[@]}"
launch
await_stepping "a lost display"
kill "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""
ended 16 "its X server ended"
files_whole "a lost display"
stopped_between_steps "a lost display"
grep -q "the display was lost" "$work/run/program.log" || fail "a lost display: no word of it on standard error"

echo "$(basename "$program"): whole files and its own status under a file-size limit, SIGTERM, SIGINT, SIGHUP, two SIGTERMs, SIGQUIT and a lost display"
