// ksprite: SDL surfaces, picture files and BMP output.
#include <SDL.h>

#include "kimagefile.h"
#include "kimagesurface.h"
#include "ksprite.h"

// Converts the surface, or its clipped sub-rectangle, into the sprite's image and works out the
// translucency flag again; unless keep is set, the surface is freed here. A null surface clears
// the image.
void ksprite::SetFromSurfaceRect(SDL_Surface* surface, bool keep, const rect2r* rect)
{
    if (!surface) {
        ReplaceImage(nullptr);
        translucent = 0;
        return;
    }
    kpixelrect r;
    if (rect)
        r = ToPixelRect(ClipRect(rect, surface->w, surface->h));  // clip, then truncate
    ReplaceImage(ImageFromSurface(surface, rect ? &r : nullptr));
    // The flag is 0 when the conversion gave no image.
    translucent = (image && ImageHasTranslucency(*image)) ? 1 : 0;
    if (!keep)
        SDL_FreeSurface(surface);
}

void ksprite::SetFromSurface(SDL_Surface* surface, const rect2r* rect, bool direct, bool keep)
{
    if (!surface) {
        ReplaceImage(nullptr);
        translucent = 0;
        return;
    }
    // A raw copy is only sound for rows of the engine's own layout; any
    // other surface is converted pixel by pixel instead.
    if (direct && !rect && SurfaceHasImageLayout(surface)) {
        ReplaceImage(ImageFromSurfaceRaw(surface));
        translucent = (image && ImageHasTranslucency(*image)) ? 1 : 0;
        if (!keep)
            SDL_FreeSurface(surface);
        return;
    }
    // Every other case (a rect, direct not set, or a foreign layout) takes the converting path,
    // which frees the surface in the same way unless keep is set.
    SetFromSurfaceRect(surface, keep, rect);
}

SDL_Surface* ksprite::MakeSurface()
{
    kimage* picture = PixelImage();
    return picture ? SurfaceFromImage(*picture) : nullptr;
}

bool ksprite::LoadImage(const kstring& name)
{
    // The old picture is dropped and flagged as Changed before the load starts, so a failed load
    // leaves the sprite with no image.
    if (image) {
        ReplaceImage(nullptr);
        loadinformations |= kspriteload::Changed;
    }
    translucent = 0;
    SDL_Surface* surface = LoadSurfaceFile(name.c_str());
    if (!surface)
        return false;
    // The loaded surface is always freed after conversion, because keep is false.
    SetFromSurfaceRect(surface, false, nullptr);
    return image != nullptr;
}

bool ksprite::SaveBmp(const kstring& name)
{
    kimage* picture = PixelImage();
    // Writes nothing when there is no pixel image, and returns false in that case.
    return picture && SaveImageBmp(*picture, name.c_str());
}
