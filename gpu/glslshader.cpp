/*
 * Builds and drives the GL objects behind the GPU builds' shaders. glslobjects owns the shader and
 * program names for both glslshader and glsltextureshader, whose own DeleteObjects and Link add
 * steps around its delete and link. InitShaders compiles the quad sources into the engine-wide
 * glsltextureshader through CompileShaderPair, which also links it, and then fetches the uniform
 * locations. AddQuads fills fixed CPU arrays, and Flush copies the filled part into the two stream
 * buffers made by Link and draws it. Compile and link failures are printed, and their log is kept
 * under a lock for LastShaderLog.
 */
#include "glslshader.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "kcamera.h"
#include "ktexture.h"
#include "kwindow.h"

const char* const kQuadVertexSource =
    "#version 140\nin vec2 texcoords;\nin vec3 in_Vertex;\nsmooth out vec2 TexCoord;\nuniform mat4 MVP;\n"
    "void main(){\nTexCoord = texcoords+0.5;\ngl_Position = MVP*vec4(in_Vertex, 1.0);}";
const char* const kQuadFragmentSource =
    "#version 140\nsmooth in vec2 TexCoord;\nout vec4 FragColor;\nuniform sampler2D tex;\nvoid main(void){\n"
    "vec2 fcoords;\nfcoords.xy = TexCoord.xy/vec2(textureSize(tex, 0)).xy;\nFragColor = texture(tex, fcoords);\n"
    "if(FragColor.w == 0)\ndiscard;}";

namespace {

// Guards lastlog, which KeepLog writes and LastShaderLog copies out, so the two may run on
// different threads.
std::mutex loglock;
kstring lastlog;

// Keeps a failure's log and reports it on stderr: the program goes on
// drawing nothing textured, and this says why.
void KeepLog(const char* what, const std::string& log)
{
    std::fprintf(stderr, "%s: %s\n", what, log.empty() ? "(no log)" : log.c_str());
    std::lock_guard<std::mutex> hold(loglock);
    lastlog = kstring(log.c_str());
}

// The info log of a shader or program object.
std::string InfoLog(GLuint name, void (*getiv)(GLuint, GLenum, GLint*),
                    void (*getlog)(GLuint, GLsizei, GLsizei*, GLchar*))
{
    GLint length = 0;
    getiv(name, GL_INFO_LOG_LENGTH, &length);
    // GL's reported length counts the terminating NUL, so the buffer holds the whole text; a
    // length of 0 or less leaves it empty.
    std::string log(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0)
        getlog(name, length, nullptr, log.data());
    // Going through c_str cuts the copy at the first NUL, dropping the terminator GL wrote; for a
    // length of 12 the result holds 11 characters.
    return log.c_str();
}

std::string ShaderLog(GLuint name) { return InfoLog(name, glGetShaderiv, glGetShaderInfoLog); }
std::string ProgramLog(GLuint name) { return InfoLog(name, glGetProgramiv, glGetProgramInfoLog); }

// Flushes the current shader (its batch is drawn before another program
// takes over) when there is one.
void FlushCurrent()
{
    if (shader* active = CurrentShader())
        active->Flush();
}

// Attribute and output locations only take effect at link time, so this runs as LinkProgram's
// beforelink hook, between attaching and linking.
void BindQuadNames(uint32_t program)
{
    glBindFragDataLocation(program, 0, "FragColor");
    glBindAttribLocation(program, 0, "in_Vertex");
    glBindAttribLocation(program, 1, "texcoords");
}

}  // namespace

kstring LastShaderLog()
{
    std::lock_guard<std::mutex> hold(loglock);
    return lastlog;
}

// ---- GL objects -----------------------------------------------------------

void glslobjects::DeleteShaderObjects(uint8_t mask)
{
    // Without a context the names are still reset to -1, so a later link starts from nothing
    // instead of using names of a lost context.
    const bool gl = HasCurrentGlContext();
    // The bit must be set in both the mask and flags; an object that exists but whose flag is
    // clear is left alone.
    if ((mask & flags & ProgramBit) && program != -1) {
        if (gl)
            glDeleteProgram(static_cast<GLuint>(program));
        program = -1;
    }
    int32_t* names[3] = {&vertexshader, &fragmentshader, &thirdshader};
    const uint8_t bits[3] = {VertexBit, FragmentBit, ThirdBit};
    for (int i = 0; i < 3; ++i)
        if ((mask & flags & bits[i]) && *names[i] != -1) {
            if (gl)
                glDeleteShader(static_cast<GLuint>(*names[i]));
            *names[i] = -1;
        }
}

void glslobjects::DeleteAll()
{
    DeleteShaderObjects(ProgramBit | VertexBit | FragmentBit | ThirdBit);
}

int32_t glslobjects::LinkProgram(void (*beforelink)(uint32_t program))
{
    if (!HasCurrentGlContext())
        return program = -1;
    const GLuint made = glCreateProgram();
    // Only the stages that exist are attached; the program name from glCreateProgram is kept only
    // if the link succeeds.
    for (int32_t name : {vertexshader, fragmentshader, thirdshader})
        if (name != -1)
            glAttachShader(made, static_cast<GLuint>(name));
    if (beforelink)
        beforelink(made);
    glLinkProgram(made);
    GLint status = 0;
    glGetProgramiv(made, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        KeepLog("GLSL program does not link", ProgramLog(made));
        glDeleteProgram(made);  // a failed link leaves nothing behind
        flags &= static_cast<uint8_t>(~ProgramBit);
        return program = -1;
    }
    program = static_cast<int32_t>(made);
    flags |= ProgramBit;
    return program;
}

// Rebuilds flags from the names alone, so it agrees with the objects after any mix of compiles,
// links and deletes.
uint8_t glslobjects::FlagsFromObjects() const
{
    return static_cast<uint8_t>((vertexshader != -1 ? VertexBit : 0) | (fragmentshader != -1 ? FragmentBit : 0) |
                                (thirdshader != -1 ? ThirdBit : 0) | (program != -1 ? ProgramBit : 0));
}

int32_t CompileShaderStage(uint32_t type, const kstring& source)
{
    if (!HasCurrentGlContext())
        return -1;
    const GLuint name = glCreateShader(type);
    if (name == 0)
        return -1;
    const GLchar* text = source.c_str();
    // The length is passed explicitly, so GL reads exactly the bytes up to the first NUL of the
    // kstring.
    const GLint length = static_cast<GLint>(std::strlen(text));
    glShaderSource(name, 1, &text, &length);
    glCompileShader(name);
    GLint status = 0;
    glGetShaderiv(name, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        KeepLog("GLSL stage does not compile", ShaderLog(name));
        glDeleteShader(name);  // a failed compile leaves nothing behind
        return -1;
    }
    return static_cast<int32_t>(name);
}

// ---- glslshader -------------------------------------------------------------

glslshader::~glslshader()
{
    DeleteAll();
}

void glslshader::MakeCurrent()
{
    // The previous shader's batch is drawn before glUseProgram switches programs, so those quads
    // still go through the program they were queued for.
    FlushCurrent();
    if (program != -1 && HasCurrentGlContext())
        glUseProgram(static_cast<GLuint>(program));
    shader::MakeCurrent();
    if (const kcamera* camera = kcamera::Current())
        LoadCamera(*camera);
}

void glslshader::DeleteObjects(uint8_t mask)
{
    DeleteShaderObjects(mask);
}

int32_t glslshader::Link()
{
    // Shader objects are deleted only after a successful link; on failure they stay for another
    // attempt or for DeleteAll.
    if (LinkProgram(nullptr) != -1)
        DeleteObjects(VertexBit | FragmentBit | ThirdBit);
    return program;
}

// ---- glsltextureshader --------------------------------------------------------

glsltextureshader& EngineTextureShader()
{
    // Built on first call and destroyed at program exit, possibly after the context is gone; that
    // is why every GL step here first checks HasCurrentGlContext.
    static glsltextureshader instance;
    return instance;
}

glsltextureshader::~glsltextureshader()
{
    // DeleteObjects also releases the buffers and attributes; DeleteAll then finds the names
    // already -1 and deletes nothing twice.
    DeleteObjects(255);
    DeleteAll();
}

void glsltextureshader::Flush()
{
    // batchindex is the index of the last waiting quad, so 3 quads give n = 3: 3 × 72 bytes of
    // positions (6 vertices × 3 floats × 4 bytes), 3 × 48 bytes of texcoords (6 × 2 × 4) and 18
    // vertices drawn.
    const int32_t n = batchindex + 1;
    if (batchtexture != -1 && program != -1 && positionbuffer != static_cast<uint32_t>(-1) &&
        HasCurrentGlContext()) {
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(batchtexture));
        glBindBuffer(GL_ARRAY_BUFFER, positionbuffer);
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(n) * 72, positions);
        glBindBuffer(GL_ARRAY_BUFFER, texcoordbuffer);
        glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(n) * 48, batchtexcoords);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDrawArrays(GL_TRIANGLES, 0, n * 6);
        glBindTexture(GL_TEXTURE_2D, 0);
        ++batchesdrawn;
        lastbatchquads = static_cast<uint32_t>(n);
    }
    // The batch is emptied even when nothing could be drawn, for example without a context, so
    // those quads are dropped instead of being drawn later under another camera.
    batchtexture = -1;
    batchindex = 0;
}

void glsltextureshader::LoadCamera(const kcamera& camera)
{
    // Waiting quads were placed for the camera in force until now.
    Flush();
    if (program == -1 || !HasCurrentGlContext())
        return;
    // The matrix goes to the program in use; MakeCurrent calls this right after its glUseProgram.
    glUniformMatrix4fv(mvplocation, 1, GL_FALSE, camera.viewprojection.data);
}

void glsltextureshader::MakeCurrent()
{
    FlushCurrent();
    const bool gl = HasCurrentGlContext();
    if (program != -1 && gl) {
        glUseProgram(static_cast<GLuint>(program));
        // Unit 0 matches the glActiveTexture(GL_TEXTURE0) set by InitShaders and the glBindTexture
        // in Flush.
        glUniform1i(texlocation, 0);
    }
    // Whatever was waiting in this shader's arrays is discarded, and the new batch starts empty.
    batchtexture = -1;
    batchindex = 0;
    shader::MakeCurrent();
    if (const kcamera* camera = kcamera::Current())
        LoadCamera(*camera);
}

bool glsltextureshader::AddQuads(int32_t texture, const float (*texels)[2], const vect3r* vertices,
                                 uint16_t count)
{
    if (CurrentShader() != this)
        MakeCurrent();
    // Textures released off the GL thread are deleted now: draw a batch
    // that may refer to one of them first.
    if (PendingTextureCount() != 0) {
        Flush();
        DeletePendingTextures();
    }
    if (!vertices || !texels)
        return true;
    // Splits each quad's four corners into the triangles 0-1-2 and 3-0-2, six vertices per quad,
    // as glDrawArrays(GL_TRIANGLES) needs.
    static constexpr int kOrder[6] = {0, 1, 2, 3, 0, 2};
    // Trace for texture 5 on an empty batch: the first quad flushes nothing and sets index 0; each
    // later quad of texture 5 raises the index; after index 255 the next quad flushes 256 quads
    // and restarts at 0; a quad of another texture flushes and starts a new batch.
    for (uint16_t q = 0; q < count; ++q) {
        if (texture != batchtexture)
            Flush();
        if (batchtexture == -1) {
            batchtexture = texture;
            batchindex = 0;
        } else if (batchindex < kBatchQuads - 1) {
            ++batchindex;
        } else {
            Flush();
            batchtexture = texture;
        }
        // Each quad takes four consecutive entries of both vertices and texels, so both arrays
        // must hold 4 × count entries.
        const vect3r* v = vertices + 4 * q;
        const float(*t)[2] = texels + 4 * q;
        for (int k = 0; k < 6; ++k) {
            const int c = kOrder[k];
            positions[batchindex][k][0] = v[c].x;
            positions[batchindex][k][1] = v[c].y;
            positions[batchindex][k][2] = v[c].z;
            batchtexcoords[batchindex][k][0] = t[c][0];
            batchtexcoords[batchindex][k][1] = t[c][1];
        }
    }
    // Always true, including when the pointers are null and nothing was added.
    return true;
}

void glsltextureshader::DeleteObjects(uint8_t mask)
{
    // The GL releases need a context; the field resets below run either way, so a later Link makes
    // fresh buffers.
    if ((mask & flags & ProgramBit) && program != -1 && HasCurrentGlContext()) {
        const GLuint buffers[2] = {positionbuffer, texcoordbuffer};
        for (GLuint attribute = 0; attribute < 2; ++attribute) {
            if (buffers[attribute] == static_cast<uint32_t>(-1))
                continue;
            glBindBuffer(GL_ARRAY_BUFFER, buffers[attribute]);
            // The attribute index equals the buffer's slot: 0 for positions, 1 for texcoords, as
            // Link set them.
            glDisableVertexAttribArray(attribute);
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        for (GLuint buffer : buffers)
            if (buffer != static_cast<uint32_t>(-1))
                glDeleteBuffers(1, &buffer);
        for (int32_t name : {vertexshader, fragmentshader, thirdshader})
            if (name != -1)
                glDetachShader(static_cast<GLuint>(program), static_cast<GLuint>(name));
        // Leaves no deleted program in use when this shader is current.
        if (CurrentShader() == this)
            glUseProgram(0);
    }
    if ((mask & flags & ProgramBit) && program != -1) {
        positionbuffer = texcoordbuffer = static_cast<uint32_t>(-1);
        texlocation = mvplocation = -1;
        batchtexture = -1;
        batchindex = 0;
    }
    // The program and shader objects are deleted last, after they have been detached.
    DeleteShaderObjects(mask);
}

int32_t glsltextureshader::Link()
{
    // On a failed link no buffers are made, and the blend state is left untouched.
    if (LinkProgram(BindQuadNames) == -1)
        return -1;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glGenBuffers(1, &positionbuffer);
    glBindBuffer(GL_ARRAY_BUFFER, positionbuffer);
    // Space for a full batch: 256 × 6 × 3 floats = 18432 bytes; the texcoord buffer below takes
    // 256 × 6 × 2 floats = 12288 bytes. Flush only updates the front part of each.
    glBufferData(GL_ARRAY_BUFFER, sizeof positions, nullptr, GL_STREAM_DRAW);
    glEnableClientState(GL_VERTEX_ARRAY);
    // glVertexAttribPointer records the buffer bound at that moment, so each buffer is bound just
    // before its attribute is set.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(0);
    glGenBuffers(1, &texcoordbuffer);
    glBindBuffer(GL_ARRAY_BUFFER, texcoordbuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof batchtexcoords, nullptr, GL_STREAM_DRAW);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glEnableVertexAttribArray(1);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    const GLenum back = GL_BACK;
    glDrawBuffers(1, &back);
    return program;
}

uint8_t CompileShaderPair(const kstring& vertexsource, const kstring& fragmentsource)
{
    glsltextureshader& s = EngineTextureShader();
    // The ThirdBit is not in the mask; the third stage is never made here.
    s.DeleteObjects(glslobjects::ProgramBit | glslobjects::VertexBit | glslobjects::FragmentBit);
    s.vertexshader = CompileShaderStage(GL_VERTEX_SHADER, vertexsource);
    s.fragmentshader = CompileShaderStage(GL_FRAGMENT_SHADER, fragmentsource);
    // Flags are set before Link so that a later DeleteObjects finds these shader objects; the
    // second call adds the program's bit once the link has succeeded.
    s.flags = s.FlagsFromObjects();
    s.Link();
    s.flags = s.FlagsFromObjects();
    return s.flags;
}

void InitShaders()
{
    if (!HasCurrentGlContext())
        return;
    CompileShaderPair(kstring(kQuadVertexSource), kstring(kQuadFragmentSource));
    glsltextureshader& s = EngineTextureShader();
    if (s.program == -1)
        return;
    // The locations are fetched only here. Replacing a linked program through CompileShaderPair
    // alone leaves them at -1 after DeleteObjects, and GL ignores uniform calls at location -1.
    s.mvplocation = glGetUniformLocation(static_cast<GLuint>(s.program), "MVP");
    s.texlocation = glGetUniformLocation(static_cast<GLuint>(s.program), "tex");
    glDrawBuffer(GL_BACK);
    glActiveTexture(GL_TEXTURE0);
}
