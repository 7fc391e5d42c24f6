// kcursor: the stored record.
#include <algorithm>

#include "kcursor.h"
#include "kstream.h"
#include "rect2r.h"
#include "valueio.h"
#include "widgetrecord.h"

namespace {

constexpr uint8_t kShown = 0x01, kOrientation = 0x02, kToggle = 0x04, kAutoHide = 0x08, kOwnSkin = 0x10;
constexpr uint32_t kSkinCells = 50;  // ten cell indexes of five groups

int32_t Left(int32_t available, int32_t used)
{
    return RecordLeft(available, used);
}

}  // namespace

int32_t kcursor::Store(kstream& stream, uint8_t) const
{
    // The slider always draws with the engine's skin: no own skin is written.
    stream.WriteLE(id);
    stream.WriteLE(static_cast<uint8_t>((thumbshown ? kShown : 0) | (orientation ? kOrientation : 0) |
                                        (toggle ? kToggle : 0) | (autohide ? kAutoHide : 0)));
    stream.WriteLE(thumblength);
    stream.WriteLE(minthumb);
    stream.WriteLE(tracklength);
    stream.WriteLE(steps);
    stream.WriteLE(position);
    stream.WriteLE(thumboffset);
    return 29;
}

int32_t kcursor::Read(kstream& stream, int32_t available, uint8_t)
{
    uint8_t bits = 0;
    int32_t length = 0;
    uint32_t numbers[4] = {0, 0, 0, 0};  // smallest thumb, track length, steps, position
    float offset = 0;
    if (!valueio::ReadExact(stream, available, &bits, 1) ||
        !valueio::ReadExact(stream, Left(available, 1), &length, 4) ||
        !valueio::ReadExact(stream, Left(available, 5), numbers, sizeof numbers) ||
        !valueio::ReadExact(stream, Left(available, 21), &offset, 4))
        return -1;
    int32_t used = 29 - 4;  // the id was read by the container
    thumbshown = (bits & kShown) ? 1 : 0;
    orientation = (bits & kOrientation) ? kHorizontal : kVertical;
    toggle = (bits & kToggle) ? 1 : 0;
    autohide = (bits & kAutoHide) ? 1 : 0;
    thumblength = length;
    minthumb = numbers[0];
    tracklength = numbers[1];
    steps = numbers[2] == 0 ? 1 : numbers[2];
    position = std::min(numbers[3], steps - 1);
    thumboffset = offset;
    const bool hadskin = hasskin;
    shape = DefaultSliderShape();
    hasskin = 1;
    if (bits & kOwnSkin) {
        // An own skin's cells: kind 0 of each group gives the sizes.
        uint32_t picture = 0;
        if (!valueio::ReadExact(stream, Left(available, used), &picture, 4))
            return -1;
        used += 4;
        for (uint32_t k = 0; k < kSkinCells; ++k) {
            rect2r cell;
            const int32_t part = cell.Read(stream, Left(available, used), kstoreflags::Binary);
            if (part < 0)
                return -1;
            used += part;
            if (k < 5) {
                shape.width[k] = cell.width;
                shape.height[k] = cell.height;
            }
        }
        for (int32_t& m : shape.metrics)
            m = 0;
    }
    if (!hadskin)
        Post(0x4440, this, nullptr);
    return used;
}
