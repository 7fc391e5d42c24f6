#!/usr/bin/env bash
# A measurement file that is a FIFO, read by a live plotter. A FIFO that no
# one has opened yet: the runner says it waits for a reader, and a SIGTERM
# ends that wait. A reader that quits early: the run goes on to its end,
# the FIFO is named with the reason, the other file is whole (status 4). A
# reader that holds the FIFO open and takes nothing: a SIGTERM still ends
# the run (status 143), the FIFO named, the other file whole. A picture of
# an image series that is a FIFO no one reads: the run does not wait for a
# reader; it finishes (status 4) with that picture named and the others
# written.
#   check_fifo_outputs.sh RUNNER
set -euo pipefail
runner="$1"
support="$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)"
fifo_reader="$support/fifo_reader.py"
source "$support/wave_box.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/scratch.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../support/wait_for_line.sh"
scratch_folder out.txt
cd "$work"
record=508  # a record of long_bl.txt: the time, then E and H at 21 points

# long_pt.txt's records are larger than a page, which a pipe takes in part:
# a reader that takes nothing sees its pipe full to the last byte while the
# run waits with the rest of a record.
describe() {  # a 2D run of $1 time steps: long_pt.txt and long_bl.txt binary records
  wave_box 60 "$1" long
  echo "measure pt binary_dump 1 10;20;0 40;0;0 0;10;0"
  echo "measure bl binary_dump 3 10;30;0 20;0;0"
}
describe 3000 >short.txt
describe 400000 >long.txt

# Waits (a minute at most) for the runner $1 to end; its status in $ended.
wait_for_end() {
  local pid="$1" what="$2"
  for _ in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "$what: the runner did not end within a minute"
  ended=0
  wait "$pid" || ended=$?
}
start_runner() {
  "$runner" "$1" >out.txt 2>err.txt &
  runner_pid=$!
}
whole_records() {
  local size
  size=$(stat -c %s long_bl.txt)
  [ "$size" -gt 0 ] && [ $((size % record)) = 0 ] || fail "$1: long_bl.txt holds $size bytes, not whole records"
  echo "$size"
}

# The binary file of a whole short run, for comparison.
"$runner" short.txt >/dev/null 2>&1 || fail "the short run into plain files exited $?"
reference=$(stat -c %s long_bl.txt)
rm -f long_pt.txt long_bl.txt
mkfifo long_pt.txt
waiting="The measurement file long_pt.txt is a FIFO with no reader : the run waits for one to open it"

# No reader yet: the run waits for one, and says so; a SIGTERM ends the wait.
start_runner long.txt
wait_for_line out.txt "$waiting" "a FIFO with no reader"
kill -TERM "$runner_pid"
wait_for_end "$runner_pid" "a SIGTERM while waiting for a reader"
[ "$ended" = 143 ] || fail "a SIGTERM while waiting for a reader: status $ended"
[ ! -e long_bl.txt ] || fail "a run stopped before it started left long_bl.txt"

# A reader that quits after 30000 bytes: the run goes on to its end.
start_runner short.txt
wait_for_line out.txt "$waiting" "a FIFO read later"
head -c 30000 long_pt.txt >/dev/null
wait_for_end "$runner_pid" "a reader that quits"
[ "$ended" = 4 ] || fail "a reader that quits: status $ended"
grep -qxF "    long_pt.txt : Broken pipe" out.txt || fail "a reader that quits: the FIFO is not named"
[ "$(tail -n 1 out.txt)" = "Simulation finished" ] || fail "a reader that quits: the run did not finish"
size=$(whole_records "a reader that quits")
[ "$size" = "$reference" ] || fail "a reader that quits: long_bl.txt holds $size bytes, a whole run $reference"
echo "a reader that quits: status $ended, long_bl.txt $size bytes"

# A reader that holds the FIFO open and takes nothing: once the pipe is
# full, the run is stopped by a SIGTERM.
start_runner long.txt
python3 "$fifo_reader" long_pt.txt stall "$runner_pid" >reader.txt &
reader_pid=$!
wait_for_line reader.txt full "a reader that takes nothing"
kill -TERM "$runner_pid"
wait_for_end "$runner_pid" "a SIGTERM with a reader that takes nothing"
[ "$ended" = 143 ] || fail "a SIGTERM with a reader that takes nothing: status $ended"
grep -qxF "    long_pt.txt : the reader had not taken it all 2 s after the stop" out.txt ||
  fail "a reader that takes nothing: the FIFO is not named"
grep -q "^Simulation stopped at step " out.txt || fail "a reader that takes nothing: the stop is not told"
size=$(whole_records "a reader that takes nothing")
kill "$reader_pid"
wait "$reader_pid" 2>/dev/null || true
echo "a reader that takes nothing: status $ended, long_bl.txt $size bytes"

# A picture of an image series into a FIFO that no one reads.
describe 40 | sed 's/^measure .*//' >frames.txt
echo "measure frame image_EField 10" >>frames.txt
mkfifo frame20.bmp
start_runner frames.txt
wait_for_end "$runner_pid" "a picture into a FIFO no one reads"
[ "$ended" = 4 ] || fail "a picture into a FIFO no one reads: status $ended"
grep -qxF "    frame20.bmp : no reader has the FIFO open" out.txt || fail "a picture into a FIFO: it is not named"
[ "$(tail -n 1 out.txt)" = "Simulation finished" ] || fail "a picture into a FIFO: the run did not finish"
for step in 10 30 40; do [ -s "frame$step.bmp" ] || fail "a picture into a FIFO: frame$step.bmp was not written"; done
echo "a picture into a FIFO no one reads: status $ended"

echo "FIFO output checks passed"
