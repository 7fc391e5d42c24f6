#!/usr/bin/env bash
# A program in its window whose run writes a whole-grid dump into a FIFO
# read by a plotter that has fallen far behind: the pipe is full at the
# first step, and from the "stop" on the reader takes a page every half
# second, so the step under way would need minutes to write out. The
# window answers while the write waits and answers "stop"; the write gives
# up two seconds after the stop (the run closes the FIFO within a minute,
# where the reader would need two), and the session's exit status is 4 (a
# file not written whole), the other file whole. The program ends only when
# told ("k exit"), so nothing the test looks at races the program's own
# end. Runs on the display of the caller (with-display).
#   check_fifo_stop.sh PROGRAM STATS_SCRIPT
set -euo pipefail
program="$1"
stats="$2"
fifo_reader="$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)/fifo_reader.py"
source "$(dirname "${BASH_SOURCE[0]}")/../support/wave_box.sh"
source "$(dirname "${BASH_SOURCE[0]}")/window_program.sh"
window_program_prepare
reader=""
trap 'for p in $pid $reader; do kill -KILL "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
{
  wave_box 200 400000 long
  echo "measure bl binary_dump 1 10;30;0 20;0;0"
  echo "measure pt"
} >"$work/long.txt"
printf 'start long.txt\n' >"$work/start.ksf"
mkfifo "$work/long_pt.txt"

# The reader says "full" once the pipe is full; from SIGUSR1 on it takes a
# page every half second, 8 kB/s against the 960 kB of a step's dump.
python3 "$fifo_reader" "$work/long_pt.txt" slow >"$work/reader.txt" &
reader=$!

window_program_start "$program" start.ksf
for _ in $(seq 600); do grep -qx full "$work/reader.txt" && break; sleep 0.1; done
grep -qx full "$work/reader.txt" || fail "the run never filled the FIFO"

# Whether the program holds the FIFO open: the run keeps its measurement
# files open until it ends.
holds_fifo() { ls -l "/proc/$pid/fd" 2>/dev/null | grep -q "long_pt.txt"; }
holds_fifo || fail "the run does not hold long_pt.txt open while it writes into it"

xdotool key Tab
sleep 0.3
# The history empties after "k flush" while the run's write waits on the
# reader: the window answers.
flush_history
typeline "stop"
kill -USR1 "$reader"
ink=0
for _ in $(seq 300); do
  kill -0 "$pid" 2>/dev/null || fail "the program ended after 'stop' though nothing asked it to"
  ink="$(history_ink)"
  [ "$ink" != 0 ] && break
  sleep 0.2
done
[ "$ink" != 0 ] || fail "the window showed nothing for a minute after 'stop' (frozen on the run's write)"
# The reader still takes a page every half second, and would need two
# minutes for the step's dump: a run that waited for it would hold the FIFO
# past this minute.
deadline=$((SECONDS + 60))
while holds_fifo && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.2; done
holds_fifo && fail "the run still writes into long_pt.txt a minute after 'stop' (it waits for the reader)"
kill -0 "$pid" 2>/dev/null || fail "the program ended after 'stop' though nothing asked it to"
typeline "k exit"
wait_for_exit 4 "'stop' with the reader far behind, then 'k exit'"
kill -TERM "$reader" 2>/dev/null || true
wait "$reader" 2>/dev/null || true
reader=""
size=$(stat -c %s "$work/long_bl.txt")
[ "$size" -gt 0 ] && [ $((size % 508)) = 0 ] || fail "long_bl.txt holds $size bytes, not whole records of 508"
echo "$(basename "$program"): 'stop' answered at once with a FIFO reader far behind; long_bl.txt $size bytes"
