#pragma once
// The GL set-up of the GPU builds, hooked into the engine: once the window
// has its context, kcore calls the setupgl hook, which here builds the GLSL
// program, makes the engine-wide GLSL textureshader the default shader of
// every sprite draw and puts the GPU texture bodies in place. The end of
// each draw pass flushes the current shader's batch.

// The setupgl hook's body. Needs a current GL context.
void SetupGpuGl();

// Sets the engine hooks of the GPU builds (setupgl). A GPU
// program calls it before kcore opens the window.
void InstallGpuGlHooks();
