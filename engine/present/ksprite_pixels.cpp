// ksprite: fill, mirrors, translucency, composing and colour transforms.
#include <memory>

#include "kimageblend.h"
#include "kimageops.h"
#include "ksprite.h"

namespace {

// The pixel images of a source and a target sprite; false when either is
// missing, and the operation between them does nothing.
bool PixelImages(ksprite* source, ksprite* target, kimage*& from, kimage*& to)
{
    // Only the target is checked: every caller here passes this as the source.
    if (!target)
        return false;
    // Both out-parameters are assigned before the result is tested, even when the function then
    // returns false.
    from = source->PixelImage();
    to = target->PixelImage();
    return from && to;
}

}  // namespace

// Fills every pixel with one colour and marks the image dirty so the next DrawQuad uploads it. The
// flag is set only for partial alpha: 0 or 255 gives 0, and 128 gives 1.
void ksprite::Fill(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    kimage* picture = PixelImage();
    if (!picture)
        return;
    FillImage(*picture, r, g, b, a);
    loadinformations |= kspriteload::Changed;
    picture->dirty = 1;
    translucent = (a != 0 && a != 255) ? 1 : 0;
}

void ksprite::MirrorHorizontal()
{
    if (!image || !image->pixels)
        return;  // only pixels in memory are mirrored
    // Unlike Fill, mirroring sets only the Changed flag; the image's dirty mark is left as it was.
    MirrorImageHorizontal(*image);
    loadinformations |= kspriteload::Changed;
}

void ksprite::MirrorVertical()
{
    if (!image || !image->pixels)
        return;
    MirrorImageVertical(*image);
    loadinformations |= kspriteload::Changed;
}

// Computes translucency from the pixels without storing it; IsTranslucent reports only the stored
// flag.
bool ksprite::ScanTranslucency()
{
    kimage* picture = PixelImage();
    return picture && ImageHasTranslucency(*picture);
}

uint8_t ksprite::IsTranslucent() const
{
    return translucent;
}

void ksprite::SetTranslucent(uint8_t value)
{
    translucent = value;
}

void ksprite::Blend(const rect2r* source, const vect2r& position, ksprite* target, bool blend)
{
    kimage *from, *to;
    if (!PixelImages(this, target, from, to))
        return;
    kpixelrect rect;
    if (source)
        rect = ToPixelRect(*source);
    // The position goes through the same conversion as the rects, as a zero-size rect.
    const kpixelrect p = ToPixelRect(rect2r(position.x, position.y, 0, 0));
    // A null source rect is passed when none was given, instead of a converted one.
    BlendImage(*from, source ? &rect : nullptr, p.x, p.y, *to, blend);
}

void ksprite::BlendRegionOnto(ksprite* target, const rect2r* source, const rect2r* targetrect)
{
    kimage *from, *to;
    if (!PixelImages(this, target, from, to))
        return;
    kpixelrect s, t;
    if (source)
        s = ToPixelRect(*source);
    if (targetrect)
        t = ToPixelRect(*targetrect);
    BlendImageRegion(*from, *to, source ? &s : nullptr, targetrect ? &t : nullptr);
}

void ksprite::CopyToParallelogram(ksprite* target, int32_t x0, int32_t y0, int32_t width, int32_t height,
                                  const vect2r& p0, const vect2r& p1, const vect2r& p2)
{
    kimage *from, *to;
    if (!PixelImages(this, target, from, to))
        return;
    // The parallelogram is given by three corner points, which are passed as their separate
    // coordinates.
    CopyImageToParallelogram(*from, *to, x0, y0, width, height, p0.x, p0.y, p1.x, p1.y, p2.x, p2.y);
}

ksprite* ksprite::TransformColours(const kcolourtransform& transform, bool inplace)
{
    if (!PixelImage())
        return nullptr;
    // In place, this sprite is changed and flagged; otherwise a new copy owned by the caller is
    // changed and returned.
    ksprite* result = this;
    if (inplace) {
        loadinformations |= kspriteload::Changed;
        image->dirty = 1;
    } else {
        result = new ksprite(*this, nullptr);
    }
    kimage& picture = *result->image;
    if (transform.scalealpha)
        ScaleImageAlpha(picture, transform.alphafactor);
    if (transform.usepattern)
        ApplyAlphaPattern(picture, transform.pattern, transform.patternwidth, transform.patternheight);
    // A stamp that is the result sprite itself is skipped; in place, that means this sprite.
    if (transform.usestamp && transform.stamp && transform.stamp != result) {
        if (kimage* stamp = transform.stamp->PixelImage())
            StampImageTiles(*stamp, picture);
    }
    return result;
}

ksprite* ksprite::MakeAlphaMask()
{
    kimage* picture = PixelImage();
    if (!picture)
        return nullptr;
    // The mask sprite, owned by the caller, is built empty and then given the new mask image.
    ksprite* mask = new ksprite(0);
    mask->image = MakeAlphaMaskImage(*picture);
    return mask;
}

ksprite* MakeRecolouredCopy(const kcolour* colour, ksprite& sprite, uint8_t alpha)
{
    kimage* picture = sprite.PixelImage();
    if (!picture)
        return nullptr;
    // A null colour passes null rather than the zero array, and the zeros stay unused.
    const uint8_t rgb[3] = {colour ? colour->r : uint8_t(0), colour ? colour->g : uint8_t(0),
                            colour ? colour->b : uint8_t(0)};
    ksprite* copy = new ksprite(0);
    copy->image = MakeRecolouredImage(*picture, colour ? rgb : nullptr, alpha);
    // The copy's flag comes from scanning its new image, not from the source sprite.
    copy->translucent = ImageHasTranslucency(*copy->image) ? 1 : 0;
    return copy;
}
