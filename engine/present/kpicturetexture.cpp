/*
 * Creates and fills the GL texture of a picture. MakePictureTexture generates a texture, binds it,
 * sets repeat wrapping and linear filters, and either uploads the picture whole when it fills the
 * texture, or allocates texwidth x texheight without data, zeroes the padding and writes the
 * picture into the corner. The texture stays bound until EndPictureUpload unbinds it and frees the
 * host pixels unless keep is set. ReadPictureTexels reads level 0 back with the pack buffer
 * unbound, pixelbufferbinding restoring the caller's binding afterwards.
 */
#include "kpicturetexture.h"

#include <GL/glew.h>

#include <algorithm>
#include <vector>

#include "kimage.h"

namespace {

// Rows of tightly packed RGBA pixels.
void SetUnpackLayout()
{
    // RGBA bytes make every row 4 * width bytes, so alignment 4 adds no row padding; row length 0
    // takes rows as wide as the upload.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Storage made without data is undefined: the padding right of and below
// the picture is cleared explicitly.
void ClearPadding(const pictureupload& u)
{
    const size_t right = static_cast<size_t>(u.texwidth - u.width) * static_cast<size_t>(u.height);
    const size_t below = static_cast<size_t>(u.texwidth) * static_cast<size_t>(u.texheight - u.height);
    if (!right && !below)
        return;
    // One zero buffer the size of the larger region serves both: a 100 x 60 picture in 128 x 64
    // needs 28 * 60 = 1680 words right and 128 * 4 = 512 below, so 1680.
    std::vector<uint32_t> zeros(std::max(right, below), 0u);
    if (right)
        glTexSubImage2D(GL_TEXTURE_2D, 0, u.width, 0, u.texwidth - u.width, u.height, GL_RGBA, GL_UNSIGNED_BYTE,
                        zeros.data());
    if (below)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, u.height, u.texwidth, u.texheight - u.height, GL_RGBA,
                        GL_UNSIGNED_BYTE, zeros.data());
}

}  // namespace

void SetPictureTextureParameters()
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
}

uint32_t MakePictureTexture(const pictureupload& upload)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    SetPictureTextureParameters();
    SetUnpackLayout();
    if (upload.texwidth == upload.width && upload.texheight == upload.height) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, upload.width, upload.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     upload.pixels);
        return name;
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, upload.texwidth, upload.texheight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    ClearPadding(upload);
    WritePictureTexels(upload);
    return name;
}

void WritePictureTexels(const pictureupload& upload)
{
    SetUnpackLayout();
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, upload.width, upload.height, GL_RGBA, GL_UNSIGNED_BYTE,
                    upload.pixels);
}

void EndPictureUpload(kimage& image, uint8_t keep)
{
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!keep) {
        FreePixels(image.pixels);
        image.pixels = nullptr;
    }
    image.dirty = 0;
}

void ReadPictureTexels(void* texels)
{
    pixelbufferbinding keep(GL_PIXEL_PACK_BUFFER);
    // With no pack buffer bound, texels is taken as a host pointer.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
}

pixelbufferbinding::pixelbufferbinding(uint32_t bindingtarget) : target(bindingtarget)
{
    const GLenum query =
        target == GL_PIXEL_PACK_BUFFER ? GL_PIXEL_PACK_BUFFER_BINDING : GL_PIXEL_UNPACK_BUFFER_BINDING;
    GLint name = 0;
    glGetIntegerv(query, &name);
    previous = name;
}

pixelbufferbinding::~pixelbufferbinding()
{
    const GLuint name = static_cast<GLuint>(previous);
    glBindBuffer(target, name != 0 && glIsBuffer(name) ? name : 0);
}
