#pragma once
// Moving pictures between the image record and SDL surfaces.
#include <cstdint>

#include "kimage.h"

struct SDL_Surface;

// A new image from the clipped rectangle (the whole surface when null) of
// a surface in any format of 1 to 4 bytes per pixel, converted with
// SDL_GetRGBA. A surface alpha modulation m other than 255 scales every
// alpha to trunc(m * alpha / 255); the pixels that match the colour of a
// surface colour key become transparent. Null for a null surface, an
// unsupported format or an empty area. The surface is locked while read
// when it needs it; it is not freed.
kimage* ImageFromSurface(SDL_Surface* surface, const kpixelrect* rect);

// Whether the surface holds 32-bit pixels in the engine's layout (R, G, B,
// A bytes in memory), so that its rows can be copied as raw words.
bool SurfaceHasImageLayout(const SDL_Surface* surface);

// A new image whose rows are copied as raw 32-bit words from a surface in
// the engine's layout, honouring the surface pitch; null when the surface
// is not in that layout or is empty.
kimage* ImageFromSurfaceRaw(SDL_Surface* surface);

// A new 32-bit surface in the engine's layout holding a copy of the
// pixels; null without pixels or when SDL cannot make it. Caller frees it.
SDL_Surface* SurfaceFromImage(const kimage& image);

// Copies raw pixel values between two surfaces of the same format, without
// conversion or blending: a rect (x, y, w, h) of the target (the whole
// target when null) takes the source pixels from (sourcex, sourcey) on,
// the size being limited to the source's size. Source pixels outside the
// source read as SDL_MapRGBA(source format, 0, 0, 0, 0); target pixels
// outside the target are skipped. Surfaces of different pixel sizes are
// left alone.
void BlitSurface(const kpixelrect* targetrect, SDL_Surface* source, SDL_Surface* target, int sourcex, int sourcey);

// Reads pixel (x, y) of a surface of 1 to 4 bytes per pixel as a raw value
// (the caller has locked it); outside the surface: MapRGBA(0, 0, 0, 0).
uint32_t ReadSurfaceValue(const SDL_Surface* surface, int x, int y);
// Writes a raw value at (x, y); outside the surface nothing happens.
void WriteSurfaceValue(SDL_Surface* surface, int x, int y, uint32_t value);

// Locks a surface for direct pixel access for as long as it lives, when
// the surface needs it.
class ksurfacelock {
public:
    explicit ksurfacelock(SDL_Surface* surface);
    ~ksurfacelock();
    ksurfacelock(const ksurfacelock&) = delete;
    ksurfacelock& operator=(const ksurfacelock&) = delete;
    // Locked when needed and the pixels are there to read.
    bool ok() const { return okay; }

private:
    SDL_Surface* surface;
    bool locked = false;
    bool okay = true;
};
