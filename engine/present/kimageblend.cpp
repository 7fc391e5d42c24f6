/*
 * Copies and composes pixels of one kimage into another. BlendImage clips each axis with ClipSpan,
 * then copies or blends with BlendPixel. BlendImageRegion clamps both rectangles and mixes colour
 * by source alpha, and StampImageTiles repeats it over a grid. CopyImageToParallelogram maps each
 * target pixel in a parallelogram's bounding box back to the source rectangle.
 */
#include "kimageblend.h"

#include <algorithm>
#include <cmath>

#include "kpixel.h"

namespace {

// High wins when high < low, as for a size of 0, where high is -1.
int Clamp(int v, int low, int high)
{
    return std::min(std::max(v, low), high);
}

// Source x: negative positions become 0 and take the size with them.
void ClampStart(int& position, int& size)
{
    if (position < 0) {
        size += position;
        position = 0;
    }
    size = std::max(size, 0);
}

// One axis of BlendImage: the target span from `first` to `last`, clamped
// to the target's size, and the source start, clamped to the source's size,
// with the texels both hold. False when the span is under two texels on
// either side (nothing is drawn then).
struct blitspan {
    int target = 0;
    int source = 0;
    int count = 0;
};

// The target start is clamped rather than shifting the source start, and the source end is
// measured from the clamped target span, so count never exceeds that span. Example: first -2, last
// 5, a target 10 wide, source start 0 and a source 4 wide give target 0..5, source 0..3 and count
// 4.
bool ClipSpan(int first, int last, int targetsize, int sourcestart, int sourcesize, blitspan& span)
{
    const int targetfirst = Clamp(first, 0, targetsize - 1);
    const int targetlast = Clamp(last, 0, targetsize - 1);
    if (targetlast - targetfirst < 1)
        return false;
    const int sourcefirst = Clamp(sourcestart, 0, sourcesize - 1);
    const int sourcelast = Clamp(sourcestart + (targetlast - targetfirst), 0, sourcesize - 1);
    if (sourcelast - sourcefirst < 1)
        return false;
    span = {targetfirst, sourcefirst, sourcelast - sourcefirst + 1};
    return true;
}

}  // namespace

void BlendImage(const kimage& source, const kpixelrect* sourcerect, int px, int py, kimage& target, bool blend)
{
    if (!source.pixels || !target.pixels)
        return;
    const kpixelrect s = sourcerect ? *sourcerect : kpixelrect{0, 0, source.width, source.height};
    blitspan columns, rows;
    if (!ClipSpan(px, px + s.width - 1, target.width, s.x, source.width, columns))
        return;
    // py counts upward from the bottom row; picture rows count downward.
    const int toprow = target.height - 1 - py;
    // Example: a target 100 high, py 0 and a source 10 high give toprow 99 and rows 90 to 99, so
    // the source lands on the bottom rows.
    if (!ClipSpan(toprow - s.height + 1, toprow, target.height, s.y, source.height, rows))
        return;

    for (int i = 0; i < rows.count; ++i) {
        for (int j = 0; j < columns.count; ++j) {
            const uint32_t p = ImagePixel(source, columns.source + j, rows.source + i);
            uint32_t& d = ImagePixel(target, columns.target + j, rows.target + i);
            d = blend ? BlendPixel(p, d) : p;
        }
    }
}

void BlendImageRegion(const kimage& source, kimage& target, const kpixelrect* sourcerect, const kpixelrect* targetrect)
{
    if (!source.pixels || !target.pixels)
        return;
    kpixelrect s = sourcerect ? *sourcerect : kpixelrect{0, 0, source.width, source.height};
    kpixelrect t = targetrect ? *targetrect : kpixelrect{0, 0, target.width, target.height};
    // Example: s.x = -3 with width 10 becomes s.x = 0 with width 7.
    ClampStart(s.x, s.width);
    ClampStart(s.y, s.height);
    ClampStart(t.x, t.width);
    ClampStart(t.y, t.height);

    // The width is the smallest of the room left in the target, the target rectangle, the room
    // left in the source and the source rectangle, each at least 0.
    const int width = std::min({std::max(target.width - t.x, 0), t.width, std::max(source.width - s.x, 0), s.width});
    const int height =
        std::min({std::max(target.height - t.y, 0), t.height, std::max(source.height - s.y, 0), s.height});

    for (int i = 0; i < height; ++i) {
        for (int j = 0; j < width; ++j) {
            const uint32_t p = ImagePixel(source, s.x + j, s.y + i);
            uint32_t& d = ImagePixel(target, t.x + j, t.y + i);
            const uint32_t a = PixelAlpha(p);
            // Example: a = 128, target red 0 and source red 255 give (0 * 127 + 255 * 128) / 255 =
            // 128.
            const uint32_t r = (PixelRed(d) * (255 - a) + PixelRed(p) * a) / 255;
            const uint32_t g = (PixelGreen(d) * (255 - a) + PixelGreen(p) * a) / 255;
            const uint32_t b = (PixelBlue(d) * (255 - a) + PixelBlue(p) * a) / 255;
            d = MakePixel(r, g, b, PixelAlpha(d));
        }
    }
}

void StampImageTiles(const kimage& stamp, kimage& target)
{
    if (!stamp.pixels || !target.pixels)
        return;
    for (int y = 0; y < target.height; y += stamp.height) {
        for (int x = 0; x < target.width; x += stamp.width) {
            const kpixelrect where{x, y, stamp.width, stamp.height};
            // Tiles at the right and bottom edges are cut short by BlendImageRegion's clipping.
            BlendImageRegion(stamp, target, nullptr, &where);
        }
    }
}

void CopyImageToParallelogram(const kimage& source, kimage& target, int x0, int y0, int width, int height,
                              float p0x, float p0y, float p1x, float p1y, float p2x, float p2y)
{
    if (!source.pixels || !target.pixels || width <= 0 || height <= 0)
        return;
    const double e1x = static_cast<double>(p1x) - p0x, e1y = static_cast<double>(p1y) - p0y;
    const double e2x = static_cast<double>(p2x) - p0x, e2y = static_cast<double>(p2y) - p0y;
    // A zero determinant means the edges are parallel and no pixel maps back; a non-finite one
    // comes from huge or non-finite corners.
    const double det = e1x * e2y - e1y * e2x;
    if (det == 0.0 || !std::isfinite(det))
        return;

    // Bounding box of the parallelogram, cut to the target.
    const double xs[4] = {p0x, p1x, p2x, p1x + e2x};
    // The fourth corner in both arrays is p1 + (p2 - p0).
    const double ys[4] = {p0y, p1y, p2y, p1y + e2y};
    const double minx = std::max(0.0, std::floor(*std::min_element(xs, xs + 4)));
    const double maxx = std::min(static_cast<double>(target.width), std::ceil(*std::max_element(xs, xs + 4)));
    const double miny = std::max(0.0, std::floor(*std::min_element(ys, ys + 4)));
    const double maxy = std::min(static_cast<double>(target.height), std::ceil(*std::max_element(ys, ys + 4)));
    if (!(minx < maxx) || !(miny < maxy))
        return;

    for (int y = static_cast<int>(miny); y < static_cast<int>(maxy); ++y) {
        for (int x = static_cast<int>(minx); x < static_cast<int>(maxx); ++x) {
            // Coordinates of the pixel centre along the two edges, 0..1.
            const double dx = x + 0.5 - p0x, dy = y + 0.5 - p0y;
            // u and v solve centre - p0 = u * e1 + v * e2 by Cramer's rule. Example: p0 (0, 0), p1
            // (4, 0), p2 (0, 2) and pixel (1, 0) give det 8, u = 1.5 * 2 / 8 = 0.375 and v = 4 *
            // 0.5 / 8 = 0.25.
            const double u = (dx * e2y - dy * e2x) / det;
            const double v = (e1x * dy - e1y * dx) / det;
            if (u < 0.0 || u >= 1.0 || v < 0.0 || v >= 1.0)
                continue;
            // The min keeps sx below x0 + width when u * width reaches width; with width 8 and u
            // 0.375, sx = x0 + 3.
            const int sx = x0 + std::min(static_cast<int>(u * width), width - 1);
            const int sy = y0 + std::min(static_cast<int>(v * height), height - 1);
            if (sx < 0 || sy < 0 || sx >= source.width || sy >= source.height)
                continue;
            ImagePixel(target, x, y) = ImagePixel(source, sx, sy);
        }
    }
}
