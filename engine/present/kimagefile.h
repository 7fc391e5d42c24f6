#pragma once
// Reading pictures from files and writing BMP files.
#include <cstdio>

#include "kimage.h"

struct SDL_Surface;

// Reads a picture file into a new surface: a name ending in exactly ".bmp"
// (lower case) goes through SDL's BMP reader, every other name through
// SDL_image. Null when the name is shorter than 4 characters or the file
// cannot be read. The caller frees the surface.
// Only a regular file is read (readablefile.h), and only once its header
// has passed CheckPictureFile (picturecheck.h) and the decoder has made a
// surface of it; otherwise null, and PictureRefusal says why.
SDL_Surface* LoadSurfaceFile(const char* name);

// Why the last LoadSurfaceFile on this thread refused its file (what the
// file is, what its header states and why that cannot be, or the
// decoder's reason); empty when it did not refuse one (it loaded it, or
// found nothing at the name).
const char* PictureRefusal();

// Reads a picture file into a new image (see LoadSurfaceFile); null when
// the file cannot be read.
kimage* LoadImageFile(const char* name);

// Writes the pixels as a 32-bit BMP picture with alpha into `file` (left
// open). Returns whether every byte went out: false without pixels or when
// SDL reports a write failure; errno then says why (ENOSPC, EFBIG...).
bool WriteImageBmp(const kimage& image, FILE* file);

// Writes the pixels as a 32-bit BMP file `name`: the engine's own save. A
// file that could not be written whole is removed. (The simulator's
// outputs reach their files by its own rules, with WriteImageBmp.)
bool SaveImageBmp(const kimage& image, const char* name);
