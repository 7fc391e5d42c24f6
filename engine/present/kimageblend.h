#pragma once
// Composing one picture into another. Each needs the pixels of both
// pictures; none touches the target's dirty flag.
#include <cstdint>

#include "kimage.h"

// Copies (or, with blend, composes with BlendPixel) the source rectangle
// (the whole source when null) into the target at position (px, py), where
// py counts upward from the target's bottom row: the source's top row lands
// on the upper target row. Start and end columns and rows are clamped into
// both pictures, so a region that reaches past the left or top edge is not
// cropped but starts at that edge, and nothing outside either picture is
// read or written. A span of a single column or row draws nothing.
void BlendImage(const kimage& source, const kpixelrect* sourcerect, int px, int py, kimage& target, bool blend);

// Composes a region of the source over the target: the target's R, G, B
// become (target * (255 - a) + source * a) / 255 with a the source alpha;
// the target keeps its alpha. Null rectangles mean the whole picture. A
// negative position is clamped to 0 and the width or height shrinks by the
// part clipped off; the region is then cut to both pictures, so it never
// reads or writes outside either.
void BlendImageRegion(const kimage& source, kimage& target, const kpixelrect* sourcerect, const kpixelrect* targetrect);

// Composes the stamp over the target as a tiling: one copy with
// BlendImageRegion at every (k * stamp width, l * stamp height) inside the
// target, k, l >= 0.
void StampImageTiles(const kimage& stamp, kimage& target);

// Copies the source rectangle (x0, y0, width, height) onto the target
// parallelogram with corner p0 and edges p1 - p0 and p2 - p0 (target pixel
// coordinates), unblended. Each target pixel whose centre lies inside the
// parallelogram takes the source pixel at the same relative place; pixels
// outside either picture are neither read nor written.
void CopyImageToParallelogram(const kimage& source, kimage& target, int x0, int y0, int width, int height,
                              float p0x, float p0y, float p1x, float p1y, float p2x, float p2y);
