// ksprite: construction, copies, allocation and the picture record.
#include "ksprite.h"

#include <cmath>

#include "ktexturehooks.h"

kitem* ksprite::Create(uint32_t itemid)
{
    return new ksprite(itemid);
}

ksprite::ksprite(uint32_t itemid) : kitem(itemid) {}

namespace {

// A copy of the (clipped) crop of the source picture. A texture-only source
// is read back for it and then drops the pixels again, as it was before.
kimage* CopyOfPicture(ksprite& source, const rect2r* crop)
{
    if (!source.image)
        return nullptr;
    kimage& from = *source.image;
    const bool textureonly = !from.pixels;
    if (!EnsureImagePixels(from))
        return nullptr;
    kimage* copy = nullptr;
    if (crop) {
        // Clip first, then truncate: a fractional crop must not grow a pixel.
        const kpixelrect r = ToPixelRect(ClipRect(crop, from.width, from.height));
        copy = CopyImageRegion(from, &r);
    } else {
        copy = CopyImageRegion(from, nullptr);
    }
    if (textureonly) {
        FreePixels(from.pixels);
        from.pixels = nullptr;
    }
    return copy;
}

}  // namespace

ksprite::ksprite(ksprite& source, const rect2r* crop) : kitem(source.id)
{
    loadinformations = kspriteload::Copied;
    image = CopyOfPicture(source, crop);
    translucent = source.translucent;
}

ksprite::~ksprite()
{
    FreeImage(image);
    image = nullptr;
}

void ksprite::Assign(ksprite& source)
{
    if (&source == this)
        return;
    ReplaceImage(nullptr);
    image = CopyOfPicture(source, nullptr);
    id = source.id;
    loadinformations = kspriteload::Copied;
    translucent = source.translucent;
}

float ksprite::Radius() const
{
    return 0.0f;
}

vect2r ksprite::GetSize() const
{
    if (!image)
        return vect2r(0.0f, 0.0f);
    return vect2r(static_cast<float>(image->width), static_cast<float>(image->height));
}

void ksprite::ReplaceImage(kimage* newimage)
{
    if (image != newimage)
        FreeImage(image);
    image = newimage;
}

kimage* ksprite::PixelImage()
{
    if (!image || !EnsureImagePixels(*image))
        return nullptr;
    return image;
}

void ksprite::SetImage(kimage* newimage, bool copy)
{
    if (newimage && newimage == image && !copy) {
        // Already ours: freeing it first would lose it.
        image->dirty = 1;
        translucent = ImageHasTranslucency(*image) ? 1 : 0;
        return;
    }
    // The copy is made before the old picture is freed: the record given may
    // be the sprite's own.
    const bool usable = newimage && newimage->width != 0 && newimage->height != 0;
    kimage* taken = nullptr;
    if (usable)
        taken = copy ? CopyImageRegion(*newimage, nullptr) : newimage;
    ReplaceImage(nullptr);
    translucent = 0;
    if (!taken)
        return;
    image = taken;
    image->dirty = 1;
    translucent = ImageHasTranslucency(*image) ? 1 : 0;
}

void ksprite::Allocate(uint16_t width, uint16_t height)
{
    if (image && image->width == width && image->height == height) {
        if (!image->pixels)
            image->pixels = AllocatePixels(width, height);
        translucent = 0;
        image->dirty = 1;
        return;
    }
    ReplaceImage(NewImage(width, height));
    translucent = 0;
}

rect2r ClipRect(const rect2r* rect, int width, int height)
{
    if (!rect)
        return rect2r(0.0f, 0.0f, static_cast<uint16_t>(width), static_cast<uint16_t>(height));
    float x = rect->position.x, y = rect->position.y;
    float w = rect->width, h = rect->height;
    if (x < 0.0f) {
        w += x;
        x = 0.0f;
    }
    w = std::fmax(0.0f, std::fmin(w, static_cast<float>(width) - x));
    if (y < 0.0f) {
        h += y;
        y = 0.0f;
    }
    h = std::fmax(0.0f, std::fmin(h, static_cast<float>(height) - y));
    return rect2r(x, y, static_cast<uint16_t>(w), static_cast<uint16_t>(h));
}

namespace {

int32_t TruncateCoordinate(float v)
{
    // Far outside any picture either way; keeps the conversion defined.
    if (!(v > -1.0e9f))
        return -1000000000;
    if (v > 1.0e9f)
        return 1000000000;
    return static_cast<int32_t>(v);
}

}  // namespace

kpixelrect ToPixelRect(const rect2r& rect)
{
    return kpixelrect{TruncateCoordinate(rect.position.x), TruncateCoordinate(rect.position.y), rect.width,
                      rect.height};
}
