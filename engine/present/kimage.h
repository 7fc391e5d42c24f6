#pragma once
// The picture record behind every sprite, and the few helpers that make,
// copy and free it. Kernels over this record live in kimageops.h,
// kimageblend.h, kimagesurface.h and kimagefile.h.
#include <cstddef>
#include <cstdint>

// One RGBA picture. A pixel is a u32 with R in bits 0-7, G in 8-15, B in
// 16-23 and A in 24-31, so its bytes in memory are R, G, B, A. Pixels are
// stored row after row, row 0 being the top row of the picture.
struct kimage {
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t* pixels = nullptr;  // null while only the texture holds the picture
    int32_t texture = -1;        // OpenGL texture name, -1 when there is none
    int32_t texwidth = 0;
    int32_t texheight = 0;
    uint8_t dirty = 0;           // pixels changed since the texture was made
};

// A rectangle of whole pixels, x to the right and y downward from the top row.
struct kpixelrect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Number of pixels, computed in size_t so 65535 x 65535 cannot overflow.
inline size_t ImagePixelCount(const kimage& image)
{
    return static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
}

inline uint32_t& ImagePixel(kimage& image, int x, int y)
{
    return image.pixels[static_cast<size_t>(x) + static_cast<size_t>(image.width) * static_cast<size_t>(y)];
}

inline const uint32_t& ImagePixel(const kimage& image, int x, int y)
{
    return image.pixels[static_cast<size_t>(x) + static_cast<size_t>(image.width) * static_cast<size_t>(y)];
}

// Cleared pixel storage for width x height pixels; throws std::bad_alloc.
uint32_t* AllocatePixels(uint16_t width, uint16_t height);
void FreePixels(uint32_t* pixels);

// A new record with cleared pixels, no texture and dirty set; null when
// either size is 0 (a record never exists without a picture area).
kimage* NewImage(uint16_t width, uint16_t height);

// Frees the pixels, deletes the texture (through the texture hooks) and
// frees the record. Null does nothing.
void FreeImage(kimage* image);

// Clips a rectangle to a picture of width x height: a negative position
// shortens the size by the part outside, and the size is cut at the far
// edge, never below 0. Null gives the whole picture.
kpixelrect ClipPixelRect(const kpixelrect* rect, int width, int height);

// A new record holding a copy of the pixels of the clipped crop rectangle
// (the whole picture when null), with no texture and dirty set. Needs
// pixels; null when the source has none or the clipped area is empty.
kimage* CopyImageRegion(const kimage& source, const kpixelrect* crop);

// Whether some pixel's alpha is neither 0 nor 255. False without pixels.
bool ImageHasTranslucency(const kimage& image);
