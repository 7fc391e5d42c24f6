#pragma once
// The image side never calls OpenGL itself. Where it needs the texture of a
// picture (to free it, or to read back a picture that only the texture
// holds), it goes through these hooks, which the texture code installs once
// a display exists. Without them a texture name is simply forgotten and a
// texture-only picture reads as having no pixels, so images, material maps
// and image series work with no display at all.
#include <cstdint>

struct kimage;

struct ktexturehooks {
    // Deletes the texture of the image (image.texture is valid, not -1).
    void (*deletetexture)(kimage& image) = nullptr;
    // Reads the texture back into image.pixels; keep: keep the texture.
    void (*download)(kimage& image, uint8_t keep) = nullptr;
    // Makes the texture from image.pixels; keep: keep the pixels.
    void (*upload)(kimage& image, uint8_t keep) = nullptr;
};

// The hooks in force (all null until the texture code installs them).
ktexturehooks& TextureHooks();

// Deletes the image's texture through the hook and sets texture to -1.
void DeleteImageTexture(kimage& image);

// When the image has no pixels but a texture, reads the texture back,
// keeping it. Returns whether the image has pixels afterwards.
bool EnsureImagePixels(kimage& image);
