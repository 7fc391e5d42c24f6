// kcursor: the stored record.
#include <algorithm>

#include "kcursor.h"
#include "kguiquadimg.h"
#include "ksprite.h"
#include "kstream.h"
#include "rect2r.h"
#include "valueio.h"
#include "widgetrecord.h"

namespace {

constexpr uint8_t kShown = 0x01, kOrientation = 0x02, kToggle = 0x04, kAutoHide = 0x08, kOwnSkin = 0x10;
// The flag byte, then thumb length, smallest thumb, track length, steps, position and thumb offset
// at four bytes each: 1 + 6 × 4 = 25.
constexpr int32_t kFixedBytes = 25;  // after the id: flags and six numbers

int32_t Left(int32_t available, int32_t used)
{
    return RecordLeft(available, used);
}

// Reads an own table's picture id and cells (index by index, groups 0 to 4);
// null when the record is cut short. Its metrics are not stored: they stay 0.
kskintable* ReadOwnTable(kcursor& slider, kstream& stream, int32_t available, uint8_t flags, int32_t& used)
{
    uint32_t picture = 0;
    // The picture id comes first, then the cells in the order Store writes them: for each cell
    // index, groups 0 to 4 in turn.
    if (!valueio::ReadExact(stream, Left(available, used), &picture, 4))
        return nullptr;
    used += 4;
    auto* table = new kskintable;
    for (int k = 0; k < kSkinKinds; ++k)
        for (auto& group : table->cells) {
            const int32_t part = group[k].Read(stream, Left(available, used), flags);
            // A cell that fails to read frees the partly filled table.
            if (part < 0) {
                delete table;
                return nullptr;
            }
            used += part;
        }
    // Only an item found by that id that is a sprite is kept, and the table holds a reference its
    // destructor gives back. An unknown id leaves the table without a picture, and Draw then shows
    // nothing.
    if (auto* sprite = dynamic_cast<ksprite*>(FindItemById(slider, picture))) {
        table->sprite = sprite;
        table->heldref = true;
        sprite->AddRef();
    }
    return table;
}

}  // namespace

int32_t kcursor::Store(kstream& stream, uint8_t flags) const
{
    stream.WriteLE(id);
    stream.WriteLE(static_cast<uint8_t>((thumbshown ? kShown : 0) | (orientation ? kOrientation : 0) |
                                        (toggle ? kToggle : 0) | (autohide ? kAutoHide : 0) |
                                        (ownskin ? kOwnSkin : 0)));
    stream.WriteLE(thumblength);
    stream.WriteLE(minthumb);
    stream.WriteLE(tracklength);
    stream.WriteLE(steps);
    stream.WriteLE(position);
    stream.WriteLE(thumboffset);
    // The id's four bytes plus the fixed part: 29 without an own table.
    int32_t bytes = 4 + kFixedBytes;
    if (!ownskin)
        return bytes;
    stream.WriteLE<uint32_t>(ownskin->sprite ? ownskin->sprite->id : 0);
    bytes += 4;
    for (int k = 0; k < kSkinKinds; ++k)
        for (const auto& group : ownskin->cells)
            bytes += std::max<int32_t>(group[k].Store(stream, flags), 0);
    return bytes;
}

int32_t kcursor::Read(kstream& stream, int32_t available, uint8_t flags)
{
    const bool hadskin = hasskin;
    // The previous own table goes before anything is read, so a failed read leaves the slider on
    // the default table.
    DropOwnSkin();
    uint8_t bits = 0;
    int32_t length = 0;
    uint32_t numbers[4] = {0, 0, 0, 0};  // smallest thumb, track length, steps, position
    float offset = 0;
    // The offsets 1, 5 and 21 are where the length, the four numbers and the offset begin after
    // the flag byte.
    if (!valueio::ReadExact(stream, available, &bits, 1) ||
        !valueio::ReadExact(stream, Left(available, 1), &length, 4) ||
        !valueio::ReadExact(stream, Left(available, 5), numbers, sizeof numbers) ||
        !valueio::ReadExact(stream, Left(available, 21), &offset, 4))
        return -1;
    int32_t used = kFixedBytes;  // the id was read by the container
    thumbshown = (bits & kShown) ? 1 : 0;
    orientation = (bits & kOrientation) ? kHorizontal : kVertical;
    toggle = (bits & kToggle) ? 1 : 0;
    autohide = (bits & kAutoHide) ? 1 : 0;
    thumblength = length;
    minthumb = numbers[0];
    tracklength = numbers[1];
    // A steps value of 0 becomes 1, and the position is clamped below steps: steps 0 with position
    // 7 reads as steps 1, position 0.
    steps = numbers[2] == 0 ? 1 : numbers[2];
    position = std::min(numbers[3], steps - 1);
    thumboffset = offset;
    hasskin = 1;
    if (bits & kOwnSkin) {
        ownskin = ReadOwnTable(*this, stream, available, flags, used);
        if (!ownskin)
            return -1;
    }
    // Sends the word a skinned button uses to join its lists, only when the slider was not
    // configured before this read.
    if (!hadskin)
        Post(0x4440, this, nullptr);
    return used;
}
