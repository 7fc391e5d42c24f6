/*
 * Blends two packed pixels: BlendPixel with integer arithmetic and shortcuts for opaque or
 * transparent inputs, BlendOver with float alpha compositing of t over b.
 */
#include "kpixel.h"

uint32_t BlendPixel(uint32_t s, uint32_t d)
{
    const uint32_t a = PixelAlpha(s);
    if (a == 255)
        return s;
    if (a == 0)
        return d;
    const uint32_t da = PixelAlpha(d);
    if (da == 0)
        return s;
    const uint32_t r = (PixelRed(s) * a + PixelRed(d) * (255 - a)) / 255;
    const uint32_t g = (PixelGreen(s) * a + PixelGreen(d) * (255 - a)) / 255;
    const uint32_t b = (PixelBlue(s) * a + PixelBlue(d) * (255 - a)) / 255;
    // Source alpha 128 over an opaque destination: (255 * 127 + 128 * 128) / 255 = 191.
    const uint32_t alpha = (da * (255 - a) + a * a) / 255;
    return MakePixel(r, g, b, alpha);
}

namespace {

uint32_t BlendChannel(float ab, float at, float alpha, uint32_t b, uint32_t t)
{
    const float value = ((1.0f - at) * ab * static_cast<float>(b) + at * static_cast<float>(t)) / alpha;
    return static_cast<uint32_t>(static_cast<int32_t>(value)) & 0xFFu;
}

}  // namespace

uint32_t BlendOver(uint32_t b, uint32_t t)
{
    const float ab = static_cast<float>(PixelAlpha(b)) / 255.0f;
    const float at = static_cast<float>(PixelAlpha(t)) / 255.0f;
    // Each channel is weighted by its alpha and divided by the combined alpha; a fully transparent
    // pair returns 0 before any division.
    const float alpha = 1.0f - (1.0f - ab) * (1.0f - at);
    if (alpha <= 0.0f)
        return 0;
    const uint32_t r = BlendChannel(ab, at, alpha, PixelRed(b), PixelRed(t));
    const uint32_t g = BlendChannel(ab, at, alpha, PixelGreen(b), PixelGreen(t));
    const uint32_t bl = BlendChannel(ab, at, alpha, PixelBlue(b), PixelBlue(t));
    // Results are truncated and kept to the low byte.
    const uint32_t a = static_cast<uint32_t>(static_cast<int32_t>(alpha * 255.0f)) & 0xFFu;
    return MakePixel(r, g, bl, a);
}
