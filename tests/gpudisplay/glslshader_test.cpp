// The GLSL textureshader of the GPU builds, read back from the window before
// the swap: the same picture as the fixed-function form, batching, texel
// coordinates, transparency, flushing before a texture goes or the camera
// changes, and failed compiles and links that leave nothing behind.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "glslsetup.h"
#include "glslshader.h"
#include "glsltexture.h"
#include "gpudisplay.h"
#include "kcudasprite.h"
#include "ksprite.h"
#include "ktexture.h"
#include "ktexturedraw.h"

namespace {

class glsltest : public gpudisplaytest {
protected:
    void SetUp() override
    {
        gpudisplaytest::SetUp();
        if (HasFatalFailure())
            return;
        SetupGpuGl();
        ASSERT_NE(EngineTextureShader().program, -1) << LastShaderLog().c_str();
        DefaultTextureShader().MakeCurrent();
    }
    void TearDown() override
    {
        // The window (and its context) goes with the test: so do the
        // engine-wide shader's objects.
        glsltextureshader& s = EngineTextureShader();
        s.DeleteObjects(255);
        s.DeleteAll();
        s.batchesdrawn = s.lastbatchquads = 0;
        SetDefaultTextureShader(nullptr);
        InstallTextureHooks();
        glUseProgram(0);
        gpudisplaytest::TearDown();
    }
    static void Flush() { EngineTextureShader().Flush(); }
};

// A 4 x 2 picture, rows from the top: opaque red, green, blue, white; then
// alpha 0, 1/255, 128/255 and 254/255 of yellow, cyan, magenta, grey.
std::unique_ptr<ksprite> TestPicture()
{
    auto sprite = std::make_unique<ksprite>();
    sprite->Allocate(4, 2);
    const uint32_t p[8] = {Pixel(255, 0, 0),       Pixel(0, 255, 0),       Pixel(0, 0, 255),
                           Pixel(255, 255, 255),   Pixel(255, 255, 0, 0),  Pixel(0, 255, 255, 1),
                           Pixel(255, 0, 255, 128), Pixel(100, 100, 100, 254)};
    for (int i = 0; i < 8; ++i)
        sprite->image->pixels[i] = p[i];
    return sprite;
}

// Draws the picture twice over a grey background: magnified 8 times at
// (2, 2), and a pixel for a pixel at (40, 30); reads the window.
std::vector<rgba> DrawScene(ksprite& sprite)
{
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const vect2r e1(32.0f, 0.0f), e2(0.0f, 16.0f);
    sprite.DrawAt(nullptr, vect3r{2.0f, 2.0f, 0.0f}, &e1, &e2, nullptr, nullptr);
    sprite.DrawAt(nullptr, vect3r{40.0f, 30.0f, 0.0f}, nullptr, nullptr, nullptr, nullptr);
    if (CurrentShader())
        CurrentShader()->Flush();
    return ReadPixels(0, 0, 64, 48);
}

TEST_F(glsltest, InitShadersBuildsTheProgramAndTexturesKeepThePictureSize)
{
    glsltextureshader& s = EngineTextureShader();
    EXPECT_EQ(s.flags, glslobjects::VertexBit | glslobjects::FragmentBit | glslobjects::ProgramBit);
    EXPECT_NE(s.mvplocation, -1);
    EXPECT_NE(s.texlocation, -1);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(&DefaultTextureShader(), &s);

    ksprite sprite;
    sprite.Allocate(100, 50);
    sprite.Fill(1, 2, 3, 255);
    sprite.UploadTexture(0);
    int16_t tw = 0, th = 0;
    const int32_t name = sprite.TextureInfo(&tw, &th);
    ASSERT_NE(name, -1);
    EXPECT_EQ(tw, 100);
    EXPECT_EQ(th, 50);
    GLint w = 0, h = 0;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(name));
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
    EXPECT_EQ(sprite.image->pixels, nullptr);  // not kept

    // Read back, keeping the texture, then without: the pixels return.
    sprite.DownloadTexture(1);
    ASSERT_NE(sprite.image->pixels, nullptr);
    EXPECT_EQ(ImagePixel(*sprite.image, 99, 49), Pixel(1, 2, 3));
    EXPECT_EQ(sprite.TextureInfo(nullptr, nullptr), name);
    sprite.DownloadTexture(0);
    EXPECT_EQ(sprite.TextureInfo(nullptr, nullptr), -1);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(glsltest, DrawsTheSamePictureAsTheFixedFunctionForm)
{
    auto glslsprite = TestPicture();
    const std::vector<rgba> glsl = DrawScene(*glslsprite);
    EXPECT_EQ(EngineTextureShader().batchesdrawn, 1u);  // both draws in one batch

    // The same scene through fixed-function GL and its padded textures.
    glUseProgram(0);
    SetupGlState();
    InstallTextureHooks();
    textureshader fixed;
    SetDefaultTextureShader(&fixed);
    fixed.MakeCurrent();
    auto fixedsprite = TestPicture();
    const std::vector<rgba> reference = DrawScene(*fixedsprite);
    fixedsprite.reset();
    ClearCurrentShader();

    int differ = 0;
    for (size_t i = 0; i < glsl.size(); ++i)
        if (!Near(glsl[i], reference[i])) {
            if (differ++ < 5)
                ADD_FAILURE() << "pixel (" << i % 64 << ", " << i / 64 << "): GLSL " << glsl[i] << ", fixed "
                              << reference[i];
        }
    EXPECT_EQ(differ, 0);

}

TEST_F(glsltest, TransparentTexelsAreDiscardedAndFaintOnesBlended)
{
    // White over black at alphas 0, 1 and 128: one-texel pictures show
    // their texel exactly.
    const uint8_t alphas[3] = {0, 1, 128};
    const uint8_t shown[3] = {0, 1, 128};
    std::vector<std::unique_ptr<ksprite>> sprites;
    const vect2r e1(4.0f, 0.0f), e2(0.0f, 4.0f);
    for (int i = 0; i < 3; ++i) {
        sprites.push_back(std::make_unique<ksprite>());
        sprites.back()->Allocate(1, 1);
        sprites.back()->Fill(255, 255, 255, alphas[i]);
        sprites.back()->DrawAt(nullptr, vect3r{8.0f * i, 0.0f, 1.0f}, &e1, &e2, nullptr, nullptr);
    }
    Flush();
    for (int i = 0; i < 3; ++i) {
        const rgba p = ReadPixel(8 * i + 2, 2);
        EXPECT_TRUE(Near(p, rgba{shown[i], shown[i], shown[i], 255}, i == 2 ? 1 : 0)) << "alpha " << int(alphas[i]) << ": " << p;
    }
    // A discarded fragment writes no depth either: a later quad behind it shows.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glClear(GL_DEPTH_BUFFER_BIT);
    sprites[0]->DrawAt(nullptr, vect3r{40.0f, 0.0f, 10.0f}, &e1, &e2, nullptr, nullptr);
    Flush();
    ksprite behind;
    behind.Allocate(1, 1);
    behind.Fill(0, 255, 0, 255);
    behind.DrawAt(nullptr, vect3r{40.0f, 0.0f, 5.0f}, &e1, &e2, nullptr, nullptr);
    Flush();
    glDisable(GL_DEPTH_TEST);
    EXPECT_EQ(ReadPixel(42, 2), (rgba{0, 255, 0, 255}));
}

TEST_F(glsltest, TexelCoordinatesOfTheSourceRectangle)
{
    ksprite sprite;
    sprite.Allocate(100, 50);
    sprite.UploadTexture(1);
    const vect3r v[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    glsltextureshader& s = EngineTextureShader();
    DrawTexturedQuad(rect2r(0.0f, 0.0f, 100, 50), s, sprite.TextureInfo(nullptr, nullptr), v);
    ASSERT_EQ(s.batchtexture, sprite.TextureInfo(nullptr, nullptr));
    // Vertices v0, v1, v2, v3, v0, v2 with t0 = (0, 49) and t2 = (99, 0).
    const float want[6][2] = {{0, 49}, {99, 49}, {99, 0}, {0, 0}, {0, 49}, {99, 0}};
    for (int k = 0; k < 6; ++k) {
        EXPECT_FLOAT_EQ(s.batchtexcoords[0][k][0], want[k][0]) << k;
        EXPECT_FLOAT_EQ(s.batchtexcoords[0][k][1], want[k][1]) << k;
    }
    EXPECT_FLOAT_EQ(s.positions[0][5][0], 1.0f);  // the sixth vertex is v2
    EXPECT_FLOAT_EQ(s.positions[0][5][1], 1.0f);

    // No width: nothing is added.
    DrawTexturedQuad(rect2r(0.0f, 0.0f, 0, 50), s, sprite.TextureInfo(nullptr, nullptr), v);
    EXPECT_EQ(s.batchindex, 0);
}

TEST_F(glsltest, QuadsOfOneTextureBatchBy256)
{
    ksprite sprite;
    sprite.Allocate(1, 1);
    sprite.Fill(0, 255, 0, 255);
    sprite.UploadTexture(1);
    // 300 one-pixel quads, 50 to a row from the bottom-left corner.
    std::vector<vect3r> v;
    for (int i = 0; i < 300; ++i) {
        const float x = static_cast<float>(i % 50), y = static_cast<float>(i / 50);
        v.insert(v.end(), {{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}});
    }
    glsltextureshader& s = EngineTextureShader();
    s.texcoords[0][0] = s.texcoords[0][1] = 0.0f;
    for (auto& pair : s.texcoords)
        pair[0] = pair[1] = 0.0f;
    DrawTextureQuads(s, sprite.TextureInfo(nullptr, nullptr), v.data(), 300);
    EXPECT_EQ(s.batchesdrawn, 1u);
    EXPECT_EQ(s.lastbatchquads, 256u);
    EXPECT_EQ(s.batchindex, 43);  // 44 waiting
    Flush();
    EXPECT_EQ(s.batchesdrawn, 2u);
    EXPECT_EQ(s.lastbatchquads, 44u);
    EXPECT_EQ(ReadPixel(0, 0), (rgba{0, 255, 0, 255}));
    EXPECT_EQ(ReadPixel(49, 5), (rgba{0, 255, 0, 255}));  // quad 299, of the second batch
    EXPECT_EQ(ReadPixel(50, 5), (rgba{0, 0, 0, 255}));
}

TEST_F(glsltest, AlternatingTexturesFlushAtEveryQuad)
{
    ksprite red, blue;
    red.Allocate(1, 1);
    red.Fill(255, 0, 0, 255);
    blue.Allocate(1, 1);
    blue.Fill(0, 0, 255, 255);
    const vect2r e1(8.0f, 0.0f), e2(0.0f, 8.0f);
    for (int i = 0; i < 4; ++i)
        (i % 2 ? blue : red).DrawAt(nullptr, vect3r{4.0f * i, 0.0f, 0.0f}, &e1, &e2, nullptr, nullptr);
    EXPECT_EQ(EngineTextureShader().batchesdrawn, 3u);
    Flush();
    // Later quads cover earlier ones: drawing order is kept.
    EXPECT_EQ(ReadPixel(2, 2), (rgba{255, 0, 0, 255}));
    EXPECT_EQ(ReadPixel(6, 2), (rgba{0, 0, 255, 255}));
    EXPECT_EQ(ReadPixel(10, 2), (rgba{255, 0, 0, 255}));
    EXPECT_EQ(ReadPixel(14, 2), (rgba{0, 0, 255, 255}));
    EXPECT_EQ(ReadPixel(18, 2), (rgba{0, 0, 255, 255}));
}

TEST_F(glsltest, BatchIsDrawnBeforeItsTextureIsDeleted)
{
    const vect2r e1(8.0f, 0.0f), e2(0.0f, 8.0f);
    auto sprite = std::make_unique<ksprite>();
    sprite->Allocate(1, 1);
    sprite->Fill(255, 255, 0, 255);
    sprite->DrawAt(nullptr, vect3r{0.0f, 0.0f, 0.0f}, &e1, &e2, nullptr, nullptr);
    sprite.reset();  // deletes the texture of the waiting quad
    Flush();
    EXPECT_EQ(ReadPixel(4, 4), (rgba{255, 255, 0, 255}));

    // Released on another thread: deleted at the next draw, after the batch.
    sprite = std::make_unique<ksprite>();
    sprite->Allocate(1, 1);
    sprite->Fill(0, 255, 255, 255);
    sprite->DrawAt(nullptr, vect3r{20.0f, 0.0f, 0.0f}, &e1, &e2, nullptr, nullptr);
    std::thread([&] { sprite.reset(); }).join();
    EXPECT_EQ(PendingTextureCount(), 1u);
    ksprite other;
    other.Allocate(1, 1);
    other.Fill(255, 0, 255, 255);
    other.DrawAt(nullptr, vect3r{40.0f, 0.0f, 0.0f}, &e1, &e2, nullptr, nullptr);
    EXPECT_EQ(PendingTextureCount(), 0u);
    Flush();
    EXPECT_EQ(ReadPixel(24, 4), (rgba{0, 255, 255, 255}));
    EXPECT_EQ(ReadPixel(44, 4), (rgba{255, 0, 255, 255}));
}

TEST_F(glsltest, ANewCameraDrawsTheQuadsOfThePreviousOne)
{
    ksprite sprite;
    sprite.Allocate(1, 1);
    sprite.Fill(255, 255, 255, 255);
    const vect2r e1(4.0f, 0.0f), e2(0.0f, 4.0f);
    sprite.DrawAt(nullptr, vect3r{0.0f, 0.0f, 0.0f}, &e1, &e2, nullptr, nullptr);
    // A second camera that shifts the world 30 pixels to the right.
    kcamera shifted;
    PixelCamera(shifted, window);
    float move[3] = {30.0f, 0.0f, -150.0f};
    ASSERT_TRUE(kmatrix::MakeTranslation(shifted.view, kmatrix::FromColumn(move, 3, 1)));
    shifted.UpdateProducts();
    shifted.MakeCurrent();
    sprite.DrawAt(nullptr, vect3r{0.0f, 10.0f, 0.0f}, &e1, &e2, nullptr, nullptr);
    Flush();
    EXPECT_EQ(ReadPixel(2, 2), (rgba{255, 255, 255, 255}));    // first quad, first camera
    EXPECT_EQ(ReadPixel(32, 2), (rgba{0, 0, 0, 255}));
    EXPECT_EQ(ReadPixel(32, 12), (rgba{255, 255, 255, 255}));  // second quad, shifted
    EXPECT_EQ(ReadPixel(2, 12), (rgba{0, 0, 0, 255}));
    camera.MakeCurrent();
}

// Shader and program names alive in the context (names are small integers).
int LiveShaders()
{
    int n = 0;
    for (GLuint k = 1; k < 512; ++k)
        n += glIsShader(k) ? 1 : 0;
    return n;
}
int LivePrograms()
{
    int n = 0;
    for (GLuint k = 1; k < 512; ++k)
        n += glIsProgram(k) ? 1 : 0;
    return n;
}

TEST_F(glsltest, FailedCompileOrLinkLeavesNothingBehind)
{
    const int shaders = LiveShaders(), programs = LivePrograms();
    EXPECT_EQ(shaders, 2);  // the linked program's stages stay
    const kstring good_vs(kQuadVertexSource), good_fs(kQuadFragmentSource);

    EXPECT_EQ(CompileShaderStage(GL_VERTEX_SHADER, kstring("#version 140\nvoid main( {")), -1);
    EXPECT_FALSE(LastShaderLog().empty());
    EXPECT_EQ(LiveShaders(), shaders);

    // A vertex stage that does not compile: the fragment stage alone makes
    // the program; the failed stage leaves no object.
    EXPECT_EQ(CompileShaderPair(kstring("#version 140\nnot glsl"), good_fs),
              glslobjects::FragmentBit | glslobjects::ProgramBit);
    glsltextureshader& s = EngineTextureShader();
    EXPECT_EQ(LivePrograms(), programs);  // the old program went with the recompile
    EXPECT_EQ(LiveShaders(), 1);

    // A fragment stage without main compiles but does not link.
    const kstring unlinked("#version 140\nout vec4 FragColor;\nvoid helper(){ FragColor = vec4(1.0); }");
    EXPECT_EQ(CompileShaderPair(good_vs, unlinked), glslobjects::VertexBit | glslobjects::FragmentBit);
    EXPECT_EQ(s.program, -1);
    EXPECT_EQ(LivePrograms(), programs - 1);
    EXPECT_EQ(LiveShaders(), 2);  // the stages stay (for the next compile to delete)

    // Drawing without a program draws nothing and does not fail.
    ksprite sprite;
    sprite.Allocate(1, 1);
    sprite.Fill(255, 255, 255, 255);
    s.MakeCurrent();
    sprite.DrawAt(nullptr, vect3r{0.0f, 0.0f, 0.0f}, nullptr, nullptr, nullptr, nullptr);
    Flush();
    EXPECT_EQ(ReadPixel(0, 0), (rgba{0, 0, 0, 255}));

    // A good pair again.
    EXPECT_EQ(CompileShaderPair(good_vs, good_fs),
              glslobjects::VertexBit | glslobjects::FragmentBit | glslobjects::ProgramBit);
    EXPECT_EQ(LivePrograms(), programs);
    EXPECT_EQ(LiveShaders(), 2);
}

TEST_F(glsltest, DeviceWrittenSpriteDrawsThroughTheBatch)
{
    kcudasprite sprite;
    sprite.Create(4, 4, kcudaflags::PixelBuffer);
    uint32_t* out = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(sprite.MappedPointer()));
    ASSERT_NE(out, nullptr);
    // Blocks of 2 x 2 (rows from the top): red, green / blue, transparent.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            out[y * 4 + x] = y < 2 ? (x < 2 ? Pixel(255, 0, 0) : Pixel(0, 255, 0))
                                   : (x < 2 ? Pixel(0, 0, 255) : Pixel(255, 255, 255, 0));
    const vect2r e1(16.0f, 0.0f), e2(0.0f, 16.0f);
    sprite.DrawAt(nullptr, vect3r{0.0f, 0.0f, 0.0f}, &e1, &e2, nullptr, nullptr);
    EXPECT_EQ(sprite.CudaImage()->mapped, 0);
    Flush();
    EXPECT_EQ(ReadPixel(0, 15), (rgba{255, 0, 0, 255}));
    EXPECT_EQ(ReadPixel(15, 15), (rgba{0, 255, 0, 255}));
    EXPECT_EQ(ReadPixel(0, 0), (rgba{0, 0, 255, 255}));
    EXPECT_EQ(ReadPixel(15, 0), (rgba{0, 0, 0, 255}));
}

}  // namespace
