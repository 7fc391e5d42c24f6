/*
 * Installs SetupGpuGl as the engine's setupgl hook; it installs texture hooks, makes the GLSL
 * textureshader default, then builds the shaders.
 */
#include "glslsetup.h"

#include "glslshader.h"
#include "glsltexture.h"
#include "kenginehooks.h"
#include "kshader.h"
#include "kwindow.h"

void SetupGpuGl()
{
    if (!HasCurrentGlContext())
        return;
    InstallGpuTextureHooks();
    SetDefaultTextureShader(&EngineTextureShader());
    InitShaders();
}

void InstallGpuGlHooks()
{
    kenginehooks& hooks = EngineHooks();
    hooks.setupgl = SetupGpuGl;
}
