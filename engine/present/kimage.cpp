/*
 * Creates, frees, clips and copies kimage records. NewImage pairs a record with cleared storage
 * from AllocatePixels, and FreeImage releases the pixels, then the texture, then the record.
 * CopyImageRegion clips its crop with ClipPixelRect before copying rows.
 */
#include "kimage.h"

#include <algorithm>
#include <cstring>

#include "ktexturehooks.h"

uint32_t* AllocatePixels(uint16_t width, uint16_t height)
{
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    // A zero width or height still allocates one element, so FreePixels always gets a block from
    // new[].
    return new uint32_t[count == 0 ? 1 : count]();  // () clears them
}

void FreePixels(uint32_t* pixels)
{
    delete[] pixels;
}

kimage* NewImage(uint16_t width, uint16_t height)
{
    if (width == 0 || height == 0)
        return nullptr;
    kimage* image = new kimage;
    image->width = width;
    image->height = height;
    image->pixels = AllocatePixels(width, height);
    // No texture exists yet, and dirty marks the fresh pixels as not yet reflected in one.
    image->texture = -1;
    image->dirty = 1;
    return image;
}

void FreeImage(kimage* image)
{
    if (!image)
        return;
    FreePixels(image->pixels);
    image->pixels = nullptr;
    // The record must still be alive here because the texture hook receives it; it is deleted only
    // afterward.
    if (image->texture != -1)
        DeleteImageTexture(*image);
    delete image;
}

kpixelrect ClipPixelRect(const kpixelrect* rect, int width, int height)
{
    if (!rect)
        return kpixelrect{0, 0, width, height};
    kpixelrect r = *rect;
    if (r.x < 0) {
        r.width += r.x;
        r.x = 0;
    }
    // Example: x = -3 and width 10 in a picture 5 wide give x = 0 and width 7, then min(7, 5 - 0)
    // = 5; x = 8 gives 5 - 8 = -3, so width 0.
    r.width = std::max(0, std::min(r.width, width - r.x));
    if (r.y < 0) {
        r.height += r.y;
        r.y = 0;
    }
    r.height = std::max(0, std::min(r.height, height - r.y));
    return r;
}

kimage* CopyImageRegion(const kimage& source, const kpixelrect* crop)
{
    if (!source.pixels)
        return nullptr;
    const kpixelrect r = ClipPixelRect(crop, source.width, source.height);
    if (r.width <= 0 || r.height <= 0)
        return nullptr;
    kimage* copy = NewImage(static_cast<uint16_t>(r.width), static_cast<uint16_t>(r.height));
    for (int i = 0; i < r.height; ++i)
        std::memcpy(&ImagePixel(*copy, 0, i), &ImagePixel(source, r.x, r.y + i),
                    static_cast<size_t>(r.width) * sizeof(uint32_t));
    return copy;
}

bool ImageHasTranslucency(const kimage& image)
{
    if (!image.pixels)
        return false;
    const size_t count = ImagePixelCount(image);
    for (size_t k = 0; k < count; ++k) {
        const uint32_t alpha = image.pixels[k] >> 24;
        if (alpha != 0 && alpha != 255)
            return true;
    }
    return false;
}
