// ktextbox: the text model, editing operations and keyboard handling.
#include <algorithm>

#include "kalphabet.h"
#include "ktextbox.h"

namespace {

// These are compared with the scan codes that OnKeyDown and OnKeyUp receive.
constexpr uint32_t kScanC = 6, kScanV = 25, kScanX = 27;
constexpr uint32_t kScanReturn = 40, kScanBackspace = 42, kScanTab = 43;
constexpr uint32_t kScanRight = 79, kScanLeft = 80, kScanDown = 81, kScanUp = 82;
constexpr uint32_t kScanLeftShift = 225, kScanRightShift = 229;

// A strict order on (line, column); equal positions are not before each other.
bool Before(uint32_t line, uint32_t column, uint32_t otherline, uint32_t othercolumn)
{
    return line < otherline || (line == otherline && column < othercolumn);
}

}  // namespace

void ktextbox::UpdateBothSliders()
{
    UpdateHorizontalSlider(0, 0);
    UpdateVerticalSlider(0, 0);
}

// Keeps at least one line and zeroes every width until the next layout.
void ktextbox::ReplaceLines(std::vector<kstring> parts)
{
    lines = std::move(parts);
    if (lines.empty())
        lines.emplace_back();
    linecount = static_cast<uint32_t>(lines.size());
    linewidths.assign(linecount, 0);
}

void ktextbox::SetText(const kstring& text)
{
    scroll = vect2r(0, 0);
    caretline = caretcolumn = 0;
    DropSelection();
    std::vector<kstring> parts = kstring::Split(text, kstring("\n"));
    // A single-line box keeps only the first line. The caret ends at the end of the last line:
    // "ab\ncd" leaves the caret at (1, 2). Vertical scrolling is skipped when that line is already
    // visible.
    if (parts.size() > 1 && !multiline)
        parts.resize(1);
    if (parts.empty()) {
        ReplaceLines({});
        LayOut();
        UpdateBothSliders();
        return;
    }
    ReplaceLines(std::move(parts));
    caretline = linecount - 1;
    caretcolumn = lines[caretline].length;
    LayOut();
    const uint32_t first = layout->firstline;
    ScrollToCaret(first <= caretline && caretline < first + visiblelines, 0);
    UpdateBothSliders();
}

void ktextbox::InsertChar(uint8_t character)
{
    if (character == 0)
        return;  // a NUL is no character of a line
    if (HasSelection())
        DeleteSelection(1);
    else
        ScrollToCaret(0, 0);
    const char c = static_cast<char>(character);
    lines[caretline].Insert(caretcolumn, kstring(c));
    ++caretcolumn;
    LayOut();
    // d is unsigned, so the caretline >= firstline test guards the wrap. When the caret passes the
    // last visible column of its line, the text shifts left by a fifth of the view width.
    const uint32_t d = caretline - layout->firstline;
    if (caretline >= layout->firstline && d < layout->nlines && layout->firstvisible &&
        caretcolumn > layout->firstvisible[d] + layout->nvisible[d]) {
        scroll.x -= view.x / 5;
        ClipToView();
        LayOut();
        UpdateHorizontalSlider(0, 0);
    }
    if (oninsert) {
        const kstring inserted(c);
        oninsert(this, userdata, &inserted);
    }
}

void ktextbox::NewLine()
{
    // handled is cleared before onenter, so only that callback's answer counts.
    handled = 0;
    if (onenter) {
        onenter(this, userdata, &caretline);
        if (handled)
            return;
    }
    if (HasSelection())
        DeleteSelection(1);
    else
        ScrollToCaret(0, 0);
    // The text after the caret becomes a new line below with width 0. If that line falls below the
    // visible lines, the view scrolls down one step. scroll.x returns to 0 because the caret is at
    // column 0.
    kstring rest = kstring::Substring(lines[caretline], caretcolumn);
    lines[caretline] = kstring::Substring(lines[caretline], 0, caretcolumn);
    lines.insert(lines.begin() + caretline + 1, std::move(rest));
    linewidths.insert(linewidths.begin() + caretline + 1, 0);
    ++caretline;
    caretcolumn = 0;
    linecount = static_cast<uint32_t>(lines.size());
    if (caretline >= layout->firstline + visiblelines)
        scroll.y += static_cast<float>(Step());
    scroll.x = 0;
    LayOut();
    UpdateBothSliders();
}

void ktextbox::Backspace()
{
    // The selection is checked only away from column 0. A caret at or left of the first visible
    // column shifts the text right by half the view width, never past 0.
    if (caretcolumn > 0) {
        if (HasSelection()) {
            DeleteSelection(1);
            return;
        }
        ScrollToCaret(0, 0);
        lines[caretline].Erase(caretcolumn - 1, 1);
        --caretcolumn;
        const uint32_t d = caretline - layout->firstline;
        if (caretline >= layout->firstline && d < layout->nlines && layout->firstvisible &&
            caretcolumn <= layout->firstvisible[d])
            scroll.x = std::min(scroll.x + view.x / 2, 0.0f);
        LayOut();
        UpdateBothSliders();
        if (ondelete)
            ondelete(this, userdata, &caretcolumn);
        return;
    }
    if (!multiline)
        return;
    if (caretline == 0) {
        DeleteSelection(1);
        return;
    }
    handled = 0;
    if (onbackspace) {
        onbackspace(this, userdata, &caretline);
        if (handled)
            return;
    }
    if (HasSelection()) {
        DeleteSelection(1);
        return;
    }
    ScrollToCaret(0, 0);
    // The caret goes to the old end of the line above. After the erase, linewidths[caretline] is
    // still that line's width from before the join, which is the x of the join.
    const uint32_t joint = lines[caretline - 1].length;
    lines[caretline - 1].Append(lines[caretline]);
    lines.erase(lines.begin() + caretline);
    linewidths.erase(linewidths.begin() + caretline);
    linecount = static_cast<uint32_t>(lines.size());
    --caretline;
    caretcolumn = joint;
    if (caretline < layout->firstline)
        ScrollUp(static_cast<float>(Step()));
    // Bring the join point into view; the text never shifts right of its
    // start (scroll.x stays 0 or negative).
    const float w = static_cast<float>(linewidths[caretline]);
    // For example, with view.x 200, a width of 300 and scroll.x 0, the join is off the right edge.
    // scroll.x becomes min(150 - 300, 0) = -150, placing the join three quarters across.
    if (w < -scroll.x)
        scroll.x = std::min(view.x / 4 - w, 0.0f);
    else if (w + scroll.x >= view.x)
        scroll.x = std::min(3 * view.x / 4 - w, 0.0f);
    LayOut();
    UpdateBothSliders();
}

void ktextbox::DeleteSelection(uint8_t update)
{
    if (!HasSelection())
        return;
    const charselection s = *layout->selection;
    // A selection across lines in a single-line box is left alone. The start column is clamped to
    // its line's length. The lines after the start line, up to and including the end line, are
    // removed. With update 0 the caller must lay out.
    if (s.startline != s.endline && !multiline)
        return;
    if (s.startline >= linecount || s.endline >= linecount || s.endline < s.startline)
        return;
    const uint32_t sc = std::min(s.startcolumn, lines[s.startline].length);
    kstring joined = kstring::Substring(lines[s.startline], 0, sc);
    joined.Append(kstring::Substring(lines[s.endline], s.endcolumn));
    lines[s.startline] = std::move(joined);
    lines.erase(lines.begin() + s.startline + 1, lines.begin() + s.endline + 1);
    linewidths.erase(linewidths.begin() + s.startline + 1, linewidths.begin() + s.endline + 1);
    linecount = static_cast<uint32_t>(lines.size());
    caretline = s.startline;
    caretcolumn = sc;
    DropSelection();
    if (update) {
        LayOut();  // the layout must know the shorter text before the caret is placed
        ScrollToCaret(0, 0);
        LayOut();
        UpdateBothSliders();
    }
}

void ktextbox::InsertString(const kstring& text)
{
    DeleteSelection(1);
    kstring plain(text);
    plain.ReplaceAll(kstring("\r\n"), kstring("\n"));
    std::vector<kstring> parts = kstring::Split(plain, kstring("\n"));
    if (parts.size() > 1 && !multiline)
        parts.resize(1);
    if (parts.empty())
        return;
    // For example, the line "abXY" with the caret at 2 and the text "1\n2" gives "ab1" and "2XY",
    // with the caret at (1, 1). endcolumn is taken before the tail is appended.
    const size_t k = parts.size();
    const kstring tail = kstring::Substring(lines[caretline], caretcolumn);
    kstring head = kstring::Substring(lines[caretline], 0, caretcolumn);
    head.Append(parts[0]);
    parts[0] = std::move(head);
    const uint32_t endcolumn = parts[k - 1].length;
    parts[k - 1].Append(tail);
    lines[caretline] = std::move(parts[0]);
    for (size_t i = 1; i < k; ++i) {
        lines.insert(lines.begin() + caretline + i, std::move(parts[i]));
        linewidths.insert(linewidths.begin() + caretline + i, 0);
    }
    linecount = static_cast<uint32_t>(lines.size());
    caretline += static_cast<uint32_t>(k - 1);
    caretcolumn = endcolumn;
    LayOut();
    const uint32_t first = layout->firstline;
    ScrollToCaret(first <= caretline && caretline < first + visiblelines, 0);
    UpdateBothSliders();
}

void ktextbox::ExtendSelection(uint32_t line, uint32_t column)
{
    if (!HasSelection())
        return;
    charselection& s = *layout->selection;
    // Keeps start before end whichever side the point is on: anchor (2,5) and point (1,3) give a
    // start of (1,3) and an end of (2,5).
    if (Before(line, column, anchorline, anchorcolumn))
        s = charselection{line, anchorline, column, anchorcolumn};
    else
        s = charselection{anchorline, line, anchorcolumn, column};
}

void ktextbox::OnKeyDown(uint32_t scancode, const kkeystate& keys)
{
    if (!HasFont() || !active || !focused)
        return;
    handled = 0;
    // Shift starts an empty selection at the caret even in a box that is not editable, unless a
    // mouse-made selection already exists.
    if (scancode == kScanLeftShift || scancode == kScanRightShift) {
        if (!(HasSelection() && mouseselection))
            StartSelection(0);
        return;
    }
    if (!editable)
        return;
    switch (scancode) {
    case kScanV:
        if (keys.ctrl)
            Paste();
        break;
    case kScanC:
    case kScanX:
        if (keys.ctrl)
            CopySelection(scancode == kScanX);
        break;
    case kScanBackspace:
        Backspace();
        break;
    case kScanReturn:
        if (multiline)
            NewLine();
        break;
    case kScanLeft:
        CaretLeft(keys);
        break;
    case kScanRight:
        CaretRight(keys);
        break;
    case kScanDown:
        CaretDown(keys);
        break;
    case kScanUp:
        CaretUp(keys);
        break;
    default:  // Delete, Home, End and the rest do nothing
        break;
    }
}

void ktextbox::OnKeyUp(uint32_t scancode)
{
    if (!HasFont() || !active || !focused)
        return;
    handled = 0;
    // Tab is typed on key up; it is not taken from text input.
    if (scancode == kScanTab && editable)
        InsertChar('\t');
}

void ktextbox::OnTextInput(const char* utf8)
{
    if (!HasFont() || !active || !focused || !editable || !utf8 || !utf8[0])
        return;
    handled = 0;
    // Only the first character is taken; the two-byte forms of Latin-1
    // fold to their single byte.
    const uint8_t b0 = static_cast<uint8_t>(utf8[0]), b1 = static_cast<uint8_t>(utf8[1]);
    uint8_t c = b0;
    // Two-byte Latin-1 forms fold to one byte: C3 A9 gives 0xA9 + 0x40 = 0xE9, and C2 A0 gives
    // 0xA0.
    if (b0 == 0xC3 && b1 != 0)
        c = static_cast<uint8_t>(b1 + 0x40);
    else if (b0 == 0xC2 && b1 != 0)
        c = b1;
    InsertChar(c);
}
