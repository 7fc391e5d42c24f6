#!/usr/bin/env bash
# Files whose writes fail, past a file-size limit and on a full file system:
# the runner ends its run (status 4), names each file with the reason, and
# every measurement file is cut back to its last whole line or record, so a
# reader never meets a broken last line or a partial dump record. The runner
# meets the limit as a user's shell sets it: SIGXFSZ at its default.
#   check_whole_files.sh RUNNER EXAMPLE
set -euo pipefail
runner="$1"
example="$2"
work="$(mktemp -d)"
mounted=""
cleanup() {
  local status=$?
  cd /
  if [ -n "$mounted" ]; then umount "$mounted" 2>/dev/null; fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

planes=3  # the example's 24 x 20 x 3 grid; one plane in the 2D programs
case "$(basename "$runner")" in *2d*) planes=1 ;; esac
whole=$((4 * (1 + 6 * 24 * 20 * planes)))  # one whole-grid record
points=$((4 * (1 + 2 * 11 * 3)))           # one record of the 11-point line

# Every measurement every step, long enough to outgrow any limit below.
sed 's/^ntimesteps .*/ntimesteps 4000/' "$example" >"$work/run.txt"
cat >>"$work/run.txt" <<'MEASURES'
measure centre mean 1 4;4;0 10;0;0
measure line dump 1 4;4;0 10;0;0
measure points binary_dump 1 4;4;0 10;0;0
measure whole griddump 1
MEASURES

# The files of one run in the current folder, cut by `reason`. With a
# `limit` (a size limit) every file reaches it; on a full file system the
# other files may have taken the room before a file wrote anything.
check_files() {
  local reason="$1" out="$2" limit="$3"
  grep -qx "Warning : [0-9]* measurement file(s) could not be written completely :" <<<"$out" ||
    fail "$reason: no warning: '$out'"
  for name in centre line points whole; do
    grep -qx "    simulation_$name.txt : $reason" <<<"$out" ||
      fail "$reason: simulation_$name.txt is not named with its reason: '$out'"
  done
  [ "$(echo "$out" | tail -n 1)" = "Simulation finished" ] || fail "$reason: last status: '$out'"
  # Text: whole lines, the dump's in threes (time, E, H).
  for name in centre line; do
    local file="simulation_$name.txt"
    if [ ! -s "$file" ]; then
      [ -z "$limit" ] || fail "$reason: $file is empty"
      continue
    fi
    [ "$(tail -c 1 "$file" | od -An -c | tr -d ' ')" = '\n' ] || fail "$reason: $file ends mid-line"
  done
  awk 'NF != 7 { exit 1 }' simulation_centre.txt || fail "$reason: a line of the mean file is not whole"
  [ $(($(wc -l <simulation_line.txt) % 3)) = 0 ] || fail "$reason: the text dump ends inside a record"
  # Binary: whole records only.
  for name in points whole; do
    local record=$points size
    [ "$name" = whole ] && record=$whole
    size=$(stat -c %s "simulation_$name.txt")
    [ $((size % record)) = 0 ] || fail "$reason: simulation_$name.txt holds $size bytes, not whole records of $record"
    # Cut back no further than its last whole record: past a size limit
    # every record end below the limit reached the file.
    if [ -n "$limit" ] && [ "$size" != $((limit / record * record)) ]; then
      fail "$reason: simulation_$name.txt holds $size bytes, not the $((limit / record)) records below the limit"
    fi
  done
  [ -s simulation_whole.txt ] || fail "$reason: the whole-grid dump kept none of its records"
  return 0
}

# A file-size limit of 200 kB.
status=0
out="$(ulimit -f 200; "$runner" run.txt)" || status=$?
[ "$status" = 4 ] || fail "run past a file-size limit exited $status"
check_files "File too large" "$out" $((200 * 1024))

# A full file system: a small tmpfs, where mounting one is permitted (CI
# runs as root); elsewhere this part is left out.
mkdir full
if mount -t tmpfs -o size=320k orvane-full full 2>/dev/null; then
  mounted="$work/full"
  cp run.txt full/
  cd full
  status=0
  out="$("$runner" run.txt)" || status=$?
  [ "$status" = 4 ] || fail "run on a full file system exited $status"
  check_files "No space left on device" "$out" ""
  cd "$work"
else
  echo "no tmpfs could be mounted: the full file system is not tried"
fi

echo "whole files checks passed"
