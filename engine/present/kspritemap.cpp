/*
 * Keeps a sprite's frame table, an owned array of rectangles addressed by index, and adds it to
 * the sprite's stored record. SetFrameCount replaces the array as a whole through DropFrames, so
 * the pointer and the count always change together. SetFrame, FramePtr and GetFrame each check the
 * index against framecount. The draw calls pass the frame's address, or null for a bad index, on
 * to the sprite's DrawQuad and DrawAt. Read drops any old table before it reads a new one.
 */
#include "kspritemap.h"

#include "finitevalues.h"
#include "kstream.h"
#include "valueio.h"

kitem* kspritemap::Create(uint32_t itemid) { return new kspritemap(itemid); }

kspritemap::~kspritemap() { DropFrames(); }

// The pointer and the count are reset together, so an index check against framecount can never
// reach freed memory; the destructor and SetFrameCount both depend on this.
void kspritemap::DropFrames()
{
    delete[] frames;
    frames = nullptr;
    framecount = 0;
}

void kspritemap::SetFrameCount(uint16_t n)
{
    DropFrames();
    framecount = n;
    if (n > 0)
        frames = new rect2r[n];
}

void kspritemap::SetFrame(uint16_t index, const rect2r& frame)
{
    if (index < framecount)
        frames[index] = frame;
}

rect2r* kspritemap::FramePtr(uint16_t index) { return index < framecount ? &frames[index] : nullptr; }

rect2r kspritemap::GetFrame(uint16_t index) const { return index < framecount ? frames[index] : rect2r(); }

void kspritemap::DrawFrame(uint16_t index, const vect3r v[4], const kcolourtransform* transform,
                           textureshader* drawshader)
{
    DrawQuad(FramePtr(index), v, transform, drawshader);
}

void kspritemap::DrawFrameAt(uint16_t index, const vect3r& corner, const vect2r* edge1, const vect2r* edge2,
                             const kcolourtransform* transform, textureshader* drawshader)
{
    DrawAt(FramePtr(index), corner, edge1, edge2, transform, drawshader);
}

int32_t kspritemap::Store(kstream& stream, uint8_t flags) const
{
    const int32_t sprite = ksprite::Store(stream, flags);
    stream.WriteLE<uint16_t>(framecount);
    // The count is taken as the size of the record and not from what the writes return: 2 bytes
    // for the count and 12 per frame, so 3 frames after a 20-byte sprite record give 20 + 2 + 36 =
    // 58.
    int32_t total = sprite + 2;
    for (uint16_t i = 0; i < framecount; ++i) {
        frames[i].Store(stream, kstoreflags::Binary);
        total += 12;
    }
    return total;
}

int32_t kspritemap::Read(kstream& stream, int32_t available, uint8_t)
{
    const int32_t b = ksprite::Read(stream, available, kstoreflags::Binary);
    // The old table is dropped after the sprite part is read, so a failed sprite read also leaves
    // no frames.
    DropFrames();
    if (b < 0)
        return -1;
    const bool unbounded = available == valueio::kUnbounded;
    // With a bound, fewer than 2 bytes left after the sprite record means no count: for example,
    // available 30 and b 29 answers 0 with an empty table.
    if (!unbounded && available - b < 2)
        return 0;
    // From here on a short record is a failure (-1), which a container
    // reading the map among its children must see as one.
    uint16_t n = 0;
    if (!stream.ReadLE(n))
        return -1;
    int32_t used = b + 2;
    SetFrameCount(n);
    for (uint16_t i = 0; i < n; ++i) {
        // Each frame is given the bytes still left; the unbounded sentinel is passed through
        // unchanged.
        const int32_t got = frames[i].Read(stream, unbounded ? available : available - used, kstoreflags::Binary);
        if (got <= 0 || !IsFinite(frames[i])) {
            DropFrames();  // a partial table is worse than none
            return -1;
        }
        used += got;
    }
    return used;
}
