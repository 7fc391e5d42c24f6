#include "kimagefile.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

#include "kimagesurface.h"
#include "wholefile.h"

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
    // A picture cut short (a full disk) is removed rather than left behind
    // as a file that claims the whole picture in its header.
    const bool written = WriteWholeFile(name, [surface](FILE* file) {
        SDL_RWops* stream = SDL_RWFromFP(file, SDL_FALSE);
        if (!stream)
            return false;
        const bool saved = SDL_SaveBMP_RW(surface, stream, 0) == 0;
        SDL_RWclose(stream);  // leaves the file open: WriteWholeFile closes it
        return saved;
    });
    SDL_FreeSurface(surface);
    return written;
}
