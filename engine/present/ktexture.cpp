#include "ktexture.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "kimage.h"
#include "ktexturehooks.h"
#include "kwindow.h"

namespace {

std::mutex pendinglock;
std::vector<GLuint> pending;  // names released off the context's thread

std::mutex errorlock;
kstring lasterror;
bool reportedtoolarge = false;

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

void SetTextureParameters()
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
}

// A new side x side texture, transparent black outside the picture's
// width x height corner (the corner itself is filled by the caller).
GLuint MakePaddedTexture(int32_t side, int32_t width, int32_t height)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    SetTextureParameters();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Storage made without data is undefined: clear the padding explicitly.
    const size_t right = static_cast<size_t>(side - width) * static_cast<size_t>(height);
    const size_t below = static_cast<size_t>(side) * static_cast<size_t>(side - height);
    if (right || below) {
        std::vector<uint32_t> zeros(std::max(right, below), 0u);
        if (right)
            glTexSubImage2D(GL_TEXTURE_2D, 0, width, 0, side - width, height, GL_RGBA, GL_UNSIGNED_BYTE,
                            zeros.data());
        if (below)
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, height, side, side - height, GL_RGBA, GL_UNSIGNED_BYTE,
                            zeros.data());
    }
    return name;
}

void DeleteNow(GLuint name)
{
    glDeleteTextures(1, &name);
}

void HookDelete(kimage& image) { ReleaseImageTexture(image); }
void HookDownload(kimage& image, uint8_t keep) { DownloadImageTexture(image, keep); }
void HookUpload(kimage& image, uint8_t keep) { UploadImageTexture(image, keep); }

}  // namespace

void InstallTextureHooks()
{
    ktexturehooks& hooks = TextureHooks();
    hooks.deletetexture = HookDelete;
    hooks.download = HookDownload;
    hooks.upload = HookUpload;
}

int32_t TextureSide(int32_t n)
{
    int32_t side = 1;
    while (side < n && side < (1 << 30))
        side <<= 1;
    return side;
}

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
        names.swap(pending);
    }
    if (!names.empty())
        glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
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
    if (reuse) {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(image.texture));
    } else {
        ReleaseImageTexture(image);
        image.texture = static_cast<int32_t>(MakePaddedTexture(side, width, height));
        image.texwidth = side;
        image.texheight = side;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!keep) {
        FreePixels(image.pixels);
        image.pixels = nullptr;
    }
    image.dirty = 0;
}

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
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (tw == image.width && th == image.height) {
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels);
    } else {
        std::vector<uint32_t> whole(static_cast<size_t>(tw) * static_cast<size_t>(th));
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, whole.data());
        for (int y = 0; y < image.height; ++y)
            std::memcpy(&ImagePixel(image, 0, y), &whole[static_cast<size_t>(y) * static_cast<size_t>(tw)],
                        static_cast<size_t>(image.width) * sizeof(uint32_t));
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!keep)
        ReleaseImageTexture(image);
    image.dirty = 0;
}
