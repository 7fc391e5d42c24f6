#!/usr/bin/env bash
# Every file a run writes goes through one door. Checked on the real runner:
# - a picture of an image series into a FIFO whose reader takes nothing:
#   one SIGTERM ends the run (143) soon, with the records measured so far
#   on disk;
# - two FIFOs read in step by one plotter (a line every step, a large dump
#   every 100): the run never deadlocks;
# - writes waiting on several stalled FIFOs: one SIGTERM ends the run about
#   2 s after it, not 2 s per buffer or file;
# - a stalled FIFO and a closed terminal (SIGHUP from the kernel and from
#   the shell): the runner ends by SIGHUP soon, naming the FIFO;
# - a hard or symbolic link from a picture of a series to the geometry
#   image: the line fails and the image is untouched; such a link made
#   while the run steps: the picture is refused at its write, named at the
#   run's end, and the run goes on; a material map named
#   like the geometry image is not written, the log says why, the run goes
#   on; a colour scale named as the log or the lock file refuses the run
#   before anything is written;
# - SIGQUIT while a large picture's write is held part-way (a disk that
#   stops answering), or SIGKILL while one is written: no picture stands
#   cut under its name; after SIGQUIT no aside file is left.
#   check_output_door.sh RUNNER
set -euo pipefail
runner="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
support="$(cd "$here/../support" && pwd)"
source "$support/whole_files.sh"
source "$support/wave_box.sh"
source "$here/../support/scratch.sh"
source "$here/../support/wait_for_line.sh"
scratch_folder out.txt
cd "$work"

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
fresh() { rm -rf ./* ./.[!.]* 2>/dev/null || true; }

# ---- a picture of a series into a FIFO whose reader takes nothing
describe 200 100000 img <<'EOF' >img.txt
measure behind mean 1 100;45;0
measure frame image_EEnergy 50
EOF
mkfifo frame50.bmp
python3 "$support/fifo_reader.py" frame50.bmp stall @runner.pid >reader.txt &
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
wait_for_end "two FIFOs read in step" 600
[ "$ended" = 0 ] || fail "two FIFOs read in step: status $ended"
wait "$reader_pid" || fail "two FIFOs read in step: the reader failed"
[ "$(tail -n 1 reader.txt)" = done ] || fail "two FIFOs read in step: the reader did not get every record"
echo "two FIFOs read in step: status $ended, $(grep -c round reader.txt) rounds"
fresh

# ---- several stalled FIFOs: 2 s after the stop in all
# Each FIFO's reader holds it open and takes nothing; the run waits on the
# first one's record of step 1 while the others hold theirs, E side at
# least, to be sent at their close. One wait of 2 s per FIFO would end the
# run 2 s x $fifos after the stop at the soonest; the rule's 2 s in all,
# with room for the end on a busy machine, stays under $bound s.
fifos=5
bound=7
{
  for f in $(seq "$fifos"); do echo "measure f$f dump 1 0;0;0 199;0;0 0;199;0"; done
  echo "measure behind mean 1 100;45;0"
} | describe 200 100000 s >stalled.txt
for f in $(seq "$fifos"); do
  mkfifo "s_f$f.txt"
  if [ "$f" = 1 ]; then writer=@runner.pid; else writer=""; fi
  python3 "$support/fifo_reader.py" "s_f$f.txt" stall $writer >"reader$f.txt" &
done
for f in $(seq "$fifos"); do wait_for_line "reader$f.txt" open "$fifos stalled FIFOs"; done
start_runner stalled.txt
wait_for_line reader1.txt full "$fifos stalled FIFOs"
kill -TERM "$runner_pid"
stopped=${EPOCHREALTIME/./}
wait_for_end "one SIGTERM with $fifos stalled FIFOs" 300
tenths=$(((${EPOCHREALTIME/./} - stopped) / 100000))
[ "$ended" = 143 ] || fail "one SIGTERM with $fifos stalled FIFOs: status $ended"
[ "$tenths" -lt $((bound * 10)) ] ||
  fail "one SIGTERM with $fifos stalled FIFOs: the runner ended $((tenths / 10)).$((tenths % 10)) s after it" \
    "(2 s in all, not 2 s per FIFO: under $bound s)"
for f in $(seq "$fifos"); do
  grep -qxF "    s_f$f.txt : the reader had not taken it all 2 s after the stop" out.txt ||
    fail "$fifos stalled FIFOs: s_f$f.txt is not named"
done
why="$(whole_lines s_behind.txt 7)" || fail "$fifos stalled FIFOs: $why"
echo "$fifos stalled FIFOs: one SIGTERM ended the run $((tenths / 10)).$((tenths % 10)) s after it, status $ended"
fresh

# ---- a stalled FIFO and a closed terminal: the kernel's SIGHUP and the
# shell's are one request, which the FIFO's write gives way to 2 s after
# it; the runner ends by SIGHUP (129), naming the FIFO
describe 200 100000 h <<'EOF' >hangup.txt
measure whole dump 1 0;0;0 199;0;0 0;199;0
measure behind mean 1 100;45;0
EOF
mkfifo h_whole.txt
python3 "$support/fifo_reader.py" h_whole.txt stall >reader.txt &
wait_for_line reader.txt open "a stalled FIFO and a closed terminal"
# The terminal closes once the reader has printed "open" and "full".
python3 "$here/closed_terminal.py" reader.txt 10 out.txt "$runner" hangup.txt >status.txt &
terminal_pid=$!
wait_for_line reader.txt full "a stalled FIFO and a closed terminal"
closed=${EPOCHREALTIME/./}
for _ in $(seq 150); do kill -0 "$terminal_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$terminal_pid" 2>/dev/null && fail "a stalled FIFO and a closed terminal: the runner had not ended 15 s later"
tenths=$(((${EPOCHREALTIME/./} - closed) / 100000))
wait "$terminal_pid" || fail "a stalled FIFO and a closed terminal: the runner could not be run in a terminal"
ended="$(cat status.txt)"
[ "$ended" = 129 ] || fail "a stalled FIFO and a closed terminal: status $ended"
grep -qxF "    h_whole.txt : the reader had not taken it all 2 s after the stop" out.txt ||
  fail "a stalled FIFO and a closed terminal: the FIFO is not named"
why="$(whole_lines h_behind.txt 7)" || fail "a stalled FIFO and a closed terminal: $why"
echo "a stalled FIFO and a closed terminal: status $ended, $((tenths / 10)).$((tenths % 10)) s after the close"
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
# A link made while the run steps, after the compilation looked at the
# series' folder: the picture is refused at its write and named at the
# run's end. The run is held at its first step by a FIFO whose reader takes
# nothing until the link is there.
for link in hard symbolic; do
  printf 'measure gate dump 1 0;0;0 59;0;0 0;59;0\nmeasure frame image_EEnergy 50\n' | imaged c >late.txt
  rm -f runner.pid
  mkfifo c_gate.txt
  python3 "$support/fifo_reader.py" c_gate.txt stall @runner.pid >reader.txt &
  gate_pid=$!
  wait_for_line reader.txt open "a $link link made during the run"
  start_runner late.txt
  wait_for_line reader.txt full "a $link link made during the run"
  if [ "$link" = hard ]; then ln geo.bmp frame50.bmp; else ln -s geo.bmp frame50.bmp; fi
  # A second reader takes it all; the first one keeps the FIFO open until
  # the second has it, so that the run never meets a FIFO without reader.
  cat c_gate.txt >/dev/null &
  wait_for_end "a $link link made during the run" 600
  kill "$gate_pid"
  [ "$ended" = 4 ] || fail "a $link link made during the run: status $ended"
  grep -qxF '    frame50.bmp : it is the geometry image "geo.bmp" read at line 11 : writing it would erase the geometry image' \
    out.txt || fail "a $link link made during the run: the picture is not named as refused"
  [ "$(md5sum <geo.bmp)" = "$before" ] || fail "a $link link made during the run: the geometry image was written over"
  [ -s frame100.bmp ] || fail "a $link link made during the run: the run did not go on to its next picture"
  echo "a $link link made during the run: status $ended, the picture refused at its write, the image untouched"
  rm -f frame50.bmp frame100.bmp c_gate.txt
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
# Fails when a picture stands cut under its name.
no_cut_picture() {
  local file
  shopt -s nullglob
  pictures=(frame*.bmp)
  shopt -u nullglob
  for file in "${pictures[@]}"; do
    ! cut_picture "$file" || fail "$1: $file stands cut at $(stat -c %s "$file") bytes"
  done
}

# SIGQUIT while a picture's write is held part-way, as a disk that stops
# answering holds it: the forced end cannot wait for that write to finish,
# and still no picture may stand cut under its name, nor a piece aside.
quit_description
start_runner quit.txt
python3 "$here/stuck_picture_write.py" "$runner_pid" >held.txt &
holder_pid=$!
for _ in $(seq 600); do
  grep -q '^held ' held.txt && break
  kill -0 "$holder_pid" 2>/dev/null || fail "SIGQUIT during a held picture write: no picture was held on its way"
  sleep 0.1
done
grep -q '^held ' held.txt || fail "SIGQUIT during a held picture write: no picture was held on its way in 60 s"
kill -QUIT "$runner_pid"
wait_for_end "SIGQUIT during a held picture write" 150
[ "$ended" = 131 ] || fail "SIGQUIT during a held picture write: status $ended"
no_cut_picture "SIGQUIT during a held picture write ($(cat held.txt))"
aside=$(find . -maxdepth 1 -name '.frame*' | wc -l)
[ "$aside" = 0 ] || fail "SIGQUIT during a held picture write: $aside aside file(s) left"
echo "SIGQUIT during a held picture write ($(cat held.txt)): status $ended, ${#pictures[@]} picture(s), all whole"
fresh

# SIGKILL must land while a picture is on its way, which a try shows
# afterwards (the piece it saw is still there, cut).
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
  [ -n "$growing" ] || fail "SIGKILL during a picture: no picture was seen on its way"
  kill -KILL "$runner_pid"
  wait_for_end "SIGKILL during a picture" 100
  no_cut_picture "SIGKILL during a picture"
  aside=$(find . -maxdepth 1 -name '.frame*' | wc -l)
  if [ -e "$growing" ] && cut_picture "$growing"; then landed=yes; fi
  echo "SIGKILL during a picture, try $try: status $ended, ${#pictures[@]} picture(s), all whole, $aside aside file(s)"
  fresh
  [ -n "$landed" ] && break
done
[ -n "$landed" ] || fail "SIGKILL never landed while a picture was on its way in 10 tries"

echo "output door checks passed"
