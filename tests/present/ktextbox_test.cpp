// The text box over the synthetic font (step 18, glyphs 8 apart): editing,
// keyboard, clipboard, caret moves and scrolling, the mouse, hit tests,
// the scroll bars and the caret blink.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

#include "fontfixture.h"
#include "glyphrecorder.h"
#include "kcore.h"
#include "kcursor.h"
#include "kstream.h"
#include "ktextbox.h"

using namespace fontfixture;

namespace {

// Scancode values as SDL numbers them; the tests pass them straight to OnKeyDown and OnKeyUp.
constexpr uint32_t kLeft = 80, kRight = 79, kDown = 81, kUp = 82, kReturn = 40, kBackspace = 42, kTab = 43;
// Left Shift. A key down of it before Shift+arrow sets the selection's anchor at the caret, as the
// selection tests show.
constexpr uint32_t kShift = 225;

// Flag order from the initializers below: Shift, then Ctrl, then a third flag that the mouse tests
// set to mean the button is held.
const kkeystate kNoKeys{};
const kkeystate kShiftHeld{true, false, false};
const kkeystate kCtrlHeld{false, true, false};

// A function-local static gives FakeGet, FakeSet and the tests one shared clipboard. SetUp clears
// it before each test.
std::string& FakeClipboard()
{
    static std::string text;
    return text;
}

// An empty clipboard reports false, so the box is told there is no text rather than given an empty
// string.
bool FakeGet(kstring& utf8)
{
    if (FakeClipboard().empty())
        return false;
    utf8 = kstring(FakeClipboard().c_str());
    return true;
}

void FakeSet(const kstring& utf8)
{
    FakeClipboard() = utf8.c_str();
}

// GetLines(0, linecount) returns every line with '\n' between lines, so expectations read as
// "ab\ncd".
std::string Text(const ktextbox& box)
{
    return box.GetLines(0, box.linecount).c_str();
}

struct textbox : ::testing::Test {
    // The font is reference counted. SetUp adds a reference and TearDown releases it after the box
    // has let go of it.
    kalphabet* font = new kalphabet();
    ktextbox box;
    kclipboard previous;
    void SetUp() override
    {
        Fill(*font);
        font->AddRef();
        // The Draw test tells selection marks from glyphs by comparing each drawn sprite with this
        // one.
        font->highlight = new ksprite(0);
        // SetClipboard returns the hooks it replaces. TearDown puts them back, so later tests get
        // the clipboard they had before.
        previous = SetClipboard(kclipboard{&FakeGet, &FakeSet});
        FakeClipboard().clear();
        box.SetFont(font);
        box.SetSize(vect2r(200, 100));  // five lines of 18 in view
        // Input reaches the box only while it is both editable and focused; see the test on
        // ignored input.
        box.SetEditable(1);
        box.focused = 1;
    }
    void TearDown() override
    {
        box.focused = 0;
        // The font is detached before its reference is released, so the box never holds a font
        // already released.
        box.SetFont(nullptr);
        font->Release();
        SetClipboard(previous);
    }
    // Feeds one byte per OnTextInput call. Multi-byte UTF-8 therefore has to go through
    // OnTextInput in one call, as the folding test does.
    void Type(const char* text)
    {
        for (const char* p = text; *p; ++p) {
            const char one[2] = {*p, 0};
            box.OnTextInput(one);
        }
    }
    void Key(uint32_t scancode, const kkeystate& keys = kNoKeys) { box.OnKeyDown(scancode, keys); }
    // The (line, column) pair is compared against std::make_pair of unsigned values.
    std::pair<uint32_t, uint32_t> Caret() const { return {box.caretline, box.caretcolumn}; }
};

}  // namespace

// Only the first character of each input is inserted: "xy" gives "x", a two-byte sequence gives
// one byte, and a three-byte sequence keeps only its lead byte. The caret ends at column 1 in
// every row.
TEST_F(textbox, TypedTextFoldsUtf8ToLatin1)
{
    struct row {
        const char* utf8;
        const char* inserted;
    } rows[] = {{"\xC3\xA9", "\xE9"}, {"\xC2\xB0", "\xB0"}, {"xy", "x"}, {"\xE2\x82\xAC", "\xE2"}};
    for (const row& r : rows) {
        box.SetText(kstring(""));
        box.OnTextInput(r.utf8);
        EXPECT_EQ(Text(box), r.inserted) << r.utf8;
        EXPECT_EQ(box.caretcolumn, 1u);
    }
}

// A Tab key down types nothing; the tab character arrives only with the key up.
TEST_F(textbox, TabIsTypedOnReleaseOnly)
{
    box.OnKeyDown(kTab, kNoKeys);
    EXPECT_EQ(Text(box), "");
    box.OnKeyUp(kTab);
    EXPECT_EQ(Text(box), "\t");
}

// Input is ignored while unfocused and while not editable. SetActive(0) leaves the box inactive
// until SetEditable(1) makes it active again.
TEST_F(textbox, InputIsIgnoredWhenNotEditableFocusedOrActive)
{
    box.focused = 0;
    Type("a");
    box.focused = 1;
    box.SetEditable(0);
    Type("b");
    box.SetActive(0);
    EXPECT_EQ(Text(box), "");
    box.SetEditable(1);
    EXPECT_EQ(box.active, 1);  // editing implies active
    Type("c");
    EXPECT_EQ(Text(box), "c");
}

// Two Lefts put the caret at column 2 of "abcd", so Return splits the text into "ab" and "cd" and
// moves the caret to (1, 0).
TEST_F(textbox, ReturnSplitsLinesAndOwnersMayTakeIt)
{
    Type("abcd");
    Key(kLeft);
    Key(kLeft);
    Key(kReturn);
    EXPECT_EQ(Text(box), "ab\ncd");
    EXPECT_EQ(Caret(), std::make_pair(1u, 0u));

    struct owner {
        std::vector<uint32_t> lines;
        // The callback gets a pointer to the caret's line (1 here). Setting handled keeps the box
        // from splitting the line.
        static int32_t Enter(ktextbox* b, void* self, const void* line)
        {
            static_cast<owner*>(self)->lines.push_back(*static_cast<const uint32_t*>(line));
            b->handled = 1;
            return 0;
        }
    } o;
    box.onenter = &owner::Enter;
    box.userdata = &o;
    Key(kReturn);
    EXPECT_EQ(Text(box), "ab\ncd");
    EXPECT_EQ(o.lines, std::vector<uint32_t>{1});

    box.onenter = nullptr;
    box.SetOptions(0, vect2r(0, 0), 1, 0);  // single line
    box.SetText(kstring("one"));
    Key(kReturn);
    // A single-line box ignores Return altogether.
    EXPECT_EQ(Text(box), "one");
}

TEST_F(textbox, BackspaceRemovesAndJoins)
{
    box.SetText(kstring("l0\nl1\nline2\nl3"));
    box.caretline = 3;
    box.caretcolumn = 0;
    Key(kBackspace);
    EXPECT_EQ(Text(box), "l0\nl1\nline2l3");
    EXPECT_EQ(Caret(), std::make_pair(2u, 5u));
    Key(kBackspace);
    EXPECT_EQ(Text(box), "l0\nl1\nlinel3");
    EXPECT_EQ(Caret(), std::make_pair(2u, 4u));
    box.caretline = 0;
    box.caretcolumn = 0;
    Key(kBackspace);  // nothing before the first line
    EXPECT_EQ(Text(box), "l0\nl1\nlinel3");

    // In a single-line box, Backspace at column 0 has no line to join, so the text is unchanged.
    box.SetOptions(0, vect2r(0, 0), 1, 0);
    box.SetText(kstring("x"));
    box.caretcolumn = 0;
    Key(kBackspace);
    EXPECT_EQ(Text(box), "x");
}

// The anchor is set at column 1. Three Shift+Right select "bcd", Shift+Left shrinks that to "bc",
// and a plain Right drops the selection.
TEST_F(textbox, ShiftArrowsSelectAndPlainArrowsDrop)
{
    box.SetText(kstring("abcdef"));
    box.caretcolumn = 1;
    Key(kShift);
    for (int k = 0; k < 3; ++k)
        Key(kRight, kShiftHeld);
    EXPECT_EQ(box.SelectedText().c_str(), std::string("bcd"));
    Key(kLeft, kShiftHeld);
    EXPECT_EQ(box.SelectedText().c_str(), std::string("bc"));
    Key(kRight);
    EXPECT_FALSE(box.HasSelection());

    // Selecting backwards past the anchor flips the ends.
    box.caretcolumn = 3;
    // The new anchor is at column 3. Two Shift+Left move the caret to column 1, so the selection's
    // start becomes the caret's side.
    Key(kShift);
    Key(kLeft, kShiftHeld);
    Key(kLeft, kShiftHeld);
    EXPECT_EQ(box.SelectedText().c_str(), std::string("bc"));
    EXPECT_EQ(box.layout->selection->startcolumn, 1u);
}

// The selection runs from (0, 1) down to (1, 1), then two columns right to (1, 3), covering
// "ne\ntw" plus the one-byte letter.
TEST_F(textbox, CopyCutAndPasteThroughTheClipboard)
{
    box.SetText(kstring("one\ntw\xE9"));
    box.caretline = 0;
    box.caretcolumn = 1;
    Key(kShift);
    Key(kDown, kShiftHeld);
    Key(kRight, kShiftHeld);
    Key(kRight, kShiftHeld);
    EXPECT_EQ(box.SelectedText().c_str(), std::string("ne\ntw\xE9"));
    Key(6, kCtrlHeld);  // C
    // On the clipboard, line breaks become CR LF and the one-byte letter becomes a two-byte UTF-8
    // sequence.
    EXPECT_EQ(FakeClipboard(), "ne\r\ntw\xC3\xA9");
    Key(27, kCtrlHeld);  // X
    // Cut leaves "o" and puts the caret at the selection's start, (0, 1).
    EXPECT_EQ(Text(box), "o");
    EXPECT_EQ(Caret(), std::make_pair(0u, 1u));
    Key(25, kCtrlHeld);  // V: the accented letter comes back as one byte
    EXPECT_EQ(Text(box), "one\ntw\xE9");
    EXPECT_EQ(Caret(), std::make_pair(1u, 3u));

    // An empty selection leaves the clipboard alone; V without Ctrl types nothing.
    Key(kShift);
    // Right after the Shift key down the anchor equals the caret, so the selection is empty and
    // Ctrl+C copies nothing.
    Key(6, kCtrlHeld);
    EXPECT_EQ(FakeClipboard(), "ne\r\ntw\xC3\xA9");
    Key(25);
    EXPECT_EQ(Text(box), "one\ntw\xE9");
}

// Rows check that CR LF counts as one break and that the caret ends after the last pasted line.
// Pasting "1\n2\n3" at column 2 leaves it at (2, 1). A single-line box keeps only the first pasted
// line, so "a" lands before "xy". An empty paste changes nothing.
TEST_F(textbox, InsertStringTable)
{
    struct row {
        const char* before;
        uint32_t column;
        const char* pasted;
        uint8_t multiline;
        const char* after;
        uint32_t caretline, caretcolumn;
    } rows[] = {
        {"xy", 1, "a\r\nb", 1, "xa\nby", 1, 1},
        {"xy", 1, "abc", 1, "xabcy", 0, 4},
        {"xy", 2, "1\n2\n3", 1, "xy1\n2\n3", 2, 1},
        {"xy", 0, "a\nb", 0, "axy", 0, 1},
        {"xy", 1, "", 1, "xy", 0, 1},
    };
    for (const row& r : rows) {
        // The last SetOptions argument is the row's multiline flag.
        box.SetOptions(0, vect2r(0, 0), 1, r.multiline);
        box.SetText(kstring(r.before));
        box.caretcolumn = r.column;
        box.InsertString(kstring(r.pasted));
        EXPECT_EQ(Text(box), r.after) << r.pasted;
        EXPECT_EQ(Caret(), std::make_pair(r.caretline, r.caretcolumn)) << r.pasted;
    }
}

// Even an empty text leaves one line. SetText puts the caret at the text's end, (1, 2), and a
// single-line box keeps only "a".
TEST_F(textbox, SetTextKeepsFirstLineOfSingleLineBoxes)
{
    box.SetText(kstring(""));
    EXPECT_EQ(box.linecount, 1u);
    EXPECT_EQ(Caret(), std::make_pair(0u, 0u));
    box.SetText(kstring("a\nbc"));
    EXPECT_EQ(Caret(), std::make_pair(1u, 2u));
    box.SetOptions(0, vect2r(0, 0), 1, 0);
    box.SetText(kstring("a\nbc"));
    EXPECT_EQ(Text(box), "a");
}

// The selection from (0, 1) to (2, 2) is replaced by the typed X, leaving "a" + "X" + "i" with the
// caret right after the X.
TEST_F(textbox, DeleteSelectionAcrossLines)
{
    box.SetText(kstring("abc\ndef\nghi"));
    box.caretline = 0;
    box.caretcolumn = 1;
    box.StartSelection(0);
    box.ExtendSelection(2, 2);
    Type("X");
    EXPECT_EQ(Text(box), "aXi");
    EXPECT_EQ(Caret(), std::make_pair(0u, 2u));
}

TEST_F(textbox, CaretDownScrollsAtTheLastVisibleLine)
{
    EXPECT_EQ(box.visiblelines, 5u);
    box.SetText(kstring("0000\n1111\n2222\n3333\n4444\n5555\n6666"));
    box.SetText(kstring("0000\n1111\n2222\n3333\n4444\n5555\n6666"));
    // Back to the top.
    for (int k = 0; k < 6; ++k)
        Key(kUp);
    EXPECT_EQ(box.caretline, 0u);
    EXPECT_FLOAT_EQ(box.scroll.y, 0);
    box.caretcolumn = 2;
    for (int k = 0; k < 4; ++k)
        Key(kDown);
    EXPECT_EQ(Caret(), std::make_pair(4u, 2u));
    EXPECT_FLOAT_EQ(box.scroll.y, 0);
    // The caret's column stays 2 across the scroll, so its pixel x must not change.
    const float x = box.CaretPixel().x;
    Key(kDown);
    EXPECT_EQ(Caret(), std::make_pair(5u, 2u));
    EXPECT_FLOAT_EQ(box.scroll.y, kLineSkip);
    EXPECT_EQ(box.layout->firstline, 1u);
    EXPECT_FLOAT_EQ(box.CaretPixel().x, x);
    Key(kDown);
    Key(kDown);  // the last line: no move
    EXPECT_EQ(box.caretline, 6u);
}

// Left at column 0 goes to the end of the line above, and Right at a line's end goes to the start
// of the next. At the text's two ends both keys stay put.
TEST_F(textbox, CaretLeftAndRightCrossLines)
{
    box.SetText(kstring("ab\ncd"));
    box.caretline = 1;
    box.caretcolumn = 0;
    Key(kLeft);
    EXPECT_EQ(Caret(), std::make_pair(0u, 2u));
    Key(kRight);
    EXPECT_EQ(Caret(), std::make_pair(1u, 0u));
    box.caretcolumn = 2;
    Key(kRight);
    EXPECT_EQ(Caret(), std::make_pair(1u, 2u));
    box.caretline = 0;
    box.caretcolumn = 0;
    Key(kLeft);
    EXPECT_EQ(Caret(), std::make_pair(0u, 0u));
}

// Forty glyphs at 8 pixels apart make 320 pixels, more than the 200-pixel width, so scroll.x goes
// negative to keep the caret in view.
TEST_F(textbox, TypingPastTheRightEdgeScrollsHorizontally)
{
    box.SetOptions(0, vect2r(0, 0), 1, 0);
    for (int k = 0; k < 40; ++k)
        Type("w");
    EXPECT_LT(box.scroll.x, 0);
    // The caret stays in view.
    const float x = box.CaretPixel().x - box.absposition.x;
    EXPECT_GE(x, 0);
    EXPECT_LE(x, box.view.x);
}

// Glyphs are 8 apart, so x 17 falls in column 2. A drag to x 33 on the next line down ends at
// column 4, which selects "cdef\nghij".
TEST_F(textbox, MouseClickPlacesTheCaretAndDragSelects)
{
    box.SetText(kstring("abcdef\nghijkl"));
    const float top = 100 - kAscent;  // first baseline
    box.OnMouseButton(1, true, vect3r{17, top, 0});
    EXPECT_EQ(Caret(), std::make_pair(0u, 2u));
    EXPECT_EQ(box.mouseselection, 1);
    box.OnMouseMotion(vect3r{33, top - kLineSkip, 0}, kkeystate{false, false, true});
    EXPECT_EQ(box.SelectedText().c_str(), std::string("cdef\nghij"));
    // A keyboard Shift does not restart a mouse selection.
    Key(kShift);
    EXPECT_EQ(box.SelectedText().c_str(), std::string("cdef\nghij"));
    // Middle button does nothing; a click under the view does not move the caret.
    box.OnMouseButton(2, true, vect3r{1, top, 0});
    EXPECT_EQ(Caret(), std::make_pair(1u, 4u));
    // Sixty glyphs bring the horizontal bar, which leaves view.y below size.y. A click at y 2
    // falls on the bar's strip at the bottom, so the caret does not move.
    box.AttachSliders(1, nullptr, nullptr);
    box.SetText(kstring(std::string(60, 'x').c_str()));
    ASSERT_LT(box.view.y, box.size.y);
    box.caretcolumn = 3;
    box.OnMouseButton(1, true, vect3r{1, 2, 0});
    EXPECT_EQ(box.caretcolumn, 3u);
}

// Scroll is forced back to 0 before the drag so that the steps start from the top.
TEST_F(textbox, DraggingBelowTheViewScrollsOneStepAtATime)
{
    box.SetText(kstring("0\n1\n2\n3\n4\n5\n6\n7"));
    box.ScrollToCaret(0, 0);
    box.scroll.y = 0;
    box.Relayout(1, 0);
    box.OnMouseButton(1, true, vect3r{2, 100 - kAscent, 0});
    const kkeystate held{false, false, true};
    const float below = -5;
    box.OnMouseMotion(vect3r{2, below, 0}, held);
    EXPECT_FLOAT_EQ(box.scroll.y, kLineSkip);
    for (int k = 0; k < 10; ++k)
        box.OnMouseMotion(vect3r{2, below, 0}, held);
    EXPECT_FLOAT_EQ(box.scroll.y, 3 * kLineSkip);  // 8 lines, 5 in view
    // A motion above the view scrolls back one step, from 3 to 2 line skips.
    box.OnMouseMotion(vect3r{2, 150, 0}, held);
    EXPECT_FLOAT_EQ(box.scroll.y, 2 * kLineSkip);
}

// The box covers x 10 to 210 and y 10 to 110, so (150, 20) hits it and (9, 20) does not.
TEST_F(textbox, HitsWholeBoxOrOnlyGlyphs)
{
    box.SetText(kstring("ab"));
    box.SetPosition(vect3r{10, 10, 0});
    box.Relayout(1, 0);
    const float base = 110 - kAscent;
    EXPECT_TRUE(box.HitsPoint(vect3r{150, 20, 0}));
    EXPECT_FALSE(box.HitsPoint(vect3r{9, 20, 0}));
    // After this call only glyphs count as hits. x 19 lies 9 pixels into the text, on the second
    // glyph at the first baseline.
    box.SetOptions(0, vect2r(0, 0), 0, 1);
    EXPECT_FALSE(box.HitsPoint(vect3r{150, 20, 0}));
    EXPECT_TRUE(box.HitsPoint(vect3r{10 + 9, base, 0}));
}

// With empty text neither bar is in use. Sixty glyphs, 480 pixels, exceed the 200-pixel width and
// bring the horizontal bar, whose height the view loses, so only 4 lines fit.
TEST_F(textbox, WideTextBringsTheHorizontalBar)
{
    box.AttachSliders(1, nullptr, nullptr);
    kcursor *h = nullptr, *v = nullptr;
    box.GetSliders(&h, &v);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(h->enabled);
    EXPECT_FALSE(v->enabled);
    EXPECT_FLOAT_EQ(box.view.y, 100);
    box.SetText(kstring(std::string(60, 'x').c_str()));
    EXPECT_TRUE(h->enabled);
    EXPECT_FLOAT_EQ(box.view.y, 100 - h->size.y);
    EXPECT_EQ(box.visiblelines, 4u);
    box.SetText(kstring("short"));
    EXPECT_FALSE(h->enabled);
    EXPECT_FLOAT_EQ(box.view.y, 100);
    EXPECT_EQ(box.visiblelines, 5u);

    box.SetText(kstring("0\n1\n2\n3\n4\n5\n6\n7"));
    EXPECT_TRUE(v->enabled);
    EXPECT_EQ(v->steps, 4u);
    EXPECT_EQ(v->position, 0u);  // at the end, where the caret is
    v->focused = 1;
    // The view starts at 3 line skips with the caret on the last line. One step up leaves 2.
    v->OnKey(82);  // up one line
    EXPECT_FLOAT_EQ(box.scroll.y, 2 * kLineSkip);
    v->focused = 0;
}

// The rows imply bars 18 pixels thick. A height of 118 fits 6 lines, and wide text under both bars
// leaves a 182 x 100 view with 5 lines.
TEST_F(textbox, SetSizeLeavesRoomOnlyForTheBarsInUse)
{
    // A box resized with its scroll bars attached: the view loses the room
    // of the bars that are shown, the visible line count is that of the
    // view, and a text longer than the view brings the vertical bar.
    const std::string wide(60, 'x');
    struct row {
        std::string text;
        vect2r size;
        vect2r view;
        uint32_t visible;
        bool horizontal, vertical;
    } rows[] = {
        {"0\n1\n2\n3\n4\n5", {200, 118}, {200, 118}, 6, false, false},
        {"0\n1\n2\n3\n4", {200, 100}, {200, 100}, 5, false, false},
        {wide + "\n1\n2\n3\n4\n5", {200, 118}, {182, 100}, 5, true, true},
        {"0\n1\n2\n3\n4\n5\n6", {200, 118}, {182, 118}, 6, false, true},
    };
    for (const row& r : rows) {
        ktextbox b;
        b.SetFont(font);
        b.SetSize(vect2r(200, 100));
        b.AttachSliders(1, nullptr, nullptr);
        b.SetText(kstring(r.text.c_str()));
        b.SetSize(r.size);
        kcursor *h = nullptr, *v = nullptr;
        b.GetSliders(&h, &v);
        EXPECT_FLOAT_EQ(b.view.x, r.view.x) << r.size.y << " " << r.text;
        EXPECT_FLOAT_EQ(b.view.y, r.view.y) << r.size.y << " " << r.text;
        EXPECT_EQ(b.visiblelines, r.visible) << r.text;
        EXPECT_EQ(h->enabled != 0, r.horizontal) << r.text;
        EXPECT_EQ(v->enabled != 0, r.vertical) << r.text;
        b.Relayout(1, 0);
        // The layout holds the visible count of lines, or fewer when fewer remain after its first
        // line.
        EXPECT_EQ(b.layout->nlines, std::min(b.visiblelines, b.linecount - b.layout->firstline)) << r.text;
        // Each row's box lets go of the shared fixture font before it goes out of scope.
        b.SetFont(nullptr);
    }
}

// The horizontal bar starts at the box's corner (10, 20) and runs the view's width. The vertical
// bar sits right of the view, above the horizontal bar.
TEST_F(textbox, ResizedBoxTakesItsScrollBarsAlong)
{
    // Wide text of eight lines: both bars in use. After a resize they lie
    // along the new edges of the view, as long as it.
    box.SetPosition(vect3r{10, 20, 0});
    box.AttachSliders(1, nullptr, nullptr);
    box.SetText(kstring((std::string(60, 'x') + "\n1\n2\n3\n4\n5\n6\n7").c_str()));
    kcursor *h = nullptr, *v = nullptr;
    box.GetSliders(&h, &v);
    ASSERT_TRUE(h->enabled && v->enabled);
    struct row {
        vect2r size;
    } rows[] = {{{300, 150}}, {{120, 80}}};
    for (const row& r : rows) {
        box.SetSize(r.size);
        ASSERT_TRUE(h->enabled && v->enabled) << r.size.x;
        EXPECT_FLOAT_EQ(box.view.x, r.size.x - v->size.x);
        EXPECT_FLOAT_EQ(box.view.y, r.size.y - h->size.y);
        EXPECT_FLOAT_EQ(h->size.x, box.view.x) << r.size.x;
        EXPECT_FLOAT_EQ(h->absposition.x, 10);
        EXPECT_FLOAT_EQ(h->absposition.y, 20);
        EXPECT_FLOAT_EQ(v->size.y, box.view.y) << r.size.x;
        EXPECT_FLOAT_EQ(v->absposition.x, 10 + box.view.x) << r.size.x;
        EXPECT_FLOAT_EQ(v->absposition.y, 20 + r.size.y - box.view.y) << r.size.x;
    }
}

// halfsecondframes is 500 divided by the frame period. The half period goes 25, 5, and 0 raised to
// 1, so a 1000 ms frame still blinks.
TEST_F(textbox, CaretBlinksByFramePeriod)
{
    box.SetText(kstring("ab"));
    glyphrecorder rec;
    struct row {
        uint32_t period, half;
    } rows[] = {{20, 25}, {100, 5}, {1000, 1}};  // a period over 500 ms still blinks
    for (const row& r : rows) {
        halfsecondframes = static_cast<uint16_t>(500 / r.period);
        ASSERT_EQ(CaretHalfPeriodFrames(), r.half);
        box.blinkcounter = 0;
        std::string pattern;
        // For a half period of 5, draws 1 to 4 show the caret, draws 5 to 9 hide it, and draw 10
        // shows it again.
        for (uint32_t k = 0; k < 4 * r.half; ++k) {
            rec.Drawn().clear();
            box.DrawCaret();
            pattern += rec.Drawn().empty() ? '.' : '|';
        }
        // Shown on the first draw after the counter wraps to 0 ... half-1.
        std::string expected;
        for (uint32_t k = 1; k <= 4 * r.half; ++k)
            expected += (k % (2 * r.half)) < r.half ? '|' : '.';
        EXPECT_EQ(pattern, expected) << r.period;
    }
    // halfsecondframes is global, so it is restored to 25 for the tests that follow.
    halfsecondframes = 25;
}

// The selection covers columns 1 to 3, that is "bc". Setting the counter one short of a full
// period makes this draw wrap it to 0, where the caret shows.
TEST_F(textbox, DrawShowsTheSelectionFromTheHighlight)
{
    box.SetText(kstring("abcd"));
    box.caretcolumn = 1;
    box.StartSelection(0);
    box.caretcolumn = 3;
    box.ExtendSelection(0, 3);
    box.Relayout(1, 0);
    box.blinkcounter = 2 * CaretHalfPeriodFrames() - 1;  // the caret is drawn too
    glyphrecorder rec;
    box.Draw(1);
    std::string marks;
    for (const drawnglyph& g : rec.Drawn())
        marks += g.sprite == font->highlight ? 'H' : '.';
    EXPECT_EQ(marks, ".HH.."); // four glyphs, then the caret at the selection's end
}

// Store writes a 4-byte id before the body. The test reads the id itself, and Read must consume
// exactly the remaining written - 4 bytes.
TEST_F(textbox, StoreAndReadRoundTrip)
{
    box.SetText(kstring("first\nsecond"));
    box.spacing = 2;
    box.relposition = vect3r{1, 2, 3};
    ktextbox copy;
    // Without a tree the font id finds nothing; the rest comes back.
    char name[] = "/tmp/orvane_textbox_XXXXXX";
    // mkstemp creates a file with a unique name. It is closed at once so that kstream can reopen
    // it by name.
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    kstream out;
    ASSERT_TRUE(out.Open(kopenflags::Writable, kstring(name)));
    const int32_t written = box.Store(out, kstoreflags::Binary);
    out.Close();
    kstream in;
    ASSERT_TRUE(in.Open(kopenflags::ReadOnly, kstring(name)));
    uint32_t id = 0;
    ASSERT_TRUE(in.ReadLE(id));
    EXPECT_EQ(copy.Read(in, written - 4, kstoreflags::Binary), written - 4);
    in.Close();
    std::remove(name);
    EXPECT_EQ(Text(copy), "first\nsecond");
    EXPECT_EQ(copy.editable, 1);
    EXPECT_EQ(copy.active, 1);
    EXPECT_EQ(copy.spacing, 2);
    EXPECT_FLOAT_EQ(copy.size.x, 200);
    EXPECT_FLOAT_EQ(copy.relposition.z, 3);
    // The caret comes back at the end of "second", (1, 6).
    EXPECT_EQ(copy.caretline, 1u);
    EXPECT_EQ(copy.caretcolumn, 6u);
    copy.SetActive(0);
}

#include "kcpstate.h"

TEST_F(textbox, EventsFromTheInputState)
{
    // The global keyboard state is pointed at a zeroed local array so that only the keys set here
    // count. The pointer is restored at the end.
    uint8_t keyboard[512] = {};
    const uint8_t* saved = inputstate.keyboard;
    inputstate.keyboard = keyboard;
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", "\xC3\xA0z");
    // As with OnTextInput, only the first character is inserted, folded to one byte; the 'z' is
    // dropped.
    box.OnInput(e, inputstate);
    // Shift is both marked down in the key state and sent as a key down, so the following Left
    // selects the one inserted byte.
    keyboard[SDL_SCANCODE_LSHIFT] = 1;
    e = SDL_Event{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_LSHIFT;
    box.OnInput(e, inputstate);
    e.key.keysym.scancode = SDL_SCANCODE_LEFT;
    box.OnInput(e, inputstate);
    EXPECT_EQ(box.SelectedText().c_str(), std::string("\xE0"));

    // An owner that handles every event keeps the box from seeing it.
    box.onevent = [](ktextbox* b, void*, const void*) -> int32_t {
        b->handled = 1;
        return 0;
    };
    e = SDL_Event{};
    e.type = SDL_TEXTINPUT;
    e.text.text[0] = 'q';
    // The handler sets handled, so the 'q' never reaches the text.
    box.OnInput(e, inputstate);
    EXPECT_EQ(Text(box), "\xE0");
    box.onevent = nullptr;
    inputstate.keyboard = saved;
}

// The box lies at z 5 and the pick starts at z 20, so the depth is 15.
TEST_F(textbox, HitTestTakesTheNearestPick)
{
    box.SetPosition(vect3r{0, 0, 5});
    kpick pick;
    pick.Reset(vect3r{10, 10, 20});
    EXPECT_TRUE(box.HitTest(pick, false));
    EXPECT_EQ(pick.item, &box);
    EXPECT_FLOAT_EQ(pick.depth, 15);
    kpick far;
    far.Reset(vect3r{10, 10, 20});
    // The hit still returns true, but the item is left unset because the earlier pick is nearer.
    far.depth = 10;  // something nearer was hit already
    EXPECT_TRUE(box.HitTest(far, false));
    EXPECT_EQ(far.item, nullptr);
    kpick outside;
    // y 150 lies above the box's 100-pixel height, so nothing is hit.
    outside.Reset(vect3r{10, 150, 20});
    EXPECT_FALSE(box.HitTest(outside, false));
}

// Up and Down into a line whose glyphs lie elsewhere than the caret's old
// column (shorter, empty, or wider) leave the caret inside the view: the
// view moves toward the caret, never away from it.
TEST_F(textbox, CaretUpAndDownKeepTheCaretInTheScrolledView)
{
    // A 100-glyph line sits next to a line of 0 to 100 glyphs. The caret starts at every third
    // column, and the view is either scrolled to it or shifted 3 pixels so that glyphs are cut at
    // the edges.
    const std::string wide(100, 'w');
    for (const int other : {0, 2, 30, 50, 100})
        for (const bool down : {true, false})
            for (const float shift : {0.0f, 3.0f})
                for (uint32_t column = 0; column <= 100; column += 3) {
                    const std::string text = down ? wide + "\n" + std::string(other, 'a')
                                                  : std::string(other, 'a') + "\n" + wide;
                    box.SetText(kstring(text.c_str()));
                    box.caretline = down ? 0 : 1;
                    box.caretcolumn = column;
                    box.ScrollToCaret(0, 0);
                    // Taking the minimum with 0 keeps scroll.x from going positive.
                    box.scroll.x = std::min(box.scroll.x + shift, 0.0f);  // glyphs cut at the edges
                    // The layout is clipped again for the shifted scroll without moving the view
                    // to the caret.
                    box.layout->ClipLines(box.scroll.x, box.view.x, 0);
                    Key(down ? kDown : kUp);
                    ASSERT_EQ(box.caretline, down ? 1u : 0u);
                    const float x = box.CaretPixel().x - box.absposition.x;
                    EXPECT_GE(x, 0) << other << down << shift << " column " << column << " -> " << box.caretcolumn;
                    EXPECT_LE(x, box.view.x) << other << down << shift << " column " << column << " -> "
                                             << box.caretcolumn;
                    EXPECT_LE(box.scroll.x, 0);
                }
}

// A click on an empty line of a box scrolled right puts the caret at the
// text's start, left of the view: it is not drawn there (it was drawn left
// of the box), and is drawn again once the view is back at the start.
TEST_F(textbox, CaretOnAnEmptyLineScrolledOutOfViewIsNotDrawn)
{
    // Column 60 of a 480-pixel line scrolls the view right. A click on the empty second line puts
    // the caret at column 0, and the click leaves the scroll as it was.
    box.SetText(kstring((std::string(60, 'w') + "\n\nend").c_str()));
    box.caretline = 0;
    box.caretcolumn = 60;
    box.ScrollToCaret(0, 0);
    ASSERT_LT(box.scroll.x, 0);
    box.OnMouseButton(1, true, vect3r{50, 100 - kAscent - kLineSkip, 0});
    ASSERT_EQ(Caret(), std::make_pair(1u, 0u));
    ASSERT_LT(box.scroll.x, 0);
    glyphrecorder rec;
    // A zeroed counter puts this draw in the half of the blink where the caret shows, so an empty
    // draw means it was skipped.
    box.blinkcounter = 0;
    box.DrawCaret();
    EXPECT_TRUE(rec.Drawn().empty());
    Key(kDown);
    Key(kUp);  // a key move brings the caret into view
    EXPECT_FLOAT_EQ(box.scroll.x, 0);
    rec.Drawn().clear();
    box.blinkcounter = 0;
    box.DrawCaret();
    ASSERT_EQ(rec.Drawn().size(), 1u);
    EXPECT_GE(rec.Drawn()[0].corner.x, box.absposition.x);
}

// Text pasted near the top of the view that brings the horizontal bar
// keeps the caret's line in view: the view loses its bottom line to the
// bar, and the text moves up only as far as the caret allows.
TEST_F(textbox, PasteThatBringsTheHorizontalBarKeepsTheCaretLineInView)
{
    box.AttachSliders(1, nullptr, nullptr);
    struct row {
        uint32_t caretline;
        float scrolled;  // scroll.y after the paste
    } rows[] = {{0, 0}, {1, kLineSkip}, {4, 4 * kLineSkip}, {7, 4 * kLineSkip}};  // from 0, 18, 54, 54
    for (const row& r : rows) {
        box.SetText(kstring("0\n1\n2\n3\n4\n5\n6\n7"));
        for (uint32_t k = 7; k > r.caretline; --k)
            Key(kUp);
        ASSERT_EQ(box.caretline, r.caretline);
        ASSERT_EQ(box.visiblelines, 5u);
        // A 60-glyph line on the caret's line makes the text wider than the view, so the
        // horizontal bar appears.
        FakeClipboard() = std::string(60, 'w');
        Key(25, kCtrlHeld);
        ASSERT_EQ(box.visiblelines, 4u) << "the bar came";
        EXPECT_FLOAT_EQ(box.scroll.y, r.scrolled) << r.caretline;
        EXPECT_GE(box.caretline, box.layout->firstline) << r.caretline;
        EXPECT_LT(box.caretline, box.layout->firstline + box.visiblelines) << r.caretline;
    }
}

// A box lower than one line of the font shows no line. Whatever the keys,
// pastes, resizes and scroll-bar moves, its vertical scroll stays between
// the text's first line and its last: it went below 0 (a stale first line
// of an empty layout) and grew one step per caret move without end.
TEST_F(textbox, BoxLowerThanOneLineKeepsItsScrollOnTheText)
{
    // A fixed-seed linear congruential generator repeats the same operations on every run. The
    // high bits it returns vary more than the low ones.
    uint32_t seed = 1;
    auto pick = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int trial = 0; trial < 1500; ++trial) {
        ktextbox b;
        b.SetFont(font);
        if (pick(2))
            b.AttachSliders(1, nullptr, nullptr);
        // Heights run from 1 to kFontHeight, so no full line fits.
        b.SetSize(vect2r(100, static_cast<float>(1 + pick(kFontHeight))));
        b.SetEditable(1);
        b.focused = 1;
        b.SetText(kstring("0000\n1111\n2222\n3333"));
        // The digits of the chosen operations are kept so that a failure message names the
        // sequence that caused it.
        std::string done;
        for (int op = 0; op < 30; ++op) {
            const uint32_t o = pick(9);
            done += std::to_string(o);
            switch (o) {
            case 0: b.OnKeyDown(kUp, kNoKeys); break;
            case 1: b.OnKeyDown(kDown, kNoKeys); break;
            case 2: b.OnKeyDown(kLeft, kNoKeys); break;
            case 3: b.OnKeyDown(kRight, kNoKeys); break;
            case 4: b.OnKeyDown(kReturn, kNoKeys); break;
            case 5: b.OnKeyDown(kBackspace, kNoKeys); break;
            case 6: b.InsertString(kstring(std::string(pick(30), 'w').c_str())); break;
            // Resizes reach twice the font height, so a box can grow to show lines and shrink
            // again.
            case 7: b.SetSize(vect2r(100, static_cast<float>(1 + pick(2 * kFontHeight)))); break;
            case 8: {
                kcursor *h = nullptr, *v = nullptr;
                b.GetSliders(&h, &v);
                // The vertical bar is moved only when attached and in use; otherwise the operation
                // does nothing.
                if (v && v->enabled) {
                    v->focused = 1;
                    v->OnKey(pick(2) ? kDown : kUp);
                    v->focused = 0;
                }
                break;
            }
            }
            ASSERT_GE(b.scroll.y, 0) << "trial " << trial << " ops " << done;
            // The scroll may not pass linecount line skips, the height of the whole text.
            ASSERT_LE(b.scroll.y, static_cast<float>(b.linecount * kLineSkip)) << "trial " << trial << " ops " << done;
        }
        b.focused = 0;
        // The font is detached before the box is destroyed; the fixture still owns its reference.
        b.SetFont(nullptr);
    }
}
