#pragma once
// Textures of pictures in the GPU builds: the bodies behind the texture
// hooks of the image side (ktexturehooks.h). A texture has the picture's
// own size (the GLSL shader divides texel coordinates by it), so
// TextureInfo reports the picture's width and height.
#include <cstdint>

struct kimage;

// Puts the GPU bodies in place of the fixed-function ones (the window
// installs those when it makes its context). Safe to call more than once.
void InstallGpuTextureHooks();

// Makes the image's texture anew from its pixels (the old one deleted);
// without keep the pixels are freed. Clears dirty. Nothing without pixels
// or a current context; a picture above the GL limit gets no texture.
void UploadPictureTexture(kimage& image, uint8_t keep);

// Reads the texture into the pixels (allocated when there are none);
// without keep the texture is deleted. Clears dirty. Nothing without a
// texture or a current context.
void DownloadPictureTexture(kimage& image, uint8_t keep);

// Deletes the image's texture (sets it to -1), drawing first a waiting
// batch of the engine's textureshader that refers to it.
void DeletePictureTexture(kimage& image);
