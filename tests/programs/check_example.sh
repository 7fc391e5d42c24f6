#!/usr/bin/env bash
# The README's example commands as a new user meets them: scripts/run-example
# runs the 2D or 3D example under a private X server and saves
# screenshot.png, which must show the console's text on the left and the live
# field picture right of it (not a blank or black window).
#   check_example.sh BUILD_DIR STATS_SCRIPT [2d|3d]
set -euo pipefail
build="$(cd "$1" && pwd)"
stats="$2"
dims="${3:-2d}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in pngtopnm python3; do
  command -v "$tool" >/dev/null || fail "'$tool' is missing (run scripts/setup)"
done

# No display of the caller's: the script starts its own and takes the shots.
env -u DISPLAY ORVANE_BUILD_DIR="$build" bash "$root/scripts/run-example" "$dims" || fail "scripts/run-example failed"
out="$build/example-output/pulse2d-2d"
[ "$dims" = 3d ] && out="$build/example-output/cavity3d-3d"
[ -s "$out/screenshot.png" ] || fail "no screenshot.png in $out"
pngtopnm "$out/screenshot.png" > "$out/check.ppm" || fail "cannot read screenshot.png"
read -r width height < <(head -c 64 "$out/check.ppm" | tr -s ' \n' '  ' | awk '{ print $2, $3 }')

# The console is the window's left 300 pixels, the picture starts right of it
# (kstart.kcf: 1024 x 768).
read -r _ _ dark _ <<<"$(python3 "$stats" "$out/check.ppm" 0 0 300 "$height")"
read -r colours _ _ _ <<<"$(python3 "$stats" "$out/check.ppm" 310 0 $((width - 310)) "$height")"
rm -f "$out/check.ppm"
echo "screenshot $width x $height: console text pixels $dark, picture colours $colours"
# Text: some dark pixels on a light panel (a black window has nothing but).
[ "$dark" -ge 100 ] && [ "$dark" -le $((300 * height / 5)) ] ||
  fail "the console's text does not show ($dark dark pixels left of the picture)"
[ "$colours" -ge 20 ] || fail "the field picture does not show ($colours colours right of the console)"
echo "the example's screenshot shows the console and the field picture"
