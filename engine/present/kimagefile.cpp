#include "kimagefile.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

#include "kimagesurface.h"

SDL_Surface* LoadSurfaceFile(const char* name)
{
    if (!name)
        return nullptr;
    const size_t length = std::strlen(name);
    if (length < 4)
        return nullptr;
    if (std::strcmp(name + length - 4, ".bmp") == 0) {
        SDL_RWops* file = SDL_RWFromFile(name, "rb");
        return file ? SDL_LoadBMP_RW(file, 1) : nullptr;
    }
    return IMG_Load(name);
}

kimage* LoadImageFile(const char* name)
{
    SDL_Surface* surface = LoadSurfaceFile(name);
    if (!surface)
        return nullptr;
    kimage* image = ImageFromSurface(surface, nullptr);
    SDL_FreeSurface(surface);
    return image;
}

bool SaveImageBmp(const kimage& image, const char* name)
{
    if (!image.pixels || !name)
        return false;
    SDL_Surface* surface = SurfaceFromImage(image);
    if (!surface)
        return false;
    SDL_RWops* file = SDL_RWFromFile(name, "wb");
    bool written = false;
    if (file) {
        written = SDL_SaveBMP_RW(surface, file, 0) == 0;
        // Buffered bytes reach the disk only at close: a full disk shows there.
        if (SDL_RWclose(file) != 0)
            written = false;
    }
    SDL_FreeSurface(surface);
    return written;
}
