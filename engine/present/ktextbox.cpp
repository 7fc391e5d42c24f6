// ktextbox: construction, owner operations, focus, messages, clipboard
// plumbing and the stored record. Editing is in ktextbox_edit.cpp, the
// view (layout, caret, scrolling, mouse, scroll bars) in ktextbox_view.cpp.
#include "ktextbox.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "finitevalues.h"
#include "kalphabet.h"
#include "kcore.h"
#include "kcursor.h"
#include "kstream.h"
#include "widgetinput.h"
#include "widgetrecord.h"
#include "valueio.h"

namespace {

// Subscription words (to the parent).
constexpr uint32_t kListenFocusable = 0x4040;
constexpr uint32_t kUnlistenFocusable = 0x8080;
// Only the sorted pair is masked by Subscribe. The focusable pair is posted while the box is both
// active and shown.
constexpr uint32_t kJoinSorted = 0x400;
constexpr uint32_t kLeaveSorted = 0x800;


// Answers false when SDL reports no text or returns null. Otherwise it copies the text into a
// kstring and frees SDL's buffer.
bool SdlGet(kstring& utf8)
{
    if (!SDL_HasClipboardText())
        return false;
    char* text = SDL_GetClipboardText();
    if (!text)
        return false;
    utf8 = kstring(text);
    SDL_free(text);
    return true;
}

void SdlSet(const kstring& utf8)
{
    SDL_SetClipboardText(utf8.c_str());
}

// A function-local static, built on first use with the SDL pair; SetClipboard changes this one
// instance in place.
kclipboard& Clipboard()
{
    static kclipboard clipboard{&SdlGet, &SdlSet};
    return clipboard;
}

}  // namespace

uint32_t CaretHalfPeriodFrames()
{
    // A frame period above half a second would give 0 and stop the blink.
    return std::max<uint32_t>(1, halfsecondframes);
}

// The old pair is copied before anything changes, so a caller can restore it by passing it back.
// Null members fall back to the SDL functions, so get and set are never null when CopySelection or
// Paste call them.
kclipboard SetClipboard(const kclipboard& clipboard)
{
    const kclipboard old = Clipboard();
    Clipboard().get = clipboard.get ? clipboard.get : &SdlGet;
    Clipboard().set = clipboard.set ? clipboard.set : &SdlSet;
    return old;
}

// Bytes below 0x80 are copied as they are; each higher byte becomes two. For example 0xE9 becomes
// 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
kstring Latin1ToUtf8(const kstring& latin1)
{
    std::string out;
    for (uint32_t k = 0; k < latin1.length; ++k) {
        const uint8_t c = static_cast<uint8_t>(latin1.data[k]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return kstring(out.c_str());
}

kstring Utf8ToLatin1(const kstring& utf8)
{
    std::string out;
    const auto* s = reinterpret_cast<const uint8_t*>(utf8.data);
    for (uint32_t k = 0; k < utf8.length;) {
        const uint8_t c = s[k];
        // The lead byte's high bits give the sequence length (0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3,
        // 11110xxx 4). Any other lead byte is one invalid byte. The mask 0x7F >> length keeps the
        // lead's payload bits; for a length of 2 it is 0x1F.
        uint32_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        uint32_t code = length == 1 ? c : c & (0x7F >> length);
        bool valid = c < 0x80 || length > 1;
        for (uint32_t i = 1; i < length; ++i) {
            // A sequence cut short is invalid and consumes only its lead and the good
            // continuations, so the next byte is read again as a lead. For example C3 A9 builds
            // (0x03 << 6) | 0x29 = 0xE9 and keeps it; E2 82 AC builds 0x20AC, which is above 0xFF
            // and becomes '?', as a NUL does.
            if (k + i >= utf8.length || (s[k + i] & 0xC0) != 0x80) {
                valid = false;
                length = i;
                break;
            }
            code = (code << 6) | (s[k + i] & 0x3F);
        }
        out += valid && code <= 0xFF && code != 0 ? static_cast<char>(code) : '?';
        k += length;
    }
    return kstring(out.c_str());
}

kitem* ktextbox::Create(uint32_t itemid)
{
    return new ktextbox(itemid);
}

// Starts with one empty line of width 0, which keeps lines non-empty, and with an owned charpos,
// then lays it out at once.
ktextbox::ktextbox(uint32_t itemid) : keventitem(itemid), lines(1), linewidths(1, 0), layout(new charpos())
{
    Relayout(1, 0);
}

ktextbox::~ktextbox()
{
    // The selection is dropped while layout still exists, because DropSelection deletes through
    // it. The focus unsubscribe matches what SetActive and Show sent.
    if (active) {
        DropSelection();
        if (shown)
            Subscribe(kUnlistenFocusable);
        if (editable)
            SDL_StopTextInput();
    }
    delete layout;
    layout = nullptr;
    Subscribe(kLeaveSorted);
    if (font)
        font->Release();
    font = nullptr;
    DropBar(*this, hslider);
    DropBar(*this, vslider);
}

// For a box its owner draws, the join and leave bits are masked out; a word left at 0, or a box
// with no parent, posts nothing.
void ktextbox::Subscribe(uint32_t word)
{
    if (drawnbycontainer)
        word &= ~(kJoinSorted | kLeaveSorted);
    if (word && parent)
        parent->Post(word, this, nullptr);
}

bool ktextbox::HasFont() const
{
    // Each input handler returns early without this; a font with no character table, or with a
    // line skip of 0, cannot lay out lines.
    return font && font->chartable && font->lineskip > 0;
}

int32_t ktextbox::Step() const
{
    return font ? font->lineskip + spacing : 0;
}

uint32_t ktextbox::WidestLine() const
{
    uint32_t widest = 0;
    for (uint32_t w : linewidths)
        widest = std::max(widest, w);
    return widest;
}

float ktextbox::Radius() const
{
    // The box's diagonal: a 30 by 40 box gives 50.
    return std::sqrt(size.x * size.x + size.y * size.y);
}

bool ktextbox::HasSelection() const
{
    return layout && layout->selection;
}

void ktextbox::DropSelection()
{
    if (layout) {
        delete layout->selection;
        layout->selection = nullptr;
    }
}

// The anchor stays where the caret is now; ExtendSelection later orders the anchor and the new
// point. bymouse lets OnKeyDown leave a mouse-made selection in place when Shift is pressed.
void ktextbox::StartSelection(uint8_t bymouse)
{
    DropSelection();
    layout->selection = new charselection{caretline, caretline, caretcolumn, caretcolumn};
    anchorline = caretline;
    anchorcolumn = caretcolumn;
    mouseselection = bymouse;
}

// Line breaks become CR LF and the text is turned into UTF-8 before it is set. An empty selection
// leaves the clipboard untouched. A cut deletes only after the copy.
void ktextbox::CopySelection(bool cut)
{
    kstring s = SelectedText();
    if (s.length == 0)
        return;
    s.ReplaceAll(kstring("\n"), kstring("\r\n"));
    Clipboard().set(Latin1ToUtf8(s));
    if (cut)
        DeleteSelection(1);
}

// Characters beyond Latin-1 arrive as '?'; InsertString turns CR LF back into single line breaks.
void ktextbox::Paste()
{
    kstring utf8;
    if (Clipboard().get(utf8))
        InsertString(Utf8ToLatin1(utf8));
}

// onevent sees each event first, with handled cleared; the held keys are read once and handed to
// the handler that is chosen.
void ktextbox::OnInput(const SDL_Event& event, kcpstate& input)
{
    if (!HasFont() || !active)
        return;
    if (onevent) {
        handled = 0;
        onevent(this, userdata, &event);
        if (handled)
            return;
    }
    const kkeystate keys = HeldKeys(input);
    switch (event.type) {
    case SDL_MOUSEMOTION:
        OnMouseMotion(input.point, keys);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        OnMouseButton(event.button.button, event.type == SDL_MOUSEBUTTONDOWN, input.point);
        break;
    case SDL_KEYDOWN:
        OnKeyDown(static_cast<uint32_t>(event.key.keysym.scancode), keys);
        break;
    case SDL_KEYUP:
        OnKeyUp(static_cast<uint32_t>(event.key.keysym.scancode));
        break;
    case SDL_TEXTINPUT:
        OnTextInput(event.text.text);
        break;
    default:
        break;
    }
}

bool ktextbox::HitTest(kpick& pick, bool requestfocus)
{
    const vect3r p = PickPoint(pick);
    if (!HitsPoint(p))
        return false;
    ClaimPick(*this, pick, p, absposition.z, requestfocus);
    return true;
}

void ktextbox::SetFont(kalphabet* newfont)
{
    // Returning early for the same font keeps the reference from being released and taken again.
    // The old font is released before the new one is held. A highlight is built only while the box
    // is active; SetActive builds it later otherwise.
    if (newfont == font)
        return;
    if (font)
        font->Release();
    font = newfont;
    if (!font)
        return;
    font->AddRef();
    if (active && !font->highlight)
        font->MakeHighlight();
    VisibleLineCount();
    LayOut();
}

void ktextbox::SetEditable(uint8_t value)
{
    if (value == editable)
        return;
    if (!value)
        DropSelection();
    // Text input is switched only while the box is focused; otherwise GainFocus and LoseFocus
    // start and stop it. editable is assigned after these calls because they test the old value.
    // Turning editing on also activates the box.
    if (focused) {
        if (editable)
            SDL_StopTextInput();
        if (value)
            SDL_StartTextInput();
    }
    editable = value;
    if (value)
        SetActive(1);
}

void ktextbox::SetActive(uint8_t value)
{
    if (value == active)
        return;
    // active is set before anything else. When SetActive(0) calls SetEditable(0), that call cannot
    // call back, because SetEditable calls SetActive only with 1.
    active = value;
    if (value) {
        if (font && !font->highlight)
            font->MakeHighlight();
    } else {
        DropSelection();
    }
    if (shown)
        Subscribe(value ? kListenFocusable : kUnlistenFocusable);
    if (!value && editable)
        SetEditable(0);
}

// The options are stored without checks; VisibleLineCount needs a font, while LayOut runs in
// either case.
void ktextbox::SetOptions(int32_t newspacing, vect2r newscroll, uint8_t newboxhit, uint8_t newmultiline)
{
    spacing = newspacing;
    scroll = newscroll;
    boxhit = newboxhit;
    multiline = newmultiline;
    if (font)
        VisibleLineCount();
    LayOut();
}

kstring ktextbox::GetLines(uint32_t first, uint32_t count) const
{
    if (first >= linecount)
        return kstring();
    const uint32_t n = std::min(count, linecount - first);
    return kstring::Join(&lines[first], n, kstring("\n"));
}

kstring ktextbox::SelectedText() const
{
    // A selection with start after end on one line gives an empty string. Across lines the text is
    // the tail of the first line, the whole middle lines and the head of the last. On "abcd",
    // "ef", "gh" the selection (0,2) to (2,1) gives "cd\nef\ng".
    if (!HasSelection())
        return kstring();
    const charselection& s = *layout->selection;
    if (s.startline >= linecount || s.endline >= linecount)
        return kstring();
    if (s.startline == s.endline)
        return kstring::Substring(lines[s.startline], s.startcolumn,
                                  s.endcolumn > s.startcolumn ? s.endcolumn - s.startcolumn : 0);
    kstring out = kstring::Substring(lines[s.startline], s.startcolumn);
    for (uint32_t l = s.startline + 1; l < s.endline; ++l) {
        out.Append(kstring("\n"));
        out.Append(lines[l]);
    }
    out.Append(kstring("\n"));
    out.Append(kstring::Substring(lines[s.endline], 0, s.endcolumn));
    return out;
}

void ktextbox::GetCaret(uint32_t* line, uint32_t* column) const
{
    if (line)
        *line = caretline;
    if (column)
        *column = caretcolumn;
}

void ktextbox::GetSliders(kcursor** horizontal, kcursor** vertical) const
{
    if (horizontal)
        *horizontal = hslider;
    if (vertical)
        *vertical = vslider;
}

void ktextbox::GainFocus()
{
    // Tab is typed into the box; moving the focus on takes Shift+Tab.
    inputstate.tabneedsshift = 1;
    // focused is set last, after the callback and the start of text input.
    if (onfocus)
        onfocus(this, userdata, nullptr);
    if (editable)
        SDL_StartTextInput();
    focused = 1;
}

void ktextbox::LoseFocus(bool notify)
{
    // focused is cleared first; notify also posts MsgFocusLost to the box itself.
    focused = 0;
    if (notify)
        Post(MsgFocusLost, this, nullptr);
    if (onblur)
        onblur(this, userdata, nullptr);
    if (editable)
        SDL_StopTextInput();
}

void ktextbox::Notify(uint32_t message, kitem* container, void* payload)
{
    // Attach runs the base Notify before subscribing; detach syncs the position before leaving.
    // Any other message returns before it reaches the bars. Attach and detach are passed on to
    // each bar with the box as its container.
    if (message == MsgAttached) {
        keventitem::Notify(message, container, payload);
        Subscribe(active ? kListenFocusable | kJoinSorted : kJoinSorted);
    } else if (message == MsgDetached) {
        SyncPosition();
        Subscribe(active ? kUnlistenFocusable | kLeaveSorted : kLeaveSorted);
    } else {
        return;
    }
    for (kcursor* bar : {hslider, vslider})
        if (bar)
            bar->Notify(message, this, nullptr);
}

void ktextbox::Show()
{
    // Show and Hide send the focus words only while the box is active. SetActive sends them only
    // while it is shown, so each word goes out once, when both hold.
    if (shown)
        return;
    if (active)
        Subscribe(kListenFocusable);
    for (kcursor* bar : {hslider, vslider})
        if (bar)
            bar->ShowThumb();
    shown = 1;
}

void ktextbox::Hide()
{
    if (!shown)
        return;
    if (active)
        Subscribe(kUnlistenFocusable);
    for (kcursor* bar : {hslider, vslider})
        if (bar)
            bar->HideThumb();
    shown = 0;
}

namespace {

// Bits of the stored flags byte, one for each state field.
constexpr uint8_t kEditable = 0x01, kActive = 0x02, kBoxHit = 0x04, kMultiline = 0x08, kShown = 0x10;

int32_t Left(int32_t available, int32_t used)
{
    return RecordLeft(available, used);
}

}  // namespace

int32_t ktextbox::Store(kstream& stream, uint8_t flags) const
{
    // The record is the id, the flags byte, the font id (0 for none), the size, the relative
    // position, the spacing, the caret line and column, and then all lines joined by "\n". A
    // negative part is counted as 0 bytes.
    stream.WriteLE(id);
    stream.WriteLE(static_cast<uint8_t>((editable ? kEditable : 0) | (active ? kActive : 0) | (boxhit ? kBoxHit : 0) |
                                        (multiline ? kMultiline : 0) | (shown ? kShown : 0)));
    stream.WriteLE(font ? font->id : 0u);
    int32_t written = 9;
    const kstring text = GetLines(0, linecount);
    for (int32_t part : {size.Store(stream, flags), Vect3rStore(flags, stream, relposition)})
        written += std::max(part, 0);
    stream.WriteLE(spacing);
    stream.WriteLE(caretline);
    stream.WriteLE(caretcolumn);
    written += 12;
    written += std::max(text.Store(stream, flags), 0);
    return written;
}

int32_t ktextbox::Read(kstream& stream, int32_t available, uint8_t flags)
{
    uint8_t bits = 0;
    uint32_t fontid = 0;
    // Reading starts at the flags byte; Left gives each field the budget left after the fields
    // before it.
    if (!valueio::ReadExact(stream, available, &bits, 1) || !valueio::ReadExact(stream, Left(available, 1), &fontid, 4))
        return -1;
    int32_t used = 5;
    // The flags go straight into the fields without SetActive or SetEditable, so no subscription
    // or text-input call is made here.
    editable = (bits & kEditable) ? 1 : 0;
    active = (bits & kActive) ? 1 : 0;
    boxhit = (bits & kBoxHit) ? 1 : 0;
    multiline = (bits & kMultiline) ? 1 : 0;
    shown = (bits & kShown) ? 1 : 0;
    if (fontid != 0)
        SetFont(FindFontById(*this, fontid));
    vect2r newsize;
    vect3r position;
    int32_t part = newsize.Read(stream, Left(available, used), flags);
    if (part < 0)
        return -1;
    used += part;
    if ((part = Vect3rRead(Left(available, used), stream, flags, position)) < 0)
        return -1;
    used += part;
    int32_t newspacing = 0;
    uint32_t line = 0, column = 0;
    if (!valueio::ReadExact(stream, Left(available, used), &newspacing, 4) ||
        !valueio::ReadExact(stream, Left(available, used + 4), &line, 4) ||
        !valueio::ReadExact(stream, Left(available, used + 8), &column, 4))
        return -1;
    used += 12;
    kstring text;
    if ((part = text.Read(stream, Left(available, used), flags)) < 0)
        return -1;
    used += part;
    // Size and position are applied only after the whole record has been read and checked. A
    // non-finite value fails with the record already consumed.
    if (!IsFinite(newsize) || !IsFinite(position))
        return -1;
    size = newsize;
    relposition = position;
    syncflags = kRelativeSetLast;
    SyncPosition();
    spacing = newspacing;
    caretline = line;
    caretcolumn = column;
    // SetText comes last. It clears the scroll and the selection and lays the box out.
    SetText(text);
    return used;
}
