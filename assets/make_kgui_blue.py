#!/usr/bin/env python3
"""Draws kgui_blue.png, the GUI skin picture the default slider table reads.

Ten slider states (kinds 0-9). Kind k < 6 sits at y = 39 k, kinds 6-9 repeat
kinds 0-3 moved right by 113 pixels. Each state has, 18 pixels tall:
  x 45..49  the end cap (5 wide)
  x 50      the track column (stretched along the slider)
  x 51      the thumb column (stretched across the thumb)
  x 52..83  the grip (32 wide)
Usage: make_kgui_blue.py OUTPUT.png
"""
import sys

from PIL import Image, ImageDraw

HEIGHT = 18


def state_colour(kind):
    # Each state a slightly different blue, so that states can be told apart.
    shade = 40 + 14 * kind
    return (30 + kind * 6, 70 + shade // 2, 160 + kind * 9)


def draw_state(draw, x0, y0, kind):
    base = state_colour(kind)
    dark = tuple(max(0, c - 50) for c in base)
    light = tuple(min(255, c + 60) for c in base)
    # End cap: rounded, dark rim.
    draw.rounded_rectangle([x0 + 45, y0, x0 + 49, y0 + HEIGHT - 1], radius=2, fill=base + (255,), outline=dark + (255,))
    # Track column: a groove, dark at its edges.
    for y in range(HEIGHT):
        edge = y in (0, HEIGHT - 1)
        draw.point((x0 + 50, y0 + y), fill=(dark if edge else base) + (255,))
    # Thumb column: lighter body with a rim.
    for y in range(HEIGHT):
        edge = y in (0, HEIGHT - 1)
        draw.point((x0 + 51, y0 + y), fill=(dark if edge else light) + (255,))
    # Grip: a raised block with three ridges in its middle.
    draw.rectangle([x0 + 52, y0, x0 + 83, y0 + HEIGHT - 1], fill=light + (255,), outline=dark + (255,))
    for ridge in (63, 67, 71):
        draw.line([x0 + ridge, y0 + 4, x0 + ridge, y0 + HEIGHT - 5], fill=dark + (255,))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    picture = Image.new("RGBA", (256, 256), (0, 0, 0, 0))
    draw = ImageDraw.Draw(picture)
    for kind in range(10):
        if kind < 6:
            draw_state(draw, 0, 39 * kind, kind)
        else:
            draw_state(draw, 113, 39 * (kind - 6), kind)
    picture.save(sys.argv[1])


if __name__ == "__main__":
    main()
