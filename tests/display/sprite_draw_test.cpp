// Sprites as textures and textured quads, read back from the window before
// the swap: padding, reuse and clean uploads, orientation, transparency,
// blending, scissoring, transformed draws, release off the GL thread, and
// the camera's unprojection.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <memory>
#include <thread>
#include <vector>

#include "glwindow.h"
#include "pixelcamera.h"
#include "kcamera.h"
#include "pixelcamera.h"
#include "kshader.h"
#include "ksprite.h"
#include "ktexture.h"
#include "ktexturedraw.h"

namespace {

// Reads the whole level-0 image of a texture.
std::vector<uint32_t> TextureTexels(int32_t texture, int side)
{
    std::vector<uint32_t> texels(static_cast<size_t>(side) * side);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texels;
}

// The camera set-up is shared with the other drawing tests.
class spritedraw : public pixelcameratest {};

// A 4 x 4 picture in 2 x 2 blocks: top-left red, top-right green,
// bottom-left blue, bottom-right white (picture rows count from the top).
std::unique_ptr<ksprite> Quadrants(uint8_t alpha = 255)
{
    auto made = std::make_unique<ksprite>();
    ksprite& sprite = *made;
    sprite.Allocate(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool right = x >= 2, bottom = y >= 2;
            uint32_t p = !bottom ? (right ? Pixel(0, 255, 0, alpha) : Pixel(255, 0, 0, alpha))
                                 : (right ? Pixel(255, 255, 255, alpha) : Pixel(0, 0, 255, alpha));
            ImagePixel(*sprite.image, x, y) = p;
        }
    return made;
}

}  // namespace

TEST_F(spritedraw, UploadPadsToASquarePowerOfTwo)
{
    struct row {
        uint16_t w, h;
        int side;
    };
    for (const row r : {row{100, 50, 128}, row{64, 64, 64}, row{1, 1, 1}, row{3, 9, 16}}) {
        ksprite sprite;
        sprite.Allocate(r.w, r.h);
        sprite.Fill(10, 20, 30, 255);
        sprite.UploadTexture(1);
        int16_t tw = 0, th = 0;
        const int32_t name = sprite.TextureInfo(&tw, &th);
        ASSERT_NE(name, -1);
        EXPECT_EQ(tw, r.side);
        EXPECT_EQ(th, r.side);
        EXPECT_EQ(sprite.IsDirty(), 0);
        ASSERT_NE(sprite.image->pixels, nullptr);  // kept
        const std::vector<uint32_t> texels = TextureTexels(name, r.side);
        int wrong = 0;
        for (int y = 0; y < r.side; ++y)
            for (int x = 0; x < r.side; ++x) {
                const uint32_t want = (x < r.w && y < r.h) ? Pixel(10, 20, 30, 255) : 0u;
                wrong += texels[static_cast<size_t>(y) * r.side + x] != want;
            }
        EXPECT_EQ(wrong, 0) << r.w << " x " << r.h;
    }
}

TEST_F(spritedraw, UploadReusesTheTextureAndSkipsCleanPictures)
{
    ksprite sprite;
    sprite.Allocate(100, 50);
    sprite.Fill(1, 2, 3, 255);
    sprite.UploadTexture(1);
    const int32_t first = sprite.TextureInfo(nullptr, nullptr);

    // Clean: a changed pixel is not uploaded until dirty is set.
    ImagePixel(*sprite.image, 0, 0) = Pixel(9, 9, 9, 255);
    sprite.UploadTexture(1);
    EXPECT_EQ(TextureTexels(first, 128)[0], Pixel(1, 2, 3, 255));

    sprite.SetDirty(1);
    sprite.UploadTexture(0);
    EXPECT_EQ(sprite.TextureInfo(nullptr, nullptr), first);  // same object, new contents
    const std::vector<uint32_t> texels = TextureTexels(first, 128);
    EXPECT_EQ(texels[0], Pixel(9, 9, 9, 255));
    EXPECT_EQ(texels[100], 0u);
    EXPECT_EQ(sprite.image->pixels, nullptr);  // not kept

    // Read back, keeping the texture: the pixels return.
    sprite.DownloadTexture(1);
    ASSERT_NE(sprite.image->pixels, nullptr);
    EXPECT_EQ(ImagePixel(*sprite.image, 0, 0), Pixel(9, 9, 9, 255));
    EXPECT_EQ(ImagePixel(*sprite.image, 99, 49), Pixel(1, 2, 3, 255));
    EXPECT_EQ(sprite.TextureInfo(nullptr, nullptr), first);
}

TEST_F(spritedraw, DownloadShrinksAPictureLargerThanItsTexture)
{
    ksprite sprite;
    sprite.Allocate(4, 4);
    sprite.Fill(5, 6, 7, 255);
    sprite.UploadTexture(1);
    sprite.image->width = 6;  // recorded larger than the texture of side 4
    sprite.DownloadTexture(0);
    EXPECT_EQ(sprite.image->width, 4);
    EXPECT_EQ(sprite.image->height, 4);
    EXPECT_EQ(sprite.TextureInfo(nullptr, nullptr), -1);
    EXPECT_EQ(ImagePixel(*sprite.image, 3, 3), Pixel(5, 6, 7, 255));
}

TEST_F(spritedraw, DrawAtShowsThePictureUprightWithYUp)
{
    auto owned = Quadrants();
    ksprite& sprite = *owned;
    const vect2r e1(16.0f, 0.0f), e2(0.0f, 16.0f);
    sprite.DrawAt(nullptr, vect3r{8.0f, 4.0f, 0.0f}, &e1, &e2, nullptr, nullptr);
    EXPECT_EQ(sprite.IsDirty(), 0);  // uploaded by the draw
    // Window rows count from the bottom: the quad spans x 8..24, y 4..20.
    EXPECT_EQ(ReadPixel(9, 5), (rgba{0, 0, 255, 255}));     // bottom-left: blue
    EXPECT_EQ(ReadPixel(22, 5), (rgba{255, 255, 255, 255}));  // bottom-right: white
    EXPECT_EQ(ReadPixel(9, 18), (rgba{255, 0, 0, 255}));     // top-left: red
    EXPECT_EQ(ReadPixel(22, 18), (rgba{0, 255, 0, 255}));    // top-right: green
    EXPECT_EQ(ReadPixel(7, 5), (rgba{0, 0, 0, 255}));        // outside the quad
    EXPECT_EQ(ReadPixel(25, 18), (rgba{0, 0, 0, 255}));

    // A source rectangle of its top-right block, at its own size (2 x 2 at 30, 30).
    const rect2r block(2.0f, 0.0f, 2, 2);
    sprite.DrawAt(&block, vect3r{30.0f, 30.0f, 0.0f}, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(ReadPixel(30, 30), (rgba{0, 255, 0, 255}));
    EXPECT_EQ(ReadPixel(31, 31), (rgba{0, 255, 0, 255}));
    EXPECT_EQ(ReadPixel(32, 32), (rgba{0, 0, 0, 255}));

    // No width: nothing is drawn.
    const rect2r empty(0.0f, 0.0f, 0, 4);
    sprite.DrawAt(&empty, vect3r{40.0f, 4.0f, 0.0f}, &e1, &e2, nullptr, nullptr);
    EXPECT_EQ(ReadPixel(45, 10), (rgba{0, 0, 0, 255}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(spritedraw, TextureCoordinatesAreInsetHalfATexel)
{
    ksprite sprite;
    sprite.Allocate(100, 50);
    sprite.UploadTexture(1);
    const vect3r v[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    textureshader shader;
    DrawTexturedQuad(rect2r(0.0f, 0.0f, 100, 50), shader, sprite.TextureInfo(nullptr, nullptr), v);
    EXPECT_FLOAT_EQ(shader.texcoords[0][0], 0.5f / 128);
    EXPECT_FLOAT_EQ(shader.texcoords[0][1], 49.5f / 128);
    EXPECT_FLOAT_EQ(shader.texcoords[2][0], 99.5f / 128);
    EXPECT_FLOAT_EQ(shader.texcoords[2][1], 0.5f / 128);
    EXPECT_EQ(CurrentShader(), &shader);
}

TEST_F(spritedraw, TransparencyAndBlending)
{
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ksprite sprite;
    sprite.Allocate(2, 1);
    ImagePixel(*sprite.image, 0, 0) = Pixel(0, 255, 0, 0);    // fully transparent
    ImagePixel(*sprite.image, 1, 0) = Pixel(0, 255, 0, 128);  // half
    const vect2r e1(8.0f, 0.0f), e2(0.0f, 8.0f);
    const rect2r left(0.0f, 0.0f, 1, 1), right(1.0f, 0.0f, 1, 1);
    sprite.DrawAt(&left, vect3r{0.0f, 0.0f, 0.0f}, &e1, &e2, nullptr, nullptr);
    sprite.DrawAt(&right, vect3r{10.0f, 0.0f, 0.0f}, &e1, &e2, nullptr, nullptr);
    EXPECT_EQ(ReadPixel(4, 4), (rgba{255, 0, 0, 255}));
    const rgba blended = ReadPixel(14, 4);
    EXPECT_TRUE(Near(blended, rgba{127, 128, 0, 255})) << blended;

    // A colour transform draws a transformed copy; the sprite keeps its pixels.
    ksprite opaque;
    opaque.Allocate(1, 1);
    opaque.Fill(0, 0, 255, 255);
    kcolourtransform half;
    half.scalealpha = 1;
    half.alphafactor = 128;
    opaque.DrawAt(nullptr, vect3r{20.0f, 0.0f, 0.0f}, &e1, &e2, &half, nullptr);
    const rgba transformed = ReadPixel(24, 4);
    EXPECT_TRUE(Near(transformed, rgba{127, 0, 128, 255})) << transformed;
    EXPECT_EQ(ImagePixel(*opaque.image, 0, 0), Pixel(0, 0, 255, 255));
}

TEST_F(spritedraw, CameraViewportScissors)
{
    ksprite sprite;
    sprite.Allocate(1, 1);
    sprite.Fill(255, 255, 255, 255);
    camera.viewport = rect2r(10.0f, 20.0f, 5, 6);
    camera.MakeCurrent();
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(box[0], 10);
    EXPECT_EQ(box[1], 20);
    EXPECT_EQ(box[2], 5);
    EXPECT_EQ(box[3], 6);
    const vect2r e1(kWidth, 0.0f), e2(0.0f, kHeight);
    sprite.DrawAt(nullptr, vect3r{0.0f, 0.0f, 0.0f}, &e1, &e2, nullptr, nullptr);
    EXPECT_EQ(ReadPixel(12, 22), (rgba{255, 255, 255, 255}));
    EXPECT_EQ(ReadPixel(9, 22), (rgba{0, 0, 0, 255}));
    EXPECT_EQ(ReadPixel(12, 26), (rgba{0, 0, 0, 255}));

    camera.viewport = rect2r();
    camera.MakeCurrent();
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

TEST_F(spritedraw, ShaderWithoutCameraLoadsNoMatrices)
{
    kcamera::ClearCurrent();
    ClearCurrentShader();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glScalef(2.0f, 2.0f, 2.0f);
    DefaultTextureShader().MakeCurrent();
    GLfloat m[16];
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    EXPECT_EQ(m[0], 2.0f);
    EXPECT_EQ(CurrentShader(), &DefaultTextureShader());
}

TEST_F(spritedraw, TextureReleasedOffTheGlThreadIsDeletedAtTheNextDraw)
{
    auto* sprite = new ksprite;
    sprite->Allocate(2, 2);
    sprite->UploadTexture(1);
    const GLuint name = static_cast<GLuint>(sprite->TextureInfo(nullptr, nullptr));
    ASSERT_TRUE(glIsTexture(name));
    std::thread([sprite] { delete sprite; }).join();
    EXPECT_EQ(PendingTextureCount(), 1u);
    EXPECT_TRUE(glIsTexture(name));  // not touched from the other thread

    Quadrants()->DrawAt(nullptr, vect3r{0.0f, 0.0f, 0.0f}, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(PendingTextureCount(), 0u);
    EXPECT_FALSE(glIsTexture(name));
}

// A name queued by another thread belongs to the context it was made in: a
// later context may hand the same name to a new texture, which the queue
// must then leave alone.
TEST_F(spritedraw, QueuedTextureEndsWithItsContext)
{
    auto* sprite = new ksprite;
    sprite->Allocate(2, 2);
    sprite->UploadTexture(1);
    std::thread([sprite] { delete sprite; }).join();
    ASSERT_EQ(PendingTextureCount(), 1u);

    window.Create("orvane display test, second context", windowwidth, windowheight);
    ASSERT_TRUE(window.HasContext()) << window.lasterror.c_str();
    EXPECT_EQ(PendingTextureCount(), 0u);
    ksprite fresh;
    fresh.Allocate(2, 2);
    fresh.UploadTexture(1);
    const GLuint name = static_cast<GLuint>(fresh.TextureInfo(nullptr, nullptr));
    DeletePendingTextures();
    EXPECT_TRUE(glIsTexture(name));
}

TEST_F(spritedraw, UnprojectMapsWindowPixelsToTheNearPlane)
{
    struct row {
        float x, y;
        vect3r world;
    };
    const float w = kWidth, h = kHeight;
    for (const row r : {row{0, 0, {0, h, 150}}, row{w, h, {w, 0, 150}}, row{16, 12, {16, h - 12, 150}}}) {
        const vect3r p = kcamera::Unproject(r.x, r.y);
        EXPECT_NEAR(p.x, r.world.x, 1e-3) << r.x << "," << r.y;
        EXPECT_NEAR(p.y, r.world.y, 1e-3) << r.x << "," << r.y;
        EXPECT_NEAR(p.z, r.world.z, 1e-3) << r.x << "," << r.y;
    }
    // Project takes the world point back to clip space.
    const kmatrix clip = kcamera::Project(vect3r{w, 0, 150}, camera);
    EXPECT_NEAR(clip.Element(0), 1.0f, 1e-5);
    EXPECT_NEAR(clip.Element(1), -1.0f, 1e-5);

    camera.window = nullptr;  // no window: nothing to scale by
    const vect3r none = kcamera::Unproject(10, 10);
    EXPECT_EQ(none.x, 0.0f);
    EXPECT_EQ(none.z, 0.0f);
    kcamera::ClearCurrent();
    EXPECT_EQ(kcamera::Unproject(10, 10).y, 0.0f);
}
