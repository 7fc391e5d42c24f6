// kcudasprite: pixels written by the device through the mapped buffer reach
// the texture and the window; read-back, bindings and release.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "devicemanager.h"
#include "gpudisplay.h"
#include "kcudasprite.h"

namespace {

// What a Draw kernel does: writes width x height pixels at the device
// address (the stand-in's device addresses are host addresses).
void DeviceWrite(CUdeviceptr address, const std::vector<uint32_t>& pixels)
{
    ASSERT_NE(address, 0u);
    uint32_t* out = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(address));
    for (size_t i = 0; i < pixels.size(); ++i)
        out[i] = pixels[i];
}

// 4 x 4 quadrants (rows from the top): red, green / blue, white.
std::vector<uint32_t> Quadrants()
{
    std::vector<uint32_t> p(16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool right = x >= 2, bottom = y >= 2;
            p[y * 4 + x] = !bottom ? (right ? Pixel(0, 255, 0) : Pixel(255, 0, 0))
                                   : (right ? Pixel(255, 255, 255) : Pixel(0, 0, 255));
        }
    return p;
}

// Draws the sprite at (8, 8), 4 units per pixel, and reads the 16 x 16 area.
std::vector<rgba> DrawBig(kcudasprite& sprite)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const vect2r e1(16.0f, 0.0f), e2(0.0f, 16.0f);
    sprite.DrawAt(nullptr, vect3r{8.0f, 8.0f, 0.0f}, &e1, &e2, nullptr, nullptr);
    if (CurrentShader())
        CurrentShader()->Flush();
    return ReadPixels(8, 8, 16, 16);
}

using kcudaspritetest = gpudisplaytest;

TEST_F(kcudaspritetest, NoImageForAZeroSizeOrNoFlags)
{
    kcudasprite sprite;
    const struct {
        uint16_t w, h;
        uint8_t flags;
    } cases[] = {{0, 4, 3}, {4, 0, 1}, {4, 4, 0}, {4, 4, 4}};
    for (const auto& c : cases) {
        sprite.Create(4, 4, 3);  // an image to replace
        sprite.Create(c.w, c.h, c.flags);
        EXPECT_EQ(sprite.image, nullptr) << c.w << "x" << c.h << " flags " << int(c.flags);
        EXPECT_EQ(sprite.MappedPointer(), 0u);
        uint16_t w = 7, h = 7;
        EXPECT_EQ(sprite.BufferInfo(&w, &h, 1), 0u);
        EXPECT_EQ(w, 7);  // outputs untouched without an image
    }
    EXPECT_EQ(standin::LiveGraphicsResources(), 0u);
}

TEST_F(kcudaspritetest, DeviceWrittenPixelsAreDrawnAfterTheHostPixels)
{
    kcudasprite sprite;
    sprite.Allocate(4, 4);
    kcudaimage& img = *sprite.CudaImage();
    ASSERT_NE(img.pixels, nullptr);
    EXPECT_EQ(img.dirty, 1);
    EXPECT_EQ(img.buffer, 0u);  // made by the first upload
    for (int i = 0; i < 16; ++i)
        img.pixels[i] = Pixel(128, 128, 128);

    // First draw: the host pixels, through a new buffer, texture and registration.
    for (const rgba& p : DrawBig(sprite))
        ASSERT_TRUE(Near(p, rgba{128, 128, 128, 255})) << p;
    EXPECT_EQ(img.dirty, 0);
    EXPECT_NE(img.buffer, 0u);
    EXPECT_NE(img.pixels, nullptr);  // kept
    EXPECT_EQ(standin::LiveGraphicsResources(), 1u);
    int16_t tw = 0, th = 0;
    EXPECT_EQ(sprite.TextureInfo(&tw, &th), img.texture);
    EXPECT_EQ(tw, 4);  // the picture's own size
    EXPECT_EQ(th, 4);

    // A kernel writes the mapped buffer; mapping twice maps once.
    sprite.SetRefresh(1);
    sprite.Map();
    const CUdeviceptr address = sprite.MappedPointer();
    EXPECT_EQ(img.mapped, 1);
    uint16_t w = 0, h = 0;
    EXPECT_EQ(sprite.BufferInfo(&w, &h, 1), img.buffer);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(sprite.MappedPointer(), address);
    DeviceWrite(address, Quadrants());

    // The draw unmaps and shows the picture upright (top row at the top).
    const std::vector<rgba> shown = DrawBig(sprite);
    EXPECT_EQ(img.mapped, 0);
    EXPECT_TRUE(Near(shown[2 * 16 + 2], rgba{0, 0, 255, 255})) << shown[2 * 16 + 2];     // bottom-left
    EXPECT_TRUE(Near(shown[2 * 16 + 13], rgba{255, 255, 255, 255})) << shown[2 * 16 + 13];
    EXPECT_TRUE(Near(shown[13 * 16 + 2], rgba{255, 0, 0, 255})) << shown[13 * 16 + 2];  // top-left
    EXPECT_TRUE(Near(shown[13 * 16 + 13], rgba{0, 255, 0, 255})) << shown[13 * 16 + 13];
    sprite.Unmap();  // not mapped: nothing
    EXPECT_EQ(img.mapped, 0);
}

TEST_F(kcudaspritetest, DownloadReadsTheDevicesWritesWhileStillMapped)
{
    kcudasprite sprite;
    sprite.Create(4, 4, kcudaflags::PixelBuffer);  // buffer only: the buffer is newer
    kcudaimage& img = *sprite.CudaImage();
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(img.buffernewer, 1);
    EXPECT_EQ(img.dirty, 0);
    DeviceWrite(sprite.MappedPointer(), Quadrants());

    sprite.DownloadTexture(1);  // image measurement: still mapped here
    ASSERT_NE(img.pixels, nullptr);
    EXPECT_EQ(std::vector<uint32_t>(img.pixels, img.pixels + 16), Quadrants());
    EXPECT_EQ(img.buffernewer, 0);
    EXPECT_NE(img.buffer, 0u);  // kept

    // Not newer: the host pixels are left as they are.
    img.pixels[0] = Pixel(1, 2, 3);
    sprite.DownloadTexture(0);
    EXPECT_EQ(img.pixels[0], Pixel(1, 2, 3));
    EXPECT_NE(img.buffer, 0u);

    // Newer again, without keep: read back, then the buffer is released.
    sprite.SetRefresh(1);
    sprite.DownloadTexture(0);
    EXPECT_EQ(img.pixels[0], Pixel(255, 0, 0));
    EXPECT_EQ(img.buffer, 0u);
    EXPECT_EQ(img.texture, -1);
    EXPECT_EQ(standin::LiveGraphicsResources(), 0u);

    // Newer but without a buffer: nothing to read, the host pixels stay.
    sprite.SetRefresh(1);
    sprite.DownloadTexture(1);
    ASSERT_NE(img.pixels, nullptr);
    EXPECT_EQ(img.pixels[0], Pixel(255, 0, 0));
    // A clean image without a buffer: an upload makes nothing.
    sprite.UploadTexture(1);
    EXPECT_EQ(img.buffer, 0u);
}

TEST_F(kcudaspritetest, FailedReadBackKeepsTheHostPixels)
{
    kcudasprite sprite;
    sprite.Create(4, 4, kcudaflags::HostPixels | kcudaflags::PixelBuffer);
    kcudaimage& img = *sprite.CudaImage();
    for (int i = 0; i < 16; ++i)
        img.pixels[i] = Pixel(9, 9, 9);
    sprite.SetRefresh(1);
    // The buffer is gone behind the sprite's back: the read fails.
    const GLuint buffer = img.buffer;
    glDeleteBuffers(1, &buffer);
    sprite.DownloadTexture(1);
    ASSERT_NE(img.pixels, nullptr);
    EXPECT_EQ(img.pixels[5], Pixel(9, 9, 9));
    EXPECT_EQ(img.buffernewer, 1);
    while (glGetError() != GL_NO_ERROR) {
    }
}

TEST_F(kcudaspritetest, TheCallersUnpackBindingSurvives)
{
    GLuint mine = 0;
    glGenBuffers(1, &mine);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, mine);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, 64, nullptr, GL_STREAM_DRAW);
    auto bound = [] {
        GLint name = 0;
        glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &name);
        return static_cast<GLuint>(name);
    };
    {
        kcudasprite sprite;
        sprite.Create(4, 4, kcudaflags::HostPixels | kcudaflags::PixelBuffer);
        EXPECT_EQ(bound(), mine) << "Create";
        sprite.RefreshTexture();
        EXPECT_EQ(bound(), mine) << "RefreshTexture";
        sprite.SetRefresh(1);
        sprite.DownloadTexture(0);
        EXPECT_EQ(bound(), mine) << "DownloadTexture";
        sprite.SetDirty(1);
        sprite.UploadTexture(1);
        EXPECT_EQ(bound(), mine) << "UploadTexture";
    }
    EXPECT_EQ(bound(), mine) << "release";
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glDeleteBuffers(1, &mine);
}

TEST_F(kcudaspritetest, ReleasedOffTheGlThreadIsFreedOnIt)
{
    auto sprite = std::make_unique<kcudasprite>();
    sprite->Create(8, 8, kcudaflags::HostPixels | kcudaflags::PixelBuffer);
    sprite->Map();
    ASSERT_EQ(standin::LiveGraphicsResources(), 1u);
    std::thread([&] { sprite.reset(); }).join();
    EXPECT_EQ(PendingCudaBufferCount(), 1u);
    EXPECT_EQ(standin::LiveGraphicsResources(), 1u);
    ReleasePendingCudaBuffers();
    EXPECT_EQ(PendingCudaBufferCount(), 0u);
    EXPECT_EQ(standin::LiveGraphicsResources(), 0u);
}

// The device manager's GL-interoperable context, made with the window's GL
// context current, is the one the display sprite registers with: work on
// the sprite pushes it, and the manager's teardown frees the registration.
TEST_F(kcudaspritetest, DisplaySpriteWorksInTheDeviceManagersContext)
{
    ASSERT_EQ(cuCtxDestroy(context), CUDA_SUCCESS);  // the fixture's own context is not used here
    context = nullptr;
    standin::devicesetup two;
    two.count = 2;
    standin::Reset(two);
    auto manager = std::make_unique<devicemanager>();
    ASSERT_TRUE(manager->InitDevices());
    manager->AllocateContexts();
    ASSERT_TRUE(manager->CreateGlContext());
    EXPECT_EQ(manager->chosen, 0);
    {
        const contextpush pushed(*manager);
        ASSERT_TRUE(pushed);
        kcudasprite sprite;
        sprite.Allocate(4, 4);
        sprite.SetRefresh(1);
        DeviceWrite(sprite.MappedPointer(), Quadrants());
        EXPECT_EQ(standin::LiveGraphicsResources(), 1u);
        const std::vector<rgba> shown = DrawBig(sprite);
        EXPECT_TRUE(Near(shown[13 * 16 + 2], rgba{255, 0, 0, 255})) << shown[13 * 16 + 2];
        sprite.Map();  // left mapped: the release unmaps it
    }
    EXPECT_EQ(standin::LiveGraphicsResources(), 0u);
    manager.reset();
    EXPECT_EQ(standin::LiveContexts(), 0u);
}

}  // namespace
