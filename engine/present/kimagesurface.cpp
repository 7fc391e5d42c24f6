/*
 * Moves pixels between SDL surfaces and kimage records. ksurfacelock locks a surface for the life
 * of a scope when SDL requires it, and ReadSurfaceValue and WriteSurfaceValue handle one raw pixel
 * value of 1 to 4 bytes. ImageFromSurface decodes each value through the surface format, then
 * applies the alpha modulation and colour key. ImageFromSurfaceRaw copies rows when the layout
 * already matches kimage, and SurfaceFromImage builds a 32-bit surface with that layout.
 * BlitSurface copies raw values between surfaces with equal bytes per pixel.
 */
#include "kimagesurface.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "kpixel.h"

ksurfacelock::ksurfacelock(SDL_Surface* s) : surface(s)
{
    // Only surfaces that SDL says must be locked are locked, and locked records this so the
    // destructor unlocks exactly those.
    if (surface && SDL_MUSTLOCK(surface)) {
        okay = SDL_LockSurface(surface) == 0;
        locked = okay;
    }
    // An RLE-encoded surface has its pixels only while locked.
    okay = okay && surface && surface->pixels;
}

ksurfacelock::~ksurfacelock()
{
    if (locked)
        SDL_UnlockSurface(surface);
}

namespace {

// Size and format readable pixel by pixel; the pixels themselves may only
// appear once the surface is locked.
bool HasUsablePixels(const SDL_Surface* surface)
{
    if (!surface || !surface->format || surface->w <= 0 || surface->h <= 0)
        return false;
    const int bpp = surface->format->BytesPerPixel;
    // The pitch check ensures that a row of w pixels fits inside one row stride.
    return bpp >= 1 && bpp <= 4 && surface->pitch >= surface->w * bpp;
}

}  // namespace

uint32_t ReadSurfaceValue(const SDL_Surface* surface, int x, int y)
{
    // An out-of-range read gives the format's value for R, G, B and A all 0, so BlitSurface can
    // read past the source edge.
    if (x < 0 || y < 0 || x >= surface->w || y >= surface->h)
        return SDL_MapRGBA(surface->format, 0, 0, 0, 0);
    const int bpp = surface->format->BytesPerPixel;
    const uint8_t* p = static_cast<const uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch +
                       static_cast<size_t>(x) * bpp;
    switch (bpp) {
    case 1:
        return p[0];
    case 2: {
        uint16_t v;
        // memcpy reads the value at any alignment, since pitch and x * bpp need not be aligned.
        std::memcpy(&v, p, 2);
        return v;
    }
    case 3:
        // Three-byte pixels are stored in the machine's byte order.
        if (SDL_BYTEORDER == SDL_BIG_ENDIAN)
            return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
    default: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

void WriteSurfaceValue(SDL_Surface* surface, int x, int y, uint32_t value)
{
    if (x < 0 || y < 0 || x >= surface->w || y >= surface->h)
        return;
    const int bpp = surface->format->BytesPerPixel;
    uint8_t* p = static_cast<uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch +
                 static_cast<size_t>(x) * bpp;
    switch (bpp) {
    case 1:
        p[0] = static_cast<uint8_t>(value);
        break;
    case 2: {
        const uint16_t v = static_cast<uint16_t>(value);
        std::memcpy(p, &v, 2);
        break;
    }
    case 3:
        if (SDL_BYTEORDER == SDL_BIG_ENDIAN) {
            p[0] = static_cast<uint8_t>(value >> 16);
            p[1] = static_cast<uint8_t>(value >> 8);
            p[2] = static_cast<uint8_t>(value);
        } else {
            p[0] = static_cast<uint8_t>(value);
            p[1] = static_cast<uint8_t>(value >> 8);
            p[2] = static_cast<uint8_t>(value >> 16);
        }
        break;
    default:
        std::memcpy(p, &value, 4);
        break;
    }
}

kimage* ImageFromSurface(SDL_Surface* surface, const kpixelrect* rect)
{
    if (!HasUsablePixels(surface))
        return nullptr;
    const kpixelrect r = ClipPixelRect(rect, surface->w, surface->h);
    // kimage sizes are 16-bit, so a wider or taller area is refused rather than truncated.
    if (r.width <= 0 || r.height <= 0 || r.width > 0xFFFF || r.height > 0xFFFF)
        return nullptr;
    // The lock lives until return, keeping the pixels valid while they are read below.
    ksurfacelock lock(surface);
    if (!lock.ok())
        return nullptr;

    kimage* image = NewImage(static_cast<uint16_t>(r.width), static_cast<uint16_t>(r.height));
    const SDL_PixelFormat* format = surface->format;
    for (int i = 0; i < r.height; ++i) {
        for (int j = 0; j < r.width; ++j) {
            Uint8 cr, cg, cb, ca;
            // SDL_GetRGBA turns each raw value into components for this format, palettes included.
            SDL_GetRGBA(ReadSurfaceValue(surface, r.x + j, r.y + i), format, &cr, &cg, &cb, &ca);
            ImagePixel(*image, j, i) = MakePixel(cr, cg, cb, ca);
        }
    }

    const size_t count = ImagePixelCount(*image);
    Uint8 modulation = 255;
    // Example: modulation 128 turns alpha 255 into 128 * 255 / 255 = 128.
    if (SDL_GetSurfaceAlphaMod(surface, &modulation) == 0 && modulation != 255) {
        for (size_t k = 0; k < count; ++k) {
            const uint32_t p = image->pixels[k];
            image->pixels[k] = (p & 0x00FFFFFFu) | ((modulation * PixelAlpha(p) / 255) << 24);
        }
    }

    Uint32 key = 0;
    // Pixels whose R, G and B equal the key become fully transparent whatever their alpha; the key
    // is compared with its alpha dropped.
    if (SDL_GetColorKey(surface, &key) == 0) {
        Uint8 kr, kg, kb, ka;
        SDL_GetRGBA(key, format, &kr, &kg, &kb, &ka);
        const uint32_t keycolour = MakePixel(kr, kg, kb, 0);
        for (size_t k = 0; k < count; ++k)
            if ((image->pixels[k] & 0x00FFFFFFu) == keycolour)
                image->pixels[k] = keycolour;
    }
    return image;
}

bool SurfaceHasImageLayout(const SDL_Surface* surface)
{
    if (!HasUsablePixels(surface))
        return false;
    const SDL_PixelFormat* f = surface->format;
    return f->BytesPerPixel == 4 && f->Rmask == 0x000000FFu && f->Gmask == 0x0000FF00u &&
           f->Bmask == 0x00FF0000u && f->Amask == 0xFF000000u;
}

kimage* ImageFromSurfaceRaw(SDL_Surface* surface)
{
    // Rows are copied byte for byte, so only a layout identical to kimage's is accepted.
    if (!SurfaceHasImageLayout(surface) || surface->w > 0xFFFF || surface->h > 0xFFFF)
        return nullptr;
    ksurfacelock lock(surface);
    if (!lock.ok())
        return nullptr;
    kimage* image = NewImage(static_cast<uint16_t>(surface->w), static_cast<uint16_t>(surface->h));
    const uint8_t* rows = static_cast<const uint8_t*>(surface->pixels);
    // The pitch may exceed width * 4, so rows are copied one at a time.
    for (int i = 0; i < surface->h; ++i)
        std::memcpy(&ImagePixel(*image, 0, i), rows + static_cast<size_t>(i) * surface->pitch,
                    static_cast<size_t>(surface->w) * 4);
    return image;
}

SDL_Surface* SurfaceFromImage(const kimage& image)
{
    if (!image.pixels)
        return nullptr;
    // These masks give the surface kimage's byte order, so each row is a single memcpy.
    SDL_Surface* surface = SDL_CreateRGBSurface(0, image.width, image.height, 32, 0x000000FFu, 0x0000FF00u,
                                                0x00FF0000u, 0xFF000000u);
    if (!surface)
        return nullptr;
    {
        ksurfacelock lock(surface);
        if (!lock.ok()) {
            SDL_FreeSurface(surface);
            return nullptr;
        }
        uint8_t* rows = static_cast<uint8_t*>(surface->pixels);
        for (int i = 0; i < image.height; ++i)
            std::memcpy(rows + static_cast<size_t>(i) * surface->pitch, &ImagePixel(image, 0, i),
                        static_cast<size_t>(image.width) * 4);
    }
    return surface;
}

void BlitSurface(const kpixelrect* targetrect, SDL_Surface* source, SDL_Surface* target, int sourcex, int sourcey)
{
    if (!HasUsablePixels(source) || !HasUsablePixels(target))
        return;
    if (source->format->BytesPerPixel != target->format->BytesPerPixel)
        return;
    const kpixelrect t = targetrect ? *targetrect : kpixelrect{0, 0, target->w, target->h};
    // The copy size is cut only by the source's size: reads past the source edge give the zero
    // value, and writes past the target edge are dropped.
    const int width = std::min(t.width, source->w);
    const int height = std::min(t.height, source->h);
    ksurfacelock sourcelock(source);
    ksurfacelock targetlock(target);
    if (!sourcelock.ok() || !targetlock.ok())
        return;
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j)
            WriteSurfaceValue(target, t.x + j, t.y + i, ReadSurfaceValue(source, sourcex + j, sourcey + i));
}
