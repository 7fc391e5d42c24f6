#include "ktexturedraw.h"

#include <GL/glew.h>

#include <vector>

#include "kshader.h"
#include "ktexture.h"
#include "kwindow.h"

namespace {

void MakeCurrentIfNeeded(textureshader& shader)
{
    if (CurrentShader() != &shader)
        shader.MakeCurrent();
}

// Ready for a draw in immediate mode: the textures released off this thread
// deleted, the shader current and the texture bound, its level-0 size in
// tw x th. False when the texture has no size (nothing to draw).
bool BindForImmediateDraw(textureshader& shader, int32_t texture, float& tw, float& th)
{
    DeletePendingTextures();
    MakeCurrentIfNeeded(shader);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    tw = 0.0f;
    th = 0.0f;
    glGetTexLevelParameterfv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameterfv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    return tw > 0.0f && th > 0.0f;
}

}  // namespace

void DrawTexturedQuad(const rect2r& source, textureshader& shader, int32_t texture, const vect3r v[4])
{
    if (!HasCurrentGlContext())
        return;
    if (source.width == 0 || source.height == 0) {
        MakeCurrentIfNeeded(shader);
        return;
    }
    {
        // Texel coordinates of the corners, for a batching shader that
        // moves them to the texel centres itself.
        const float x = source.position.x, y = source.position.y;
        const float r = x + source.width - 1.0f, b = y + source.height - 1.0f;
        const float texels[4][2] = {{x, b}, {r, b}, {r, y}, {x, y}};
        if (shader.AddQuads(texture, texels, v, 1))
            return;
    }
    float tw, th;
    if (!BindForImmediateDraw(shader, texture, tw, th))
        return;
    const float x = source.position.x, y = source.position.y;
    const float sw = source.width, sh = source.height;
    const float left = (x + 0.5f) / tw, right = (x + sw - 0.5f) / tw;
    const float bottom = (y + sh - 0.5f) / th, top = (y + 0.5f) / th;
    const float coords[4][2] = {{left, bottom}, {right, bottom}, {right, top}, {left, top}};
    glBegin(GL_QUADS);
    for (int k = 0; k < 4; ++k) {
        shader.texcoords[k][0] = coords[k][0];
        shader.texcoords[k][1] = coords[k][1];
        glTexCoord2f(coords[k][0], coords[k][1]);
        glVertex3f(v[k].x, v[k].y, v[k].z);
    }
    glEnd();
}

void DrawTextureQuads(textureshader& shader, int32_t texture, const vect3r* vertices, uint16_t count)
{
    if (!HasCurrentGlContext() || !vertices)
        return;
    if (count != 0) {
        // A batching shader takes the shader's four pairs for every quad.
        std::vector<float> texels(8u * count);
        for (uint32_t k = 0; k < 4u * count; ++k) {
            texels[2 * k] = shader.texcoords[k % 4][0];
            texels[2 * k + 1] = shader.texcoords[k % 4][1];
        }
        if (shader.AddQuads(texture, reinterpret_cast<const float(*)[2]>(texels.data()), vertices, count))
            return;
    }
    float tw, th;
    if (!BindForImmediateDraw(shader, texture, tw, th))
        return;
    glBegin(GL_QUADS);
    for (uint32_t k = 0; k < 4u * count; ++k) {
        const float* pair = shader.texcoords[k % 4];
        glTexCoord2f(pair[0] / tw, pair[1] / th);
        glVertex3f(vertices[k].x, vertices[k].y, vertices[k].z);
    }
    glEnd();
}
