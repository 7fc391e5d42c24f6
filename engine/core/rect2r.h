#pragma once
// A rectangle: a vect2r corner position and a 16-bit width and height
// (sprite frames, GUI skin cells, the window rectangle).
// Text form "x;y;width;height" ("%g" for x and y, "%hu" for the sizes);
// binary record float x, float y, u16 width, u16 height (12 bytes).

#include "kioobject.h"
#include "vect2r.h"

class rect2r : public kioobject {
public:
    vect2r position;
    uint16_t width = 0;
    uint16_t height = 0;

    rect2r() = default;
    rect2r(float x, float y, uint16_t w, uint16_t h) : position(x, y), width(w), height(h) {}
    rect2r(const rect2r& other) = default;  // CopyConstruct
    rect2r& operator=(const rect2r& other) = default;

    static rect2r CopyConstruct(const rect2r& other) { return rect2r(other); }
    // The rectangle moved by the offset; sizes unchanged.
    static rect2r Offset(const rect2r& r, const vect2r& offset);

    static constexpr uint32_t kRecordSize = 12;

    // kioobject
    kstring& ToText(kstring& out, uint32_t format) const override;
    bool FromText(const kstring& text) override;
    int32_t Store(kstream& stream, uint8_t flags) const override;
    int32_t Read(kstream& stream, int32_t available, uint8_t flags) override;
    uint32_t TypeId() const override { return 0x10E11; }
    kstring& TypeName(kstring& out) const override;
};
