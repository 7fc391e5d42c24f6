// The engine of a GPU program: with the GPU hooks in place, opening the
// window builds the GLSL program, makes it the default shader of every
// sprite draw and gives pictures textures of their own size; frames step
// with the batch flushed at the end of each draw pass.
#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "glslsetup.h"
#include "glslshader.h"
#include "kcore.h"
#include "kshader.h"
#include "ksprite.h"
#include "kwindow.h"

namespace {

std::string ProgramFolder()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return ".";
    path[n] = '\0';
    return std::filesystem::path(path).parent_path().string();
}

TEST(GpuEngine, OpeningTheWindowSetsUpTheGlslDrawing)
{
    ASSERT_TRUE(std::filesystem::exists(ProgramFolder() + "/kstart.kcf"));
    InstallGpuGlHooks();
    kcore* core = StartEngine(kstring("kstart.kcf"));
    ASSERT_NE(core, nullptr);
    ASSERT_EQ(core->quit.load(), 0) << lasterror.c_str();
    ASSERT_TRUE(core->window && core->window->HasContext());

    glsltextureshader& s = EngineTextureShader();
    EXPECT_EQ(s.flags, glslobjects::VertexBit | glslobjects::FragmentBit | glslobjects::ProgramBit)
        << LastShaderLog().c_str();
    EXPECT_EQ(&DefaultTextureShader(), &s);
    {
        ksprite sprite;
        sprite.Allocate(100, 50);
        sprite.UploadTexture(1);
        int16_t tw = 0, th = 0;
        EXPECT_NE(sprite.TextureInfo(&tw, &th), -1);
        EXPECT_EQ(tw, 100);
        EXPECT_EQ(th, 50);
        // A draw waits in the batch until the end of the draw pass.
        sprite.DrawAt(nullptr, vect3r{0.0f, 0.0f, 0.0f}, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(s.batchtexture, sprite.TextureInfo(nullptr, nullptr));
    }
    EXPECT_EQ(s.batchtexture, -1);  // drawn before its texture went
    for (int i = 0; i < 3; i++) {
        const int32_t sleep = core->FrameStep();
        ASSERT_GE(sleep, 0);
    }
    EXPECT_EQ(s.batchtexture, -1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    core->Post(MsgQuit, nullptr, nullptr);
    EXPECT_EQ(core->FrameStep(), -1);
    delete core;
    SetDefaultTextureShader(nullptr);
    s.DeleteObjects(255);  // the context is gone: only the names are forgotten
    s.DeleteAll();
    EXPECT_EQ(s.program, -1);
}

}  // namespace
