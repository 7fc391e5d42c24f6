#pragma once
// The one GL set-up seam between the engine core and the back-ends. The
// core calls the presentation classes (camera, shader, sprites, GUI skin)
// directly; only the GL state set-up after the window opened differs by
// build: the fixed-function set-up by default, the GLSL programs in the GPU
// builds, which replace it here before the engine starts.

struct kenginehooks {
    void (*setupgl)();
};

// The hooks in force.
kenginehooks& EngineHooks();
