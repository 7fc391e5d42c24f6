#pragma once
// The objects that receive a camera's matrices and draw textured quads.
// The CPU builds drive fixed-function OpenGL through the bodies here; the
// GLSL forms derive from these classes and override the virtual operations
// (keeping their meaning) and add their own.
//
// Two engine-wide pointers tie cameras and shaders together: the current
// camera (kcamera.h) and the current shader. Both start null and change
// only through the MakeCurrent operations.
#include <cstdint>

#include "vect3r.h"

class kcamera;

class shader {
public:
    shader() = default;
    shader(const shader&) = delete;
    shader& operator=(const shader&) = delete;

    // Sends batched drawing to GL; the fixed-function form draws at once.
    virtual void Flush();
    // Takes the camera's matrices; the base form ignores them.
    virtual void LoadCamera(const kcamera& camera);
    virtual ~shader();
    // Becomes the current shader. Derived forms load the current camera too.
    virtual void MakeCurrent();
};

// The textured-quad shader of every sprite draw. The CPU form loads the
// camera's projection and view into GL's two matrix stacks and holds the
// texture coordinates of one quad, one (s, t) pair per vertex, which
// DrawTexturedQuad writes and DrawTextureQuads reads.
class textureshader : public shader {
public:
    float texcoords[4][2] = {};

    void LoadCamera(const kcamera& camera) override;
    // Becomes current, then loads the current camera when there is one.
    void MakeCurrent() override;
    // Takes count quads (four (s, t) pairs in texels and four vertices
    // each) into a batch that Flush draws. Answers false when this form
    // draws at once instead (the fixed-function one): the caller draws.
    virtual bool AddQuads(int32_t texture, const float (*texels)[2], const vect3r* vertices, uint16_t count);
};

// The current shader, null until one is made current. Clearing it is for
// the teardown of whoever owns the shader (and for tests).
shader* CurrentShader();
void ClearCurrentShader();

// The engine's one static textureshader: the shader of every draw that
// names none. A build with its own textureshader form puts it in place
// (null goes back to the static one).
textureshader& DefaultTextureShader();
void SetDefaultTextureShader(textureshader* replacement);
