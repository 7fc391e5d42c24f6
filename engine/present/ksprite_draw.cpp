// ksprite: drawing the picture as textured quads.
#include <memory>

#include "ksprite.h"
#include "kshader.h"
#include "ktexturedraw.h"

namespace {

// Returns the caller's shader when one is given, else the engine's default texture shader; every
// draw in this file picks its shader here.
textureshader& ShaderOrDefault(textureshader* chosen)
{
    return chosen ? *chosen : DefaultTextureShader();
}

// A transformed draw shows a transformed copy of the region (the whole
// picture without one); the sprite itself is not changed. Null when the
// copy has no texture to draw.
std::unique_ptr<ksprite> TransformedCopy(ksprite& sprite, const rect2r* region,
                                         const kcolourtransform& transform)
{
    // There are neither pixels nor an uploaded texture (-1 is the value every draw here treats as
    // no texture), so there is nothing to copy.
    if (!sprite.image->pixels && sprite.image->texture == -1)
        return nullptr;
    auto copy = std::make_unique<ksprite>(sprite, region);
    if (!copy->image)
        return nullptr;
    // The copy's own colours are changed in place, and then it is marked dirty and uploaded, so it
    // gets a texture of its own that the caller can draw.
    copy->TransformColours(transform, true);
    copy->SetDirty(1);
    copy->UploadTexture(1);
    if (copy->image->texture == -1)
        return nullptr;
    // The caller's unique_ptr frees the copy when its if-scope ends, which is right after the
    // draw.
    return copy;
}

}  // namespace

void ksprite::DrawQuad(const rect2r* source, const vect3r v[4], const kcolourtransform* transform,
                       textureshader* drawshader)
{
    if (!image)
        return;
    // With no source rect, the whole picture is used: a 64x32 image gives (0, 0, 64, 32).
    const rect2r r = source ? *source : rect2r(0.0f, 0.0f, image->width, image->height);
    if (!transform) {
        // Only the untransformed path uploads pending pixel changes first, so edits made by Fill
        // or TransformColours appear on the next draw.
        if (image->dirty)
            UploadTexture(1);
        if (image->texture != -1)
            DrawTexturedQuad(r, ShaderOrDefault(drawshader), image->texture, v);
        return;
    }
    // The copy holds only the region, so its source rect starts at the origin and has the region's
    // size.
    if (const auto copy = TransformedCopy(*this, &r, *transform))
        DrawTexturedQuad(rect2r(0.0f, 0.0f, r.width, r.height), ShaderOrDefault(drawshader),
                         copy->image->texture, v);
}

void ksprite::DrawAt(const rect2r* source, const vect3r& corner, const vect2r* edge1, const vect2r* edge2,
                     const kcolourtransform* transform, textureshader* drawshader)
{
    if (!image)
        return;
    const rect2r r = source ? *source : rect2r(0.0f, 0.0f, image->width, image->height);
    // By default the edges give an axis-aligned quad the size of the region: corner (10, 20) with
    // a 64x32 region gives vertices (10,20), (74,20), (74,52), (10,52), all at the corner's z.
    const vect2r e1 = edge1 ? *edge1 : vect2r(r.width, 0.0f);
    const vect2r e2 = edge2 ? *edge2 : vect2r(0.0f, r.height);
    const float z = corner.z;
    const vect3r v[4] = {
        corner,
        {corner.x + e1.x, corner.y + e1.y, z},
        {corner.x + e1.x + e2.x, corner.y + e1.y + e2.y, z},
        {corner.x + e2.x, corner.y + e2.y, z},
    };
    DrawQuad(&r, v, transform, drawshader);
}

void ksprite::DrawQuadList(const vect3r* vertices, uint16_t count, const kcolourtransform* transform,
                           textureshader* drawshader)
{
    if (!image)
        return;
    if (!transform) {
        // This path does not upload a dirty image before drawing, so it draws the texture as it
        // was last uploaded.
        if (image->texture != -1)
            DrawTextureQuads(ShaderOrDefault(drawshader), image->texture, vertices, count);
        return;
    }
    // With no region, the transformed copy covers the whole picture.
    if (const auto copy = TransformedCopy(*this, nullptr, *transform))
        DrawTextureQuads(ShaderOrDefault(drawshader), copy->image->texture, vertices, count);
}
