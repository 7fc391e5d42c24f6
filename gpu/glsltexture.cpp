/*
 * Supplies the GPU builds' texture hook bodies: upload makes a picture-sized GL texture from an
 * image's pixels, download reads it back, and delete releases it. Every path that deletes a
 * texture goes through DeletePictureTexture, which first draws a waiting quad batch that still
 * names that texture.
 */
#include "glsltexture.h"

#include <GL/glew.h>

#include "glslshader.h"
#include "kimage.h"
#include "kpicturetexture.h"
#include "ktexture.h"
#include "ktexturehooks.h"
#include "kwindow.h"

void InstallGpuTextureHooks()
{
    ktexturehooks& hooks = TextureHooks();
    hooks.upload = UploadPictureTexture;
    hooks.download = DownloadPictureTexture;
    hooks.deletetexture = DeletePictureTexture;
}

void DeletePictureTexture(kimage& image)
{
    if (image.texture == -1)
        return;
    glsltextureshader& batch = EngineTextureShader();
    // The batch holds only the texture's name; drawing it after release would sample a deleted or
    // reused name.
    if (batch.Uses(image.texture) && HasCurrentGlContext())
        batch.Flush();
    // Deleted now on the GL thread, queued from any other.
    ReleaseImageTexture(image);
}

void UploadPictureTexture(kimage& image, uint8_t keep)
{
    if (!image.pixels || !HasCurrentGlContext())
        return;
    // The old texture goes first, so a rejected oversize picture ends with no texture.
    DeletePictureTexture(image);
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    if (image.width > limit || image.height > limit) {
        image.dirty = 0;  // not retried every frame
        return;
    }
    GLuint name = 0;
    {
        // This keep shadows the parameter only inside the block; EndPictureUpload below gets the
        // parameter.
        pixelbufferbinding keep(GL_PIXEL_UNPACK_BUFFER);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);  // the pixels come from memory, not from a bound buffer
        name = MakePictureTexture({image.width, image.height, image.width, image.height, image.pixels});
    }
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
    ReadPictureTexels(image.pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The pixels read back stay in the image either way; only the texture goes.
    if (!keep)
        DeletePictureTexture(image);
    image.dirty = 0;
}
