#!/usr/bin/env bash
# Every file a run writes goes through one door. Checked on the real runner:
# - a picture of an image series into a FIFO whose reader takes nothing:
#   one SIGTERM ends the run (143) soon, with the records measured so far
#   on disk;
# - two FIFOs read in step by one plotter (a line every step, a large dump
#   every 100): the run never deadlocks;
# - writes waiting on several stalled FIFOs: one SIGTERM ends the run about
#   2 s after it, not 2 s per buffer or file;
# - a hard or symbolic link from a picture of a series to the geometry
#   image: the line fails and the image is untouched; a material map named
#   like the geometry image is not written, the log says why, the run goes
#   on; a colour scale named as the log or the lock file refuses the run
#   before anything is written;
# - SIGQUIT while a large picture is being written: no picture stands cut
#   under its name, and no aside file is left.
#   check_output_door.sh RUNNER
set -euo pipefail
runner="$1"
support="$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)"
source "$support/whole_files.sh"
source "$support/wave_box.sh"
work="$(mktemp -d)"
started=()
cleanup() {
  local status=$? pid
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  cd /
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; [ -f out.txt ] && cat out.txt >&2; exit 1; }

# A 2D run: $1 nodes a side, $2 steps, output base $3, then measure lines
# on standard input.
describe() {
  wave_box "$1" "$2" "$3"
  cat
}
start_runner() {
  # A script's background job starts with SIGINT and SIGQUIT ignored; a
  # user's runner does not.
  env --default-signal=INT,QUIT "$runner" "$1" >out.txt 2>err.txt &
  runner_pid=$!
  started+=("$runner_pid")
  echo "$runner_pid" >runner.pid
}
# Waits for the runner to end, at most $2 tenths of a second (a bound on
# a fault, not a wait for a state); its status in $ended.
wait_for_end() {
  local what="$1" tenths="$2"
  for _ in $(seq "$tenths"); do
    kill -0 "$runner_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$runner_pid" 2>/dev/null && fail "$what: the runner had not ended $((tenths / 10)) s later"
  ended=0
  wait "$runner_pid" || ended=$?
}
wait_for_line() {
  local file="$1" line="$2" what="$3"
  for _ in $(seq 600); do
    grep -qxF "$line" "$file" 2>/dev/null && return
    sleep 0.1
  done
  fail "$what: no line '$line' in $file"
}
fresh() { rm -rf ./* ./.[!.]* 2>/dev/null || true; }

# ---- a picture of a series into a FIFO whose reader takes nothing
describe 200 100000 img <<'EOF' >img.txt
measure behind mean 1 100;45;0
measure frame image_EEnergy 50
EOF
mkfifo frame50.bmp
python3 "$support/fifo_reader.py" frame50.bmp stall @runner.pid >reader.txt &
started+=($!)
wait_for_line reader.txt open "a picture into a stalled FIFO"
start_runner img.txt
wait_for_line reader.txt full "a picture into a stalled FIFO"
kill -TERM "$runner_pid"
wait_for_end "one SIGTERM while a picture waits on its reader" 150
[ "$ended" = 143 ] || fail "one SIGTERM while a picture waits on its reader: status $ended"
grep -qxF "    frame50.bmp : the reader had not taken it all 2 s after the stop" out.txt ||
  fail "the picture into a stalled FIFO is not named"
why="$(whole_lines img_behind.txt 7)" || fail "a picture into a stalled FIFO: $why"
lines=$(wc -l <img_behind.txt)
[ "$lines" -ge 50 ] || fail "a picture into a stalled FIFO: img_behind.txt holds $lines lines, 50 steps were measured"
echo "a picture into a stalled FIFO: one SIGTERM, status $ended, img_behind.txt $lines lines"
fresh

# ---- two FIFOs read in step
describe 200 500 p <<'EOF' >pair.txt
measure behind mean 1 100;45;0
measure whole binary_dump 100 0;0;0 199;0;0 0;199;0
EOF
mkfifo p_behind.txt p_whole.txt
start_runner pair.txt
python3 "$support/fifo_pair_reader.py" p_behind.txt p_whole.txt 100 $((4 + 200 * 200 * 24)) 5 >reader.txt &
reader_pid=$!
started+=("$reader_pid")
wait_for_end "two FIFOs read in step" 600
[ "$ended" = 0 ] || fail "two FIFOs read in step: status $ended"
wait "$reader_pid" || fail "two FIFOs read in step: the reader failed"
[ "$(tail -n 1 reader.txt)" = done ] || fail "two FIFOs read in step: the reader did not get every record"
echo "two FIFOs read in step: status $ended, $(grep -c round reader.txt) rounds"
fresh

# ---- several stalled FIFOs: 2 s after the stop in all
describe 400 100000 s <<'EOF' >stalled.txt
measure whole dump 1 0;0;0 399;0;0 0;399;0
measure half dump 1 0;0;0 399;0;0 0;199;0
measure behind mean 1 100;45;0
EOF
mkfifo s_whole.txt s_half.txt
python3 "$support/fifo_reader.py" s_whole.txt stall @runner.pid >reader1.txt &
started+=($!)
python3 "$support/fifo_reader.py" s_half.txt stall >reader2.txt &
started+=($!)
wait_for_line reader1.txt open "two stalled FIFOs"
wait_for_line reader2.txt open "two stalled FIFOs"
start_runner stalled.txt
wait_for_line reader1.txt full "two stalled FIFOs"
kill -TERM "$runner_pid"
stopped=$(date +%s%N)
wait_for_end "one SIGTERM with two stalled FIFOs" 200
seconds=$((($(date +%s%N) - stopped) / 1000000000))
[ "$ended" = 143 ] || fail "one SIGTERM with two stalled FIFOs: status $ended"
why="$(whole_lines s_behind.txt 7)" || fail "two stalled FIFOs: $why"
echo "two stalled FIFOs: one SIGTERM ended the run in about $seconds s, status $ended"
fresh

# ---- links and names that reach a file the run reads
python3 - <<'EOF'
import struct
# A 60 x 60 white picture (air's colour), 24 bits, rows of 180 bytes.
width = height = 60
pixels = b"\xff" * (width * 3) * height
header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open("geo.bmp", "wb").write(header + info + pixels)
EOF
imaged() {  # a run over the geometry image geo.bmp, base $1, then measure lines
  describe 60 120 "$1" | sed 's/^parallelogram air$/image geo.bmp/'
}
before=$(md5sum <geo.bmp)
for link in hard symbolic; do
  echo "measure frame image_EEnergy 50" | imaged c >linked.txt
  if [ "$link" = hard ]; then ln geo.bmp frame50.bmp; else ln -s geo.bmp frame50.bmp; fi
  ended=0
  "$runner" linked.txt >out.txt 2>err.txt || ended=$?
  [ "$ended" = 1 ] || fail "a $link link from a picture to the geometry image: status $ended"
  grep -qF 'error : the picture "frame50.bmp" of measurement "frame" at step 50 is the geometry image' compilation_log.txt ||
    fail "a $link link from a picture to the geometry image: the log does not say so"
  [ "$(md5sum <geo.bmp)" = "$before" ] || fail "a $link link: the geometry image was written over"
  echo "a $link link from a picture to the geometry image: status $ended, the image untouched"
  rm -f frame50.bmp
done
cp geo.bmp c_materials_0.bmp
mapbefore=$(md5sum <c_materials_0.bmp)
echo "measure pt mean 10 30;30;0" | imaged c | sed 's/^image geo.bmp$/image c_materials_0.bmp/' >map.txt
ended=0
"$runner" map.txt >out.txt 2>err.txt || ended=$?
[ "$ended" = 4 ] || fail "a material map named like the geometry image: status $ended"
grep -qF 'warning : the material map "c_materials_0.bmp" is not written : it is the geometry image' compilation_log.txt ||
  fail "a material map named like the geometry image: the log does not say why"
[ "$(md5sum <c_materials_0.bmp)" = "$mapbefore" ] || fail "the material map was written over its geometry image"
[ "$(tail -n 1 out.txt)" = "Simulation finished" ] || fail "a material map named like the geometry image: the run did not finish"
echo "a material map named like the geometry image: status $ended, the image untouched, the run finished"
for scale in compilation_log.txt c.lock; do
  printf '0 0 0\n1 1 1\n' >"$scale"
  scalebefore=$(md5sum <"$scale")
  echo "measure pt mean 10 30;30;0" | describe 60 120 c | sed "s/^output c\$/output c\ncolorscale $scale/" >scale.txt
  ended=0
  "$runner" scale.txt >out.txt 2>err.txt || ended=$?
  [ "$ended" = 3 ] || fail "a colour scale named $scale: status $ended"
  grep -qF "is the colour scale \"$scale\"" out.txt || fail "a colour scale named $scale: the refusal does not say why"
  [ "$(md5sum <"$scale")" = "$scalebefore" ] || fail "a colour scale named $scale was written over or removed"
  echo "a colour scale named $scale: status $ended, the scale untouched"
  rm -f "$scale"
done
fresh

# ---- SIGQUIT, or SIGKILL, while a large picture is written
quit_description() {
  describe 3000 400 q <<'EOF' >quit.txt
measure frame image_EEnergy 5
EOF
}
# A BMP whose header claims other than the bytes the file holds is cut.
cut_picture() {
  local claimed
  claimed=$(od -An -t u4 -j 2 -N 4 "$1" 2>/dev/null | tr -d ' ')
  [ "$claimed" != "$(stat -c %s "$1" 2>/dev/null)" ]
}
# SIGKILL must land while a picture is on its way, which a try shows
# afterwards (the piece it saw is still there, cut); SIGQUIT's handler
# removes what it cut, so one try serves.
for signal in QUIT KILL; do
  landed=""
  for try in $(seq 10); do
    quit_description
    start_runner quit.txt
    growing=""
    for _ in $(seq 3000); do
      # A picture on its way, under its own name or aside; the whole ones
      # are removed as they come, so that the disk does not fill.
      for file in ./*frame*.bmp* ./.*frame*.bmp*; do
        [ -s "$file" ] || continue
        if cut_picture "$file"; then growing="$file"; break; fi
        case "$file" in ./frame*.bmp) rm -f "$file" ;; esac
      done
      [ -n "$growing" ] && break
      sleep 0.01
    done
    [ -n "$growing" ] || fail "SIG$signal during a picture: no picture was seen on its way"
    kill -"$signal" "$runner_pid"
    wait_for_end "SIG$signal during a picture" 100
    shopt -s nullglob
    pictures=(frame*.bmp)
    shopt -u nullglob
    for file in "${pictures[@]}"; do
      ! cut_picture "$file" || fail "SIG$signal during a picture: $file stands cut at $(stat -c %s "$file") bytes"
    done
    aside=$(find . -maxdepth 1 -name '.frame*' | wc -l)
    if [ "$signal" = QUIT ]; then
      [ "$ended" = 131 ] || fail "SIGQUIT during a picture: status $ended"
      [ "$aside" = 0 ] || fail "SIGQUIT during a picture: $aside aside file(s) left"
      landed=yes
    elif [ -e "$growing" ] && cut_picture "$growing"; then
      landed=yes
    fi
    echo "SIG$signal during a picture, try $try: status $ended, ${#pictures[@]} picture(s), all whole, $aside aside file(s)"
    fresh
    [ -n "$landed" ] && break
  done
  [ -n "$landed" ] || fail "SIG$signal never landed while a picture was on its way in 10 tries"
done

echo "output door checks passed"
