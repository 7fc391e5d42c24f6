#pragma once
// kcudasprite: the sprite of the GPU builds whose pixels the device writes.
//
// Its picture lives in an OpenGL pixel-unpack buffer registered with the
// CUDA driver: a Draw kernel writes straight into the mapped buffer, and
// every draw unmaps the buffer and copies it into the sprite's texture
// inside the GPU, so the picture never passes through host memory.
//
// Threads: every GL call needs the window's context (current on the main
// thread), every driver call the device manager's context pushed on the
// calling thread. A sprite released on a thread without the GL context
// (the run driver's) queues its buffer, registration and texture; they are
// released at the next kcudasprite operation on the GL thread, or by
// ReleasePendingCudaBuffers.
#include <cstdint>

#include "cudadriver.h"
#include "kimage.h"
#include "ksprite.h"

// The picture record of a kcudasprite: a kimage (so every inherited sprite
// operation that reads the picture works on it) and its pixel buffer. The
// texture always has the picture's own size.
struct kcudaimage : kimage {
    uint32_t buffer = 0;              // GL pixel-unpack buffer of width x height x 4 bytes, 0: none
    CUdeviceptr devicepixels = 0;     // the buffer's device address while mapped
    uint8_t buffernewer = 0;          // the buffer holds pixels newer than the host pixels
    uint8_t mapped = 0;               // mapped for the device
    CUgraphicsResource resource = nullptr;  // the buffer's registration with the driver
};

// Flags of kcudasprite::Create.
namespace kcudaflags {
constexpr uint8_t HostPixels = 1;
constexpr uint8_t PixelBuffer = 2;
}  // namespace kcudaflags

class kcudasprite : public ksprite {
public:
    explicit kcudasprite(uint32_t itemid = 0);
    ~kcudasprite() override;

    // Create(width, height, HostPixels).
    void Allocate(uint16_t width, uint16_t height) override;
    // Moves dirty host pixels into a new buffer and texture; without keep
    // the host pixels are freed afterwards.
    void UploadTexture(uint8_t keep) override;
    // Reads a newer buffer back into the host pixels (unmapping it first, so
    // that the device's writes are in it). The host pixels are replaced only
    // when the read succeeded; without keep the buffer is released after.
    void DownloadTexture(uint8_t keep) override;
    // RefreshTexture, then the ksprite draw.
    void DrawQuad(const rect2r* source, const vect3r v[4], const kcolourtransform* transform,
                  textureshader* drawshader) override;
    void DrawAt(const rect2r* source, const vect3r& corner, const vect2r* edge1, const vect2r* edge2,
                const kcolourtransform* transform, textureshader* drawshader) override;
    void DrawQuadList(const vect3r* vertices, uint16_t count, const kcolourtransform* transform,
                      textureshader* drawshader) override;

    // Replaces the image by one of width x height. flags: HostPixels gives
    // host pixels (not cleared), PixelBuffer makes the buffer and texture
    // now (from the host pixels when both are given). Neither flag, or a
    // size of 0, leaves the sprite without an image.
    virtual void Create(uint16_t width, uint16_t height, uint8_t flags);
    // The buffer name (0 without an image), made first and mapped when asked;
    // the picture size through the outputs that are not null.
    virtual uint32_t BufferInfo(uint16_t* width, uint16_t* height, uint8_t map);
    // The pixels' device address, buffer made and mapped first; 0 without an
    // image (or when the buffer cannot be mapped).
    virtual CUdeviceptr MappedPointer();
    // Maps the buffer for the device (once; a second Map does nothing).
    virtual void Map();
    // Gives the buffer back to OpenGL; waits for the device work on it.
    virtual void Unmap();
    // Marks the buffer as newer than the host pixels (or not).
    virtual void SetRefresh(uint8_t value);

    // Copies the buffer into the texture (after moving dirty host pixels
    // into the buffer). Every draw does it.
    void RefreshTexture();

    // The image as its own record (null without one).
    kcudaimage* CudaImage() const { return static_cast<kcudaimage*>(image); }

private:
    void ReleaseImage();
    void ReleaseBuffer();
    // Makes the buffer (from pixels, or without data when null), the texture
    // from it and the registration.
    void MakeBuffer(const uint32_t* pixels);
};

// Releases the buffers, registrations and textures that kcudasprites
// released on threads without the GL context. Does nothing without a
// current GL context; the driver context that registered them should be
// pushed (otherwise only the GL objects are freed, and the driver frees the
// registrations with its context).
void ReleasePendingCudaBuffers();
// How many released buffers wait for the GL thread (for tests).
size_t PendingCudaBufferCount();
