#pragma once
// ktextbox: the engine's editable text box. Lines of Latin-1 text drawn
// with a kalphabet font, with a caret, a selection, the clipboard, optional
// horizontal and vertical kcursor scroll bars and owner callbacks through
// which the owner reacts to typing. The console's input line is one.
//
// Geometry: the absolute position is the box's bottom-left corner (y grows
// upward). The text area (`view`) is the top-left part of the box; a
// horizontal bar lies under it, a vertical one right of it. scroll.x (0 or
// negative) shifts the text; scroll.y (0 or positive) is the number of
// pixels scrolled down.
//
// Owner interface:
//   SetFont, SetEditable, SetActive, SetText, SetOptions(spacing, scroll,
//   boxhit, multiline), GetLines, SelectedText, GetCaret, HasSelection,
//   InsertString (paste), Show / Hide, AttachSliders, GetSliders,
//   SetDrawnByContainer (the owner draws the box: it joins no draw list)
// Callbacks: each gets (textbox, userdata, argument); an owner sets
// `handled` to 1 from oninsert..onevent to suppress the box's own action
// where noted:
//   oninsert     after a typed character: const kstring* (the character)
//   ondelete     after Backspace inside a line: uint32_t* caret column
//   onfocus      focus gained: null;  onblur: focus lost: null
//   onenter      Return, before the line is split: uint32_t* caret line
//                (handled: the text is left unchanged)
//   onbackspace  before Backspace joins two lines: uint32_t* caret line
//                (handled: nothing happens)
//   onevent      every input event first: const SDL_Event* (handled: the
//                box ignores the event)
// Input: OnInput(event, input state) dispatches to OnKeyDown, OnKeyUp,
// OnTextInput and OnMouse, which take the key state explicitly.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "charpos.h"
#include "keventitem.h"
#include "kstring.h"
#include "vect2r.h"
#include "vect3r.h"

class kalphabet;
class kcursor;
class ktextbox;

using ktextboxcallback = int32_t (*)(ktextbox* box, void* userdata, const void* argument);

// The held modifier keys an input handler needs (left or right of each).
struct kkeystate {
    bool shift = false;
    bool ctrl = false;
    bool leftbutton = false;  // mouse button state bit 0
};

// The clipboard, as UTF-8 text. The default goes to SDL; tests install
// their own. get returns false when there is no text.
struct kclipboard {
    bool (*get)(kstring& utf8) = nullptr;
    void (*set)(const kstring& utf8) = nullptr;
};
// Installs a clipboard (null functions: SDL's) and returns the previous one.
kclipboard SetClipboard(const kclipboard& clipboard);

// Latin-1 text to UTF-8 and back; characters beyond Latin-1 become '?'.
kstring Latin1ToUtf8(const kstring& latin1);
kstring Utf8ToLatin1(const kstring& utf8);

// The caret blinks by counting draws: it shows for this many and hides for
// as many: the engine's half-second in frames, at least one frame.
uint32_t CaretHalfPeriodFrames();

class ktextbox : public keventitem {
public:
    static constexpr uint32_t kTypeCode = 12;

    ktextboxcallback oninsert = nullptr;
    ktextboxcallback ondelete = nullptr;
    ktextboxcallback onfocus = nullptr;
    ktextboxcallback onblur = nullptr;
    ktextboxcallback onenter = nullptr;
    ktextboxcallback onbackspace = nullptr;
    ktextboxcallback onevent = nullptr;
    void* userdata = nullptr;
    uint8_t multiline = 1;
    uint8_t handled = 0;
    uint16_t blinkcounter = 0;
    kalphabet* font = nullptr;           // one reference held
    std::vector<kstring> lines;          // never empty
    std::vector<uint32_t> linewidths;    // as last laid out
    uint8_t shown = 1;
    uint8_t editable = 0;
    uint8_t active = 0;
    uint8_t boxhit = 1;
    charpos* layout = nullptr;           // owned; holds the selection
    vect2r size;
    vect2r view;
    vect2r scroll;
    uint32_t linecount = 1;
    uint32_t visiblelines = 0;
    int32_t spacing = 0;
    uint32_t caretline = 0;
    uint32_t caretcolumn = 0;
    uint32_t anchorcolumn = 0;
    uint32_t anchorline = 0;
    uint8_t mouseselection = 0;
    kcursor* hslider = nullptr;
    kcursor* vslider = nullptr;
    uint8_t drawnbycontainer = 0;        // the owner draws it: no draw-list requests

    static kitem* Create(uint32_t itemid);
    explicit ktextbox(uint32_t itemid = 0);
    ~ktextbox() override;

    // kioobject / kitem
    int32_t Store(kstream& stream, uint8_t flags) const override;
    int32_t Read(kstream& stream, int32_t available, uint8_t flags) override;
    void Draw(uint8_t pass) override;
    void OnInput(const SDL_Event& event, kcpstate& input) override;
    bool HitTest(kpick& pick, bool requestfocus) override;
    float Radius() const override;
    vect2r GetSize() const override { return size; }
    void SetSize(const vect2r& newsize) override;
    void GainFocus() override;
    void LoseFocus(bool notify) override;
    void Notify(uint32_t message, kitem* container, void* payload) override;

    // Owner operations.
    virtual void SetFont(kalphabet* newfont);
    virtual void SetEditable(uint8_t value);
    virtual void SetActive(uint8_t value);
    virtual void SetText(const kstring& text);
    virtual void SetOptions(int32_t newspacing, vect2r newscroll, uint8_t newboxhit, uint8_t newmultiline);
    virtual kstring GetLines(uint32_t first, uint32_t count) const;
    virtual kstring SelectedText() const;
    virtual void GetCaret(uint32_t* line, uint32_t* column) const;
    virtual void Show();
    virtual void Hide();
    virtual void InsertString(const kstring& text);
    virtual bool HasSelection() const;
    virtual void AttachSliders(uint8_t create, kcursor* horizontal, kcursor* vertical);
    virtual void GetSliders(kcursor** horizontal, kcursor** vertical) const;
    void SetDrawnByContainer(uint8_t value) { drawnbycontainer = value; }

    // Editing.
    virtual void NewLine();
    virtual void InsertChar(uint8_t character);
    virtual void Backspace();
    virtual void CaretUp(const kkeystate& keys);
    virtual void CaretDown(const kkeystate& keys);
    virtual void CaretLeft(const kkeystate& keys);
    virtual void CaretRight(const kkeystate& keys);
    virtual void ExtendSelection(uint32_t line, uint32_t column);
    virtual void ScrollToCaret(uint8_t skipvertical, uint8_t skiphorizontal);
    virtual void DeleteSelection(uint8_t update);
    virtual void DrawCaret();
    virtual vect3r CaretPixel() const;
    virtual void Relayout(uint8_t relayout, uint8_t draw);
    virtual void UpdateHorizontalSlider(uint8_t reposition, uint8_t valueonly);
    virtual void UpdateVerticalSlider(uint8_t reposition, uint8_t valueonly);
    void VisibleLineCount();
    bool IsSelected(uint32_t line, uint32_t column) const;

    // Input with the key state given (what OnInput hands on).
    void OnKeyDown(uint32_t scancode, const kkeystate& keys);
    void OnKeyUp(uint32_t scancode);
    void OnTextInput(const char* utf8);
    // Mouse motion (button 0), press or release of a button at a point.
    void OnMouseMotion(const vect3r& point, const kkeystate& keys);
    void OnMouseButton(uint8_t button, bool down, const vect3r& point);
    // Whether a point lies in the box (and, without boxhit, on a glyph).
    bool HitsPoint(const vect3r& point) const;

    // One line step: the font's line skip plus the spacing; 0 without a font.
    int32_t Step() const;
    bool HasFont() const;
    uint32_t WidestLine() const;
    void DropSelection();
    // An empty selection at the caret, anchored there.
    void StartSelection(uint8_t bymouse);
    // Scrolls the view up (scroll.y down) by that much, never above the text.
    void ScrollUp(float pixels) { scroll.y = std::max(scroll.y - pixels, 0.0f); }

    static int32_t OnTextboxHorizontalSlider(kcursor* bar, void* box, uint32_t* position);
    static int32_t OnTextboxVerticalSlider(kcursor* bar, void* box, uint32_t* position);

private:
    void Subscribe(uint32_t word);
    void LayOut() { Relayout(1, 0); }
    void UpdateBothSliders();
    void ClipToView();
    void ReplaceLines(std::vector<kstring> parts);
    // Moves the caret to the picked point; false when no line was found.
    bool PickCaret(const vect3r& point, bool* columnfound);
    void SelectionRule(const kkeystate& keys);
    void CopySelection(bool cut);
    void Paste();
};
