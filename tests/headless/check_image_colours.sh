#!/usr/bin/env bash
# A geometry image names materials by their exact colours; a JPEG's near
# colours paint nothing, and the log says so at the image's line: how many
# pixels come within a few levels of which material's colour. The same
# picture saved as PNG paints its disc and warns of nothing, and a colour of
# no material, far from every one, stays silent as before.
#   check_image_colours.sh RUNNER
set -euo pipefail
runner="$1"
source "$(dirname "${BASH_SOURCE[0]}")/../support/scratch.sh"
scratch_folder
cd "$work"

python=""
for candidate in python3 /usr/bin/python3; do
  if "$candidate" -c 'import PIL' 2>/dev/null; then
    python="$candidate"
    break
  fi
done
[ -n "$python" ] || fail "no python3 with PIL (python3-pil, which scripts/setup installs)"

# A 120 x 90 picture of the air's white with a disc of the glass's 3050c0
# and a black square (no material's colour: it leaves its nodes as they
# are), saved as PNG and as JPEG of quality 95. For the JPEG, the pixels
# within 8 levels of a material's colour on every channel without matching
# it, counted for the closest material: "AIR GLASS".
"$python" - >near.txt <<'PY'
from PIL import Image, ImageDraw
picture = Image.new("RGB", (120, 90), (255, 255, 255))
draw = ImageDraw.Draw(picture)
draw.ellipse((60, 30, 90, 60), fill=(0x30, 0x50, 0xC0))
draw.rectangle((10, 10, 19, 19), fill=(0, 0, 0))
picture.save("disc.png")
picture.save("disc.jpg", quality=95)
materials = [(255, 255, 255), (0x30, 0x50, 0xC0)]
near = [0, 0]
for pixel in Image.open("disc.jpg").convert("RGB").getdata():
    if pixel in materials:
        continue
    distances = [max(abs(a - b) for a, b in zip(pixel, colour)) for colour in materials]
    closest = min(range(len(materials)), key=lambda m: distances[m])
    if distances[closest] <= 8:
        near[closest] += 1
print(*near)
PY
read -r air glass <<<"$(cat near.txt)"
[ "$glass" -gt 100 ] || fail "the JPEG holds only $glass pixels near the glass colour: not the picture meant"

# The disc of glass in a pulse's way, as examples/pulse2d.txt has a sphere.
describe() {
  printf '$$parameters\nnnodesx 120\nnnodesy 90\nxpitch 1e-3\nypitch 1e-3\nfinaltime 8e-10\noutput disc\n'
  printf '$$materials\nmaterial air 1 0 1 0 ffffff\nmaterial glass 2.25 0 1 0 3050c0\n$$geometry\n'
  printf 'parallelogram air\nimage %s\n$$limits\nPML 1 1 12\nPML_direction x\nPML_direction y\n' "$1"
  printf '$$sources\nmake wave 1;0;0 0;1;0 3e11 1e11\nput wave 20;15;0 0;60;0\n'
  printf '$$measurements\nmeasure behind mean 1 100;45;0\n'
}

describe disc.jpg >jpeg.txt
"$runner" jpeg.txt >out.txt 2>err.txt || fail "the JPEG's run exited $?: $(cat out.txt err.txt)"
warning="$(grep -A1 '^warning' compilation_log.txt || true)"
first="$(head -n 1 <<<"$warning")"
expected="warning : $((air + glass)) pixel(s) of the image over the grid come within 8 levels of a material's colour"
[ "${first:0:${#expected}}" = "$expected" ] || fail "the JPEG's warning: '$warning', expected it to begin '$expected'"
for near in "$glass near 3050c0 for \"glass\"" "$air near ffffff for \"air\""; do
  case "$near" in 0\ *) continue ;; esac
  grep -qF "$near" <<<"$first" || fail "the JPEG's warning does not say '$near': '$first'"
done
[ "$(sed -n 2p <<<"$warning")" = "    at line 13: image disc.jpg" ] || fail "the warning names no image line: '$warning'"
[ "$(grep -c '^warning' compilation_log.txt)" = 1 ] || fail "the JPEG's log warns more: $(cat compilation_log.txt)"

describe disc.png >png.txt
"$runner" png.txt >out.txt 2>err.txt || fail "the PNG's run exited $?: $(cat out.txt err.txt)"
grep -q -i 'warning' compilation_log.txt && fail "the PNG's log warns: $(grep -A1 -i 'warning' compilation_log.txt)"
echo "near colours of a geometry image are told, exact ones paint"
