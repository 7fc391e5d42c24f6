#pragma once
// A sprite with a table of frames: rectangles of its picture drawn by
// index, so one picture holds many small images (button states, skin cells).
#include <cstdint>

#include "ksprite.h"
#include "rect2r.h"

class kspritemap : public ksprite {
public:
    static constexpr uint32_t kTypeCode = 7;
    static kitem* Create(uint32_t itemid);

    uint16_t framecount = 0;
    rect2r* frames = nullptr;  // framecount frames, owned; null when none

    explicit kspritemap(uint32_t itemid = 0) : ksprite(itemid) {}
    ~kspritemap() override;

    // The sprite record, then u16 framecount and each frame's 12-byte record.
    int32_t Store(kstream& stream, uint8_t flags) const override;
    // Reads the same. A record without room for a frame count leaves no
    // frames and answers 0; a sprite record, count or frame that cannot be
    // read answers -1 (a frame drops the whole table).
    int32_t Read(kstream& stream, int32_t available, uint8_t flags) override;

    // A new table of n frames, all (0, 0, 0, 0); 0 removes the table.
    virtual void SetFrameCount(uint16_t n);
    virtual void SetFrame(uint16_t index, const rect2r& frame);  // ignored out of range
    virtual rect2r* FramePtr(uint16_t index);                    // null out of range
    // DrawQuad / DrawAt with the frame as the source rectangle; an index out
    // of range draws the whole picture.
    virtual void DrawFrame(uint16_t index, const vect3r v[4], const kcolourtransform* transform,
                           textureshader* drawshader);
    virtual void DrawFrameAt(uint16_t index, const vect3r& corner, const vect2r* edge1, const vect2r* edge2,
                             const kcolourtransform* transform, textureshader* drawshader);
    virtual rect2r GetFrame(uint16_t index) const;  // (0, 0, 0, 0) out of range
    virtual bool QueryFlag() const { return false; }

private:
    void DropFrames();
};
