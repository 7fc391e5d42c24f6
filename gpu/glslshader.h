#pragma once
// The GLSL forms of the engine's shaders, drawn by the GPU builds instead of
// fixed-function OpenGL. glslshader is the plain program holder;
// glsltextureshader draws every textured quad of the engine through one
// GLSL 1.40 program, batching up to 256 quads of one texture and drawing
// them with one glDrawArrays from two stream buffers.
//
// Texture coordinates travel in texels: the vertex shader moves them to the
// texel centre (+0.5) and the fragment shader divides by the texture's
// size, so textures keep their picture's own size. Fragments whose alpha is
// exactly 0 are discarded, as the fixed-function alpha test does.
//
// Nothing is drawn until the batch is flushed: by a change of texture, a
// full batch, another shader made current, a new camera, a texture of the
// batch being deleted, or the end of the engine's draw pass.
#include <cstdint>

#include "kshader.h"
#include "kstring.h"

// The GL objects of one GLSL program and the operations on them that both
// shader forms share. Names are -1 when the object does not exist.
struct glslobjects {
    // Bits of flags: which objects exist.
    static constexpr uint8_t VertexBit = 1, FragmentBit = 2, ThirdBit = 4, ProgramBit = 8;

    uint8_t flags = 0;
    int32_t vertexshader = -1;
    int32_t fragmentshader = -1;
    int32_t thirdshader = -1;  // a third stage: never made, kept for the layout
    int32_t program = -1;

    // Deletes each object whose bit is in mask and in flags (program 8,
    // shader objects 1, 2, 4); its name becomes -1.
    void DeleteShaderObjects(uint8_t mask);
    // The program when flag 8 is set, then each shader object whose flag
    // is set (each only when it exists).
    void DeleteAll();
    // Creates a program from the existing shader objects, lets `beforelink`
    // bind names, links. A program that does not link is deleted (program
    // -1, flag 8 cleared); returns the program.
    int32_t LinkProgram(void (*beforelink)(uint32_t program));
    // The flags from the objects that exist.
    uint8_t FlagsFromObjects() const;
};

class glslshader : public shader, public glslobjects {
public:
    glslshader() = default;
    ~glslshader() override;
    // Flushes the current shader, uses the program when it exists, becomes
    // current and loads the current camera.
    void MakeCurrent() override;
    virtual void DeleteObjects(uint8_t mask);
    // Links the shader objects; after a link the objects are deleted.
    virtual int32_t Link();
};

class glsltextureshader : public textureshader, public glslobjects {
public:
    static constexpr int kBatchQuads = 256;

    int32_t batchtexture = -1;  // texture of the waiting quads, -1 when empty
    int32_t batchindex = 0;     // index of the last waiting quad
    int32_t texlocation = -1;   // sampler uniform "tex"
    int32_t mvplocation = -1;   // matrix uniform "MVP"
    uint32_t positionbuffer = static_cast<uint32_t>(-1);
    uint32_t texcoordbuffer = static_cast<uint32_t>(-1);
    float positions[kBatchQuads][6][3] = {};
    float batchtexcoords[kBatchQuads][6][2] = {};

    // Counts of what Flush drew, for diagnostics and tests.
    uint32_t batchesdrawn = 0;
    uint32_t lastbatchquads = 0;

    glsltextureshader() = default;
    ~glsltextureshader() override;

    // Draws and empties the batch.
    void Flush() override;
    // Draws the waiting quads (they belong to the previous camera), then
    // sets "MVP" from the camera's viewprojection.
    void LoadCamera(const kcamera& camera) override;
    // As glslshader's, and sets "tex" to unit 0 and empties the batch.
    void MakeCurrent() override;
    bool AddQuads(int32_t texture, const float (*texels)[2], const vect3r* vertices, uint16_t count) override;

    // Also releases the buffers and the vertex attributes with the program.
    virtual void DeleteObjects(uint8_t mask);
    // Binds "FragColor", "in_Vertex" (0) and "texcoords" (1), links, turns
    // blending on and makes the two batch buffers. The shader objects stay.
    virtual int32_t Link();

    // Whether the batch refers to the texture (it must be drawn before the
    // texture is deleted).
    bool Uses(int32_t texture) const { return batchtexture != -1 && batchtexture == texture; }
};

// The program sources.
extern const char* const kQuadVertexSource;
extern const char* const kQuadFragmentSource;

// The engine-wide textureshader of the GPU builds (no GL objects until
// InitShaders).
glsltextureshader& EngineTextureShader();

// Compiles one stage; the shader name, or -1 (and nothing left behind)
// when it does not compile.
int32_t CompileShaderStage(uint32_t type, const kstring& source);
// Compiles both stages into the engine-wide textureshader (replacing its
// program and shader objects) and links; returns its flags.
uint8_t CompileShaderPair(const kstring& vertexsource, const kstring& fragmentsource);
// Builds the engine-wide program and sets the draw state. Needs a current
// GL context (does nothing without one).
void InitShaders();

// The compile or link log of the last failure ("" when none failed).
kstring LastShaderLog();
