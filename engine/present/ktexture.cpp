/*
 * Keeps kimage pictures in square power-of-two OpenGL textures: it uploads pixels, reads them back
 * and deletes textures. Texture names released while no GL context is current are queued under a
 * mutex. They are deleted in one call by DeletePendingTextures, which each upload runs first.
 * Textures above the driver's size limit are skipped: the message is kept as the last error and
 * printed to stderr once. InstallTextureHooks puts the release, download and upload functions into
 * the shared hook table.
 */
#include "ktexture.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "kimage.h"
#include "kpicturetexture.h"
#include "ktexturehooks.h"
#include "kwindow.h"

namespace {

std::mutex pendinglock;
std::vector<GLuint> pending;  // names released off the context's thread

std::mutex errorlock;
kstring lasterror;
// Set once and never cleared here, so stderr gets at most one size message per process.
bool reportedtoolarge = false;

// Every oversized upload replaces the last error. snprintf truncates anything past 160 bytes.
void ReportTooLarge(int32_t side, GLint limit)
{
    char text[160];
    std::snprintf(text, sizeof text, "Texture of %d x %d pixels exceeds the OpenGL limit of %d; picture not shown",
                  side, side, static_cast<int>(limit));
    std::lock_guard<std::mutex> hold(errorlock);
    lasterror = text;
    if (!reportedtoolarge) {
        reportedtoolarge = true;
        std::fprintf(stderr, "%s\n", text);
    }
}

void DeleteNow(GLuint name)
{
    glDeleteTextures(1, &name);
}

}  // namespace

void InstallTextureHooks()
{
    ktexturehooks& hooks = TextureHooks();
    hooks.deletetexture = ReleaseImageTexture;
    hooks.download = DownloadImageTexture;
    hooks.upload = UploadImageTexture;
}

// Smallest power of two at or above n, stopping at 2^30. For example, 300 gives 512, and n of 1 or
// less gives 1.
int32_t TextureSide(int32_t n)
{
    int32_t side = 1;
    while (side < n && side < (1 << 30))
        side <<= 1;
    return side;
}

// A texture value of -1 means no texture. The image's value is cleared before the name is deleted
// or queued.
void ReleaseImageTexture(kimage& image)
{
    if (image.texture == -1)
        return;
    const GLuint name = static_cast<GLuint>(image.texture);
    image.texture = -1;
    if (HasCurrentGlContext()) {
        DeleteNow(name);
        return;
    }
    std::lock_guard<std::mutex> hold(pendinglock);
    pending.push_back(name);
}

void DeletePendingTextures()
{
    if (!HasCurrentGlContext())
        return;
    std::vector<GLuint> names;
    {
        std::lock_guard<std::mutex> hold(pendinglock);
        // The queue is swapped out under the lock, so the GL delete runs without holding it.
        names.swap(pending);
    }
    if (!names.empty())
        glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
}

// Whatever is still queued after the flush is dropped without deletion, which happens when no
// context is current.
void EndPendingTextures()
{
    DeletePendingTextures();
    std::lock_guard<std::mutex> hold(pendinglock);
    pending.clear();
}

size_t PendingTextureCount()
{
    std::lock_guard<std::mutex> hold(pendinglock);
    return pending.size();
}

kstring LastTextureError()
{
    std::lock_guard<std::mutex> hold(errorlock);
    return lasterror;
}

// Does nothing without pixels or a current context. A picture larger than GL_MAX_TEXTURE_SIZE,
// once rounded up, is not uploaded.
void UploadImageTexture(kimage& image, uint8_t keep)
{
    if (!image.pixels || !HasCurrentGlContext())
        return;
    DeletePendingTextures();
    const int32_t width = image.width, height = image.height;
    const int32_t side = TextureSide(std::max(width, height));
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    if (limit > 0 && side > limit) {
        ReportTooLarge(side, limit);
        return;
    }
    // Within one image record the picture size never changes while a
    // texture exists (a new size makes a new record), so a texture of the
    // right side still has transparent padding around the picture.
    const bool reuse = image.texture != -1 && image.texwidth == side && image.texheight == side &&
                       glIsTexture(static_cast<GLuint>(image.texture));
    const pictureupload upload{width, height, side, side, image.pixels};
    if (reuse) {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(image.texture));
        WritePictureTexels(upload);
    } else {
        ReleaseImageTexture(image);
        image.texture = static_cast<int32_t>(MakePictureTexture(upload));
        image.texwidth = side;
        image.texheight = side;
    }
    EndPictureUpload(image, keep);
}

// The picture is cut to the texture's level-0 size if larger. Its pixel buffer is reallocated when
// missing or cut.
void DownloadImageTexture(kimage& image, uint8_t keep)
{
    if (image.texture == -1 || !HasCurrentGlContext())
        return;
    const GLuint name = static_cast<GLuint>(image.texture);
    glBindTexture(GL_TEXTURE_2D, name);
    GLint tw = 0, th = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    if (tw <= 0 || th <= 0) {
        glBindTexture(GL_TEXTURE_2D, 0);
        return;
    }
    const bool shrink = image.width > tw || image.height > th;
    if (shrink) {
        image.width = static_cast<uint16_t>(std::min<GLint>(image.width, tw));
        image.height = static_cast<uint16_t>(std::min<GLint>(image.height, th));
    }
    if (!image.pixels || shrink) {
        FreePixels(image.pixels);
        image.pixels = AllocatePixels(image.width, image.height);
    }
    if (tw == image.width && th == image.height) {
        ReadPictureTexels(image.pixels);
    } else {
        // A texture larger than the picture is read whole, then copied row by row with the
        // texture's width as stride. A 300x200 picture in a 512 texture copies 300 pixels from
        // offset y*512.
        std::vector<uint32_t> whole(static_cast<size_t>(tw) * static_cast<size_t>(th));
        ReadPictureTexels(whole.data());
        for (int y = 0; y < image.height; ++y)
            std::memcpy(&ImagePixel(image, 0, y), &whole[static_cast<size_t>(y) * static_cast<size_t>(tw)],
                        static_cast<size_t>(image.width) * sizeof(uint32_t));
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // With `keep` 0 the texture is released after reading. The picture is marked clean either way.
    if (!keep)
        ReleaseImageTexture(image);
    image.dirty = 0;
}
