/*
 * Keeps the process's single hook set, plus two image helpers that call through it only when a
 * hook is installed.
 */
#include "ktexturehooks.h"

#include "kimage.h"

ktexturehooks& TextureHooks()
{
    static ktexturehooks hooks;
    return hooks;
}

void DeleteImageTexture(kimage& image)
{
    if (image.texture != -1 && TextureHooks().deletetexture)
        TextureHooks().deletetexture(image);
    // Reset even without a hook, so the texture name is simply forgotten.
    image.texture = -1;
}

bool EnsureImagePixels(kimage& image)
{
    if (!image.pixels && image.texture != -1 && TextureHooks().download)
        TextureHooks().download(image, 1);
    return image.pixels != nullptr;
}
