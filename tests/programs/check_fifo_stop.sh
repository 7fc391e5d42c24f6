#!/usr/bin/env bash
# A program in its window whose run writes a whole-grid dump into a FIFO
# read by a plotter that has fallen far behind: the pipe is full at the
# first step, and from the "stop" on the reader takes a page every half
# second, so the step under way would need minutes to write out. "stop"
# answers at once, the write gives up two seconds after it, and
# closefinished ends the program with status 4 (a file not written whole)
# while the reader is still far behind, the other file whole. Runs on the
# display of the caller (with-display).
#   check_fifo_stop.sh PROGRAM STATS_SCRIPT
set -euo pipefail
program="$1"
stats="$2"
fifo_reader="$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)/fifo_reader.py"
source "$(dirname "${BASH_SOURCE[0]}")/window_program.sh"
window_program_prepare
reader=""
trap 'for p in $pid $reader; do kill -KILL "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
cat >"$work/long.txt" <<'DESCRIPTION'
$$parameters
nnodesx 200
nnodesy 200
nnodesz 1
pitch 1e-3
ntimesteps 400000
output long
$$materials
material air 1 0 1 0 ffffff
$$geometry
parallelogram air
$$limits
PML 1 1 8
PML_direction x
PML_direction y
$$sources
make wave 1;0;0 0;1;0 3e11 1e11
put wave 15;10;0 0;40;0
$$measurements
measure bl binary_dump 1 10;30;0 20;0;0
measure pt
DESCRIPTION
printf 'start long.txt\n' >"$work/start.ksf"
mkfifo "$work/long_pt.txt"

# The reader says "full" once the pipe is full; from SIGUSR1 on it takes a
# page every half second, 8 kB/s against the 960 kB of a step's dump.
python3 "$fifo_reader" "$work/long_pt.txt" slow >"$work/reader.txt" &
reader=$!

window_program_start "$program" start.ksf
for _ in $(seq 600); do grep -qx full "$work/reader.txt" && break; sleep 0.1; done
grep -qx full "$work/reader.txt" || fail "the run never filled the FIFO"

xdotool key Tab
sleep 0.3
typeline "closefinished on"
flush_history
# The typed line and its reply show in the history while the run still
# writes its first step: the window answered.
typeline "stop"
kill -USR1 "$reader"
# A minute at most: the step's dump would take the reader two.
ink=0
deadline=$((SECONDS + 60))
while [ "$SECONDS" -lt "$deadline" ]; do
  ink="$(history_ink)"
  kill -0 "$pid" 2>/dev/null || fail "the program ended before its window answered 'stop'"
  [ "$ink" != 0 ] && break
  sleep 0.2
done
[ "$ink" != 0 ] || fail "the window showed nothing for a minute after 'stop' (frozen on the run's write)"
# Two seconds after the stop the write gives up, though the reader still
# takes a page every half second: the run ends, the FIFO named, and
# closefinished ends the program while the reader is far behind.
wait_for_exit 4 "'stop' with the reader far behind"
kill -0 "$reader" 2>/dev/null || fail "the reader ended before the program: the program waited for it"
kill -TERM "$reader"
wait "$reader" 2>/dev/null || true
reader=""
size=$(stat -c %s "$work/long_bl.txt")
[ "$size" -gt 0 ] && [ $((size % 508)) = 0 ] || fail "long_bl.txt holds $size bytes, not whole records of 508"
echo "$(basename "$program"): 'stop' answered at once with a FIFO reader far behind; long_bl.txt $size bytes"
