#!/usr/bin/env python3
"""Pixel statistics of a region of a binary PPM (P6) screenshot.

  screenshot_stats.py FILE.ppm X Y WIDTH HEIGHT

Prints one line: the number of distinct colours in the region, the number
of pixels that are not white, the number of dark pixels (each channel
below 128, as text drawn on the white background is) and the number of
pixels of the most frequent colour that is not white."""
import sys
from collections import Counter


def read_ppm(path):
    data = open(path, "rb").read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    maxval = int(fields[3])
    if fields[0] != b"P6" or not 0 < maxval < 65536:
        sys.exit("not a binary PPM: %s" % path)
    width, height = int(fields[1]), int(fields[2])
    samples = data[pos + 1:]
    if maxval < 256:
        return width, height, samples[:3 * width * height]
    # Two bytes per sample (xwdtopnm writes these for deep visuals): the
    # high byte, scaled to 0..255.
    wide = samples[:6 * width * height]
    return width, height, bytes(
        (wide[i] * 256 + wide[i + 1]) * 255 // maxval for i in range(0, len(wide), 2))


def main():
    path = sys.argv[1]
    x, y, w, h = (int(v) for v in sys.argv[2:6])
    width, height, pixels = read_ppm(path)
    colours = Counter()
    notwhite = dark = 0
    for row in range(max(0, y), min(height, y + h)):
        start = 3 * (row * width + max(0, x))
        end = 3 * (row * width + min(width, x + w))
        line = pixels[start:end]
        for i in range(0, len(line), 3):
            rgb = line[i:i + 3]
            colours[rgb] += 1
            if rgb != b"\xff\xff\xff":
                notwhite += 1
            if rgb[0] < 128 and rgb[1] < 128 and rgb[2] < 128:
                dark += 1
    del colours[b"\xff\xff\xff"]
    top = colours.most_common(1)[0][1] if colours else 0
    print(len(colours), notwhite, dark, top)


main()
