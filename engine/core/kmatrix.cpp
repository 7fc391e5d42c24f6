/*
 * Implements the storage and arithmetic of kmatrix. Allocate and Release manage the owned
 * column-major float array, Take moves it from one matrix to another, and element (r, c) sits at
 * data[r + rows * c]. Sum, Difference, Product, Scaled and Divided copy a and run an in-place
 * method on the copy, so a failed size check returns that copy. Dot is built from Transposed and
 * Product, and Normalize, Normalized and MakeLookAt build on Dot and Cross. The transform makers
 * check their inputs and fill a local matrix, handing it over with Take on success and releasing
 * the output on failure.
 */
#include "kmatrix.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "kstring.h"

namespace {

// Out-of-range element access lands here. One per thread, so that threads
// writing through bad indexes never race on it.
thread_local float scratch_element = 0.0f;

// Only rows is checked here. A non-null data means cols is at least 1, so data[0] to data[2]
// exist.
bool HasThreeRows(const kmatrix& m) { return m.data != nullptr && m.rows >= 3; }

// The first three elements (linear indices 0, 1, 2) as a 3 x 1 column.
kmatrix FirstThree(const kmatrix& m) {
    kmatrix v(3, 1);
    for (uint32_t i = 0; i < 3; ++i) v.data[i] = m.data[i];
    return v;
}

}  // namespace

kmatrix::kmatrix(uint16_t r, uint16_t c, uint8_t identity) {
    Allocate(r, c);
    if (data == nullptr) return;
    // Zeroing first means only the diagonal needs setting. A 2 x 3 identity writes data[0] and
    // data[3], which are elements (0, 0) and (1, 1).
    std::memset(data, 0, sizeof(float) * ElementCount());
    if (identity) {
        const uint16_t n = rows < cols ? rows : cols;
        for (uint32_t i = 0; i < n; ++i) data[i + static_cast<uint32_t>(rows) * i] = 1.0f;
    }
}

kmatrix::kmatrix(const kmatrix& other) : kioobject(other) {
    if (other.data == nullptr) return;
    Allocate(other.rows, other.cols);
    std::memcpy(data, other.data, sizeof(float) * ElementCount());
}

kmatrix::kmatrix(kmatrix&& other) noexcept : kioobject(other) { Take(other); }

kmatrix::~kmatrix() { Release(); }

void kmatrix::Release() {
    delete[] data;
    data = nullptr;
    rows = 0;
    cols = 0;
}

void kmatrix::Allocate(uint16_t r, uint16_t c) {
    Release();
    if (r == 0 || c == 0) return;
    // The size_t product avoids int overflow: 65535 x 65535 is 4294836225, which is past the int
    // range.
    data = new float[static_cast<size_t>(r) * c];
    rows = r;
    cols = c;
}

kmatrix kmatrix::SquareZero(uint16_t n) { return kmatrix(n, n, 0); }

kmatrix kmatrix::FromColumn(float* values, uint16_t n, uint8_t copy) {
    kmatrix m;
    if (n == 0 || values == nullptr) return m;
    if (copy) {
        m.Allocate(n, 1);
        std::memcpy(m.data, values, sizeof(float) * n);
    } else {
        // Without copying, the matrix owns values, and Release will delete[] them.
        m.data = values;
        m.rows = n;
        m.cols = 1;
    }
    return m;
}

kmatrix& kmatrix::Assign(const kmatrix& other) {
    if (&other == this) return *this;
    // An empty source empties this matrix instead of allocating.
    if (other.data == nullptr || other.rows == 0 || other.cols == 0) {
        Release();
        return *this;
    }
    Allocate(other.rows, other.cols);
    std::memcpy(data, other.data, sizeof(float) * ElementCount());
    return *this;
}

kmatrix& kmatrix::Take(kmatrix& other) noexcept {
    if (&other == this) return *this;
    // This matrix's own elements are freed first; then it takes other's pointer and leaves other
    // empty.
    Release();
    rows = other.rows;
    cols = other.cols;
    data = other.data;
    other.rows = 0;
    other.cols = 0;
    other.data = nullptr;
    return *this;
}

float& kmatrix::Element(uint32_t k) {
    // Out-of-range writes land on the scratch float, so no matrix element changes.
    if (data != nullptr && k < ElementCount()) return data[k];
    return scratch_element;
}

const float& kmatrix::Element(uint32_t k) const {
    if (data != nullptr && k < ElementCount()) return data[k];
    return scratch_element;
}

std::unique_ptr<float[]> kmatrix::Column(uint16_t n) const {
    if (data == nullptr || n == 0 || n > cols) return nullptr;
    std::unique_ptr<float[]> column(new float[rows]);
    // n counts from 1. For a 3 x 4 matrix, n = 2 copies data[3] to data[5].
    std::memcpy(column.get(), data + static_cast<size_t>(rows) * (n - 1), sizeof(float) * rows);
    return column;
}

// ---- in place ---------------------------------------------------------------

kmatrix& kmatrix::AddInPlace(const kmatrix& b) {
    if (rows != b.rows || cols != b.cols || data == nullptr || b.data == nullptr) return *this;
    const uint32_t n = ElementCount();
    for (uint32_t k = 0; k < n; ++k) data[k] += b.data[k];
    return *this;
}

kmatrix& kmatrix::SubtractInPlace(const kmatrix& b) {
    if (rows != b.rows || cols != b.cols || data == nullptr || b.data == nullptr) return *this;
    const uint32_t n = ElementCount();
    for (uint32_t k = 0; k < n; ++k) data[k] -= b.data[k];
    return *this;
}

kmatrix& kmatrix::MultiplyInPlace(const kmatrix& b) {
    // The product goes into a separate matrix because each result element reads a whole row of
    // this one. A 2 x 3 times a 3 x 4 replaces this matrix with a 2 x 4.
    if (data == nullptr || b.data == nullptr || cols != b.rows) return *this;
    kmatrix result;
    result.Allocate(rows, b.cols);
    for (uint32_t j = 0; j < b.cols; ++j) {
        for (uint32_t i = 0; i < rows; ++i) {
            float sum = 0.0f;
            for (uint32_t k = 0; k < cols; ++k)
                sum += data[i + static_cast<size_t>(rows) * k] *
                       b.data[k + static_cast<size_t>(b.rows) * j];
            result.data[i + static_cast<size_t>(rows) * j] = sum;
        }
    }
    return Take(result);
}

kmatrix& kmatrix::ScaleInPlace(float s) {
    if (data == nullptr) return *this;
    const uint32_t n = ElementCount();
    for (uint32_t k = 0; k < n; ++k) data[k] *= s;
    return *this;
}

kmatrix& kmatrix::Normalize() {
    // Dot of a matrix with itself is trace(A^T A), the sum of all squared elements, so any shape
    // works. For example, (3, 4) has length 5 and becomes (0.6, 0.8).
    const float length = std::sqrt(Dot(*this, *this));
    if (length == 0.0f || data == nullptr) return *this;
    const uint32_t n = ElementCount();
    for (uint32_t k = 0; k < n; ++k) data[k] /= length;
    return *this;
}

kmatrix& kmatrix::Fill(uint16_t r, uint16_t c, float value) {
    Allocate(r, c);
    // With a zero dimension, Allocate leaves the matrix empty and n is 0, so nothing is written.
    const uint32_t n = ElementCount();
    for (uint32_t k = 0; k < n; ++k) data[k] = value;
    return *this;
}

kmatrix& kmatrix::SetIdentity4() {
    kmatrix identity(4, 4, 1);
    return Take(identity);
}

kmatrix& kmatrix::SetUnitY() {
    Fill(3, 1, 0.0f);
    // Fill has just made a 3 x 1 matrix, so data[1] exists.
    data[1] = 1.0f;
    return *this;
}

// ---- new matrices -------------------------------------------------------------

kmatrix kmatrix::Sum(const kmatrix& a, const kmatrix& b) {
    kmatrix m(a);
    m.AddInPlace(b);
    return m;
}

kmatrix kmatrix::Difference(const kmatrix& a, const kmatrix& b) {
    kmatrix m(a);
    m.SubtractInPlace(b);
    return m;
}

kmatrix kmatrix::Product(const kmatrix& a, const kmatrix& b) {
    kmatrix m(a);
    m.MultiplyInPlace(b);
    return m;
}

kmatrix kmatrix::Scaled(const kmatrix& a, float s) {
    kmatrix m(a);
    m.ScaleInPlace(s);
    return m;
}

kmatrix kmatrix::Divided(const kmatrix& a, float s) {
    kmatrix m(a);
    if (s != 0.0f) m.ScaleInPlace(1.0f / s);
    return m;
}

kmatrix kmatrix::Transposed(const kmatrix& a) {
    kmatrix t;
    if (a.data == nullptr) return t;
    t.Allocate(a.cols, a.rows);
    for (uint32_t c = 0; c < a.cols; ++c)
        for (uint32_t r = 0; r < a.rows; ++r)
            t.data[c + static_cast<size_t>(t.rows) * r] = a.data[r + static_cast<size_t>(a.rows) * c];
    return t;
}

kmatrix kmatrix::Normalized(const kmatrix& a) {
    // The length is tested before copying, so a zero-length or empty input gives the empty matrix.
    const float length = std::sqrt(Dot(a, a));
    if (length == 0.0f) return kmatrix();
    kmatrix m(a);
    m.Normalize();
    return m;
}

kmatrix kmatrix::Cross(const kmatrix& a, const kmatrix& b) {
    if (a.data == nullptr || b.data == nullptr || a.rows < 3 || b.rows < 3 || a.cols != 1 ||
        b.cols != 1)
        return kmatrix();
    const float* p = a.data;
    const float* q = b.data;
    kmatrix m(3, 1);
    m.data[0] = p[1] * q[2] - p[2] * q[1];
    m.data[1] = p[2] * q[0] - p[0] * q[2];
    m.data[2] = p[0] * q[1] - p[1] * q[0];
    return m;
}

float kmatrix::Dot(const kmatrix& a, const kmatrix& b) {
    // For two n x 1 columns the product is 1 x 1, and its only element is the sum of a[i] * b[i].
    // An empty input gives an empty product and 0.
    const kmatrix product = Product(Transposed(a), b);
    if (product.data == nullptr) return 0.0f;
    const uint16_t n = product.rows < product.cols ? product.rows : product.cols;
    float trace = 0.0f;
    for (uint32_t i = 0; i < n; ++i) trace += product.data[i + static_cast<size_t>(product.rows) * i];
    return trace;
}

// ---- transforms ---------------------------------------------------------------
// Each builds its result in a local and hands it over at the end, so that the
// output may be one of the inputs.

bool kmatrix::MakeTranslation(kmatrix& out, const kmatrix& v) {
    if (!HasThreeRows(v)) {
        out.Release();
        return false;
    }
    // For v = (2, 3, 4), column 3 becomes (2, 3, 4, 1).
    kmatrix m(4, 4, 1);
    m.At(0, 3) = v.data[0];
    m.At(1, 3) = v.data[1];
    m.At(2, 3) = v.data[2];
    out.Take(m);
    return true;
}

bool kmatrix::MakeRotation(kmatrix& out, float angle, const kmatrix& origin, const kmatrix& axis) {
    // The origin may be a row or a column; only its first three elements are read.
    const bool origin_ok = origin.data != nullptr && (origin.rows >= 3 || origin.cols >= 3);
    if (!HasThreeRows(axis) || !origin_ok) {
        out.Release();
        return false;
    }
    const float* a = axis.data;
    const float length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    if (length == 0.0f) {
        out.Release();
        return false;
    }
    // The unit axis u gives the rotation c I + t u u^T + s [u]x. The diagonal holds c + t u_i^2,
    // and each off-diagonal entry is t u_i u_j plus or minus s u_k.
    const float ux = a[0] / length, uy = a[1] / length, uz = a[2] / length;
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;

    kmatrix m(4, 4, 1);
    m.At(0, 0) = c + t * ux * ux;
    m.At(1, 1) = c + t * uy * uy;
    m.At(2, 2) = c + t * uz * uz;
    m.At(0, 1) = t * ux * uy - s * uz;
    m.At(1, 0) = t * ux * uy + s * uz;
    m.At(0, 2) = t * ux * uz + s * uy;
    m.At(2, 0) = t * ux * uz - s * uy;
    m.At(1, 2) = t * uy * uz - s * ux;
    m.At(2, 1) = t * uy * uz + s * ux;

    // Column 3 = o - R o keeps the origin in place.
    const float o[3] = {origin.data[0], origin.data[1], origin.data[2]};
    // Example: an angle of pi/2 about z through (1, 0, 0) makes column 0 equal to (0, 1, 0).
    // Column 3 is then (1, -1, 0), so (1, 0, 0) maps to itself.
    for (uint32_t i = 0; i < 3; ++i) {
        float ro = 0.0f;
        for (uint32_t j = 0; j < 3; ++j) ro += m.At(i, j) * o[j];
        m.At(i, 3) = o[i] - ro;
    }
    out.Take(m);
    return true;
}

bool kmatrix::MakeBasis(kmatrix& out, const kmatrix& v) {
    if (!HasThreeRows(v)) {
        out.Release();
        return false;
    }
    const float length = std::sqrt(v.data[0] * v.data[0] + v.data[1] * v.data[1] +
                                   v.data[2] * v.data[2]);
    if (length == 0.0f) {
        out.Release();
        return false;
    }
    const float ux = v.data[0] / length, uy = v.data[1] / length, uz = v.data[2] / length;

    // The matrix starts at zero, so the fallback column (0, 1, 0) needs only one write.
    kmatrix m(3, 3);
    m.At(0, 0) = ux;
    m.At(1, 0) = uy;
    m.At(2, 0) = uz;
    // Second column: (0, uz, -uy) made unit. Near the x axis 1 - ux^2 cancels
    // to (almost) nothing: use the y axis there instead of dividing by it.
    // Elsewhere the length is taken as sqrt(uy^2 + uz^2), equal to
    // sqrt(1 - ux^2) for a unit u but free of that cancellation, so the
    // column stays unit length for axes just off x.
    const float perp2 = 1.0f - ux * ux;
    constexpr float kNearXAxis = 1e-6f;
    const float d = std::sqrt(uy * uy + uz * uz);
    // The negated test also takes the fallback when perp2 is NaN. For v = (0, 3, 4): u = (0, 0.6,
    // 0.8), d = 1, column 1 is (0, 0.8, -0.6), and column 2 comes out as (-1, 0, 0). For v = (1,
    // 0, 0), the fallback gives columns (0, 1, 0) and (0, 0, 1).
    if ((uy == 0.0f && uz == 0.0f) || !(perp2 >= kNearXAxis) || d == 0.0f) {
        m.At(1, 1) = 1.0f;
    } else {
        m.At(1, 1) = uz / d;
        m.At(2, 1) = -uy / d;
    }
    // Column 2 = column 0 x column 1.
    const float c0[3] = {m.At(0, 0), m.At(1, 0), m.At(2, 0)};
    const float c1[3] = {m.At(0, 1), m.At(1, 1), m.At(2, 1)};
    m.At(0, 2) = c0[1] * c1[2] - c0[2] * c1[1];
    m.At(1, 2) = c0[2] * c1[0] - c0[0] * c1[2];
    m.At(2, 2) = c0[0] * c1[1] - c0[1] * c1[0];
    out.Take(m);
    return true;
}

bool kmatrix::MakeLookAt(const kmatrix& target, const kmatrix& eye, const kmatrix& up,
                         kmatrix& view, kmatrix* inverse) {
    if (!HasThreeRows(target) || !HasThreeRows(eye) || !HasThreeRows(up)) {
        view.Release();
        return false;
    }
    // Only the first three elements of each point count.
    const kmatrix t3 = FirstThree(target), e3 = FirstThree(eye), up3 = FirstThree(up);
    // f points from the eye to the target, and s = f x up is the camera's right side.
    const kmatrix f = Normalized(Difference(t3, e3));
    const kmatrix s = Normalized(Cross(f, up3));
    // Eye on the target, or up along the line of sight: no view direction.
    if (f.data == nullptr || s.data == nullptr) {
        view.Release();
        return false;
    }
    // u is unit length without normalizing, because s and f are unit vectors at right angles.
    const kmatrix u = Cross(s, f);

    // The rows s, u and -f send the camera's right, up and forward directions to x, y and -z.
    kmatrix r(4, 4, 1);
    for (uint32_t j = 0; j < 3; ++j) {
        r.At(0, j) = s.data[j];
        r.At(1, j) = u.data[j];
        r.At(2, j) = -f.data[j];
    }
    const kmatrix minus_eye = Scaled(e3, -1.0f);
    kmatrix translation;
    MakeTranslation(translation, minus_eye);
    // The eye is moved to the origin first and then rotated: v = r x T(-eye).
    kmatrix v = Product(r, translation);
    for (uint32_t k = 0; k < 16; ++k) {
        // Infinities or NaN in the points show up here and make the call fail.
        if (!std::isfinite(v.data[k])) {
            view.Release();
            return false;
        }
    }
    if (inverse != nullptr) {
        // v is [R | -R eye] with R orthonormal, so its inverse is [R^T | eye]. The transpose
        // supplies R^T but also carries -R eye into row 3, so that row is cleared before column 3
        // is set to eye.
        kmatrix inv = Transposed(v);
        inv.At(3, 0) = 0.0f;
        inv.At(3, 1) = 0.0f;
        inv.At(3, 2) = 0.0f;
        for (uint32_t i = 0; i < 3; ++i) inv.At(i, 3) = e3.data[i];
        inverse->Take(inv);
    }
    view.Take(v);
    return true;
}

bool kmatrix::MakeOrtho(kmatrix& out, kmatrix* inverse, float l, float r, float b, float t,
                        float n, float f) {
    kmatrix m(4, 4);
    // Example: l = 0 and r = 4 give m(0, 0) = 0.5 and m(0, 3) = -1, sending x = 0 to -1 and x = 4
    // to 1.
    m.At(0, 0) = 2.0f / (r - l);
    m.At(1, 1) = 2.0f / (t - b);
    m.At(2, 2) = 2.0f / (n - f);
    m.At(0, 3) = (r + l) / (l - r);
    m.At(1, 3) = (t + b) / (b - t);
    m.At(2, 3) = (n + f) / (n - f);
    m.At(3, 3) = 1.0f;
    // A flat box (l = r, b = t or n = f) has no projection.
    for (uint32_t k = 0; k < 16; ++k) {
        if (!std::isfinite(m.data[k])) {
            out.Release();
            return false;
        }
    }
    if (inverse != nullptr) {
        kmatrix inv(4, 4);
        inv.At(0, 0) = (r - l) / 2.0f;
        inv.At(1, 1) = (t - b) / 2.0f;
        inv.At(2, 2) = (n - f) / 2.0f;
        inv.At(3, 3) = 1.0f;
        // Each axis is undone as half its extent times the coordinate plus its centre. Continuing
        // with l = 0 and r = 4: inv(0, 0) = 2 and inv(0, 3) = 2, so -1 returns to 0 and 1 returns
        // to 4.
        for (uint32_t i = 0; i < 3; ++i) inv.At(i, 3) = -m.At(i, 3) * inv.At(i, i);
        inverse->Take(inv);
    }
    out.Take(m);
    return true;
}

// ---- kioobject ----------------------------------------------------------------

kstring& kmatrix::TypeName(kstring& out) const {
    out = "kmatrix";
    return out;
}
