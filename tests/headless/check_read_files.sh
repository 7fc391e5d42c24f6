#!/usr/bin/env bash
# A file the run reads is never written over by one of its measurements: a
# colour scale named like a measurement's file, a geometry image named like
# a picture of an image series. The run is refused at the measurement's
# line, which the log names with the file read, and the file is left as it
# was.
#   check_read_files.sh RUNNER
set -euo pipefail
runner="$1"
source "$(dirname "${BASH_SOURCE[0]}")/../support/scratch.sh"
scratch_folder out.txt err.txt
cd "$work"

# A white 60 x 60 picture, the colour of the material air.
python3 - <<'PY'
import struct
side = 60
row = (side * 3 + 3) // 4 * 4
pixels = b"".join(b"\xff" * (side * 3) + b"\0" * (row - side * 3) for _ in range(side))
header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
header += struct.pack("<IiiHHIIiiII", 40, side, side, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open("map10.bmp", "wb").write(header + pixels)
PY
printf '0 0 0\n1 0 0\n1 1 0\n1 1 1\n' >long_scale.txt

# description PARAMETER GEOMETRY MEASUREMENT: a 60 x 60 grid of 40 steps.
description() {
  printf '$$parameters\nnnodesx 60\nnnodesy 60\nnnodesz 1\npitch 1e-3\nntimesteps 40\noutput long\n%s\n' "$1"
  printf '$$materials\nmaterial air 1 0 1 0 ffffff\n$$geometry\n%s\n$$limits\nPML 1 1 8\n' "$2"
  printf 'PML_direction x\nPML_direction y\n$$sources\nmake wave 1;0;0 0;1;0 3e11 1e11\n'
  printf 'put wave 15;10;0 0;40;0\n$$measurements\nmeasure pt mean 1 40;30;0\n%s\n' "$3"
}

# name PARAMETER GEOMETRY MEASUREMENT INPUT ERROR
check() {
  local name="$1" input="$5" error="$6" before status=0
  description "$2" "$3" "$4" >run.txt
  before="$(md5sum <"$input")"
  "$runner" run.txt >out.txt 2>err.txt || status=$?
  [ "$status" = 1 ] || fail "$name: the run exited $status, expected 1 (refused)"
  [ "$(md5sum <"$input")" = "$before" ] || fail "$name: $input was written over ($(stat -c %s "$input") bytes)"
  grep -q -x -F "$error" compilation_log.txt || fail "$name: the log does not say '$error'"
  grep -q -x -F "    at line 22: $4" compilation_log.txt || fail "$name: the log does not name the line '$4'"
  [ ! -e long_pt.txt ] || fail "$name: the refused run left long_pt.txt"
}

check "a colour scale" "colorscale long_scale.txt" "parallelogram air" "measure scale mean 1 30;30;0" \
  long_scale.txt 'error : the output file "long_scale.txt" of measurement "scale" is the colour scale "long_scale.txt" read at line 8 : writing it would erase the colour scale'
check "a geometry image" "verbose true" "image map10.bmp" "measure map image_EField 5" \
  map10.bmp 'error : the picture "map10.bmp" of measurement "map" at step 10 is the geometry image "map10.bmp" read at line 12 : writing it would erase the geometry image'

# The same files read, with no output over them: the run finishes.
description "colorscale long_scale.txt" "image map10.bmp" "measure map image_EField 3" >run.txt
before="$(md5sum long_scale.txt map10.bmp)"
"$runner" run.txt >out.txt 2>err.txt || fail "a run that writes over nothing it reads exited $?"
[ "$(md5sum long_scale.txt map10.bmp)" = "$before" ] || fail "a run that writes over nothing changed its inputs"
[ -s map9.bmp ] && [ -s long_pt.txt ] || fail "a run that writes over nothing wrote no results"
echo "$(basename "$runner"): a colour scale and a geometry image are kept, the runs refused at their lines"
