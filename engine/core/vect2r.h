/*
 * Declares vect2r, a pair of floats that is also a kioobject: the static helpers do the arithmetic
 * and each friend operator only forwards to one of them, so a change to a helper changes the
 * matching operator too.
 */
#pragma once
// A 2-D vector of floats (sizes, velocities, 2-D positions).
// Text form "x;y" with "%g"; binary record float x, float y (8 bytes).

#include "kioobject.h"

class vect2r : public kioobject {
public:
    float x = 0.0f;
    float y = 0.0f;

    vect2r() = default;
    vect2r(float x_, float y_) : x(x_), y(y_) {}

    static vect2r Sum(const vect2r& a, const vect2r& b) { return {a.x + b.x, a.y + b.y}; }
    static vect2r Difference(const vect2r& a, const vect2r& b) { return {a.x - b.x, a.y - b.y}; }
    static vect2r Scaled(const vect2r& v, float s) { return {v.x * s, v.y * s}; }
    // Both argument orders exist so that s * v and v * s both compile through the friend
    // operators.
    static vect2r Scaled(float s, const vect2r& v) { return {v.x * s, v.y * s}; }
    // (0, 0) when s is 0, instead of infinities.
    static vect2r Divided(const vect2r& v, float s);
    static float Length(const vect2r& v);

    friend vect2r operator+(const vect2r& a, const vect2r& b) { return Sum(a, b); }
    friend vect2r operator-(const vect2r& a, const vect2r& b) { return Difference(a, b); }
    friend vect2r operator*(const vect2r& v, float s) { return Scaled(v, s); }
    friend vect2r operator*(float s, const vect2r& v) { return Scaled(s, v); }
    friend vect2r operator/(const vect2r& v, float s) { return Divided(v, s); }

    // The byte count that Store answers and that Read demands in binary mode: two 4-byte floats.
    static constexpr uint32_t kRecordSize = 8;

    // kioobject
    kstring& ToText(kstring& out, uint32_t format) const override;
    bool FromText(const kstring& text) override;
    int32_t Store(kstream& stream, uint8_t flags) const override;
    int32_t Read(kstream& stream, int32_t available, uint8_t flags) override;
    uint32_t TypeId() const override { return 0x10D11; }
    kstring& TypeName(kstring& out) const override;
};
