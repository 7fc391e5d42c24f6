// ksprite: the texture state seen from the picture side. Upload and
// download go through the texture hooks, which the display installs.
#include "ksprite.h"
#include "ktexturehooks.h"

void ksprite::UploadTexture(uint8_t keep)
{
    // A clean picture is already in its texture (or, after a download
    // without keep, deliberately shows nothing until something sets dirty).
    if (image && image->dirty && TextureHooks().upload)
        TextureHooks().upload(*image, keep);
}

void ksprite::DownloadTexture(uint8_t keep)
{
    if (image && image->texture != -1 && TextureHooks().download)
        TextureHooks().download(*image, keep);
}

void ksprite::SetDirty(uint8_t dirty)
{
    if (image)
        image->dirty = dirty;
}

uint8_t ksprite::IsDirty() const
{
    return image ? image->dirty : 0;
}

int32_t ksprite::TextureInfo(int16_t* texwidth, int16_t* texheight) const
{
    if (!image)
        return -1;
    if (texwidth)
        *texwidth = static_cast<int16_t>(image->texwidth);
    if (texheight)
        *texheight = static_cast<int16_t>(image->texheight);
    return image->texture;
}
