// klabel: text, font, layout, scroll bars, position and messages.
#include "klabel.h"

#include <algorithm>
#include <cmath>

#include "kalphabet.h"
#include "kcursor.h"
#include "kguiquadimg.h"
#include "textlayout.h"
#include "widgetinput.h"
#include "widgetrecord.h"

namespace {

// Subscription words: join and leave the parent's depth-sorted draw list.
constexpr uint32_t kJoinSorted = 0x400;
constexpr uint32_t kLeaveSorted = 0x800;

// Positions a vertical bar needs for every line to reach the top of the view: total lines less
// lines shown, plus one, clamped to 1 .. 2^31-1. Ten lines with four laid out give 7; when all
// fit, 1.
int32_t SignedSteps(int64_t total, int64_t shown)
{
    return static_cast<int32_t>(std::clamp<int64_t>(total - shown + 1, 1, 0x7FFFFFFF));
}

uint32_t ClampLength(float length)
{
    return length > 0 ? static_cast<uint32_t>(length) : 0;
}

}  // namespace

kitem* klabel::Create(uint32_t itemid)
{
    return new klabel(itemid);
}

klabel::klabel(uint32_t itemid) : kitem(itemid), text(new kstring()) {}

klabel::~klabel()
{
    delete text;
    text = nullptr;
    FreeWidths();
    if (font)
        font->Release();
    font = nullptr;
    DropBar(*this, hslider);
    DropBar(*this, vslider);
}

// Null after freeing: UpdateSliders and HitTest read a null widths as no layout.
void klabel::FreeWidths()
{
    delete[] widths;
    widths = nullptr;
}

// A positive lineskip matters because HitTest and the vertical callback step lines by it.
bool klabel::HasFont() const
{
    return font && font->chartable && font->lineskip > 0;
}

// A 200 x 100 box with a 16-wide vertical bar and a 16-high horizontal bar leaves 184 x 84 for
// text.
vect2r klabel::TextBox() const
{
    return vect2r(size.x - (vslider ? vslider->size.x : 0.0f), size.y - (hslider ? hslider->size.y : 0.0f));
}

float klabel::Radius() const
{
    return std::sqrt(size.x * size.x + size.y * size.y);
}

bool klabel::IsEmpty() const
{
    return !text || text->length == 0;
}

const kstring* klabel::GetText()
{
    return text;
}

// Old widths describe old text, so they go first. The emptiness before the change picks the
// message: gaining text joins the parent's sorted draw list, losing it leaves, so only labels with
// text are listed. The address check allows passing GetText()'s own string.
void klabel::SetText(const kstring& newtext)
{
    FreeWidths();
    const bool wasempty = IsEmpty();
    if (&newtext != text)
        *text = newtext;
    if (!IsEmpty() && wasempty)
        Post(kJoinSorted, this, nullptr);
    else if (IsEmpty() && !wasempty)
        Post(kLeaveSorted, this, nullptr);
    if (!ondemand)
        Relayout();
}

// The early return keeps the label from releasing the font it is about to take a reference on
// again.
void klabel::SetFont(kalphabet* newfont)
{
    if (newfont == font)
        return;
    if (font)
        font->Release();
    font = newfont;
    if (font)
        font->AddRef();
    if (!ondemand && !IsEmpty())
        Relayout();
}

void klabel::SetOptions(int16_t newspacing, vect2r newscroll, uint8_t newondemand)
{
    spacing = newspacing;
    scroll = newscroll;
    ondemand = newondemand;
    if (!ondemand && !IsEmpty())
        Relayout();
}

void klabel::SetSize(const vect2r& newsize)
{
    if (newsize.x == size.x && newsize.y == size.y)
        return;
    size = newsize;
    if (!ondemand && !IsEmpty())
        Relayout();
}

// linecount is reset first so a label without usable font or text counts no lines; DrawText with
// false only measures, filling widths and linecount for the current box and scroll.
void klabel::Relayout()
{
    FreeWidths();
    linecount = 0;
    if (!HasFont() || IsEmpty())
        return;
    const vect2r box = TextBox();
    DrawText(*font, *text, TextCorner(), &scroll, &box, false, &widths, &linecount, spacing);
}

void klabel::Draw(uint8_t pass)
{
    if (!(pass & 1) || !visible || IsEmpty() || !HasFont())
        return;
    const vect2r box = TextBox();
    DrawText(*font, *text, TextCorner(), &scroll, &box, true, nullptr, nullptr, spacing);
}

void klabel::GetSliders(kcursor** horizontal, kcursor** vertical) const
{
    if (horizontal)
        *horizontal = hslider;
    if (vertical)
        *vertical = vslider;
}

// With create the bars passed in are ignored and two new ones made. ReplaceSlider configures each
// again, shortened by the other bar's thickness when both exist: 200 x 100 with thickness 16 gives
// 184 and 84.
void klabel::AttachSliders(uint8_t create, kcursor* horizontal, kcursor* vertical)
{
    if (create) {
        horizontal = new kcursor();
        vertical = new kcursor();
    }
    if (horizontal)
        horizontal->Configure(ClampLength(std::round(size.x)), 1, kcursor::kHorizontal, 0, kcursor::kFromSkin,
                              kcursor::kFromSkin, nullptr);
    if (vertical)
        vertical->Configure(ClampLength(std::round(size.y)), 1, kcursor::kVertical, 0, kcursor::kFromSkin,
                            kcursor::kFromSkin, nullptr);
    // Both bars were just given the default table: its thickness is theirs.
    int32_t thickness = 0;
    kskintable::SliderThickness(DefaultSliderTable(), &thickness);
    SetHorizontalSlider(horizontal, vertical ? thickness : 0);
    SetVerticalSlider(vertical, horizontal ? thickness : 0);
}

// The new bar gains a reference before the old one is released, at the end, so passing the bar
// already in the slot keeps it alive. A bar owned by another parent is released there without
// being destroyed; its callback and userdata make it scroll this label.
void klabel::ReplaceSlider(kcursor*& slot, kcursor* bar, int32_t thickness, bool horizontal)
{
    kcursor* old = slot;
    if (old && old->parent == this) {
        old->Notify(MsgDetached, this, nullptr);
        old->parent = nullptr;
    }
    if (bar) {
        bar->AddRef();
        if (bar->parent && bar->parent != this)
            bar->parent->ReleaseChild(bar, false);
        bar->parent = this;
        bar->Notify(MsgAttached, this, nullptr);
        bar->onmove = horizontal ? &OnLabelHorizontalSlider : &OnLabelVerticalSlider;
        bar->userdata = this;
        const float length = (horizontal ? std::trunc(size.x) : std::trunc(size.y)) - static_cast<float>(thickness);
        bar->Configure(ClampLength(length), 1, horizontal ? kcursor::kHorizontal : kcursor::kVertical, 0,
                       kcursor::kFromSkin, kcursor::kFromSkin, nullptr);
    }
    slot = bar;
    if (bar) {
        // Horizontal bar at the bottom-left corner; vertical bar on the right edge, raised by
        // thickness to sit above the horizontal one.
        if (horizontal)
            bar->SetPosition(absposition);
        else
            bar->SetPosition(vect3r{absposition.x + size.x - bar->size.x, absposition.y + thickness, absposition.z});
    }
    if (old)
        old->Release();
}

void klabel::SetHorizontalSlider(kcursor* bar, int32_t thickness)
{
    ReplaceSlider(hslider, bar, thickness, true);
    UpdateSliders(1, 1);
}

void klabel::SetVerticalSlider(kcursor* bar, int32_t thickness)
{
    ReplaceSlider(vslider, bar, thickness, false);
    UpdateSliders(1, 1);
}

uint32_t klabel::HorizontalSteps(uint32_t widest) const
{
    const float a = font ? font->AverageGlyphWidth() : 0.0f;
    if (a <= 0.0f)
        return 1;  // no font metrics: nothing to scroll by
    const float v = vslider ? vslider->size.x : 0.0f;
    // Steps of one average glyph width so the widest line can scroll fully into the box beside the
    // vertical bar, with two glyphs and a pixel to spare. Widest 500, box 200, bar 16, glyph 8:
    // (500 - 200 + 16 + 16 + 1) / 8 = 41.6, so 41; a quotient of 1 or less gives 1.
    const float steps = std::trunc((static_cast<float>(widest) - size.x + v + 2 * a + 1) / a);
    return steps > 1 ? static_cast<uint32_t>(std::min(steps, 4294967295.0f)) : 1;
}

void klabel::UpdateSliders(uint8_t horizontal, uint8_t vertical)
{
    // The bars are set at the start of the text below (the horizontal one
    // at the left, the vertical one at the top): the view goes there too,
    // before the lines are counted, or a shorter text stays scrolled out of
    // sight behind bars that cannot reach it.
    const bool left = horizontal && hslider && scroll.x != 0;
    const bool top = vertical && vslider && scroll.y != 0;
    if (left)
        scroll.x = 0;
    if (top)
        scroll.y = 0;
    // An on-demand label keeps no widths, so it is laid out here to count lines; a reset scroll
    // also makes the last layout stale.
    if (ondemand || left || top)
        Relayout();
    if (horizontal && hslider) {
        uint32_t widest = 0;
        for (uint16_t i = 0; widths && i < linecount; ++i)
            widest = std::max(widest, widths[i]);
        hslider->SetValue(0, HorizontalSteps(widest));
    }
    if (vertical && vslider) {
        // A label that shows no line (no usable font, or no text) has no
        // line to scroll to.
        int64_t total = HasFont() && !IsEmpty() ? 1 : 0;
        for (uint32_t k = 0; total > 0 && k < text->length; ++k)
            total += text->data[k] == '\n';
        const int32_t steps = SignedSteps(total, linecount);
        // The position starts at the last step, steps - 1, which the vertical callback turns into
        // scroll.y 0, the top of the text.
        vslider->SetValue(static_cast<uint32_t>(steps - 1), static_cast<uint32_t>(steps));
    }
    if (ondemand)
        FreeWidths();
}

int32_t klabel::OnLabelHorizontalSlider(kcursor*, void* self, uint32_t* position)
{
    auto* label = static_cast<klabel*>(self);
    const float a = label->font ? label->font->AverageGlyphWidth() : 0.0f;
    // One average glyph width per step, leftwards: position 3 with width 8 gives -24. No layout
    // follows, unlike the vertical callback.
    label->scroll.x = -a * static_cast<float>(*position);
    return 0;
}

int32_t klabel::OnLabelVerticalSlider(kcursor* bar, void* self, uint32_t* position)
{
    auto* label = static_cast<klabel*>(self);
    uint32_t steps = 1;
    bar->GetValue(&steps);
    const int32_t step = (label->font ? label->font->lineskip : 0) + label->spacing;
    // Positions count up from the bottom: steps 7, lineskip 14, spacing 2, position 6 gives 0
    // (top); position 0 gives 16 * 6 = 96 pixels scrolled down.
    label->scroll.y = static_cast<float>(step) * (static_cast<float>(steps) - static_cast<float>(*position) - 1.0f);
    if (!label->ondemand)
        label->Relayout();
    return 0;
}

void klabel::PlaceSliders()
{
    if (hslider)
        hslider->SetPosition(absposition);
    if (vslider)
        vslider->SetPosition(vect3r{absposition.x + size.x - vslider->size.x,
                                    absposition.y + (hslider ? hslider->size.y : 0.0f), absposition.z});
}

void klabel::SetPosition(const vect3r& position)
{
    absposition = position;
    // 2 means absolute set last, so the next SyncPosition derives the relative position from it.
    syncflags = 2;
    if (!ondemand)
        Relayout();
    Post(MsgMoved, this, nullptr);
    PlaceSliders();
}

void klabel::SetRelativePosition(const vect3r& position)
{
    relposition = position;
    syncflags = 1;
    SyncPosition();
    if (!ondemand)
        Relayout();
    Post(MsgMoved, this, nullptr);
}

void klabel::SyncPosition()
{
    if (hslider)
        hslider->SyncPosition();
    if (vslider)
        vslider->SyncPosition();
    const vect3r base = parent ? parent->GetPosition() : vect3r{};
    if (syncflags == 2)
        relposition = vect3r{absposition.x - base.x, absposition.y - base.y, absposition.z - base.z};
    else if (syncflags == 1)
        absposition = vect3r{relposition.x + base.x, relposition.y + base.y, relposition.z + base.z};
    else
        return;
    // Each bar reapplies its own relative position, so it follows the label's new absolute
    // position.
    for (kcursor* bar : {hslider, vslider})
        if (bar) {
            bar->SetRelativePosition(bar->relposition);
            bar->SyncPosition();
        }
    syncflags = 0;
}

// A destroy sent by the label itself deletes it only when it has no parent, returning since this
// is gone; one sent by a bar in a slot empties the slot and deletes the bar outright. Everything
// else goes to the parent, or nowhere without one.
void klabel::Post(uint32_t message, kitem* sender, void* payload)
{
    if (message == MsgDestroy) {
        if (sender == this && !parent) {
            delete this;
            return;
        }
        for (kcursor** slot : {&hslider, &vslider})
            if (sender && sender == *slot) {
                *slot = nullptr;
                sender->parent = nullptr;
                delete sender;
                return;
            }
    }
    if (parent)
        parent->Post(message, sender, payload);
}

void klabel::Notify(uint32_t message, kitem*, void*)
{
    // The absolute position is kept and the relative one rederived against the new parent at the
    // next sync.
    if (message == MsgAttached) {
        syncflags = 2;
        if (!IsEmpty())
            Post(kJoinSorted, this, nullptr);
    } else if (message == MsgDetached) {
        SyncPosition();
        if (!IsEmpty())
            Post(kLeaveSorted, this, nullptr);
    } else {
        return;
    }
    for (kcursor* bar : {hslider, vslider})
        if (bar)
            bar->Notify(message, this, nullptr);
}

// For a bar, the extra reference taken first outlives the setter's release of the old bar, so the
// bar still exists when it is deleted or that reference dropped.
void klabel::ReleaseChild(kitem* child, bool destroy)
{
    if (!child)
        return;
    if (child == hslider || child == vslider) {
        child->AddRef();  // kept alive through the detach
        if (child == hslider)
            SetHorizontalSlider(nullptr, 0);
        else
            SetVerticalSlider(nullptr, 0);
        if (destroy)
            delete child;
        else
            child->Release();
        return;
    }
    kitem::ReleaseChild(child, destroy);
}

bool klabel::HitTest(kpick& pick, bool requestfocus)
{
    const vect3r p = PickPoint(pick);
    bool hit = false;
    // On-demand labels keep no widths, so the whole box is tested, half-open at the right and top.
    if (ondemand) {
        hit = p.x >= absposition.x && p.x < absposition.x + size.x && p.y >= absposition.y &&
              p.y < absposition.y + size.y;
    } else if (widths && HasFont()) {
        // On a laid-out line: from the text's left edge to the line's width,
        // between the line's descent and ascent.
        const float left = absposition.x + scroll.x;
        const float step = static_cast<float>(font->lineskip + spacing);
        // The first baseline lies one ascent below the text's top, moved by scroll.y; each next
        // one is lineskip + spacing lower. Box at y 0, height 100, ascent 12, lineskip 14, spacing
        // 2: 88, 72, 56.
        float baseline = absposition.y + size.y + scroll.y - static_cast<float>(font->ascent);
        for (uint16_t i = 0; i < linecount && !hit; ++i, baseline -= step)
            hit = p.x >= left && p.x <= left + static_cast<float>(widths[i]) && p.y >= baseline + font->descent &&
                  p.y <= baseline + font->ascent;
    }
    if (hit)
        ClaimPick(*this, pick, p, absposition.z, requestfocus);
    return hit;
}
