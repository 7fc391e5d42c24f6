#pragma once
// Making and filling the GL texture of a picture: one way for every kind of
// picture (the padded textures of the fixed-function images, the GPU
// builds' pictures and their device-written sprites).
#include <cstdint>

struct kimage;

// A picture of width x height texels at the top-left corner of a texture of
// texwidth x texheight; the rest of the texture is transparent black. The
// pixels are in host memory, or (null or an offset) in the pixel-unpack
// buffer bound at the call.
struct pictureupload {
    int32_t width = 0, height = 0;
    int32_t texwidth = 0, texheight = 0;
    const void* pixels = nullptr;
};

// Wrap (repeat) and filters (linear) of every picture texture, on the
// texture bound to GL_TEXTURE_2D.
void SetPictureTextureParameters();

// A new texture holding the picture, left bound to GL_TEXTURE_2D; its name.
uint32_t MakePictureTexture(const pictureupload& upload);

// Writes the picture into the corner of the texture bound to GL_TEXTURE_2D.
void WritePictureTexels(const pictureupload& upload);

// The end of a host picture's upload: the texture unbound, the host pixels
// freed without keep, the picture no longer dirty.
void EndPictureUpload(kimage& image, uint8_t keep);

// Reads level 0 of the texture bound to GL_TEXTURE_2D into host memory, as
// tightly packed RGBA rows of the texture's own size (never into a bound
// pixel-pack buffer).
void ReadPictureTexels(void* texels);

// Keeps the caller's binding of a pixel-buffer target (GL_PIXEL_UNPACK_BUFFER
// or GL_PIXEL_PACK_BUFFER): whatever is bound there meanwhile is undone at
// the end of the scope. A buffer deleted meanwhile is not bound again
// (binding a deleted name would make a new, empty buffer of that name).
class pixelbufferbinding {
public:
    explicit pixelbufferbinding(uint32_t target);
    ~pixelbufferbinding();
    pixelbufferbinding(const pixelbufferbinding&) = delete;
    pixelbufferbinding& operator=(const pixelbufferbinding&) = delete;

private:
    uint32_t target;
    int32_t previous = 0;
};
