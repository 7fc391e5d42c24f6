#include "glslsetup.h"

#include "glslshader.h"
#include "glsltexture.h"
#include "kenginehooks.h"
#include "kshader.h"
#include "kwindow.h"

namespace {

void FlushCurrentShader()
{
    if (shader* active = CurrentShader())
        active->Flush();
}

}  // namespace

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
    hooks.flushshader = FlushCurrentShader;
}
