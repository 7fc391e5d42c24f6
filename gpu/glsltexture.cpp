#include "glsltexture.h"

#include <GL/glew.h>

#include "glslshader.h"
#include "kimage.h"
#include "kpicturetexture.h"
#include "ktexture.h"
#include "ktexturehooks.h"
#include "kwindow.h"

namespace {

void HookUpload(kimage& image, uint8_t keep) { UploadPictureTexture(image, keep); }
void HookDownload(kimage& image, uint8_t keep) { DownloadPictureTexture(image, keep); }
void HookDelete(kimage& image) { DeletePictureTexture(image); }

}  // namespace

void InstallGpuTextureHooks()
{
    ktexturehooks& hooks = TextureHooks();
    hooks.upload = HookUpload;
    hooks.download = HookDownload;
    hooks.deletetexture = HookDelete;
}

void DeletePictureTexture(kimage& image)
{
    if (image.texture == -1)
        return;
    glsltextureshader& batch = EngineTextureShader();
    if (batch.Uses(image.texture) && HasCurrentGlContext())
        batch.Flush();
    // Deleted now on the GL thread, queued from any other.
    ReleaseImageTexture(image);
}

void UploadPictureTexture(kimage& image, uint8_t keep)
{
    if (!image.pixels || !HasCurrentGlContext())
        return;
    DeletePictureTexture(image);
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    if (image.width > limit || image.height > limit) {
        image.dirty = 0;  // not retried every frame
        return;
    }
    GLint unpack = 0;  // the pixels come from memory, not from a bound buffer
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack);
    if (unpack)
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    const GLuint name = MakePictureTexture({image.width, image.height, image.width, image.height, image.pixels});
    if (unpack)
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpack));
    image.texture = static_cast<int32_t>(name);
    image.texwidth = image.width;
    image.texheight = image.height;
    EndPictureUpload(image, keep);
}

void DownloadPictureTexture(kimage& image, uint8_t keep)
{
    if (image.texture == -1 || !HasCurrentGlContext())
        return;
    if (!image.pixels)
        image.pixels = AllocatePixels(image.width, image.height);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(image.texture));
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    GLint pack = 0;  // the pixels go to memory, not into a bound buffer
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack);
    if (pack)
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels);
    if (pack)
        glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack));
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!keep)
        DeletePictureTexture(image);
    image.dirty = 0;
}
