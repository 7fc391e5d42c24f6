// klabel: the stored record (id, flags, font id, size, scroll, relative
// position, text). An archive label's history is not stored.
#include "finitevalues.h"
#include "kalphabet.h"
#include "klabel.h"
#include "kstream.h"
#include "valueio.h"
#include "widgetrecord.h"

namespace {

constexpr uint8_t kOnDemand = 0x01;
constexpr uint8_t kVisible = 0x02;

int32_t Left(int32_t available, int32_t used)
{
    return RecordLeft(available, used);
}

}  // namespace

int32_t klabel::Store(kstream& stream, uint8_t flags) const
{
    stream.WriteLE(id);
    stream.WriteLE(static_cast<uint8_t>((ondemand ? kOnDemand : 0) | (visible ? kVisible : 0)));
    stream.WriteLE(font ? font->id : 0u);
    // The fixed head is the id, the flag byte and the font id (0 without a font), counted as 9
    // bytes; parts reporting a negative size add nothing. A braced list evaluates its elements
    // left to right, so the parts are written in record order.
    int32_t written = 9;
    for (int32_t part : {size.Store(stream, flags), scroll.Store(stream, flags), Vect3rStore(flags, stream, relposition),
                         text->Store(stream, flags)})
        written += part > 0 ? part : 0;
    return written;
}

int32_t klabel::Read(kstream& stream, int32_t available, uint8_t flags)
{
    // The id was read by the container that made the label.
    uint8_t bits = 0;
    uint32_t fontid = 0;
    if (!valueio::ReadExact(stream, available, &bits, 1) ||
        !valueio::ReadExact(stream, Left(available, 1), &fontid, 4))
        return -1;
    int32_t used = 5;
    ondemand = (bits & kOnDemand) ? 1 : 0;
    visible = (bits & kVisible) ? 1 : 0;
    // A font id of 0 leaves the current font in place.
    if (fontid != 0)
        SetFont(FindFontById(*this, fontid));
    // Geometry and text go into locals, so a failed or non-finite read leaves the label's size,
    // scroll and position as they were; the flags and font are already set by then.
    vect2r newsize, newscroll;
    vect3r position;
    kstring newtext;
    int32_t part = newsize.Read(stream, Left(available, used), flags);
    if (part < 0)
        return -1;
    used += part;
    if ((part = newscroll.Read(stream, Left(available, used), flags)) < 0)
        return -1;
    used += part;
    if ((part = Vect3rRead(Left(available, used), stream, flags, position)) < 0)
        return -1;
    used += part;
    if ((part = newtext.Read(stream, Left(available, used), flags)) < 0)
        return -1;
    used += part;
    if (!IsFinite(newsize) || !IsFinite(newscroll) || !IsFinite(position))
        return -1;
    size = newsize;
    scroll = newscroll;
    relposition = position;
    // The stored position is relative: the absolute one is derived from the parent's.
    syncflags = 1;
    SyncPosition();
    // An empty stored text keeps the current text.
    if (newtext.length > 0)
        SetText(newtext);
    return used;
}
