/*
 * Keeps a sprite's picture in an OpenGL pixel-unpack buffer registered with the CUDA driver and
 * moves it between host pixels, buffer and texture. Create and UploadTexture build the buffer,
 * texture and registration from host pixels through MakeBuffer; MappedPointer and Map give the
 * device an address, Unmap hands the buffer back to GL, RefreshTexture copies it into the texture
 * before each draw, and DownloadTexture reads it back into host pixels. The dirty and buffernewer
 * flags record which copy is newest. Buffers released on a thread without a GL context wait in a
 * mutex-guarded list that ReleasePendingCudaBuffers empties, and Create and UploadTexture call it
 * first.
 */
#include "kcudasprite.h"

#include <GL/glew.h>

#include <mutex>
#include <new>
#include <vector>

#include "glsltexture.h"
#include "kpicturetexture.h"
#include "ktexturehooks.h"
#include "kwindow.h"

namespace {

// A buffer (with its registration) released off the GL thread.
struct pendingbuffer {
    GLuint buffer = 0;
    CUgraphicsResource resource = nullptr;
    // Tells the later release to unmap the registration before unregistering it.
    bool mapped = false;
};

// Guards pending, which a driver thread may append to while the GL thread drains it.
std::mutex pendinglock;
std::vector<pendingbuffer> pending;

// Unmaps (when mapped) and unregisters a registration, then deletes the GL
// buffer. Needs the GL context; the driver calls need the driver context.
void ReleaseBufferObjects(GLuint buffer, CUgraphicsResource resource, bool mapped)
{
    // A buffer whose registration failed has a null resource, so only the GL buffer is deleted.
    if (resource) {
        if (mapped)
            cuGraphicsUnmapResources(1, &resource, nullptr);
        cuGraphicsUnregisterResource(resource);
    }
    pixelbufferbinding keep(GL_PIXEL_UNPACK_BUFFER);  // the caller's unpack binding survives the delete
    glDeleteBuffers(1, &buffer);
}

// Releases at once when this thread has a current GL context; otherwise the buffer and its
// registration are stored until ReleasePendingCudaBuffers runs on a thread that has one.
void QueueOrRelease(GLuint buffer, CUgraphicsResource resource, bool mapped)
{
    if (HasCurrentGlContext()) {
        ReleaseBufferObjects(buffer, resource, mapped);
        return;
    }
    std::lock_guard<std::mutex> hold(pendinglock);
    pending.push_back({buffer, resource, mapped});
}

size_t PictureBytes(const kimage& image)
{
    // Four bytes per pixel: a 640 x 480 picture takes 1228800 bytes.
    return ImagePixelCount(image) * 4u;
}

}  // namespace

void ReleasePendingCudaBuffers()
{
    if (!HasCurrentGlContext())
        return;
    std::vector<pendingbuffer> released;
    {
        std::lock_guard<std::mutex> hold(pendinglock);
        // The lock is held only for the swap, so buffers queued during the releases below land in
        // the emptied list and wait for the next call.
        released.swap(pending);
    }
    for (const pendingbuffer& p : released)
        ReleaseBufferObjects(p.buffer, p.resource, p.mapped);
}

size_t PendingCudaBufferCount()
{
    std::lock_guard<std::mutex> hold(pendinglock);
    return pending.size();
}

kcudasprite::kcudasprite(uint32_t itemid) : ksprite(itemid) {}

kcudasprite::~kcudasprite()
{
    if (image)
        ReleaseImage();
}

void kcudasprite::ReleaseImage()
{
    kcudaimage* img = CudaImage();
    if (!img)
        return;
    // Host pixels, buffer and record all go, and image ends null, so the destructor and a later
    // Create do not release them twice.
    FreePixels(img->pixels);
    img->pixels = nullptr;
    ReleaseBuffer();
    delete img;
    image = nullptr;
}

void kcudasprite::ReleaseBuffer()
{
    kcudaimage* img = CudaImage();
    if (!img)
        return;
    if (img->buffer != 0) {
        QueueOrRelease(img->buffer, img->resource, img->mapped != 0);
        // Zeroing the fields makes a second ReleaseBuffer skip the buffer.
        img->buffer = 0;
        img->resource = nullptr;
        img->mapped = 0;
        img->devicepixels = 0;
    }
    if (img->texture != -1)
        DeleteImageTexture(*img);
}

void kcudasprite::MakeBuffer(const uint32_t* pixels)
{
    kcudaimage* img = CudaImage();
    if (!img || !HasCurrentGlContext())
        return;
    pixelbufferbinding keep(GL_PIXEL_UNPACK_BUFFER);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    // With null pixels the store is allocated without contents, for a kernel to fill.
    glBufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(PictureBytes(*img)), pixels, GL_STREAM_COPY);
    // The texture's first picture is the buffer's.
    const GLuint texture = MakePictureTexture({img->width, img->height, img->width, img->height, nullptr});
    glBindTexture(GL_TEXTURE_2D, 0);
    img->buffer = buffer;
    img->texture = static_cast<int32_t>(texture);
    img->texwidth = img->width;
    img->texheight = img->height;
    // The device only writes the buffer. Without a driver context the
    // buffer still works as the texture's source; it just cannot be mapped.
    if (cuGraphicsGLRegisterBuffer(&img->resource, buffer, CU_GRAPHICS_REGISTER_FLAGS_WRITE_DISCARD) !=
        CUDA_SUCCESS)
        img->resource = nullptr;
}

void kcudasprite::Create(uint16_t width, uint16_t height, uint8_t flags)
{
    ReleasePendingCudaBuffers();
    ReleaseImage();
    const bool host = flags & kcudaflags::HostPixels;
    const bool buffer = flags & kcudaflags::PixelBuffer;
    if ((!host && !buffer) || width == 0 || height == 0)
        return;
    kcudaimage* img = new kcudaimage;
    img->width = width;
    img->height = height;
    img->texture = -1;
    // Only a buffer: it is the sole picture, so it counts as newer. Only host pixels: dirty, so
    // the first upload makes the buffer. Both: the buffer is made from the pixels and neither flag
    // is set.
    img->buffernewer = host ? 0 : 1;
    img->dirty = buffer ? 0 : 1;
    image = img;
    translucent = 0;
    if (host)
        img->pixels = new uint32_t[ImagePixelCount(*img)];  // not cleared: a kernel fills it
    if (buffer)
        MakeBuffer(img->pixels);
}

void kcudasprite::Allocate(uint16_t width, uint16_t height)
{
    Create(width, height, kcudaflags::HostPixels);
}

void kcudasprite::UploadTexture(uint8_t keep)
{
    kcudaimage* img = CudaImage();
    if (!img || !img->dirty)
        return;
    ReleasePendingCudaBuffers();
    // An upload always replaces the old buffer and texture with new ones; when the pixels were
    // already freed it leaves the sprite without a buffer.
    ReleaseBuffer();
    img->dirty = 0;
    if (!img->pixels)
        return;
    MakeBuffer(img->pixels);
    if (!keep) {
        FreePixels(img->pixels);
        img->pixels = nullptr;
    }
}

void kcudasprite::DownloadTexture(uint8_t keep)
{
    kcudaimage* img = CudaImage();
    if (!img || !img->buffernewer)
        return;
    // Without a buffer or texture there is nothing newer to read: the host
    // pixels stay as they are.
    if (img->buffer == 0 || img->texture == -1 || !HasCurrentGlContext())
        return;
    // The device's writes reach the buffer when it is given back to GL.
    Unmap();
    // On allocation failure the host pixels and buffernewer stay as they were, so the next call
    // tries again.
    uint32_t* read = new (std::nothrow) uint32_t[ImagePixelCount(*img)];
    if (!read)
        return;
    bool ok;
    {
        pixelbufferbinding keepbinding(GL_PIXEL_UNPACK_BUFFER);
        // Clears earlier GL errors so the check after the read reflects only this read.
        while (glGetError() != GL_NO_ERROR) {
        }
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, img->buffer);
        glGetBufferSubData(GL_PIXEL_UNPACK_BUFFER, 0, static_cast<GLsizeiptr>(PictureBytes(*img)), read);
        ok = glGetError() == GL_NO_ERROR;
    }
    if (!ok) {
        delete[] read;
        return;
    }
    FreePixels(img->pixels);
    img->pixels = read;
    // Set only after a successful read; with keep at 0 the buffer is released, leaving the host
    // pixels as the only copy.
    img->buffernewer = 0;
    if (!keep)
        ReleaseBuffer();
}

void kcudasprite::Map()
{
    kcudaimage* img = CudaImage();
    // Mapping needs a buffer and a registration, and a mapped buffer is not mapped twice.
    if (!img || img->buffer == 0 || img->mapped || !img->resource)
        return;
    if (cuGraphicsMapResources(1, &img->resource, nullptr) != CUDA_SUCCESS)
        return;
    img->mapped = 1;
    size_t bytes = 0;
    if (cuGraphicsResourceGetMappedPointer(&img->devicepixels, &bytes, img->resource) != CUDA_SUCCESS)
        img->devicepixels = 0;
}

void kcudasprite::Unmap()
{
    kcudaimage* img = CudaImage();
    if (!img || !img->mapped)
        return;
    cuGraphicsUnmapResources(1, &img->resource, nullptr);
    img->mapped = 0;
    img->devicepixels = 0;
}

CUdeviceptr kcudasprite::MappedPointer()
{
    if (!image)
        return 0;
    // Dirty host pixels first become the buffer, so the device address points at the current
    // buffer.
    UploadTexture(1);
    Map();
    return CudaImage()->devicepixels;
}

uint32_t kcudasprite::BufferInfo(uint16_t* width, uint16_t* height, uint8_t map)
{
    if (!image)
        return 0;
    UploadTexture(1);
    if (map)
        Map();
    if (width)
        *width = image->width;
    if (height)
        *height = image->height;
    return CudaImage()->buffer;
}

void kcudasprite::SetRefresh(uint8_t value)
{
    if (kcudaimage* img = CudaImage())
        img->buffernewer = value;
}

void kcudasprite::RefreshTexture()
{
    kcudaimage* img = CudaImage();
    if (!img)
        return;
    UploadTexture(1);
    if (img->buffer == 0 || img->texture == -1 || !HasCurrentGlContext())
        return;
    // GL must not read the buffer while the device has it mapped.
    Unmap();
    pixelbufferbinding keep(GL_PIXEL_UNPACK_BUFFER);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, img->buffer);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(img->texture));
    // With the buffer bound and no data pointer, the texels are taken from the buffer at offset 0.
    WritePictureTexels({img->width, img->height, img->width, img->height, nullptr});  // from the buffer
    glBindTexture(GL_TEXTURE_2D, 0);
}

void kcudasprite::DrawQuad(const rect2r* source, const vect3r v[4], const kcolourtransform* transform,
                           textureshader* drawshader)
{
    // Each quad draw first brings the texture up to the buffer's picture.
    RefreshTexture();
    ksprite::DrawQuad(source, v, transform, drawshader);
}

void kcudasprite::DrawAt(const rect2r* source, const vect3r& corner, const vect2r* edge1, const vect2r* edge2,
                         const kcolourtransform* transform, textureshader* drawshader)
{
    // ksprite::DrawAt ends in DrawQuad, which refreshes.
    ksprite::DrawAt(source, corner, edge1, edge2, transform, drawshader);
}

void kcudasprite::DrawQuadList(const vect3r* vertices, uint16_t count, const kcolourtransform* transform,
                               textureshader* drawshader)
{
    RefreshTexture();
    ksprite::DrawQuadList(vertices, count, transform, drawshader);
}
