#pragma once
// The engine's matrix value: a dense matrix of single-precision floats of up
// to 65535 x 65535, stored column by column, with the arithmetic the rest of
// the system needs and the 4 x 4 homogeneous transforms of 3-D space.
//
// Transform convention: a 4 x 4 matrix acts on column vectors (x, y, z, w);
// points have w = 1, directions w = 0; the translation is column 3, rows 0-2;
// the bottom row is (0, 0, 0, 1). Applying A first and then B is B x A.

#include <cstdint>
#include <memory>

#include "kioobject.h"

class kmatrix : public kioobject {
public:
    uint16_t rows = 0;
    uint16_t cols = 0;
    // rows x cols elements, column-major: element (r, c) is data[r + rows * c].
    // Null exactly when the matrix is empty (a dimension is 0). Owned (new[]).
    float* data = nullptr;

    kmatrix() = default;  // the empty matrix
    // Both dimensions non-zero: zeros, with ones on the diagonal when identity
    // is set; otherwise the empty matrix.
    kmatrix(uint16_t rows, uint16_t cols, uint8_t identity = 0);
    kmatrix(const kmatrix& other);  // CopyConstruct
    kmatrix(kmatrix&& other) noexcept;
    ~kmatrix() override;

    kmatrix& operator=(const kmatrix& other) { return Assign(other); }
    kmatrix& operator=(kmatrix&& other) noexcept { return Take(other); }

    static kmatrix CopyConstruct(const kmatrix& other) { return kmatrix(other); }
    static kmatrix SquareZero(uint16_t n);
    // An n x 1 column. With copy set the values are copied; otherwise the
    // matrix takes over the array, which must come from new float[].
    static kmatrix FromColumn(float* values, uint16_t n, uint8_t copy);

    kmatrix& Assign(const kmatrix& other);
    // Takes the other's elements; the other becomes empty.
    kmatrix& Take(kmatrix& other) noexcept;

    uint32_t ElementCount() const { return static_cast<uint32_t>(rows) * cols; }
    bool Empty() const { return data == nullptr; }

    // Element at linear index k (column-major); past the end a per-thread
    // scratch float that belongs to no matrix.
    float& Element(uint32_t k);
    const float& Element(uint32_t k) const;
    // Element (r, c), both from 0; same scratch rule out of range.
    float& At(uint32_t r, uint32_t c) { return Element(LinearIndex(r, c)); }
    const float& At(uint32_t r, uint32_t c) const { return Element(LinearIndex(r, c)); }
    // Copy of column n counted from 1; null when there is no such column.
    std::unique_ptr<float[]> Column(uint16_t n) const;

    // In place; each leaves the matrix unchanged when its condition fails.
    kmatrix& AddInPlace(const kmatrix& b);       // same size, both non-empty
    kmatrix& SubtractInPlace(const kmatrix& b);  // same size, both non-empty
    kmatrix& MultiplyInPlace(const kmatrix& b);  // this becomes this x b
    kmatrix& ScaleInPlace(float s);
    kmatrix& Normalize();  // divides by the length when it is not 0
    kmatrix& Fill(uint16_t rows, uint16_t cols, float value);
    kmatrix& SetIdentity4();
    kmatrix& SetUnitY();  // the column (0, 1, 0)

    // New matrices; size mismatches give a copy of a.
    static kmatrix Sum(const kmatrix& a, const kmatrix& b);
    static kmatrix Difference(const kmatrix& a, const kmatrix& b);
    static kmatrix Product(const kmatrix& a, const kmatrix& b);
    static kmatrix Scaled(const kmatrix& a, float s);
    static kmatrix Divided(const kmatrix& a, float s);  // s = 0: unchanged copy
    static kmatrix Transposed(const kmatrix& a);
    static kmatrix Normalized(const kmatrix& a);  // length 0: the empty matrix
    static kmatrix Cross(const kmatrix& a, const kmatrix& b);
    // Trace of transpose(a) x b: the dot product of two equal-length columns.
    static float Dot(const kmatrix& a, const kmatrix& b);

    friend kmatrix operator+(const kmatrix& a, const kmatrix& b) { return Sum(a, b); }
    friend kmatrix operator-(const kmatrix& a, const kmatrix& b) { return Difference(a, b); }
    friend kmatrix operator*(const kmatrix& a, const kmatrix& b) { return Product(a, b); }
    friend kmatrix operator*(const kmatrix& a, float s) { return Scaled(a, s); }
    friend kmatrix operator*(float s, const kmatrix& a) { return Scaled(a, s); }
    friend kmatrix operator/(const kmatrix& a, float s) { return Divided(a, s); }

    // Transforms: each frees out's previous elements, answers false and leaves
    // out empty when its input is unusable.
    static bool MakeTranslation(kmatrix& out, const kmatrix& v);
    // Right-handed rotation by angle (radians) about the line through origin
    // along axis.
    static bool MakeRotation(kmatrix& out, float angle, const kmatrix& origin,
                             const kmatrix& axis);
    // Right-handed orthonormal 3 x 3 basis whose first column is v's direction.
    static bool MakeBasis(kmatrix& out, const kmatrix& v);
    // View matrix mapping eye to the origin, looking along -z with up upward.
    // inverse may be null; it is left untouched on failure.
    static bool MakeLookAt(const kmatrix& target, const kmatrix& eye, const kmatrix& up,
                           kmatrix& view, kmatrix* inverse);
    // Orthographic projection of the box onto [-1, 1]^3. inverse may be null;
    // it is left untouched on failure.
    static bool MakeOrtho(kmatrix& out, kmatrix* inverse, float left, float right, float bottom,
                          float top, float nearz, float farz);

    // kioobject
    kstring& ToText(kstring& out, uint32_t format) const override;
    bool FromText(const kstring& text) override;
    int32_t Store(kstream& stream, uint8_t flags) const override;
    int32_t Read(kstream& stream, int32_t available, uint8_t flags) override;
    uint32_t TypeId() const override { return 0x10111; }
    kstring& TypeName(kstring& out) const override;

protected:
    void Release();  // frees the elements; the matrix becomes empty
    // Frees the old elements and becomes rows x cols (empty when either is 0),
    // elements uninitialised.
    void Allocate(uint16_t rows, uint16_t cols);

private:
    uint32_t LinearIndex(uint32_t r, uint32_t c) const {
        return r < rows && c < cols ? r + static_cast<uint32_t>(rows) * c : ElementCount();
    }
};
