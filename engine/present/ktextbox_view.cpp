// ktextbox: layout, drawing, the caret, scrolling to it, caret moves, the
// mouse, hit tests and the two scroll bars.
#include <algorithm>
#include <cmath>

#include "kalphabet.h"
#include "kcursor.h"
#include "ktextbox.h"
#include "textlayout.h"

namespace {

// Line source handed to LayoutText: `box` is the ktextbox passed as user data, and an index at or
// past `lines.size()` gives nullptr, which marks the end of the text. The third argument is not
// used.
const kstring* BoxLine(void* box, uint32_t index, void*)
{
    auto* b = static_cast<ktextbox*>(box);
    return index < b->lines.size() ? &b->lines[index] : nullptr;
}

// Truncates toward zero by a plain cast, so 3.9f gives 3 and -3.9f gives -3. Callers clamp the
// result at 0 before using it as a bar length.
int32_t Trunc(float v)
{
    return static_cast<int32_t>(v);
}

}  // namespace

// With no font nothing happens. A nonzero `relayout` rebuilds the layout from every line, and a
// nonzero `draw` paints the current layout.
void ktextbox::Relayout(uint8_t relayout, uint8_t draw)
{
    if (!HasFont())
        return;
    if (relayout) {
        // The selection pointer is taken off the layout around Empty and put back, so it outlives
        // the reset and is handed on to LayoutText.
        charselection* kept = layout->selection;
        layout->selection = nullptr;
        layout->Empty();
        layout->selection = kept;
        uint32_t* widths = nullptr;
        LayoutText(*font, linecount, &BoxLine, this, vect3r{0, size.y, 0}, nullptr, &view, &scroll, layout, nullptr,
                   false, &widths, nullptr, static_cast<int16_t>(spacing), layout->selection);
        // LayoutText reports one width per laid-out line. Each is stored at its absolute line
        // index `firstline + i`, and indexes past `linewidths` are skipped. The array is then
        // freed with `delete[]`.
        for (uint32_t i = 0; widths && i < layout->nlines; ++i)
            if (layout->firstline + i < linewidths.size())
                linewidths[layout->firstline + i] = widths[i];
        delete[] widths;
    }
    // Only the horizontal scroll is added to the draw position here. `scroll` as a whole was
    // already given to LayoutText when the lines were placed.
    if (draw)
        DrawLayout(*layout, vect3r{absposition.x + scroll.x, absposition.y, absposition.z}, *font);
}

// Only pass 1 draws, and only while shown. It paints the existing layout without laying it out
// again. The caret is added only when the box is both active and focused.
void ktextbox::Draw(uint8_t pass)
{
    if (pass != 1 || !shown)
        return;
    Relayout(0, 1);
    if (active && focused)
        DrawCaret();
}

void ktextbox::VisibleLineCount()
{
    // Counts lines from the view's height, the font height and the line step; without a font the
    // count is 0.
    visiblelines = font ? LinesInBox(view.y, 0, font->fontheight, Step()) : 0;
}

// Recomputes each laid-out line's visible glyphs for the current horizontal scroll and view width.
// This is cheaper than LayOut and is used after horizontal moves only.
void ktextbox::ClipToView()
{
    layout->ClipLines(scroll.x, view.x, 0);
}

// Y grows upward here: line `d` below the first laid-out line has its baseline at `size.y - ascent
// - d * Step()`. For example, size.y 100, ascent 12, step 16 and d 2 give 56. The bar glyph's own
// min offsets are added last. A caret line above the laid-out lines falls back to the first line's
// start.
vect3r ktextbox::CaretPixel() const
{
    if (!font)
        return absposition;
    const kglyph bar = font->Glyph('|');
    const glyphmetrics g = bar.metrics ? *bar.metrics : glyphmetrics{};
    if (caretline < layout->firstline)
        return vect3r{absposition.x + g.minx, absposition.y + size.y - font->ascent + g.miny, absposition.z};
    const uint32_t d = caretline - layout->firstline;
    const float b = size.y - static_cast<float>(font->ascent) - static_cast<float>(d) * static_cast<float>(Step());
    float c = 0;
    // The x offset `c` stays 0 for an empty line, a line that is not laid out, or a column past
    // the laid-out glyphs. Column 0 sits where the first glyph's ink begins.
    if (d < layout->nlines && layout->nglyphs && layout->nglyphs[d] > 0 && layout->positions &&
        layout->positions[d] && caretline < linecount) {
        const kstring& line = lines[caretline];
        const uint32_t n = layout->nglyphs[d];
        if (caretcolumn > 0 && caretcolumn - 1 < n) {
            const kglyph before = font->Glyph(static_cast<uint8_t>(line.data[caretcolumn - 1]));
            const glyphmetrics m = before.metrics ? *before.metrics : glyphmetrics{};
            // Halfway between that glyph's ink end and its advance.
            c = layout->positions[d][caretcolumn - 1].x - m.minx + static_cast<float>((m.advance + m.maxx) / 2);
        } else if (caretcolumn == 0) {
            const kglyph first = font->Glyph(static_cast<uint8_t>(line.data[0]));
            c = layout->positions[d][0].x - (first.metrics ? first.metrics->minx : 0);
        }
    }
    return vect3r{absposition.x + scroll.x + c + g.minx, absposition.y + b + g.miny, absposition.z};
}

bool ktextbox::IsSelected(uint32_t line, uint32_t column) const
{
    if (!HasSelection())
        return false;
    const charselection& s = *layout->selection;
    return (line > s.startline || (line == s.startline && column > s.startcolumn)) &&
           (line < s.endline || (line == s.endline && column < s.endcolumn));
}

// The blink counter runs once per call through 0..2*half-1, and the caret is drawn only in the
// lower half. With half 30, values 0–29 draw and 30–59 do not.
void ktextbox::DrawCaret()
{
    const uint32_t half = CaretHalfPeriodFrames();
    if (++blinkcounter >= 2 * half)
        blinkcounter = 0;
    if (blinkcounter >= half || !HasFont() || !layout)
        return;
    const uint32_t first = layout->firstline, n = layout->nlines;
    // A caret line above the laid-out lines is not drawn. Neither is one below them while the text
    // still has lines there.
    if (caretline < first || (caretline >= first + n && linecount >= first + n))
        return;
    const uint32_t d = caretline - first;
    // On a line with glyphs, the caret must lie from the first visible column up to one past the
    // last visible glyph. Otherwise it is scrolled out sideways.
    if (d < n && layout->firstvisible && layout->nglyphs[d] > 0) {
        const uint32_t fv = layout->firstvisible[d];
        if (caretcolumn < fv || caretcolumn > fv + layout->nvisible[d])
            return;
    } else if (scroll.x < 0) {
        return;  // no glyphs: the caret sits at the text's start, scrolled out left of the box
    }
    const kglyph bar = font->Glyph('|');
    if (!bar.cell)
        return;
    // Inside a selection the bar is drawn from the font's highlight sprite when it has one;
    // otherwise the normal atlas is used.
    ksprite* sprite = IsSelected(caretline, caretcolumn) && font->highlight ? font->highlight : &font->atlas;
    DrawGlyph(*sprite, *bar.cell, CaretPixel());
}

// A larger `scroll.y` shows later lines, and a more negative `scroll.x` shows text further right.
// The two flags let callers skip either axis.
void ktextbox::ScrollToCaret(uint8_t skipvertical, uint8_t skiphorizontal)
{
    if (!HasFont())
        return;
    const float step = static_cast<float>(Step());
    if (!skipvertical) {
        const uint32_t first = layout->firstline;
        if (layout->nlines == 0) {
            // A view lower than one line shows none: its top goes to the
            // caret's line (one more step per call would run on without end).
            if (scroll.y != step * static_cast<float>(caretline)) {
                scroll.y = step * static_cast<float>(caretline);
                LayOut();
                UpdateVerticalSlider(0, 0);
            }
        } else if (caretline < first) {
            // Scrolls up exactly enough lines that the caret's line becomes the first laid-out
            // line.
            ScrollUp(step * static_cast<float>(first - caretline));
            LayOut();
            UpdateVerticalSlider(0, 0);
        } else if (caretline >= first + layout->nlines) {
            scroll.y += step * static_cast<float>(caretline + 1 - layout->nlines - first);
            LayOut();
            UpdateVerticalSlider(0, 0);
        }
    }
    if (skiphorizontal)
        return;
    // `x` is the caret's offset from the box's left edge, so it already includes the current
    // `scroll.x`.
    const float x = CaretPixel().x - absposition.x;
    if (x < 0) {
        // Moves the caret a fifth of the view in from the left edge, never past the text's start.
        // With view 200, x -30 and scroll -100, the result is -100+30+40 = -30.
        scroll.x = std::min(scroll.x - x + view.x / 5, 0.0f);
        ClipToView();
        UpdateHorizontalSlider(0, 0);
    }
    if (x > view.x) {
        // Puts the caret at four fifths of the view width. With view 200 and x 250, scroll.x drops
        // by 90, leaving the caret at 160.
        scroll.x -= x - 4 * view.x / 5;
        ClipToView();
        UpdateHorizontalSlider(0, 0);
    }
}

// Only acts on an existing selection. Shift extends it to the caret and any other key drops it, so
// a caret move with Shift never starts a selection here.
void ktextbox::SelectionRule(const kkeystate& keys)
{
    if (!HasSelection())
        return;
    if (keys.shift)
        ExtendSelection(caretline, caretcolumn);
    else
        DropSelection();
}

void ktextbox::CaretLeft(const kkeystate& keys)
{
    // Scrolls the caret into view first, so the caret's line is laid out before its visible range
    // is read below.
    ScrollToCaret(0, 0);
    if (caretcolumn > 0) {
        --caretcolumn;
        const uint32_t d = caretline - layout->firstline;
        // `d` is unsigned and wraps when caretline < firstline, so that test must come first.
        if (caretline >= layout->firstline && d < layout->nlines && layout->firstvisible &&
            caretcolumn < layout->firstvisible[d]) {
            // Stepping left of the first visible glyph moves the text a quarter view right, never
            // past its start.
            scroll.x = std::min(scroll.x + view.x / 4, 0.0f);
            ClipToView();
            UpdateHorizontalSlider(0, 1);
        }
    } else if (caretline > 0) {
        --caretline;
        // Wraps to the end of the previous line. Its stored width `w` decides the horizontal
        // scroll.
        caretcolumn = lines[caretline].length;
        const float w = static_cast<float>(linewidths[caretline]);
        if (caretline < layout->firstline) {
            ScrollUp(static_cast<float>(Step()));
            // A line wider than the view puts its end at three quarters of the view. With view 200
            // and w 500, scroll.x is 150-500 = -350. A line that fits scrolls back to 0.
            scroll.x = view.x >= w ? 0.0f : 3 * view.x / 4 - w;
            LayOut();
            UpdateHorizontalSlider(0, 1);
            UpdateVerticalSlider(0, 1);
        } else if (w + scroll.x >= view.x || w + scroll.x < 0) {
            scroll.x = std::min(3 * view.x / 4 - w, 0.0f);
            LayOut();
            UpdateHorizontalSlider(0, 1);
        }
    }
    SelectionRule(keys);
}

void ktextbox::CaretRight(const kkeystate& keys)
{
    ScrollToCaret(0, 0);
    // This indexes `lines` by `caretline` with no bounds check, so `caretline` must be below
    // `linecount`.
    const uint32_t length = lines[caretline].length;
    if (caretcolumn < length) {
        ++caretcolumn;
        const uint32_t d = caretline - layout->firstline;
        if (caretline >= layout->firstline && d < layout->nlines && layout->firstvisible &&
            caretcolumn >= layout->firstvisible[d] + layout->nvisible[d] && caretcolumn != length) {
            scroll.x -= view.x / 4;
            ClipToView();
            UpdateHorizontalSlider(0, 1);
        }
    } else if (caretline + 1 < linecount) {
        ++caretline;
        caretcolumn = 0;
        // Wrapping onto a line below the visible ones scrolls down one line and back to the text's
        // start. Otherwise only a horizontal scroll is undone.
        if (caretline >= layout->firstline + visiblelines) {
            scroll.y += static_cast<float>(Step());
            scroll.x = 0;
            LayOut();
            UpdateHorizontalSlider(0, 1);
            UpdateVerticalSlider(0, 1);
        } else if (scroll.x != 0) {
            scroll.x = 0;
            LayOut();
            UpdateHorizontalSlider(0, 1);
        }
    }
    SelectionRule(keys);
}

// Returns false and leaves the caret unchanged when the point hits no line, or a line past the
// text. A hit with no column puts the caret at the line's end; any other column is clamped to the
// line length. `columnfound` is optional.
bool ktextbox::PickCaret(const vect3r& point, bool* columnfound)
{
    const charpos::pick p =
        layout->PickChar(vect2r(point.x - absposition.x, point.y - absposition.y), scroll.x);
    if (p.line == charpos::kNone || p.line >= linecount)
        return false;
    caretline = p.line;
    caretcolumn = p.column == charpos::kNone ? lines[caretline].length : std::min(p.column, lines[caretline].length);
    if (columnfound)
        *columnfound = p.column != charpos::kNone;
    return true;
}

namespace {

// Direction handed to MoveVertically, so CaretUp and CaretDown share one body.
enum class vertical { up, down };

}  // namespace

// Keeps the caret's pixel x and picks the character one line up or down at that x. When the caret
// is already on the first line (up) or last line (down), it stays put and any selection is
// dropped.
static void MoveVertically(ktextbox& box, const kkeystate& keys, vertical way)
{
    if (!box.HasFont() || !box.layout)
        return;
    const bool up = way == vertical::up;
    if (up ? box.caretline == 0 : box.caretline + 1 >= box.linecount) {
        box.DropSelection();  // Shift or not
        return;
    }
    // Brings the caret into view before its pixel is taken, so the pick below happens inside the
    // laid-out lines.
    box.ScrollToCaret(0, 0);
    vect3r p = box.CaretPixel();
    const float step = static_cast<float>(box.Step());
    // At the view's top or bottom edge the text scrolls one line instead. The new line then lands
    // where the old one was, so `p` keeps its y.
    const bool atedge = up ? box.caretline == box.layout->firstline
                           : box.caretline + 1 == box.layout->firstline + box.visiblelines;
    box.caretline = up ? box.caretline - 1 : box.caretline + 1;
    if (atedge) {
        if (up)
            box.ScrollUp(step);
        else
            box.scroll.y += step;
        box.Relayout(1, 0);
        box.UpdateVerticalSlider(0, 1);
    } else {
        // Y grows upward, so the line above is one step higher.
        p.y += up ? step : -step;
    }
    const charpos::pick picked =
        box.layout->PickChar(vect2r(p.x - box.absposition.x, p.y - box.absposition.y), box.scroll.x);
    if (picked.line == charpos::kNone || picked.line >= box.linecount) {
        box.caretcolumn = 0;
        return;  // the selection is left as it is
    }
    box.caretline = picked.line;
    const uint32_t length = box.lines[box.caretline].length;
    box.caretcolumn = picked.column == charpos::kNone ? length : std::min(picked.column, length);
    const uint32_t d = box.caretline - box.layout->firstline;
    if (box.caretline >= box.layout->firstline && d < box.layout->nlines && box.layout->firstvisible) {
        // A column right of the visible glyphs moves the text left (scroll.x
        // down), one left of them (or on a line wholly left of the view)
        // moves it right, never past its start.
        const uint32_t k = box.caretcolumn, f = box.layout->firstvisible[d], n = box.layout->nvisible[d];
        if (f != charpos::kNone && k > f + n) {
            // At the line's end, that end is placed at the view's right edge. With view 200 and
            // width 500, scroll.x is -300. Otherwise the text moves three quarters of the view
            // left.
            if (k == length)
                box.scroll.x = std::min(box.view.x - static_cast<float>(box.linewidths[box.caretline]), 0.0f);
            else
                box.scroll.x -= 3 * box.view.x / 4;
            box.layout->ClipLines(box.scroll.x, box.view.x, 0);
            box.UpdateHorizontalSlider(0, 1);
        }
        if (k < box.layout->firstvisible[d]) {
            box.scroll.x = std::min(box.scroll.x + 3 * box.view.x / 4, 0.0f);
            box.layout->ClipLines(box.scroll.x, box.view.x, 0);
            box.UpdateHorizontalSlider(0, 1);
        }
    }
    // One step may leave a far column (or an empty line, whose caret sits
    // at the text's start) outside the view: bring it in.
    box.ScrollToCaret(1, 0);
    // Same rule as SelectionRule: Shift extends an existing selection and anything else drops it.
    if (box.HasSelection()) {
        if (keys.shift)
            box.ExtendSelection(box.caretline, box.caretcolumn);
        else
            box.DropSelection();
    }
}

void ktextbox::CaretUp(const kkeystate& keys)
{
    MoveVertically(*this, keys, vertical::up);
}

void ktextbox::CaretDown(const kkeystate& keys)
{
    MoveVertically(*this, keys, vertical::down);
}

// Dragging only works with the left button held on an active box with a selection already started
// by OnMouseButton. Leaving the text area scrolls one line or a fifth of the view per motion
// event, and the caret follows the pointer.
void ktextbox::OnMouseMotion(const vect3r& point, const kkeystate& keys)
{
    if (!HasFont() || !active || !keys.leftbutton || !HasSelection())
        return;
    const float step = static_cast<float>(Step());
    const bool scrollable = linecount > visiblelines;
    // Below the text (in the bottom bar strip), it scrolls toward later lines, capped at
    // `(linecount - visiblelines) * step`. With 50 lines, 20 visible and step 16, the cap is 480.
    if (point.y < absposition.y + size.y - view.y) {
        const float bottom = static_cast<float>(static_cast<int64_t>(linecount) - visiblelines) * step;
        // When all lines fit, `scroll.y` is simply reset to 0 and nothing is laid out again.
        scroll.y = scrollable ? std::min(scroll.y + step, bottom) : 0.0f;
        if (scrollable) {
            LayOut();
            UpdateVerticalSlider(0, 0);
        }
    } else if (point.y >= absposition.y + size.y) {
        scroll.y = scrollable ? std::max(scroll.y - step, 0.0f) : 0.0f;
        if (scrollable) {
            LayOut();
            UpdateVerticalSlider(0, 0);
        }
    }
    if (point.x >= absposition.x + view.x) {
        const float widest = static_cast<float>(WidestLine());
        // Moves the text a fifth of the view left, but no further than putting the widest line's
        // end at four fifths of the view. With view 200 and widest 500, the limit is 160-500 =
        // -340.
        scroll.x = view.x >= widest ? 0.0f : std::max(scroll.x - view.x / 5, 4 * view.x / 5 - widest);
        ClipToView();
        UpdateHorizontalSlider(0, 0);
    } else if (point.x < absposition.x) {
        scroll.x = std::min(scroll.x + view.x / 5, 0.0f);
        ClipToView();
        UpdateHorizontalSlider(0, 0);
    }
    if (PickCaret(point, nullptr))
        ExtendSelection(caretline, caretcolumn);
}

void ktextbox::OnMouseButton(uint8_t button, bool down, const vect3r& point)
{
    // Only presses of a button whose bit 0 is set do anything. Releases and other buttons are
    // ignored.
    if (!HasFont() || !active || !down || !(button & 1) || !layout)
        return;
    if (point.y < absposition.y + size.y - view.y || point.y >= absposition.y + size.y ||
        point.x >= absposition.x + view.x)
        return;  // on a scroll bar's strip or outside the text
    // Any click on the text drops the old selection. A new one starts only when the click lands on
    // a line.
    DropSelection();
    if (!PickCaret(point, nullptr))
        return;
    StartSelection(1);
}

// Points outside the box's rectangle never hit. With `boxhit` set, the whole rectangle counts;
// otherwise only a point on a character counts, with both its line and column found.
bool ktextbox::HitsPoint(const vect3r& point) const
{
    if (point.x < absposition.x || point.x >= absposition.x + size.x || point.y < absposition.y ||
        point.y >= absposition.y + size.y)
        return false;
    if (boxhit)
        return true;
    if (!layout)
        return false;
    const charpos::pick p = layout->PickChar(vect2r(point.x - absposition.x, point.y - absposition.y), scroll.x);
    return p.line != charpos::kNone && p.column != charpos::kNone;
}

void ktextbox::SetSize(const vect2r& newsize)
{
    // The view keeps room for the bars in use (a bar not in use may still
    // mark its thumb shown), and the visible lines are counted in that
    // view; the updates then take bars in or out as the text needs.
    size = view = newsize;
    if (hslider && hslider->enabled)
        view.y -= hslider->size.y;
    if (vslider && vslider->enabled)
        view.x -= vslider->size.x;
    // The line count must follow the new view before LayOut, which lays out that many lines.
    if (font)
        VisibleLineCount();
    LayOut();
    UpdateHorizontalSlider(0, 0);
    UpdateVerticalSlider(0, 0);
    // The bars in use follow the view's new edges and length.
    if (hslider && hslider->enabled)
        UpdateHorizontalSlider(1, 0);
    if (vslider && vslider->enabled)
        UpdateVerticalSlider(1, 0);
}

void ktextbox::AttachSliders(uint8_t create, kcursor* horizontal, kcursor* vertical)
{
    // With `create` set, two new bars are made and the ones passed in are ignored.
    if (create) {
        horizontal = new kcursor();
        vertical = new kcursor();
    }
    // A previous bar that is not one of the new pair is released, so attaching the same bars again
    // keeps them.
    for (kcursor* old : {hslider, vslider})
        if (old && old != horizontal && old != vertical)
            ReleaseChild(old, false);
    hslider = horizontal;
    vslider = vertical;
    const float widest = static_cast<float>(WidestLine());
    if (hslider) {
        if (hslider->parent != this)
            Adopt(hslider);
        hslider->SetPosition(absposition);
        hslider->Configure(static_cast<uint32_t>(std::max(Trunc(size.x), 0)), 1, kcursor::kHorizontal, 0,
                           kcursor::kFromSkin, kcursor::kFromSkin, nullptr);
        if (widest <= size.x)
            hslider->Disable();
        else
            hslider->Enable();
    }
    // This uses the visible-line count from before this call recomputes the view.
    const bool needvertical = visiblelines < linecount;
    if (vslider) {
        if (vslider->parent != this)
            Adopt(vslider);
        if (needvertical)
            vslider->Enable();
        else
            vslider->Disable();
        // When the horizontal bar is needed, the vertical bar is shortened by its thickness and
        // raised above it. It always sits at the box's right edge.
        const float t = hslider && size.x < widest ? hslider->size.y : 0.0f;
        vslider->Configure(static_cast<uint32_t>(std::max(Trunc(size.y - t), 0)), 1, kcursor::kVertical, 0,
                           kcursor::kFromSkin, kcursor::kFromSkin, nullptr);
        vslider->SetPosition(vect3r{absposition.x + size.x - vslider->size.x, absposition.y + t, absposition.z});
    }
    if (hslider) {
        // The horizontal bar is shortened by the vertical bar's width only when the vertical one
        // is needed.
        const float w = vslider && needvertical ? vslider->size.x : 0.0f;
        hslider->Configure(static_cast<uint32_t>(std::max(Trunc(size.x - w), 0)), 1, kcursor::kHorizontal, 0,
                           kcursor::kFromSkin, kcursor::kFromSkin, nullptr);
    }
    // The view is rebuilt from the full size minus each enabled bar. The bars' move callbacks get
    // this box as user data.
    view = size;
    if (hslider) {
        if (hslider->enabled)
            view.y -= hslider->size.y;
        hslider->onmove = &OnTextboxHorizontalSlider;
        hslider->userdata = this;
    }
    if (vslider) {
        if (vslider->enabled)
            view.x -= vslider->size.x;
        vslider->onmove = &OnTextboxVerticalSlider;
        vslider->userdata = this;
    }
    if (font)
        VisibleLineCount();
    LayOut();
}

// One bar step equals the font's average glyph width `a`. Steps are `max(1, trunc((2a + widest -
// view.x + 1) / a))`. With a 8, widest 500 and view 200, that is trunc(317 / 8) = 39.
void ktextbox::UpdateHorizontalSlider(uint8_t reposition, uint8_t valueonly)
{
    if (!hslider)
        return;
    const float a = font ? font->AverageGlyphWidth() : 0.0f;
    if (a <= 0)
        return;  // no font metrics: nothing to scroll by
    const float widest = static_cast<float>(WidestLine());
    const uint32_t steps = static_cast<uint32_t>(std::max(1.0f, std::trunc((2 * a + widest - view.x + 1) / a)));
    // Converts the scroll into a bar position, clamped to `count - 1` and to at least 0. A
    // scroll.x of -100 with a 8 gives 12.
    const auto clampedposition = [&](uint32_t count) {
        const float p = std::min(-scroll.x / a, static_cast<float>(count) - 1);
        return p > 0 ? static_cast<uint32_t>(p) : 0u;
    };
    // A nonzero `reposition` only refits the bar's length to the view width, keeping its steps and
    // position.
    if (reposition) {
        hslider->Configure(static_cast<uint32_t>(std::max(Trunc(view.x), 0)), hslider->steps, kcursor::kHorizontal,
                           hslider->position, kcursor::kFromSkin, kcursor::kFromSkin, nullptr);
        return;
    }
    if (valueonly && hslider->enabled) {
        hslider->SetValue(clampedposition(hslider->steps), 0xFFFFFFFFu);
        return;
    }
    const float step = static_cast<float>(Step());
    // An enabled bar stays while the widest line is wider than the box. Otherwise it is turned off
    // below.
    if (hslider->enabled) {
        if (static_cast<float>(Trunc(size.x)) < widest) {
            hslider->SetValue(clampedposition(steps), steps);
            return;
        }
        hslider->Disable();
        // Without the bar the view regains its height, so more lines fit. Scrolling back by the
        // lines gained keeps the bottom lines where they were, never going above the text's start.
        view.y = size.y;
        scroll.x = 0;
        layout->ClipLines(0, view.x, 0);
        const int64_t old = visiblelines;
        VisibleLineCount();
        scroll.y = std::max(0.0f, scroll.y - static_cast<float>(static_cast<int64_t>(visiblelines) - old) * step);
        UpdateVerticalSlider(1, 0);
        LayOut();
        return;
    }
    if (widest <= static_cast<float>(Trunc(view.x)))
        return;
    hslider->Configure(static_cast<uint32_t>(std::max(Trunc(view.x), 0)), hslider->steps, kcursor::kHorizontal,
                       hslider->position, kcursor::kFromSkin, kcursor::kFromSkin, nullptr);
    hslider->SetValue(clampedposition(steps), steps);
    hslider->Enable();
    // Turning the bar on takes its height off the view. The vertical bar is then refitted to the
    // shorter view.
    view.y = size.y - static_cast<float>(Trunc(hslider->size.y));
    const int64_t old = visiblelines;
    VisibleLineCount();
    if (visiblelines < linecount) {
        // The bar took lines off the view's bottom: the text moves up as many,
        // keeping the lines at the bottom in view, but never so far that the
        // caret's line leaves the top (text pasted at the top of the view).
        int64_t lost = old - static_cast<int64_t>(visiblelines);
        const int64_t first = layout->firstline;
        if (caretline >= first)
            lost = std::min<int64_t>(lost, caretline - first);
        scroll.y += static_cast<float>(lost) * step;
    }
    UpdateVerticalSlider(1, 0);
    LayOut();
}

void ktextbox::UpdateVerticalSlider(uint8_t reposition, uint8_t valueonly)
{
    if (!vslider)
        return;
    // Line-count differences are signed: more visible lines than lines
    // means position 0 and one step.
    const int64_t first = layout ? layout->firstline : 0;
    const uint32_t position =
        static_cast<uint32_t>(std::max<int64_t>(0, static_cast<int64_t>(linecount) - first - visiblelines));
    const uint32_t steps =
        static_cast<uint32_t>(std::max<int64_t>(1, static_cast<int64_t>(linecount) - visiblelines + 1));
    if (reposition) {
        vslider->Configure(static_cast<uint32_t>(std::max(Trunc(view.y), 0)), vslider->steps, kcursor::kVertical,
                           vslider->position, kcursor::kFromSkin, kcursor::kFromSkin, nullptr);
        // The refitted bar sits at the view's right edge, starting above the horizontal bar's
        // strip.
        vslider->SetPosition(vect3r{absposition.x + view.x, absposition.y + size.y - view.y, absposition.z});
        return;
    }
    if (valueonly && vslider->enabled) {
        vslider->SetValue(position, 0xFFFFFFFFu);
        return;
    }
    if (vslider->enabled) {
        if (visiblelines < linecount) {
            vslider->SetValue(position, steps);
            return;
        }
        // When every line fits, the bar is turned off, the view regains its width and the text
        // returns to its first line. The horizontal bar is then lengthened to match.
        vslider->Disable();
        view.x = size.x;
        scroll.y = 0;
        UpdateHorizontalSlider(1, 0);
        LayOut();
        return;
    }
    if (visiblelines >= linecount)
        return;
    vslider->Configure(static_cast<uint32_t>(std::max(Trunc(view.y), 0)), vslider->steps, kcursor::kVertical,
                       vslider->position, kcursor::kFromSkin, kcursor::kFromSkin, nullptr);
    vslider->SetPosition(vect3r{absposition.x + size.x - vslider->size.x, absposition.y + size.y - view.y,
                                absposition.z});
    vslider->SetValue(position, steps);
    vslider->Enable();
    // Turning the bar on narrows the view by its width. Lines are clipped again and the horizontal
    // bar is shortened to match.
    view.x = size.x - static_cast<float>(Trunc(vslider->size.x));
    ClipToView();
    UpdateHorizontalSlider(1, 0);
}

// Maps the bar position back to pixels: position 12 with average width 8 gives scroll.x -96. Only
// clipping follows, not a full layout. Always returns 0.
int32_t ktextbox::OnTextboxHorizontalSlider(kcursor*, void* self, uint32_t* position)
{
    auto* box = static_cast<ktextbox*>(self);
    const float a = box->font ? box->font->AverageGlyphWidth() : 0.0f;
    box->scroll.x = -static_cast<float>(*position) * a;
    box->ClipToView();
    return 0;
}

int32_t ktextbox::OnTextboxVerticalSlider(kcursor* bar, void* self, uint32_t* position)
{
    auto* box = static_cast<ktextbox*>(self);
    uint32_t steps = 1;
    bar->GetValue(&steps);
    box->scroll.y = (static_cast<float>(steps) - static_cast<float>(*position) - 1) * static_cast<float>(box->Step());
    box->LayOut();
    return 0;
}
