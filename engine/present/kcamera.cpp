/*
 * Keeps one current camera in a file-level pointer: MakeCurrent sets it, hands the matrices to the
 * current shader and sets scissoring, and the destructor clears it when that camera goes away.
 * Unproject and Project work through the cached products, which UpdateProducts rebuilds after the
 * matrices change, including in Read and MakePixelCamera. Store and Read move only the four base
 * matrices, never the products.
 */
#include "kcamera.h"

#include <GL/glew.h>

#include <cmath>

#include "kshader.h"
#include "kwindow.h"

namespace {
kcamera* current = nullptr;

bool IsFourByFour(const kmatrix& m) { return m.rows == 4 && m.cols == 4 && m.data; }
}  // namespace

kcamera::~kcamera()
{
    // So Current never answers with a destroyed camera.
    if (current == this)
        current = nullptr;
}

kcamera* kcamera::Current() { return current; }
void kcamera::ClearCurrent() { current = nullptr; }

void kcamera::UpdateProducts()
{
    viewprojection = kmatrix::Product(projection, view);
    // The inverse of projection x view is the product of the two inverses in reverse order.
    inverseviewprojection = kmatrix::Product(inverseview, inverseprojection);
}

void kcamera::MakeCurrent()
{
    current = this;
    if (shader* active = CurrentShader())
        active->LoadCamera(*this);
    // Without a GL context only the current pointer and the shader are updated.
    if (!HasCurrentGlContext())
        return;
    if (viewport.height != 0) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(static_cast<GLint>(std::trunc(viewport.position.x)),
                  static_cast<GLint>(std::trunc(viewport.position.y)), viewport.width, viewport.height);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
}

vect3r kcamera::Unproject(float x, float y)
{
    if (!current || !current->window)
        return vect3r();
    const rect2r size = current->window->GetRect();
    if (size.width == 0 || size.height == 0)
        return vect3r();
    const float w = size.width, h = size.height;
    // Pixel to normalised device coordinates, with y flipped and z on the near plane: in an 800 x
    // 600 window, (400, 150) gives (0, 0.5, -1).
    float ndc[4] = {2.0f * x / w - 1.0f, 1.0f - 2.0f * y / h, -1.0f, 1.0f};
    const kmatrix n = kmatrix::FromColumn(ndc, 4, 1);
    const kmatrix r = kmatrix::Product(current->inverseviewprojection, n);
    if (r.ElementCount() < 3)
        return vect3r();
    return vect3r{r.Element(0), r.Element(1), r.Element(2)};
}

kmatrix kcamera::Project(const vect3r& point, const kcamera& camera)
{
    float column[4] = {point.x, point.y, point.z, 1.0f};
    return kmatrix::Product(camera.viewprojection, kmatrix::FromColumn(column, 4, 1));
}

int32_t kcamera::Store(kstream& stream, uint8_t flags) const
{
    int32_t total = 0;
    for (const kmatrix* m : {&projection, &inverseprojection, &view, &inverseview}) {
        const int32_t bytes = m->Store(stream, flags);
        // Failed writes add nothing to the total.
        if (bytes > 0)
            total += bytes;
    }
    return total;
}

int32_t kcamera::Read(kstream& stream, int32_t available, uint8_t flags)
{
    kmatrix read[4];
    int32_t total = 0;
    bool usable = true;
    for (kmatrix& m : read) {
        // A negative available stays unbounded; otherwise each matrix gets what the earlier ones
        // left.
        const int32_t left = available < 0 ? available : available - total;
        const int32_t bytes = m.Read(stream, left, flags);
        if (bytes < 0) {
            usable = false;
            break;
        }
        total += bytes;
        // All four are read even after a wrong shape, and the read is rejected only after the
        // loop.
        usable = usable && IsFourByFour(m);
    }
    // Anything but four 4 x 4 records leaves the camera as it was and fails,
    // so a container never reads the rest of its record out of step.
    if (!usable)
        return -1;
    projection = std::move(read[0]);
    inverseprojection = std::move(read[1]);
    view = std::move(read[2]);
    inverseview = std::move(read[3]);
    UpdateProducts();
    return total;
}

bool MakePixelCamera(kcamera& camera, kwindow& window)
{
    const rect2r size = window.GetRect();
    camera.window = &window;
    // The view moves the world 150 back along z, and the inverse view undoes that move.
    float eye[3] = {0.0f, 0.0f, -150.0f}, back[3] = {0.0f, 0.0f, 150.0f};
    kmatrix::MakeTranslation(camera.view, kmatrix::FromColumn(eye, 3, 1));
    kmatrix::MakeTranslation(camera.inverseview, kmatrix::FromColumn(back, 3, 1));
    // One unit per pixel across the width and height, with depths 0 to 300.
    const bool projected = kmatrix::MakeOrtho(camera.projection, &camera.inverseprojection, 0.0f, size.width,
                                              0.0f, size.height, 0.0f, 300.0f);
    camera.UpdateProducts();
    return projected;
}
