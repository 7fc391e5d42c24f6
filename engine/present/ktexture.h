#pragma once
// OpenGL textures of pictures: the bodies behind the texture hooks of the
// image side (ktexturehooks.h), installed once a window has a GL context.
//
// A texture is square with a power-of-two side, the picture in its
// top-left corner and transparent black around it. The texture object is
// made (and padded) once and reused while its size fits, so a picture that
// changes every frame is not copied into a padded buffer every frame.
//
// Texture objects belong to the GL context, which is current on one thread
// only. A texture released on any other thread (a sprite freed by the run
// driver, say) is queued and deleted at the next upload or draw on the
// context's thread.
#include <cstdint>

#include "kstring.h"

struct kimage;

// Installs the GL bodies of the texture hooks (kwindow does it when it has
// a context). Safe to call more than once.
void InstallTextureHooks();

// The smallest power of two (1, 2, 4, ...) at least as large as n.
int32_t TextureSide(int32_t n);

// Makes or refreshes the image's texture from its pixels; without keep the
// pixels are freed afterwards. Clears dirty. Nothing without pixels or
// without a current context, and nothing (reported once) when the texture
// would exceed the GL limit.
void UploadImageTexture(kimage& image, uint8_t keep);

// Reads the texture back into the pixels (shrinking a picture larger than
// its texture); without keep the texture is released. Clears dirty.
void DownloadImageTexture(kimage& image, uint8_t keep);

// Releases the image's texture (now, or queued when this thread does not
// hold the context) and sets texture to -1.
void ReleaseImageTexture(kimage& image);

// Deletes the textures queued by other threads; a no-op without a context.
void DeletePendingTextures();
// Called as the window's context ends: deletes the queued textures while the
// context is still current and forgets any it could not delete, since their
// names belong to that context and a later one may hand them out again.
void EndPendingTextures();
// How many texture names wait for deletion (for tests and diagnostics).
size_t PendingTextureCount();

// The reason the last too-large texture was refused ("" when none was).
kstring LastTextureError();
