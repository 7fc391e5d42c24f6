#pragma once
// The two functions through which every textured draw of the CPU builds
// goes: one quad with texture coordinates inset half a texel from the
// source rectangle's edges, and a list of quads with the shader's
// coordinates. Both draw nothing without a current GL context.
#include <cstdint>

#include "rect2r.h"
#include "vect3r.h"

class textureshader;

// Draws the source rectangle (picture pixels, y downward) of the texture on
// the quad v[0..3]: v0 shows the rectangle's bottom-left corner, v2 its
// top-right. Makes the shader current first when it is not; a rectangle
// of no width or height draws nothing. Writes the shader's coordinates.
void DrawTexturedQuad(const rect2r& source, textureshader& shader, int32_t texture, const vect3r v[4]);

// Draws count quads (4 x count vertices) with the shader's coordinate
// pairs (texel units) divided by the texture's size. The shader holds four
// pairs, so vertices past the first quad reuse them in turn.
void DrawTextureQuads(textureshader& shader, int32_t texture, const vect3r* vertices, uint16_t count);
