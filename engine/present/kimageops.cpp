/*
 * Per-pixel kernels that change one kimage in place or build a new one of the same size with
 * NewImage. Each returns early, or gives null, when the record has no pixels. None of them sets
 * dirty on a picture it changes.
 */
#include "kimageops.h"

#include <algorithm>

#include "kpixel.h"

void FillImage(kimage& image, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    if (!image.pixels)
        return;
    std::fill_n(image.pixels, ImagePixelCount(image), MakePixel(r, g, b, a));
}

void MirrorImageHorizontal(kimage& image)
{
    if (!image.pixels)
        return;
    const int w = image.width;
    // With w / 2 swaps per row, the middle column of an odd width stays in place.
    for (int y = 0; y < image.height; ++y)
        for (int i = 0; i < w / 2; ++i)
            std::swap(ImagePixel(image, i, y), ImagePixel(image, w - 1 - i, y));
}

void MirrorImageVertical(kimage& image)
{
    if (!image.pixels)
        return;
    const int h = image.height;
    // Whole rows are swapped as ranges of width pixels; the middle row of an odd height stays.
    for (int i = 0; i < h / 2; ++i)
        std::swap_ranges(&ImagePixel(image, 0, i), &ImagePixel(image, 0, i) + image.width,
                         &ImagePixel(image, 0, h - 1 - i));
}

kimage* MakeAlphaMaskImage(const kimage& source)
{
    if (!source.pixels)
        return nullptr;
    kimage* mask = NewImage(source.width, source.height);
    const size_t count = ImagePixelCount(source);
    for (size_t k = 0; k < count; ++k) {
        const uint32_t level = 255 - PixelAlpha(source.pixels[k]);
        mask->pixels[k] = MakePixel(level, level, level, 255);
    }
    return mask;
}

kimage* MakeRecolouredImage(const kimage& source, const uint8_t* rgb, uint8_t alpha)
{
    if (!source.pixels)
        return nullptr;
    // This pixel is read before the loop as the fallback colour used when rgb is null.
    const uint32_t first = source.pixels[0];
    const uint32_t colour = rgb ? MakePixel(rgb[0], rgb[1], rgb[2], alpha)
                                : MakePixel(PixelRed(first), PixelGreen(first), PixelBlue(first), alpha);
    kimage* copy = NewImage(source.width, source.height);
    const size_t count = ImagePixelCount(source);
    for (size_t k = 0; k < count; ++k) {
        const uint32_t p = source.pixels[k];
        // Only R, G and B are inverted; the source alpha goes into BlendOver unchanged.
        const uint32_t inverted = MakePixel(255 - PixelRed(p), 255 - PixelGreen(p), 255 - PixelBlue(p), PixelAlpha(p));
        copy->pixels[k] = BlendOver(colour, inverted);
    }
    return copy;
}

void ScaleImageAlpha(kimage& image, uint8_t factor)
{
    if (!image.pixels)
        return;
    const size_t count = ImagePixelCount(image);
    for (size_t k = 0; k < count; ++k) {
        const uint32_t p = image.pixels[k];
        // Example: A = 200 and factor 128 give 25600 / 255 = 100; factor 255 keeps every alpha.
        const uint32_t a = PixelAlpha(p) * factor / 255;
        image.pixels[k] = (p & 0x00FFFFFFu) | (a << 24);
    }
}

void ApplyAlphaPattern(kimage& image, const uint8_t* pattern, uint16_t patternwidth, uint16_t patternheight)
{
    if (!image.pixels || !pattern || patternwidth == 0 || patternheight == 0)
        return;
    for (int y = 0; y < image.height; ++y) {
        // The pattern row repeats every patternheight image rows, and each row repeats every
        // patternwidth columns; with pw 4, x 6 reads row[2].
        const uint8_t* row = pattern + static_cast<size_t>(patternwidth) * static_cast<size_t>(y % patternheight);
        for (int x = 0; x < image.width; ++x) {
            uint32_t& p = ImagePixel(image, x, y);
            p = (p & 0x00FFFFFFu) | (static_cast<uint32_t>(row[x % patternwidth]) << 24);
        }
    }
}
