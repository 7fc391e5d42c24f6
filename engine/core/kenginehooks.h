#pragma once
// Seams between the engine core and the presentation layer. The core
// (containers, the input state, kcore) needs a camera per scene container,
// the current camera's unprojection, the current shader's flush, the GUI
// skin and the GL state set-up, all of which live in engine/present or in
// the GPU back-end. The presentation code fills these hooks once; the core
// calls them when they are set and does without them otherwise, so scenes
// and the frame step work headless.

#include <cstdint>

#include "vect3r.h"

class kitem;

struct kenginehooks {
    // A new camera item for a scene container (owned by the container,
    // which deletes it); null: the container has no camera.
    kitem* (*createcamera)() = nullptr;
    // Makes the camera current before its container draws.
    void (*makecameracurrent)(kitem* camera) = nullptr;
    // The camera depth of a world point (z of the camera's projection).
    float (*cameradepth)(kitem* camera, const vect3r& point) = nullptr;
    // The world point under window pixel (x, y), y counted down from the
    // top edge, through the current camera; false when there is none.
    bool (*unproject)(int32_t x, int32_t y, vect3r& point) = nullptr;
    // Prepares a sprite resource read from a container's record (uploads
    // its texture).
    void (*preparesprite)(kitem* sprite) = nullptr;
    // Flushes the current shader at the end of a draw pass.
    void (*flushshader)() = nullptr;
    // A new GUI skin item for the kcore, which holds one reference on it.
    kitem* (*createguiskin)() = nullptr;
    // Sets up the GL state after the window opened. Defaults to the
    // fixed-function set-up; the GPU builds put their shader set-up here.
    void (*setupgl)();
};

// The hooks in force.
kenginehooks& EngineHooks();
