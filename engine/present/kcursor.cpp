// kcursor: slider geometry, values and input.
#include "kcursor.h"

#include "kcore.h"
#include "kguiquadimg.h"
#include "widgetinput.h"

#include <algorithm>
#include <cmath>

namespace {

// Subscription words: input listener, depth-sorted list and focusable, on
// and off.
constexpr uint32_t kSubscribe = 0x4440;
constexpr uint32_t kUnsubscribe = 0x8880;

// Scan codes of the arrow keys.
constexpr uint32_t kRight = 79, kLeft = 80, kDown = 81, kUp = 82;

// Picks the skin cell for a part from its flags. A hidden thumb uses cell 0 when unfocused, or 4
// plus the value of the held bit when focused. A shown part uses base 0, or 6 when focused, plus 0
// when idle, 1 when hovered, 2 when held and 3 when both. For example, focused, held and hovered
// gives 9.
uint8_t CellIndex(uint8_t flags, bool shown, bool focused)
{
    if (!shown)
        return focused ? static_cast<uint8_t>(4 + (flags & kcursor::kHeld)) : 0;
    const uint8_t base = focused ? 6 : 0;
    const bool held = flags & kcursor::kHeld, hover = flags & kcursor::kHover;
    return static_cast<uint8_t>(base + (hover && !held ? 1 : held && !hover ? 2 : held && hover ? 3 : 0));
}

// Width of cell index 0 of a group.
uint32_t CellWidth(const kskintable& table, int group)
{
    return table.cells[group][0].width;
}

}  // namespace

// Uses the engine skin's table when the core, its skin and its table all exist. Otherwise it uses
// one function-local table, filled with the default cells on first use. That table keeps its
// address, which Configure compares against.
kskintable& DefaultSliderTable()
{
    if (enginecore && enginecore->guiskin && enginecore->guiskin->skintable)
        return *enginecore->guiskin->skintable;
    static kskintable withoutengine = [] {
        kskintable t;
        FillDefaultSliderCells(t);
        return t;
    }();
    return withoutengine;
}

kitem* kcursor::Create(uint32_t itemid)
{
    return new kcursor(itemid);
}

kcursor::kcursor(uint32_t itemid) : keventitem(itemid)
{
    loadinformations = 16;
}

kcursor::~kcursor()
{
    DropOwnSkin();
    if (parent)
        parent->Post(kUnsubscribe, this, nullptr);
}

kskintable& kcursor::Table() const
{
    // The item's own table when it has one, else the shared default.
    return ownskin ? *ownskin : DefaultSliderTable();
}

void kcursor::DropOwnSkin()
{
    delete ownskin;  // the table releases the reference it holds on its picture
    ownskin = nullptr;
}

// Sets geometry, steps, position and skin in that order. A supplied table that is too short for
// twice the width of cell group 0 or group 2 is deleted (unless it is already owned). The own skin
// is dropped and the method returns with the old size and steps. For example, cap width 8 and
// length 15 falls back, since 15 < 16.
void kcursor::Configure(uint32_t length, uint32_t stepcount, uint8_t orient, uint32_t pos, uint32_t thumbmin,
                        uint32_t thumbmax, kskintable* table)
{
    const bool hadskin = hasskin;
    if (table == &DefaultSliderTable())
        table = nullptr;  // the default table is never owned
    if (table && (length < 2u * CellWidth(*table, 0) || length < 2u * CellWidth(*table, 2))) {
        // The caps do not fit: fall back to the default table and keep the
        // geometry as it was.
        if (table != ownskin)
            delete table;
        if (hadskin && enabled)
            Post(kUnsubscribe, this, nullptr);
        DropOwnSkin();
        hasskin = 1;
        return;
    }
    // Adopting a new table drops the old one. The sprite gets one reference, and heldref records
    // it so it is added once per table.
    if (table != ownskin) {
        DropOwnSkin();
        ownskin = table;
        if (table && table->sprite && !table->heldref) {
            table->sprite->AddRef();
            table->heldref = true;
        }
    }
    hasskin = 1;
    kskintable& skin = Table();

    orientation = orient;
    int32_t thickness = 0;
    kskintable::SliderThickness(skin, &thickness);
    // Length runs along the orientation and thickness across it; horizontal length 200 with
    // thickness 16 gives size (200, 16).
    size = orientation == kHorizontal ? vect2r(static_cast<float>(length), static_cast<float>(thickness))
                                      : vect2r(static_cast<float>(thickness), static_cast<float>(length));

    // At least one step, so the divisions by steps and the value steps - 1 below never meet zero.
    stepcount = std::max<uint32_t>(stepcount, 1);
    // With autohide, going from one step to several shows the thumb and going to one step hides
    // it.
    if (autohide) {
        if (steps < 2 && stepcount > 1)
            ShowThumb();
        else if (steps >= 2 && stepcount == 1)
            HideThumb();
    }
    steps = stepcount;
    // Clamped to the last step: pos 12 with 10 steps becomes 9.
    position = std::min(pos, steps - 1);

    // A metric of -1 is replaced in the table itself, which may be the shared default.
    for (int m : {4, 5})
        if (skin.metrics[m] == -1)
            skin.metrics[m] = static_cast<int32_t>(CellWidth(skin, 4));
    const uint32_t m4 = static_cast<uint32_t>(std::max(skin.metrics[4], 0));
    // Example: group 2 width 6 and metric 4 equal to 10 give a smallest thumb of 12. With length
    // 200 and no thumbmax, the track is 200.
    minthumb = std::max<uint32_t>(2u * CellWidth(skin, 2), m4);
    if (thumbmin != kFromSkin)
        minthumb = std::max(minthumb, thumbmin);
    tracklength = std::max(thumbmax != kFromSkin ? std::min(length, thumbmax) : length, m4);
    // The smallest thumb never outgrows the track it moves on.
    minthumb = std::min(minthumb, tracklength);

    // Subscribes only the first time a skin is gained while enabled; later calls do not subscribe
    // again.
    if (!hadskin && enabled)
        Post(kSubscribe, this, nullptr);
    UpdateThumb();
    thumbshown = 1;
}

// The thumb is the smallest size plus an equal share of the spare room per step. For example,
// track 200, smallest thumb 12 and 4 steps give room 188 and a thumb of 12 + 47 = 59.
void kcursor::UpdateThumb()
{
    const uint32_t room = tracklength - minthumb;
    thumblength = static_cast<int32_t>(minthumb + room / steps);
    thumboffset = static_cast<float>(ThumbStart());
}

// The product is taken in 64 bits so large tracks times positions cannot overflow. With the
// example above, position 2 starts at 94 and position 3 at 141, so the thumb ends at 200.
uint32_t kcursor::ThumbStart() const
{
    const uint32_t room = tracklength - minthumb;
    return static_cast<uint32_t>((static_cast<uint64_t>(room) * position) / steps) +
           static_cast<uint32_t>(Table().metrics[0]);
}

// Refuses, returning 0, while autohide is on and there is one step.
uint8_t kcursor::ShowThumb()
{
    if (autohide && steps == 1) {
        thumbshown = 0;
        return 0;
    }
    thumbshown = 1;
    return 1;
}

void kcursor::HideThumb()
{
    thumbshown = 0;
}

void kcursor::SetPressed(uint8_t pressed)
{
    thumbflags = pressed ? (thumbflags | kHeld) : (thumbflags & ~kHeld);
}

// Turning toggle off also releases a held thumb.
void kcursor::SetToggle(uint8_t value)
{
    toggle = value;
    if (!value)
        thumbflags &= ~kHeld;
}

uint32_t kcursor::GetValue(uint32_t* stepsout) const
{
    if (stepsout)
        *stepsout = steps;
    return position;
}

// A step count of 0 or 0xFFFFFFFF keeps the current count. SetValue(5, 0) with 4 steps sets
// position 3.
void kcursor::SetValue(uint32_t pos, uint32_t stepcount)
{
    if (stepcount != 0 && stepcount != 0xFFFFFFFFu) {
        if (autohide) {
            if (steps < 2 && stepcount > 1)
                thumbshown = 1;
            else if (steps > 1 && stepcount < 2)
                thumbshown = 0;
        }
        steps = stepcount;
    }
    position = std::min(pos, steps - 1);
    UpdateThumb();
}

// Disabling autohide shows the thumb only when there are several steps; with one step it stays as
// it was.
void kcursor::SetAutoHide(uint8_t value)
{
    if (value == autohide)
        return;
    autohide = value;
    if (value && steps == 1)
        HideThumb();
    else if (!value && steps != 1)
        thumbshown = 1;
}

uint8_t kcursor::ThumbCell() const
{
    return CellIndex(thumbflags, thumbshown, focused);
}

// Track and thumb share the shown and focused state and differ only in their flags.
uint8_t kcursor::TrackCell() const
{
    return CellIndex(trackflags, thumbshown, focused);
}

// Converts to item-local coordinates: a runs along the slider and c across it. The track spans the
// length and the taller of cell groups 0 and 1. The thumb starts at ThumbStart and metric 1 and
// spans its length and the taller of groups 2 and 3. Without a skin, the result is zero and the
// flags are left untouched.
vect3r kcursor::PartAt(const vect3r& point, bool* ontrack, bool* onthumb) const
{
    if (!hasskin)
        return vect3r{};
    const vect3r p{point.x - absposition.x, point.y - absposition.y, point.z - absposition.z};
    const bool horizontal = orientation == kHorizontal;
    const float a = horizontal ? p.x : p.y, c = horizontal ? p.y : p.x;
    const kskintable& skin = Table();
    if (ontrack)
        *ontrack = a >= 0 && a < Length() && c >= 0 && c < std::max(skin.cells[0][0].height, skin.cells[1][0].height);
    if (onthumb) {
        const float t = static_cast<float>(ThumbStart());
        const float m1 = static_cast<float>(skin.metrics[1]);
        *onthumb = a - t >= 0 && c - m1 >= 0 && a - t < thumblength &&
                   c - m1 < std::max(skin.cells[2][0].height, skin.cells[3][0].height);
    }
    return p;
}

void kcursor::Moved()
{
    if (onmove)
        onmove(this, userdata, &position);
}

// Stays within 0 to steps - 1, yet refits the thumb and calls Moved even when the position does
// not change.
void kcursor::Step(int32_t direction)
{
    if (direction < 0 && position > 0)
        --position;
    else if (direction > 0 && position + 1 < steps)
        ++position;
    UpdateThumb();
    Moved();
}

void kcursor::OnMouseMotion(const vect3r& point)
{
    if (!thumbshown || !enabled || !hasskin)
        return;
    bool ontrack = false, onthumb = false;
    const vect3r p = PartAt(vect3r{point.x, point.y, 0}, &ontrack, &onthumb);
    const float a = orientation == kHorizontal ? p.x : p.y;
    UpdateThumb();
    // Dragging moves the thumb by the pointer's travel since the grab and rounds it to a step. For
    // example, metric 0 equal to 0, room 141, 4 steps and offset 80 give 80 * 3 / 141 + 0.5 ≈ 2.2,
    // so position 2. Moved runs only on a change.
    if (thumbflags & kHeld) {
        const float m0 = static_cast<float>(Table().metrics[0]);
        const float room = Length() - static_cast<float>(thumblength);
        if (room <= 0)
            return;  // the thumb fills the track: nothing to drag
        const float v = std::clamp(grabthumb + (a - grabpoint), 0.0f, m0 + room);
        thumboffset = v;
        const float raw = std::trunc((v - m0) * static_cast<float>(steps - 1) / room + 0.5f);
        const uint32_t pos = static_cast<uint32_t>(std::clamp(raw, 0.0f, static_cast<float>(steps - 1)));
        if (pos != position) {
            position = pos;
            Moved();
        }
    } else if (trackflags & kHeld) {
        lastpoint = a;
        Step(a < thumboffset ? -1 : +1);
    } else if (ontrack && !onthumb) {
        if (!(trackflags & kHover))
            trackflags |= kHover;
        else
            thumbflags &= ~kHover;
    } else if (onthumb) {
        if (trackflags & kHover)
            trackflags &= ~kHover;
        else
            thumbflags |= kHover;
    } else {
        if (trackflags & kHover)
            trackflags &= ~kHover;
        else
            thumbflags &= ~kHover;
    }
}

void kcursor::OnButton(uint8_t button, bool down, const vect3r& point)
{
    if (!thumbshown || !enabled || !hasskin || button != 1)
        return;
    // On release, the thumb snaps from its dragged offset to the position. A toggle slider keeps
    // its thumb held; the track hold always ends.
    if (!down) {
        if ((thumbflags & kHeld) || (trackflags & kHeld)) {
            UpdateThumb();  // the thumb snaps to the position
            if (!toggle)
                thumbflags &= ~kHeld;
        }
        trackflags &= ~kHeld;
        return;
    }
    bool ontrack = false, onthumb = false;
    const vect3r p = PartAt(vect3r{point.x, point.y, 0}, &ontrack, &onthumb);
    const float a = orientation == kHorizontal ? p.x : p.y;
    // A press on the thumb starts a drag when there is room to move. In toggle mode, a second
    // press on a held thumb ends the drag and reports it.
    if (onthumb) {
        if (!(thumbflags & kHeld)) {
            if (Length() - static_cast<float>(thumblength) <= 0)
                return;  // no room to move: no drag
            grabthumb = thumboffset;
            grabpoint = a;
            thumbflags |= kHeld;
            if (ondragstart)
                ondragstart(this, userdata, &position);
        } else if (toggle) {
            thumbflags &= ~kHeld;
            if (ondragend)
                ondragend(this, userdata, &position);
        }
    } else if (ontrack && !(trackflags & kHeld)) {
        trackflags |= kHeld;
        Step(a >= thumboffset ? +1 : -1);
    }
}

// Needs focus. Left or down lowers the value and right or up raises it, each only for its own
// orientation.
void kcursor::OnKey(uint32_t scancode)
{
    if (!thumbshown || !enabled || !hasskin || !focused)
        return;
    const bool horizontal = orientation == kHorizontal;
    if (scancode == (horizontal ? kLeft : kDown))
        Step(-1);
    else if (scancode == (horizontal ? kRight : kUp))
        Step(+1);
}

void kcursor::OnWheel(int32_t x, int32_t y)
{
    if (!thumbshown || !enabled || !hasskin || !focused)
        return;
    // The sign of x + y decides the direction; a sum of zero counts as a step down.
    Step(x + y > 0 ? +1 : -1);
}

// The longer side picks the orientation, and equal sides count as vertical. Steps, position and
// own skin are kept, while the thumb limits return to the skin's values.
void kcursor::SetSize(const vect2r& newsize)
{
    if (newsize.x > newsize.y)
        Configure(static_cast<uint32_t>(std::max(newsize.x, 0.0f)), steps, kHorizontal, position, kFromSkin, kFromSkin,
                  ownskin);
    else
        Configure(static_cast<uint32_t>(std::max(newsize.y, 0.0f)), steps, kVertical, position, kFromSkin, kFromSkin,
                  ownskin);
}

void kcursor::LoseFocus(bool notify)
{
    // Focus is cleared either way; the message is posted only when asked and the thumb is shown.
    if (notify && thumbshown)
        Post(0x30000, this, nullptr);
    focused = 0;
}

// After the base handling, attaching subscribes and detaching unsubscribes, but only once a skin
// exists.
void kcursor::Notify(uint32_t message, kitem* container, void* payload)
{
    keventitem::Notify(message, container, payload);
    if (!hasskin)
        return;
    if (message == MsgAttached)
        Post(kSubscribe, this, nullptr);
    else if (message == MsgDetached)
        Post(kUnsubscribe, this, nullptr);
}

// Has no effect when already enabled; the subscription follows only when a skin exists. Disable
// mirrors this.
void kcursor::Enable()
{
    if (enabled)
        return;
    enabled = 1;
    if (hasskin)
        Post(kSubscribe, this, nullptr);
}

void kcursor::Disable()
{
    if (!enabled)
        return;
    enabled = 0;
    if (hasskin)
        Post(kUnsubscribe, this, nullptr);
}

void kcursor::OnInput(const SDL_Event& event, kcpstate& input)
{
    // The point comes from the input state rather than the event, with depth 0.
    const vect3r point{input.point.x, input.point.y, 0};
    switch (event.type) {
    case SDL_MOUSEMOTION:
        OnMouseMotion(point);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        OnButton(event.button.button, event.type == SDL_MOUSEBUTTONDOWN, point);
        break;
    case SDL_KEYDOWN:
        OnKey(static_cast<uint32_t>(event.key.keysym.scancode));
        break;
    case SDL_MOUSEWHEEL:
        OnWheel(event.wheel.x, event.wheel.y);
        break;
    default:
        break;
    }
}

// Without a skin nothing is hit. The rectangle includes its top-left edge but not its far edges,
// and the pick is claimed at the item's own depth.
bool kcursor::HitTest(kpick& pick, bool requestfocus)
{
    if (!hasskin)
        return false;
    const vect3r p = PickPoint(pick);
    if (p.x < absposition.x || p.x >= absposition.x + size.x || p.y < absposition.y ||
        p.y >= absposition.y + size.y)
        return false;
    ClaimPick(*this, pick, p, absposition.z, requestfocus);
    return true;
}
