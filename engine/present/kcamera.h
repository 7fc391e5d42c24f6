#pragma once
// The view and projection of one scene container, and the way back from a
// window pixel to a world point. Matrices are 4 x 4, column-major (the
// order glLoadMatrixf takes). Whoever writes view, projection or their
// inverses keeps each inverse consistent and calls UpdateProducts.
#include <cstdint>

#include "kitem.h"
#include "kmatrix.h"
#include "rect2r.h"
#include "vect3r.h"

class kwindow;

class kcamera : public kitem {
public:
    kwindow* window = nullptr;  // its size scales Unproject; null until set
    kmatrix view{4, 4, 1};                   // world to eye
    kmatrix inverseview{4, 4, 1};
    kmatrix projection{4, 4, 1};             // eye to clip space
    kmatrix inverseprojection{4, 4, 1};
    kmatrix viewprojection{4, 4, 1};         // projection x view
    kmatrix inverseviewprojection{4, 4, 1};  // inverseview x inverseprojection
    // Scissor box in window pixels, origin at the lower left; height 0
    // means no scissoring.
    rect2r viewport;

    kcamera() = default;
    ~kcamera() override;

    void UpdateProducts();
    // Becomes the current camera, hands its matrices to the current shader
    // and sets scissoring from the viewport.
    void MakeCurrent();

    // The current camera, null until one is made current.
    static kcamera* Current();
    static void ClearCurrent();

    // Window pixel (x, y), y downward from the top edge, to a world point on
    // the near plane, through the current camera (no division by w).
    // (0, 0, 0) without a current camera, without its window or for a
    // window of no size.
    static vect3r Unproject(float x, float y);
    // viewprojection x (x, y, z, 1), a 4 x 1 column, undivided.
    static kmatrix Project(const vect3r& point, const kcamera& camera);

    // Four matrix records: projection, its inverse, view, its inverse.
    // Read takes them only when all four are 4 x 4 records and then updates
    // the products; otherwise it answers -1 and the camera is left as it was.
    int32_t Store(kstream& stream, uint8_t flags) const override;
    int32_t Read(kstream& stream, int32_t available, uint8_t flags) override;
};

// Makes `camera` the pixel camera of `window`, as the programs' root
// container and the drawing tests use it: one world unit per window pixel,
// the origin at the window's lower left corner, y upward, the eye at
// z = 150 looking down -z, depths 0 to 300 in front of it. False, with the
// projection released, for a window of no size.
bool MakePixelCamera(kcamera& camera, kwindow& window);
