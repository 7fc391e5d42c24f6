// karchivelabel: the history label. Lines are appended at the end, the
// oldest dropped past 2000, and the view follows the newest line.
#include <algorithm>
#include <cmath>

#include "kalphabet.h"
#include "kcursor.h"
#include "klabel.h"
#include "textlayout.h"

karchivelabel::karchivelabel(uint32_t itemid) : klabel(itemid)
{
    // With ondemand 0, UpdateSliders relays out only when it moves the view to the left, and it
    // keeps the measured widths afterwards.
    ondemand = 0;
}

karchivelabel::~karchivelabel()
{
    lines.clear();
}

const kstring* karchivelabel::GetLine(uint32_t index) const
{
    // Null past the last line.
    return index < lines.size() ? &lines[index].text : nullptr;
}

uint16_t karchivelabel::LineCount() const
{
    // Clamped to the 16-bit range of the answer.
    return static_cast<uint16_t>(std::min<size_t>(lines.size(), 0xFFFF));
}

const kstring* karchivelabel::GetText()
{
    // Rebuilt on every call from the lines joined by '\n'; the pointer is to a member whose
    // content the next call replaces.
    joined = kstring();
    for (size_t k = 0; k < lines.size(); ++k) {
        if (k > 0)
            joined.Append(kstring('\n'));
        joined.Append(lines[k].text);
    }
    return &joined;
}

void karchivelabel::AppendPieces(const kstring& more)
{
    uint32_t start = 0;
    // The loop runs to k == length so the text after the last '\n' becomes a line too: "a\nb\n"
    // gives "a", "b" and an empty line, and an empty string gives one empty line. Each new line
    // starts with width 0.
    for (uint32_t k = 0; k <= more.length; ++k)
        if (k == more.length || more.data[k] == '\n') {
            lines.push_back({kstring::Substring(more, start, k - start), 0});
            start = k + 1;
        }
}

void karchivelabel::AppendText(const kstring& more)
{
    AppendPieces(more);
    // The oldest lines go first, taken from the front.
    while (lines.size() > kMaxLines)
        lines.pop_front();
    // The vertical bar is set first so the view moves to the newest line; the layout is then
    // redone with that scroll before the horizontal range is taken from the widths it measured.
    Relayout();
    UpdateSliders(0, 1);
    Relayout();
    UpdateSliders(1, 0);
}

void karchivelabel::SetText(const kstring& newtext)
{
    lines.clear();
    // An empty text leaves no lines at all, rather than one empty line.
    if (newtext.length > 0)
        AppendPieces(newtext);
    FreeWidths();
    scroll = vect2r(0, 0);
    Relayout();
}

void karchivelabel::Clear()
{
    SetText(kstring());
}

void karchivelabel::SetBottomAligned(uint8_t value)
{
    if (value == bottomaligned)
        return;
    bottomaligned = value;
    Relayout();
}

namespace {

const kstring* HistoryLine(void* label, uint32_t index, void*)
{
    return static_cast<karchivelabel*>(label)->GetLine(index);
}

}  // namespace

void karchivelabel::Lay(bool draw)
{
    restart = 1;
    vect3r corner = TextCorner();
    const vect2r box = TextBox();
    // The height the lines take. When bottom aligned and shorter than the box, the corner moves so
    // the last line ends at the box bottom: with a box 100 high, lineskip 10 and 3 lines, corner.y
    // becomes absposition.y + size.y - 70.
    const float held = static_cast<float>(lines.size()) * static_cast<float>(font->lineskip);
    if (bottomaligned && held < std::trunc(box.y))
        corner.y = absposition.y + size.y - box.y + held;
    const uint32_t n = static_cast<uint32_t>(lines.size());
    if (draw) {
        LayoutText(*font, n, &HistoryLine, this, corner, nullptr, &box, &scroll, nullptr, nullptr, true, nullptr,
                   nullptr, spacing, nullptr);
        return;
    }
    uint32_t first = 0;
    // The measuring pass reports the first line it laid out and one width for each of linecount
    // lines, which are copied into those lines; other lines keep their earlier widths.
    LayoutText(*font, n, &HistoryLine, this, corner, nullptr, &box, &scroll, nullptr, &first, false, &widths,
               &linecount, spacing, nullptr);
    for (uint16_t i = 0; widths && i < linecount && first + i < n; ++i)
        lines[first + i].width = widths[i];
}

void karchivelabel::Relayout()
{
    FreeWidths();
    // Without lines or a font, any bars are reset to value 0 of 1 step.
    if (lines.empty() || !HasFont()) {
        linecount = 0;
        for (kcursor* bar : {hslider, vslider})
            if (bar)
                bar->SetValue(0, 1);
        return;
    }
    linecount = 0;
    Lay(false);
}

void karchivelabel::Draw(uint8_t pass)
{
    // Only odd passes draw.
    if (!(pass & 1) || !visible || lines.empty() || !HasFont())
        return;
    Lay(true);
}

void karchivelabel::UpdateSliders(uint8_t horizontal, uint8_t vertical)
{
    // The horizontal bar is set at the left below: the view goes there too
    // (the vertical one is followed by the view at its end).
    const bool left = horizontal && hslider && scroll.x != 0;
    if (left)
        scroll.x = 0;
    if (ondemand || left)
        Relayout();
    if (horizontal && hslider) {
        uint32_t widest = 0;
        for (const archiveline& l : lines)
            widest = std::max(widest, l.width);
        hslider->SetValue(0, HorizontalSteps(widest));
    }
    if (vertical && vslider) {
        // One step for each line beyond those shown, plus one: 30 lines with 10 shown give 21
        // steps.
        const int64_t steps = std::max<int64_t>(1, static_cast<int64_t>(lines.size()) - linecount + 1);
        vslider->SetValue(0, static_cast<uint32_t>(steps));
        const int32_t step = (font ? font->lineskip : 0) + spacing;
        // Position p gives a scroll of (steps - p - 1) line heights: 20 at position 0 of 21 steps,
        // and 0 at the last position.
        scroll.y = static_cast<float>(step) * static_cast<float>(steps - vslider->position - 1);
    }
    // ondemand labels keep the widths only while the sliders are updated.
    if (ondemand)
        FreeWidths();
}
