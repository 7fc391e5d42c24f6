/*
 * Holds the engine-wide current shader and the default texture shader, and gives the
 * fixed-function bodies of the shader operations.
 */
#include "kshader.h"

#include <GL/glew.h>

#include "kcamera.h"
#include "kwindow.h"

namespace {
shader* current = nullptr;
textureshader* defaultreplacement = nullptr;
}

shader* CurrentShader() { return current; }
void ClearCurrentShader() { current = nullptr; }

textureshader& DefaultTextureShader()
{
    // Built on first call; a replacement set through SetDefaultTextureShader takes precedence.
    static textureshader instance;
    return defaultreplacement ? *defaultreplacement : instance;
}

void SetDefaultTextureShader(textureshader* replacement) { defaultreplacement = replacement; }

void shader::Flush() {}
void shader::LoadCamera(const kcamera&) {}

shader::~shader()
{
    // Runs for every derived shader too, so CurrentShader never points at a destroyed one.
    if (current == this)
        current = nullptr;
}

void shader::MakeCurrent() { current = this; }

void textureshader::LoadCamera(const kcamera& camera)
{
    // Without a GL context nothing is loaded; otherwise GL_MODELVIEW stays the selected matrix
    // mode afterward.
    if (!HasCurrentGlContext())
        return;
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(camera.projection.data);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(camera.view.data);
}

void textureshader::MakeCurrent()
{
    shader::MakeCurrent();
    if (const kcamera* camera = kcamera::Current())
        LoadCamera(*camera);
}

bool textureshader::AddQuads(int32_t, const float (*)[2], const vect3r*, uint16_t) { return false; }
