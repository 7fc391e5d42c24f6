#pragma once
// The objects that receive a camera's matrices and draw textured quads.
// The CPU builds drive fixed-function OpenGL through the bodies here; the
// GLSL forms derive from these classes and override the virtual operations
// (keeping their meaning) and add their own.
//
// Two engine-wide pointers tie cameras and shaders together: the current
// camera (kcamera.h) and the current shader. Both start null and change
// only through the MakeCurrent operations.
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
};

// The current shader, null until one is made current. Clearing it is for
// the teardown of whoever owns the shader (and for tests).
shader* CurrentShader();
void ClearCurrentShader();

// The engine's one static textureshader: the shader of every draw that
// names none.
textureshader& DefaultTextureShader();
