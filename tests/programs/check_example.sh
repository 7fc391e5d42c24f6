#!/usr/bin/env bash
# The README's example commands as a new user meets them: scripts/run-example
# runs the 2D or 3D example under a private X server and saves
# screenshot.png, which must show the console's text on the left and the live
# field picture right of it (not a blank or black window). The example runs
# in a folder of the test's own, never in the user's build/example-output/.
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

out="$(mktemp -d "${TMPDIR:-/tmp}/orvane-example-$dims-XXXXXX")"
trap 'rm -rf "$out"' EXIT
# No display of the caller's: the script starts its own and takes the shot.
env -u DISPLAY ORVANE_BUILD_DIR="$build" ORVANE_EXAMPLE_OUTPUT="$out" bash "$root/scripts/run-example" "$dims" \
  || fail "scripts/run-example $dims failed"
[ -s "$out/screenshot.png" ] || fail "scripts/run-example saved no screenshot.png"
pngtopnm "$out/screenshot.png" > "$out/check.ppm" 2>/dev/null || fail "screenshot.png is not a readable PNG"
read -r width height < <(head -c 64 "$out/check.ppm" | tr -s ' \n' '  ' | awk '{ print $2, $3 }')
[[ "${width:-}" =~ ^[0-9]+$ && "${height:-}" =~ ^[0-9]+$ ]] || fail "screenshot.png is not a readable picture"

# The console is the window's left 300 pixels, the picture starts right of it
# (kstart.kcf: 1024 x 768).
console="$(python3 "$stats" "$out/check.ppm" 0 0 300 "$height" 2>&1)" \
  || fail "screenshot.png is not a readable picture ($console)"
picture="$(python3 "$stats" "$out/check.ppm" 310 0 $((width - 310)) "$height" 2>&1)" \
  || fail "screenshot.png is not a readable picture ($picture)"
read -r _ _ dark _ <<<"$console"
read -r colours _ _ _ <<<"$picture"
echo "screenshot $width x $height: console text pixels $dark, picture colours $colours"
# Text: some dark pixels on a light panel (a black window has nothing but).
[ "$dark" -ge 100 ] && [ "$dark" -le $((300 * height / 5)) ] ||
  fail "the console's text does not show ($dark dark pixels left of the picture)"
[ "$colours" -ge 20 ] || fail "the field picture does not show ($colours colours right of the console)"
echo "the example's screenshot shows the console and the field picture"
