#include "kimagefile.h"

#include <SDL.h>
#include <SDL_image.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "kimagesurface.h"
#include "picturecheck.h"
#include "readablefile.h"

namespace {

// Why the last picture asked for on this thread was refused.
thread_local std::string lastrefusal;

}  // namespace

const char* PictureRefusal()
{
    return lastrefusal.c_str();
}

SDL_Surface* LoadSurfaceFile(const char* name)
{
    lastrefusal.clear();
    if (!name)
        return nullptr;
    const size_t length = std::strlen(name);
    if (length < 4)
        return nullptr;
    // The file is opened once, looked at and then decoded: a FIFO or a
    // device is refused before it is read, a header that states more than
    // the file can give before anything is made from it.
    bool notfound = false;
    FILE* file = OpenReadableFile(name, "rb", &lastrefusal, &notfound);
    if (!file) {
        if (notfound)
            lastrefusal.clear();
        return nullptr;
    }
    struct stat status {};
    if (fstat(fileno(file), &status) != 0 ||
        !CheckPictureFile(file, static_cast<uint64_t>(status.st_size), lastrefusal) ||
        std::fseek(file, 0, SEEK_SET) != 0) {
        if (lastrefusal.empty())
            lastrefusal = "it could not be read";
        std::fclose(file);
        return nullptr;
    }
    SDL_RWops* stream = SDL_RWFromFP(file, SDL_TRUE);
    if (!stream) {
        std::fclose(file);
        return nullptr;
    }
    SDL_ClearError();
    SDL_Surface* surface = nullptr;
    if (std::strcmp(name + length - 4, ".bmp") == 0) {
        surface = SDL_LoadBMP_RW(stream, 1);
    } else {
        // As IMG_Load does: the name's extension tells the decoder to try first.
        const char* extension = std::strrchr(name, '.');
        surface = IMG_LoadTyped_RW(stream, 1, extension ? extension + 1 : nullptr);
    }
    // A file the checks passed and the decoder still refused: its reason
    // (IMG_GetError is SDL_GetError) is the only one there is.
    if (!surface) {
        const char* reason = SDL_GetError();
        lastrefusal = std::string("the decoder refused it: ") + (reason && *reason ? reason : "no reason given");
    }
    return surface;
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

bool WriteImageBmp(const kimage& image, FILE* file)
{
    if (!image.pixels || !file)
        return false;
    SDL_Surface* surface = SurfaceFromImage(image);
    if (!surface)
        return false;
    bool saved = false;
    if (SDL_RWops* stream = SDL_RWFromFP(file, SDL_FALSE)) {
        saved = SDL_SaveBMP_RW(surface, stream, 0) == 0;
        SDL_RWclose(stream);  // leaves the file open
    }
    const int cause = errno;
    SDL_FreeSurface(surface);
    errno = cause;
    return saved;
}

bool SaveImageBmp(const kimage& image, const char* name)
{
    if (!image.pixels || !name)
        return false;
    FILE* file = std::fopen(name, "wb");
    if (!file)
        return false;
    errno = 0;
    bool written = WriteImageBmp(image, file);
    int cause = written ? 0 : errno;
    if (std::fflush(file) != 0 || std::ferror(file)) {
        if (cause == 0)
            cause = errno;
        written = false;
    }
    if (std::fclose(file) != 0 && written) {
        cause = errno;
        written = false;
    }
    // A picture cut short would claim the whole picture in its header.
    struct stat status {};
    if (!written && stat(name, &status) == 0 && S_ISREG(status.st_mode))
        std::remove(name);
    if (!written)
        errno = cause;
    return written;
}
